/*
 * Turns a label's text or tool tip into the plain text Qt would show. Markup is rendered through
 * QTextDocument when the format is rich or is detected as rich. FileReadWatch collects inotify
 * open and access events on one file from its construction onward.
 */
#include "tests/common/shown_text.h"

#include <QFile>
#include <QLabel>
#include <QTextDocument>

#include <sys/inotify.h>
#include <unistd.h>

QString ShownText(const QString& text, Qt::TextFormat format) {
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString ShownLabelText(const QLabel* label) {
    return ShownText(label->text(), label->textFormat());
}

QString ShownToolTip(const QLabel* label) {
    return ShownText(label->toolTip(), Qt::AutoText);
}

FileReadWatch::FileReadWatch(const QString& path)
    : FDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FDescriptor < 0 || inotify_add_watch(FDescriptor, QFile::encodeName(path).constData(),
                                             IN_OPEN | IN_ACCESS) < 0)
        qFatal("cannot watch %s", qPrintable(path));
}

FileReadWatch::~FileReadWatch() {
    if (FDescriptor >= 0)
        ::close(FDescriptor);
}

bool FileReadWatch::Touched() {
    alignas(inotify_event) char events[4096];
    // Each read drains the events queued on the nonblocking descriptor. Once any event has come,
    // FTouched stays true for later calls.
    while (::read(FDescriptor, events, sizeof events) > 0)
        FTouched = true;
    return FTouched;
}
