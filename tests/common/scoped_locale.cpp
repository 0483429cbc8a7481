#include "tests/common/scoped_locale.h"

#include <QtGlobal>

#include <clocale>

ScopedLocale::ScopedLocale(const QByteArray& name) : FPrevious(std::setlocale(LC_ALL, nullptr)) {
    // LOCPATH only while the locale is loaded: glibc ignores the system's locale archive
    // while it is set, and the restore needs that.
    const QByteArray previousPath = qgetenv("LOCPATH");
    const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
    qputenv("LOCPATH", QUORLINK_TEST_LOCALES);
    FActive = std::setlocale(LC_ALL, name.constData()) != nullptr;
    if (hadPath)
        qputenv("LOCPATH", previousPath);
    else
        qunsetenv("LOCPATH");
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, FPrevious.c_str());
}
