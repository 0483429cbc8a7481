/*
 * A YMODEM batch receiver that can be set to refuse, cancel or hang up at chosen points. phase_
 * starts as Ended, so feed and tick do nothing until start has been called. feed takes one byte at
 * a time and either collects a frame after SOH or STX until frameSize_ bytes are in, handing it to
 * handleFrame, or reacts to CAN, EOT and stray bytes. The owner calls tick at nextDeadline for
 * timeouts and the end of purges. Each reply goes through reply, whose lastReply_ times the next
 * wait, and end records the status and passes the BatchResult to the output.
 */
#include "sim/ymodem_receiver.h"

#include "sim/checks.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
// The receiver's own cancel: two CAN bytes, the same pair that feed takes as a cancel from the
// sender.
const std::string kCancel = {CAN, CAN};

std::string hexByte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

// Header block: name, NUL, size in decimal digits, then anything (date, mode) or zeros.
ReceivedFile parseHeader(const std::string& data) {
    ReceivedFile file;
    // Without a NUL the whole block is the name and the loop does not run, so announced stays -1.
    // Digits stop at the first other byte, e.g. "a.bin", NUL, "1500 ..." gives 1500; once the
    // value passes 10^12 no more digits are added, which keeps the long long from overflowing.
    const auto nul = data.find('\0');
    file.name = data.substr(0, nul);
    long long size = 0;
    bool digits = false;
    for (auto i = nul + 1; nul != std::string::npos && i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (!std::isdigit(c) || size > 1'000'000'000'000LL)
            break;
        size = size * 10 + (c - '0');
        digits = true;
    }
    file.announced = digits ? size : -1;
    return file;
}

} // namespace

// NAK asks for checksum blocks and 'C' for CRC-16 blocks; start derives batch_.checksumMode from
// this.
YmodemReceiver::YmodemReceiver(ReceiverOutput& out, bool checksumStart, ReceiverFaults faults,
                               ReceiverTiming timing)
    : out_(out), startChar_(checksumStart ? NAK : 'C'), faults_(std::move(faults)),
      timing_(timing) {}

// Resets the per-batch state; expected_ and eotRefused_ are set instead when a header block is
// accepted.
void YmodemReceiver::start(Clock::time_point now) {
    batch_ = {};
    batch_.checksumMode = startChar_ == NAK;
    phase_ = Phase::WaitHeader;
    asking_ = true;
    batchStarting_ = true;
    errors_ = 0;
    canSeen_ = false;
    nakedBlocks_.clear();
    frame_.clear();
    frameSize_ = 0;
    lastByte_ = now;
    reply(startChar_, now);
}

void YmodemReceiver::feed(std::uint8_t byte, Clock::time_point now) {
    lastByte_ = now;
    if (phase_ == Phase::Ended || phase_ == Phase::Purging)
        return;
    // Inside a frame every byte is data, even one equal to CAN or EOT.
    if (frameSize_ > 0) {
        frame_.push_back(static_cast<char>(byte));
        if (frame_.size() == frameSize_)
            handleFrame(now);
        return;
    }
    const char c = static_cast<char>(byte);
    // One CAN is only remembered; a second one right after cancels, and any other byte clears the
    // mark.
    if (c == CAN) {
        if (canSeen_) {
            out_.note("cancelled by the sender");
            end(BatchStatus::SenderCancelled);
        }
        canSeen_ = true;
        return;
    }
    canSeen_ = false;
    if (c == SOH || c == STX) {
        const std::size_t size = c == SOH ? 128 : 1024;
        // Counts the bytes after the start byte: number, complement, data and check value, e.g.
        // STX in CRC mode gives 2 + 1024 + 2 = 1028, SOH in checksum mode 131.
        frameSize_ = 2 + size + (batch_.checksumMode ? 1 : 2);
        frame_.clear();
        asking_ = false;
    } else if (c == EOT && phase_ == Phase::WaitData) {
        handleEot(now);
    } else if (c == EOT && !batch_.files.empty() && batch_.files.back().complete) {
        out_.note("eot repeated");
        reply(ACK, now);
        reply(startChar_, now);
    } else {
        blockError("unexpected byte " + hexByte(byte), now);
    }
}

