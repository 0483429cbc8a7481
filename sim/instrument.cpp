/*
 * Simulates an instrument on the master side of a pty by running a single polling loop. Received
 * bytes pass through a pacing queue stamped with the line speed. In firmware mode they form text
 * commands, and answers to those go through an owed queue so they stay in order. In loader mode
 * they go through line noise to a YMODEM receiver. A reset and a finished batch move the mode on
 * after their deadlines, and outgoing bytes are paced and made unreadable when the other side's
 * speed does not match.
 */
#include "sim/instrument.h"

#include "sim/firmware_marker.h"
#include "support/ascii_case.h"

#include <algorithm>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr LineSpeed kLoaderLine{57600, 1};
constexpr std::size_t kMaxLine = 1024;
// Longest sleep of the loop: also how soon an exclusive flag of a closed opener is cleared.
constexpr auto kMaxSleep = std::chrono::milliseconds(5);

// A received name never leaves the image folder: only its last path element is used.
std::string safeFileName(const std::string& name) {
    // Both kinds of separator count: "fw/../a.bin" gives "a.bin", and "dir/" gives an empty name,
    // which becomes "unnamed".
    const auto slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        base = "unnamed";
    return base;
}

} // namespace

Instrument::Instrument(const SimOptions& options, PtyLink& link, SimReport& report)
    : options_(options), link_(link),
      report_(report), identity_{options.idn, options.serial, options.version,
                                 !options.signalGenerator, options.missingConstants},
      receiver_(*this, options.checksumStart, options.faults, options.timing),
      noise_(options.dropRate, options.flipRate, options.seed) {
    inbound_.setPaced(options.lineRate);
    outbound_.setPaced(options.lineRate);
}

void Instrument::run(const volatile std::sig_atomic_t& stop) {
    while (!stop && mode_ != Mode::HungUp) {
        // The whole pass, including receiving, delivering, timers and output, uses this one
        // timestamp.
        now_ = Clock::now();
        link_.releaseExclusive();
        // The hang-up happens as soon as the other side sets the line to the configured baud,
        // before any byte is read at that rate.
        if (options_.hangupAtBaud != 0 && link_.lineSpeed().baud == options_.hangupAtBaud) {
            hangUp();
            break;
        }
        receive();
        deliver();
        runTimers();
        flushOutput();
        if (mode_ != Mode::HungUp)
            waitForWork();
    }
}

