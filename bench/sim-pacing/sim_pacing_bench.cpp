// Measures how fast the simulated instrument with --line-rate takes in and gives out bytes, as
// a ratio to the line rate (baud / 10 bytes per second). Both directions are loaded by a burst
// of commands: short answers to long commands measure the receiving side, long answers to
// short commands the sending side. Target: both ratios within 1 % of 1 at each rate, so that
// a paced upload or readout takes the time it takes on a real line. Exits non-zero on a miss.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLowest = 0.99;
constexpr double kHighest = 1.01;

bool onTarget(double ratio) {
    return ratio >= kLowest && ratio <= kHighest;
}

struct Sim {
    pid_t pid = -1;
    int out = -1;
};

Sim startSim(const std::string& exe, const std::string& link, int baud, const std::string& idn) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string baudText = std::to_string(baud);
    const char* argv[] = {exe.c_str(),      "--link",      link.c_str(), "--baud",
                          baudText.c_str(), "--line-rate", "--serial",   "1",
                          "--idn",          idn.c_str(),   nullptr};
    Sim sim;
    if (posix_spawn(&sim.pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) !=
        0) {
        std::perror(exe.c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    sim.out = pipeFds[0];
    char c;
    std::string line;
    while (read(sim.out, &c, 1) == 1 && c != '\n')
        line += c;
    if (line.rfind("READY", 0) != 0) {
        std::fprintf(stderr, "simulator did not start\n");
        std::exit(1);
    }
    return sim;
}

void stopSim(Sim& sim) {
    kill(sim.pid, SIGTERM);
    waitpid(sim.pid, nullptr, 0);
    close(sim.out);
}

int openLine(const std::string& path, speed_t speed) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Writes the burst and waits until `expected` answer bytes are in; returns the seconds taken.
double burst(int fd, const std::string& commands, std::size_t expected) {
    const auto start = Clock::now();
    if (write(fd, commands.data(), commands.size()) != static_cast<ssize_t>(commands.size()))
        std::exit(1);
    std::size_t got = 0;
    char buffer[4096];
    while (got < expected) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) {
            std::fprintf(stderr, "no answer\n");
            std::exit(1);
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// True when both directions are on target.
bool measure(const std::string& exe, const std::string& link, int baud, speed_t speed) {
    const std::string idn = "REF " + std::string(89, 'x'); // answer of 95 bytes with CR LF
    Sim sim = startSim(exe, link, baud, idn);
    const int fd = openLine(link, speed);
    const double lineRate = baud / 10.0;
    const double seconds = 3.0;

    // Receiving: 12-byte commands, 3-byte answers (the last answer adds its own line time).
    const std::string query = "SYST:SERN?\r\n";
    const auto queries = static_cast<std::size_t>(seconds * lineRate / query.size());
    const double in = burst(fd, repeated(query, queries), queries * 3);
    const double inRate = queries * query.size() / (in - 3 / lineRate);

    // Sending: 7-byte commands, 95-byte answers (the first command adds its own line time).
    const std::string idnQuery = "*IDN?\r\n";
    const auto idns = static_cast<std::size_t>(seconds * lineRate / (idn.size() + 2));
    const double out = burst(fd, repeated(idnQuery, idns), idns * (idn.size() + 2));
    const double outRate = idns * (idn.size() + 2) / (out - idnQuery.size() / lineRate);

    const bool met = onTarget(inRate / lineRate) && onTarget(outRate / lineRate);
    std::printf("%6d baud: line rate %7.1f B/s | receives %7.1f B/s, ratio %.4f | sends %7.1f B/s, "
                "ratio %.4f | %s\n",
                baud, lineRate, inRate, inRate / lineRate, outRate, outRate / lineRate,
                met ? "met" : "missed");
    close(fd);
    stopSim(sim);
    return met;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path of quorlink-sim>\n", argv[0]);
        return 2;
    }
    char dir[] = "/tmp/sim-pacing-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string link = std::string(dir) + "/COM1";
    std::printf("target: paced byte rate / line rate between %.2f and %.2f both ways\n", kLowest,
                kHighest);
    const bool fast = measure(argv[1], link, 57600, B57600);
    const bool slow = measure(argv[1], link, 9600, B9600);
    rmdir(dir);
    return fast && slow ? 0 : 1;
}
