/*
 * Carries the ASCII case rules over to Qt strings. QByteArray forms go through a std::string_view
 * over the same bytes and back with fromStdString, so they behave as the std::string forms byte by
 * byte. QChar forms fold only code units below 0x80, and the QString forms fold each code unit of
 * their by-value copy, which leaves every other UTF-16 unit as it was.
 */
#pragma once
// The ASCII case rules of support/ascii_case.h for Qt's strings. QString::toLower and
// QString::compare(..., Qt::CaseInsensitive) fold every Unicode letter, and QByteArray's
// case-insensitive compare folds Latin-1 letters: neither is for outside text.

#include "support/ascii_case.h"

#include <QByteArray>
#include <QString>

inline std::string_view AsciiView(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

inline QByteArray AsciiUpper(const QByteArray& text) {
    return QByteArray::fromStdString(AsciiUpper(AsciiView(text)));
}

inline QByteArray AsciiLower(const QByteArray& text) {
    return QByteArray::fromStdString(AsciiLower(AsciiView(text)));
}

inline bool AsciiEqualNoCase(const QByteArray& a, const QByteArray& b) {
    return AsciiEqualNoCase(AsciiView(a), AsciiView(b));
}

inline QChar AsciiUpper(QChar c) {
    // Only code units below 0x80 pass through the char fold; e.g. U+0131 stays as it is.
    return c.unicode() < 0x80 ? QChar(QLatin1Char(AsciiUpper(static_cast<char>(c.unicode())))) : c;
}

inline QChar AsciiLower(QChar c) {
    return c.unicode() < 0x80 ? QChar(QLatin1Char(AsciiLower(static_cast<char>(c.unicode())))) : c;
}

inline QString AsciiUpper(QString text) {
    for (QChar& c : text)
        c = AsciiUpper(c);
    return text;
}

inline QString AsciiLower(QString text) {
    for (QChar& c : text)
        c = AsciiLower(c);
    return text;
}

inline bool AsciiEqualNoCase(const QString& a, const QString& b) {
    // Comparing sizes first lets texts of different lengths fail without building folded copies.
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

inline bool AsciiStartsWithNoCase(const QString& text, const QString& prefix) {
    // The size check comes first so that left() takes exactly as many units as the prefix has.
    return text.size() >= prefix.size() && AsciiEqualNoCase(text.left(prefix.size()), prefix);
}

inline bool AsciiEndsWithNoCase(const QString& text, const QString& suffix) {
    return text.size() >= suffix.size() && AsciiEqualNoCase(text.right(suffix.size()), suffix);
}
