#pragma once
// The last resort for a run-time fault that nothing else caught: on Windows
// a hardware exception (an access violation, a division by zero, a stack
// overflow) or an unhandled structured exception.
#include <functional>
#include <string>

namespace norra::platform {

/// Called with a text naming the fault (exception code and address). It runs
/// on the thread that failed, in a damaged process: it should report and end
/// the process. If it returns, the process ends with the exception's code.
using UnhandledErrorHandler = std::function<void(const std::string& errorText)>;

/// Windows: makes `handler` the process's unhandled-exception filter
/// (SetUnhandledExceptionFilter), replacing any handler installed before, so a
/// later mode of the program can install a quieter one; an empty handler
/// removes ours. The filter is not called while a debugger is attached. A
/// fault inside the handler ends the process without calling it again.
/// Linux: does nothing. A fault there is a signal, which cannot safely run
/// such a handler; C++ errors that escape are covered by std::set_terminate,
/// which the caller installs alongside this call.
void installUnhandledErrorFilter(UnhandledErrorHandler handler);

}  // namespace norra::platform
