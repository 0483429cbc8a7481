#include "app/plain_tool_tip.h"

#include <QTextDocument>

QString PlainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    // Escaped markup, with every blank kept as the plain text has it.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
