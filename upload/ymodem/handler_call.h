#pragma once
// Event handlers may throw. Their exception goes to the application's standard
// report (rethrown inside a posted event, where the application's notify
// catches it) while the code that raised the event carries on.

#include <exception>
#include <utility>

void ReportHandlerException(std::exception_ptr error);

template <class Handler, class... Args> void CallHandler(const Handler& handler, Args&&... args) {
    if (!handler)
        return;
    try {
        handler(std::forward<Args>(args)...);
    } catch (...) {
        ReportHandlerException(std::current_exception());
    }
}
