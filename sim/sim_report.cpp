/*
 * Writes the simulator's reports. Transcript lines are stamped with seconds since the report was
 * made. Result lines go to the transcript, standard output and the result file. Text helpers
 * format the bytes and the RESULT line. An empty path leaves its stream closed, and every writer
 * then skips that stream.
 */
#include "sim/sim_report.h"

#include "sim/checks.h"

#include <cstdio>
#include <iostream>

namespace {

const char* statusText(BatchStatus status) {
    switch (status) {
    case BatchStatus::Ok:
        return "ok";
    case BatchStatus::Short:
        return "short";
    case BatchStatus::SenderCancelled:
        return "sender-cancelled";
    case BatchStatus::ReceiverCancelled:
        return "receiver-cancelled";
    case BatchStatus::Failed:
        return "failed";
    case BatchStatus::HungUp:
        return "hangup";
    }
    // Reached only for a value outside the listed cases.
    return "?";
}

std::string percentEncoded(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        // Printable ASCII other than space and '%' passes as it is. So "a b%" becomes "a%20b%25".
        if (c > ' ' && c < 0x7F && c != '%') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

SimReport::SimReport(const std::string& transcriptPath, const std::string& resultPath) {
    if (!transcriptPath.empty()) {
        transcript_.open(transcriptPath, std::ios::out | std::ios::trunc);
        // ok_ turns false when either file fails to open and stays false. An empty path counts as
        // no failure.
        ok_ = ok_ && transcript_.is_open();
    }
    if (!resultPath.empty()) {
        results_.open(resultPath, std::ios::out | std::ios::trunc);
        ok_ = ok_ && results_.is_open();
    }
}

void SimReport::event(const std::string& text) {
    if (!transcript_.is_open())
        return;
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f ", since.count());
    // std::endl flushes every line, so the file is up to date even if the process stops abruptly.
    transcript_ << stamp << text << std::endl;
}

void SimReport::result(const std::string& line) {
    // The same line goes to the transcript, standard output and, if open, the result file, in that
    // order.
    event(line);
    announce(line);
    if (results_.is_open())
        results_ << line << std::endl;
}

void SimReport::announce(const std::string& line) {
    std::cout << line << std::endl;
}

std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < ' ' || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string resultLine(const BatchResult& batch, const std::string& version) {
    std::string name = "-";
    std::size_t size = 0;
    long long announced = -1;
    // With no files, the line reads file=- size=0 announced=-1 and carries the checksum of no
    // bytes.
    std::uint32_t check = crc32({});
    if (!batch.files.empty()) {
        // Only the last file of the batch is described, even when the batch held several.
        const ReceivedFile& file = batch.files.back();
        name = percentEncoded(file.name);
        size = file.data.size();
        announced = file.announced;
        check = crc32(file.data);
    }
    char crc[16];
    // The checksum is written as eight lower-case hex digits, padded with zeros.
    std::snprintf(crc, sizeof crc, "%08x", check);
    return std::string("RESULT status=") + statusText(batch.status) + " file=" + name +
           " size=" + std::to_string(size) + " announced=" + std::to_string(announced) +
           " crc32=" + crc + " blocks=" + std::to_string(batch.blocks) +
           " naks=" + std::to_string(batch.naks) +
           " mode=" + (batch.checksumMode ? "checksum" : "crc") +
           " version=" + (version.empty() ? "-" : version);
}