void YmodemReceiver::handleFrame(Clock::time_point now) {
    const std::size_t checkSize = batch_.checksumMode ? 1 : 2;
    const auto number = static_cast<std::uint8_t>(frame_[0]);
    const auto complement = static_cast<std::uint8_t>(frame_[1]);
    const std::string data = frame_.substr(2, frame_.size() - 2 - checkSize);
    const std::string check = frame_.substr(frame_.size() - checkSize);
    // The frame is emptied before any check, so the byte after a bad frame is read as a fresh
    // start byte.
    frame_.clear();
    frameSize_ = 0;
    // The complement is the number's bitwise inverse, e.g. block 3 comes with 0xFC.
    if ((number ^ complement) != 0xFF)
        return blockError("block number and complement disagree", now);
    const bool checkOk = batch_.checksumMode
                             ? static_cast<std::uint8_t>(check[0]) == checksum8(data)
                             : ((static_cast<std::uint8_t>(check[0]) << 8) |
                                static_cast<std::uint8_t>(check[1])) == crc16Xmodem(data);
    if (!checkOk)
        return blockError("bad check value in block " + std::to_string(number), now);
    // While a header is awaited, only block 0 is taken.
    if (phase_ == Phase::WaitHeader) {
        if (number != 0)
            return blockError("block " + std::to_string(number) + " instead of a header", now);
        return handleHeaderBlock(data, now);
    }
    // expected_ is not wrapped but the number on the line is, so data block 257 arrives with
    // number 1 and 257 % 256 matches it.
    if (number == expected_ % 256)
        return handleDataBlock(expected_, data, now);
    // A repeat of the previous block is acknowledged again without being stored; with expected_ 1
    // that block is the header, whose ACK was followed by the start character, so that is repeated
    // too. Any other number cancels at once, without retries.
    if (number == (expected_ - 1) % 256) {
        out_.note("block " + std::to_string(expected_ - 1) + " repeated");
        reply(ACK, now);
        if (expected_ == 1)
            reply(startChar_, now);
        return;
    }
    out_.note("block " + std::to_string(number) + " out of sequence, expected " +
              std::to_string(expected_ % 256));
    out_.send(kCancel);
    end(BatchStatus::Failed);
}

void YmodemReceiver::handleHeaderBlock(const std::string& data, Clock::time_point now) {
    ReceivedFile file = parseHeader(data);
    // An empty name marks the null header block that closes the batch.
    if (file.name.empty())
        return handleBatchEnd(now);
    out_.note("file " + file.name + " size " + std::to_string(file.announced));
    if (faults_.canBlock == 0) {
        // A loader that rejects the file it is offered.
        out_.note("header cancelled on purpose");
        out_.send(kCancel);
        return end(BatchStatus::ReceiverCancelled);
    }
    // The only place a file is added and WaitData entered, so the data and EOT handlers can rely
    // on batch_.files.back().
    batch_.files.push_back(std::move(file));
    batchStarting_ = false;
    phase_ = Phase::WaitData;
    expected_ = 1;
    errors_ = 0;
    eotRefused_ = false;
    reply(ACK, now);
    reply(startChar_, now);
    asking_ = true;
}

void YmodemReceiver::handleBatchEnd(Clock::time_point now) {
    switch (faults_.batchEnd) {
    case BatchEndRefusal::Nak:
        // The sender repeats the block; it is refused again until the sender gives up.
        out_.note("batch end refused on purpose");
        // The phase stays WaitHeader, so each repeat of the null header lands here again.
        return refuse(now);
    case BatchEndRefusal::Cancel:
        out_.note("batch end cancelled on purpose");
        out_.send(kCancel);
        return end(BatchStatus::ReceiverCancelled);
    case BatchEndRefusal::None:
        break;
    }
    out_.note("batch closed");
    reply(ACK, now);
    end(BatchStatus::Ok);
}

void YmodemReceiver::handleDataBlock(int number, const std::string& data, Clock::time_point now) {
    // insert succeeds only the first time, so each listed block is refused once and its repeat is
    // accepted.
    if (faults_.nakBlocks.count(number) && nakedBlocks_.insert(number).second) {
        out_.note("block " + std::to_string(number) + " refused on purpose");
        return refuse(now);
    }
    if (number == faults_.canBlock) {
        out_.note("block " + std::to_string(number) + " cancelled on purpose");
        out_.send(kCancel);
        return end(BatchStatus::ReceiverCancelled);
    }
    batch_.files.back().data += data;
    ++batch_.blocks;
    ++expected_;
    errors_ = 0;
    out_.note("block " + std::to_string(number) + " size " + std::to_string(data.size()));
    // The block is already stored and counted, and the batch ends here before any reply to it goes
    // out.
    if (number == faults_.hangupAfterBlock) {
        out_.note("hanging up");
        return end(BatchStatus::HungUp);
    }
    reply(ACK, now);
}

