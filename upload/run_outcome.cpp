#include "upload/run_outcome.h"

#include "upload/upload_exit_codes.h"

void RunOutcome::Fail(std::int32_t exitCode, const std::string& cause) {
    if (FExitCode)
        return;
    FExitCode = exitCode;
    FCause = cause;
}

void RunOutcome::ImageArrived() {
    if (!FExitCode)
        FExitCode = kUploadDone;
}

std::int32_t RunOutcome::ExitCode() const {
    return FExitCode.value_or(kTransferFailed);
}

std::string RunOutcome::Cause() const {
    return FExitCode ? FCause : "the run ended before the image had arrived";
}