void Instrument::receive() {
    char buffer[4096];
    for (;;) {
        // Reading continues until it yields nothing or fails, and each chunk is stamped with the
        // line speed set at the time it is read.
        const ssize_t n = read(link_.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        inbound_.push(std::string(buffer, static_cast<std::size_t>(n)), link_.lineSpeed(), now_);
    }
}

void Instrument::deliver() {
    for (const auto& [bytes, speed] : inbound_.takeDue(now_)) {
        for (char c : bytes) {
            // The mode is checked for every byte, so once "*RST" and its newline have been
            // processed, the rest of the same chunk is ignored.
            switch (mode_) {
            case Mode::Firmware:
                firmwareByte(c, speed);
                break;
            case Mode::Loader:
                loaderByte(static_cast<std::uint8_t>(c), speed);
                break;
            case Mode::Resetting:
            case Mode::Booting:
            case Mode::HungUp:
                break; // nobody listens while the instrument restarts
            }
        }
    }
}

void Instrument::firmwareByte(char c, LineSpeed speed) {
    if (options_.silent)
        return;
    // A byte sent at other settings arrives as garbage on a real instrument.
    if (speed != LineSpeed{options_.baud, options_.stopBits})
        garbledAt_ = speed;
    if (c != '\n') {
        // Once the line reaches the limit, everything up to the next newline is discarded, and the
        // line is dropped whole.
        lineTooLong_ = lineTooLong_ || line_.size() >= kMaxLine;
        if (!lineTooLong_)
            line_.push_back(c);
        return;
    }
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    if (lineTooLong_)
        note("line longer than " + std::to_string(kMaxLine) + " bytes dropped");
    else if (garbledAt_)
        note("ignored " + ::quoted(line_) + " sent at " + std::to_string(garbledAt_->baud) +
             " baud, " + std::to_string(garbledAt_->stopBits) + " stop bits");
    else
        command(line_);
    line_.clear();
    lineTooLong_ = false;
    garbledAt_.reset();
}

void Instrument::command(const std::string& line) {
    note("rx " + ::quoted(line));
    // A count of 3 hangs up on the third command without answering it; 0 never matches because the
    // counter has already been incremented.
    if (++commands_ == options_.hangupAfterCommands)
        return hangUp();
    const CommandReply reply = replyTo(line, identity_);
    // The branches are checked in order, so a command marked unanswered is silently dropped even
    // if it is "*IDN?" with idnFirst set. Replies that are neither an answer nor a reset produce
    // nothing.
    if (reply.kind == CommandReply::Kind::Answer && options_.unanswered.count(commands_) != 0) {
        note("no answer");
    } else if (reply.kind == CommandReply::Kind::Answer && options_.idnFirst &&
               AsciiUpper(line) == "*IDN?") {
        note("tx " + ::quoted(reply.text + "\r\n") + " ahead of " + std::to_string(owed_.size()) +
             " owed");
        // This bypasses owed_, so the identity answer overtakes late answers still waiting in that
        // queue.
        transmit(reply.text + "\r\n");
    } else if (reply.kind == CommandReply::Kind::Answer) {
        const bool late = options_.lateAnswers.count(commands_) != 0;
        answer(reply.text + "\r\n", std::chrono::milliseconds(late ? options_.lateByMs : 0));
    } else if (reply.kind == CommandReply::Kind::Reset) {
        note("reset");
        mode_ = Mode::Resetting;
        modeDeadline_ = now_ + std::chrono::milliseconds(options_.resetDelayMs);
    }
}

void Instrument::answer(const std::string& text, Clock::duration delay) {
    note("tx " + ::quoted(text));
    // Even an answer with no delay joins owed_, so it never overtakes a late answer ahead of it:
    // if command 2 is 300 ms late, command 3's answer leaves right after it.
    owed_.push_back({text, now_ + delay});
    releaseOwed();
}

void Instrument::releaseOwed() {
    // Release stops at the first answer that is not yet due, even if answers behind it are already
    // due.
    for (; !owed_.empty() && owed_.front().due <= now_; owed_.pop_front())
        transmit(owed_.front().text);
}

void Instrument::transmit(const std::string& text) {
    const LineSpeed line = ownLine();
    auto handOver = now_;
    if (options_.chunkAnswers <= 0)
        return outbound_.push(text, line, handOver);
    const auto chunk = static_cast<std::size_t>(options_.chunkAnswers);
    // With chunks of 4 and a gap of 10 ms, "1.2.3\r\n" is sent as "1.2." now and "3\r\n" 10 ms
    // later.
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        outbound_.push(text.substr(at, chunk), line, handOver);
        handOver += std::chrono::milliseconds(options_.chunkGapMs);
    }
}

void Instrument::loaderByte(std::uint8_t byte, LineSpeed speed) {
    if (options_.silentLoader)
        return;
    if (speed != kLoaderLine) {
        // Only the first of a run of lost bytes is noted; one byte at the right settings re-arms
        // the note.
        if (!lostBytesNoted_)
            note("loader lost bytes sent at " + std::to_string(speed.baud) + " baud");
        lostBytesNoted_ = true;
        return;
    }
    lostBytesNoted_ = false;
    const auto arrived = noise_.pass(byte);
    if (!arrived)
        return;
    receiver_.feed(*arrived, now_);
    // batchEnded only sets this flag, and the next batch is started here after feed has returned.
    if (restartBatch_) {
        restartBatch_ = false;
        receiver_.start(now_);
    }
}

void Instrument::runTimers() {
    releaseOwed();
    if (mode_ == Mode::Resetting && now_ >= modeDeadline_) {
        mode_ = Mode::Loader;
        note("loader started");
        if (!options_.silentLoader)
            receiver_.start(now_);
    } else if (mode_ == Mode::Booting && now_ >= modeDeadline_ && hangUpOnBoot_) {
        // The closing block's ACK goes out first.
        flushOutput();
        hangUp();
    } else if (mode_ == Mode::Booting && now_ >= modeDeadline_) {
        mode_ = Mode::Firmware;
        // If the image carried no version, the old version is kept.
        if (!newVersion_.empty())
            identity_.version = newVersion_;
        note("firmware " + identity_.version + " started");
    } else if (mode_ == Mode::Loader && !options_.silentLoader) {
        receiver_.tick(now_);
        if (restartBatch_) {
            restartBatch_ = false;
            receiver_.start(now_);
        }
    }
}

void Instrument::hangUp() {
    note("hangup");
    link_.hangUp();
    mode_ = Mode::HungUp;
}

void Instrument::flushOutput() {
    // Due chunks are collected even while the link is closed; a partial write keeps the rest in
    // unwritten_ for the next pass.
    for (const auto& due : outbound_.takeDue(now_))
        unwritten_ += arriving(due);
    if (unwritten_.empty() || !link_.isOpen())
        return;
    const ssize_t n = write(link_.masterFd(), unwritten_.data(), unwritten_.size());
    if (n > 0)
        unwritten_.erase(0, static_cast<std::size_t>(n));
}

