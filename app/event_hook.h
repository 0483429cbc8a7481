#pragma once
// Hands a widget's events to a function before the widget sees them; true from the function
// keeps the event from the widget.

#include <QObject>

#include <functional>
#include <utility>

class TEventHook : public QObject {
public:
    using Handler = std::function<bool(QObject* watched, QEvent* event)>;

    TEventHook(QObject* watched, Handler handler) : QObject(watched), FHandler(std::move(handler)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return FHandler(watched, event); }

private:
    Handler FHandler;
};
