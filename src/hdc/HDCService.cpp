/*
 * Runs one hdc command as a job on a pool thread and hands its output, or its exception, to the
 * awaiting coroutine. A failure is logged once here and then passed on unchanged.
 */
#include "hdc/HDCService.h"

#include "platform/BackgroundTask.h"
#include "hdc/HDCProcess.h"
#include "platform/ErrorDescription.h"

#include <exception>

namespace tavrel {
namespace {

QCoro::Task<QString> startCommand(HDCCommand command) {
    return runInBackground([command = std::move(command)] { return runHDCCommand(command); });
}

}  // namespace

HDCService::HDCService(QString executable, double commandTimeout, Timing timing)
    : executable_(std::move(executable)), commandTimeout_(commandTimeout), timing_(timing) {}

QCoro::Task<QString> HDCService::execute(QStringList arguments, std::optional<double> timeout) const {
    // The background job gets its own copy of the command, never the service.
    auto job = startCommand(HDCCommand{executable_, std::move(arguments), hdcChildEnvironment(),
                                       timeout.value_or(commandTimeout_), timing_.terminationGrace});
    std::exception_ptr failure;
    try {
        co_return co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    // The description may contain what the command printed, since runHDCCommand throws that output
    // as its message; hence privateValue.
    logger_.error(QStringLiteral("HDC 命令失败：%1"), {log::privateValue(errorDescription(failure))});
    std::rethrow_exception(failure);
}

}  // namespace tavrel
