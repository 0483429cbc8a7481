// Runs inside the qemu guest of tst_serial_drivers_qemu, as root: drives a port through the
// program's serial component and reads back through a second descriptor what the kernel's driver
// holds. One "PROBE ..." line per observation on standard output.
//
//   guest_line_probe lines <n> <device>     DTR and RTS, each set alone, read with TIOCMGET
//   guest_line_probe latency <n> <device>   the driver's low-latency flag before, during, after;
//                                           then found set, and after a close
//   guest_line_probe drain <n> <device>     a write of 120 bytes at 300 baud: whether it was
//                                           taken as written, and how long it and the close took

#include "serial/com_port_table.h"
#include "serial/va_comm.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A second descriptor: root passes the exclusive open, and a second open leaves the lines alone.
class Peek {
public:
    explicit Peek(const char* device) : FFd(open(device, O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Peek() {
        if (FFd >= 0)
            close(FFd);
    }
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;

    // "dtr=1 rts=0", or the error.
    std::string Lines() const {
        int bits = 0;
        if (FFd < 0 || ioctl(FFd, TIOCMGET, &bits) != 0)
            return std::string("error=") + std::strerror(errno);
        return "dtr=" + std::to_string((bits & TIOCM_DTR) != 0) +
               " rts=" + std::to_string((bits & TIOCM_RTS) != 0);
    }
    std::string LowLatency() const {
        serial_struct info{};
        if (FFd < 0 || ioctl(FFd, TIOCGSERIAL, &info) != 0)
            return std::string("error=") + std::strerror(errno);
        return std::to_string((info.flags & ASYNC_LOW_LATENCY) != 0);
    }
    // As another holder or a run that crashed leaves it.
    bool SetLowLatency(bool on) const {
        serial_struct info{};
        if (FFd < 0 || ioctl(FFd, TIOCGSERIAL, &info) != 0)
            return false;
        info.flags = on ? info.flags | ASYNC_LOW_LATENCY : info.flags & ~ASYNC_LOW_LATENCY;
        return ioctl(FFd, TIOCSSERIAL, &info) == 0;
    }

private:
    int FFd;
};

bool OpenPort(TVaComm& comm, int number) {
    comm.SetPortNum(number);
    try {
        comm.Open();
        return true;
    } catch (const EVaCommError& e) {
        std::printf("PROBE open-error %s\n", e.what());
        return false;
    }
}

int ProbeLines(int number, const char* device) {
    // Opened first: an open that does not wait for the carrier raises both lines.
    const Peek peek(device);
    TVaComm comm;
    if (!OpenPort(comm, number))
        return 1;
    std::printf("PROBE lines opened %s\n", peek.Lines().c_str());
    for (const bool dtr : {true, false}) {
        for (const bool rts : {true, false}) {
            comm.SetDTR(dtr);
            comm.SetRTS(rts);
            std::printf("PROBE lines set dtr=%d rts=%d read %s\n", dtr, rts, peek.Lines().c_str());
        }
    }
    return 0;
}

int ProbeLatency(int number, const char* device) {
    TVaComm comm;
    std::printf("PROBE latency before %s\n", Peek(device).LowLatency().c_str());
    if (!OpenPort(comm, number))
        return 1;
    std::printf("PROBE latency open %s\n", Peek(device).LowLatency().c_str());
    comm.Close();
    std::printf("PROBE latency after %s\n", Peek(device).LowLatency().c_str());
    // Found set: the close leaves it set.
    if (!Peek(device).SetLowLatency(true))
        return 1;
    std::printf("PROBE latency found-set %s\n", Peek(device).LowLatency().c_str());
    if (!OpenPort(comm, number))
        return 1;
    comm.Close();
    std::printf("PROBE latency left %s\n", Peek(device).LowLatency().c_str());
    Peek(device).SetLowLatency(false);
    return 0;
}

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

int ProbeDrain(int number) {
    TVaComm comm;
    comm.SetBaudrate(br300);
    if (!OpenPort(comm, number))
        return 1;
    // Two readout queries: 4 s of line time.
    std::string queries;
    while (queries.size() < 120)
        queries += "SERVice:CONStant? CALIB,\"GAIN_U1\"\r\n";
    queries.resize(120);
    auto start = std::chrono::steady_clock::now();
    const bool written = comm.WriteBuf(queries.data(), int(queries.size()));
    const long long writeMs = MsSince(start);
    start = std::chrono::steady_clock::now();
    comm.Close();
    std::printf("PROBE drain COM%d written=%d ms=%lld close-ms=%lld\n", number, written, writeMs,
                MsSince(start));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s lines|latency|drain <n> <device>\n", argv[0]);
        return 2;
    }
    const int number = std::atoi(argv[2]);
    ComPortTable::Global().SetEntry(number, QString::fromLocal8Bit(argv[3]));
    const std::string what = argv[1];
    const int result = what == "lines"   ? ProbeLines(number, argv[3])
                       : what == "drain" ? ProbeDrain(number)
                                         : ProbeLatency(number, argv[3]);
    std::fflush(stdout);
    return result;
}
