#pragma once

#include "sim/line_noise.h"
#include "sim/paced_queue.h"
#include "sim/pty_link.h"
#include "sim/sim_options.h"
#include "sim/sim_report.h"
#include "sim/text_protocol.h"
#include "sim/ymodem_receiver.h"

#include <csignal>
#include <deque>
#include <optional>

// The simulated instrument on its pty: the firmware that answers text commands, the loader
// that "*RST" starts, and the restart into the new firmware after a batch.
class Instrument : private ReceiverOutput {
public:
    using Clock = std::chrono::steady_clock;

    Instrument(const SimOptions& options, PtyLink& link, SimReport& report);

    // Serves until `stop` is set or the line is hung up.
    void run(const volatile std::sig_atomic_t& stop);

private:
    enum class Mode { Firmware, Resetting, Loader, Booting, HungUp };

    void receive();
    void deliver();
    void firmwareByte(char c, LineSpeed speed);
    void command(const std::string& line);
    // The answer goes onto the line `delay` from now, after whatever is still owed.
    void answer(const std::string& text, Clock::duration delay = {});
    // Hands answers over to the line once they are due, in order.
    void releaseOwed();
    void transmit(const std::string& text);
    void hangUp();
    LineSpeed ownLine() const;
    std::string arriving(const PacedQueue::Bytes& sent);
    void loaderByte(std::uint8_t byte, LineSpeed speed);
    void runTimers();
    void flushOutput();
    void waitForWork();

    void send(const std::string& bytes) override;
    void note(const std::string& event) override;
    void batchEnded(const BatchResult& result) override;
    void keepImages(const BatchResult& result);

    const SimOptions& options_;
    PtyLink& link_;
    SimReport& report_;
    InstrumentIdentity identity_;
    YmodemReceiver receiver_;
    LineNoise noise_;
    PacedQueue inbound_;
    PacedQueue outbound_;
    std::string unwritten_;
    // Answers not yet on the line: a late one and those behind it.
    struct OwedAnswer {
        std::string text;
        Clock::time_point due;
    };
    std::deque<OwedAnswer> owed_;
    std::string line_;
    bool lineTooLong_ = false;
    std::optional<LineSpeed> garbledAt_; // settings of a byte of the line that did not fit
    bool lostBytesNoted_ = false;
    bool unreadableNoted_ = false;
    bool restartBatch_ = false;
    bool hangUpOnBoot_ = false; // the boot's deadline hangs up instead
    int commands_ = 0;          // text commands received
    Mode mode_ = Mode::Firmware;
    Clock::time_point modeDeadline_;
    Clock::time_point now_ = Clock::now();
    std::string newVersion_;
};
