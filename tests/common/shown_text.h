#pragma once
// What a label or a tool tip shows of a text, read the way Qt reads it: markup is rendered when the
// format says rich text or, for the automatic format, when the text looks like markup.

#include <QString>

#include <qnamespace.h>

class QLabel;

QString ShownText(const QString& text, Qt::TextFormat format);
QString ShownLabelText(const QLabel* label);
// A label's tool tip, which Qt shows in the automatic format.
QString ShownToolTip(const QLabel* label);

// Watches a file for being opened or read (inotify) from its construction on.
class FileReadWatch {
public:
    explicit FileReadWatch(const QString& path);
    ~FileReadWatch();
    FileReadWatch(const FileReadWatch&) = delete;
    FileReadWatch& operator=(const FileReadWatch&) = delete;

    // True when the file was opened or read since the watch began.
    bool Touched();

private:
    int FDescriptor = -1;
    bool FTouched = false;
};
