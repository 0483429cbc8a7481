/*
 * Rethrows a handler's exception inside an event queued to the application object; without an
 * application the exception is dropped.
 */
#include "upload/ymodem/handler_call.h"

#include <QCoreApplication>
#include <QMetaObject>

void ReportHandlerException(std::exception_ptr error) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [error] { std::rethrow_exception(error); }, Qt::QueuedConnection);
}
