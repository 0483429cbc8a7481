#pragma once
// The C library's locale (LC_ALL) for one test, as the program takes it from LANG: "C", or
// "tr_TR.UTF-8", which the build makes for the tests and under which toupper('i') is 'i' and
// tolower('I') is 'I'. The locale before is restored at the end.

#include <QByteArray>

#include <string>

class ScopedLocale {
public:
    explicit ScopedLocale(const QByteArray& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // False when the locale could not be set.
    bool Active() const { return FActive; }

private:
    std::string FPrevious;
    bool FActive = false;
};