void YmodemReceiver::handleEot(Clock::time_point now) {
    // eotRefused_ is cleared with each accepted header, so this refusal happens once per file.
    if (faults_.nakFirstEot && !eotRefused_) {
        eotRefused_ = true;
        out_.note("eot refused on purpose");
        return refuse(now);
    }
    finishFile();
    out_.note("eot");
    phase_ = Phase::WaitHeader;
    errors_ = 0;
    reply(ACK, now);
    reply(startChar_, now);
    asking_ = true;
}

void YmodemReceiver::finishFile() {
    ReceivedFile& file = batch_.files.back();
    // Drops the padding of the last block: an announced 1500 with two 1024-byte blocks received
    // (2048 bytes) keeps 1500; -1 keeps everything.
    if (file.announced >= 0 && static_cast<long long>(file.data.size()) > file.announced)
        file.data.resize(static_cast<std::size_t>(file.announced));
    file.complete = true;
}

void YmodemReceiver::blockError(const std::string& why, Clock::time_point now) {
    out_.note("error: " + why);
    frame_.clear();
    frameSize_ = 0;
    // errors_ counts errors since the last good header, block or EOT; the default maxErrors of 10
    // cancels on the tenth.
    if (++errors_ >= timing_.maxErrors) {
        out_.note("too many errors");
        out_.send(kCancel);
        return end(BatchStatus::Failed);
    }
    // A second error during a purge keeps the first phase to return to, rather than returning to
    // Purging.
    if (phase_ != Phase::Purging)
        resumePhase_ = phase_;
    phase_ = Phase::Purging;
    lastByte_ = now;
}

// After an error the sender is asked again: with the start character while no block has come
// since the last one, otherwise with NAK.
void YmodemReceiver::askAgain(Clock::time_point now) {
    if (asking_)
        reply(startChar_, now);
    else
        refuse(now);
}

void YmodemReceiver::refuse(Clock::time_point now) {
    ++batch_.naks;
    reply(NAK, now);
}

void YmodemReceiver::reply(char c, Clock::time_point now) {
    out_.send(std::string(1, c));
    lastReply_ = now;
}

void YmodemReceiver::tick(Clock::time_point now) {
    if (phase_ == Phase::Ended || now < nextDeadline())
        return;
    // The purge ends after byteTimeout without a byte; the sender is then asked again.
    if (phase_ == Phase::Purging) {
        phase_ = resumePhase_;
        return askAgain(now);
    }
    if (frameSize_ > 0)
        return blockError("block incomplete", now);
    // Before the first header of a batch the start character repeats without counting an error.
    if (asking_ && batchStarting_)
        return reply(startChar_, now);
    blockError("no block in time", now);
}

YmodemReceiver::Clock::time_point YmodemReceiver::nextDeadline() const {
    if (phase_ == Phase::Ended)
        return Clock::time_point::max();
    if (phase_ == Phase::Purging || frameSize_ > 0)
        return lastByte_ + timing_.byteTimeout;
    // Inside a batch the sender answers a start character at once; asking again early would put
    // a stray C where the sender expects the ACK of its next block.
    if (asking_ && batchStarting_)
        return lastReply_ + timing_.startInterval;
    if (asking_)
        return lastReply_ + timing_.blockTimeout;
    // After an ACK or NAK the wait runs from whichever came later, the reply or the last byte.
    return std::max(lastReply_, lastByte_) + timing_.blockTimeout;
}

void YmodemReceiver::end(BatchStatus status) {
    // Ok becomes Short when a file had no EOT or fewer bytes than announced; -1 never counts as
    // short.
    if (status == BatchStatus::Ok) {
        for (const ReceivedFile& file : batch_.files) {
            if (!file.complete || static_cast<long long>(file.data.size()) < file.announced)
                status = BatchStatus::Short;
        }
    }
    batch_.status = status;
    phase_ = Phase::Ended;
    frame_.clear();
    frameSize_ = 0;
    out_.batchEnded(batch_);
}
