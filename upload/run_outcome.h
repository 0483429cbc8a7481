#pragma once
// The result of an unattended run: its exit code and the cause that set it. It reads as a failure
// until the receiver has acknowledged the closing block of the image's batch, so that any way out
// nobody foresaw fails; the first failure told gives the code, and nothing changes it afterwards
// but that acknowledgement after a lost line.

#include <cstdint>
#include <optional>
#include <string>

class RunOutcome {
public:
    // The failure the run ends with, unless its outcome was settled before.
    void Fail(std::int32_t exitCode, const std::string& cause);
    // A failure that the proof of the image's arrival still overrides: the line went away while
    // the loader's last acknowledgement may be on its way to the transfer.
    void FailUnlessImageArrives(std::int32_t exitCode, const std::string& cause);
    // The transfer ended with its own exit code 0: the receiver acknowledged the batch's closing
    // block, the only proof that the image arrived.
    void ImageArrived();

    std::int32_t ExitCode() const;
    // Why the run failed; empty after success.
    std::string Cause() const;

private:
    std::optional<std::int32_t> FExitCode;
    std::string FCause;
    bool FProofMayOverride = false;
};

// Why a transfer on COM<port> ended when its line failed: the device went away, or reading it
// failed.
std::string LineErrorCause(int port, bool deviceGone);