// The settings the instrument sends with: the firmware's own, or the loader's.
LineSpeed Instrument::ownLine() const {
    return mode_ == Mode::Loader ? kLoaderLine : LineSpeed{options_.baud, options_.stopBits};
}

// What the other side reads of bytes that reach it now. On a real line a receiver set to another
// rate or frame sees framing errors and garbage, never the characters sent: here each byte
// arrives as one with the high bit set, so nothing of it reads as text or as a YMODEM control.
std::string Instrument::arriving(const PacedQueue::Bytes& sent) {
    const LineSpeed receiver = link_.lineSpeed();
    if (receiver == sent.line) {
        unreadableNoted_ = false;
        return sent.bytes;
    }
    // Like the loader's note, this is reported once per run of mismatched output.
    if (!unreadableNoted_)
        note("tx unreadable: sent at " + std::to_string(sent.line.baud) + " baud, " +
             std::to_string(sent.line.stopBits) + " stop bits, the line runs at " +
             std::to_string(receiver.baud) + " baud, " + std::to_string(receiver.stopBits) +
             " stop bits");
    unreadableNoted_ = true;
    std::string garbage = sent.bytes;
    for (char& c : garbage)
        c = static_cast<char>(0x80 | (static_cast<unsigned char>(c) ^ 0x55));
    return garbage;
}

void Instrument::waitForWork() {
    // The wake-up time is the earliest of the 5 ms cap and every pending deadline. For example,
    // output due in 2 ms gives a sleep of 2000 µs.
    auto wake = now_ + kMaxSleep;
    for (const auto& due : {inbound_.nextDue(), outbound_.nextDue()})
        if (due)
            wake = std::min(wake, *due);
    if (!owed_.empty())
        wake = std::min(wake, owed_.front().due);
    if (mode_ == Mode::Resetting || mode_ == Mode::Booting)
        wake = std::min(wake, modeDeadline_);
    if (mode_ == Mode::Loader && !options_.silentLoader)
        wake = std::min(wake, receiver_.nextDeadline());
    // Rounding up keeps the loop from waking just before a deadline and passing through it with
    // nothing to do.
    const auto sleep = std::chrono::ceil<std::chrono::microseconds>(wake - Clock::now());
    if (sleep.count() <= 0)
        return;
    pollfd fd{link_.masterFd(), POLLIN, 0};
    const timespec timeout{0, static_cast<long>(sleep.count()) * 1000};
    // Input ends the wait early, but a hang-up without input makes ppoll return at once, so the
    // rest of the time is spent sleeping.
    if (ppoll(&fd, 1, &timeout, nullptr) > 0 && (fd.revents & POLLHUP) && !(fd.revents & POLLIN))
        usleep(static_cast<useconds_t>(sleep.count())); // no reader on the other side: don't spin
}

void Instrument::send(const std::string& bytes) {
    note("tx " + ::quoted(bytes));
    // Loader bytes are queued at once on the current settings, bypassing owed_ and chunking.
    outbound_.push(bytes, ownLine(), now_);
}

void Instrument::note(const std::string& event) {
    report_.event(event);
}

void Instrument::batchEnded(const BatchResult& result) {
    keepImages(result);
    std::string version;
    // The version is read from the last file only, and only after a successful batch; if no marker
    // is found, the result is an empty string.
    if (result.status == BatchStatus::Ok && !result.files.empty())
        version = firmwareVersionOf(result.files.back().data).value_or("");
    report_.result(resultLine(result, version));
    switch (result.status) {
    case BatchStatus::Ok:
        newVersion_ = version;
        mode_ = Mode::Booting;
        modeDeadline_ = now_ + std::chrono::milliseconds(options_.bootDelayMs);
        if (options_.hangupAfterBatchEndMs >= 0) {
            hangUpOnBoot_ = true;
            // This replaces the boot deadline, so 0 hangs up on the next timer pass after the ACK
            // is flushed.
            modeDeadline_ = now_ + std::chrono::milliseconds(options_.hangupAfterBatchEndMs);
        }
        break;
    case BatchStatus::HungUp:
        hangUp();
        break;
    default:
        restartBatch_ = true; // the loader asks for a new batch
        break;
    }
}

void Instrument::keepImages(const BatchResult& result) {
    if (options_.imageDir.empty())
        return;
    for (const ReceivedFile& file : result.files) {
        if (!file.complete)
            continue;
        const std::string path = options_.imageDir + "/" + safeFileName(file.name);
        // Files with the same reduced name overwrite one another, so the last one wins; a failed
        // write is only noted.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data.data(), static_cast<std::streamsize>(file.data.size()));
        if (!out)
            note("cannot write " + path);
    }
}
