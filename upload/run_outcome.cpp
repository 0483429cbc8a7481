/*
 * Keeps the first failure reported for a run, and lets the image's arrival settle it as done only
 * when nothing failed yet or the failure came through FailUnlessImageArrives.
 */
#include "upload/run_outcome.h"

#include "upload/upload_exit_codes.h"

void RunOutcome::Fail(std::int32_t exitCode, const std::string& cause) {
    if (FExitCode)
        return;
    FExitCode = exitCode;
    FCause = cause;
}

void RunOutcome::FailUnlessImageArrives(std::int32_t exitCode, const std::string& cause) {
    if (FExitCode)
        return;
    Fail(exitCode, cause);
    // Marked after Fail so that ImageArrived can still replace this code; a later Fail does
    // nothing, since FExitCode is set.
    FProofMayOverride = true;
}

void RunOutcome::ImageArrived() {
    if (FExitCode && !FProofMayOverride)
        return;
    FExitCode = kUploadDone;
    FCause.clear();
    FProofMayOverride = false;
}

std::int32_t RunOutcome::ExitCode() const {
    // With no outcome told, the run reads as kTransferFailed.
    return FExitCode.value_or(kTransferFailed);
}

std::string RunOutcome::Cause() const {
    return FExitCode ? FCause : "the run ended before the image had arrived";
}

std::string LineErrorCause(int port, bool deviceGone) {
    const std::string name = "COM" + std::to_string(port);
    if (deviceGone)
        return name +
               " went away during the transfer: the adapter was unplugged or the line hung up";
    return name + " could not be read during the transfer";
}
