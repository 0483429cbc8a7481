/*
 * Runs the simulator. It parses the options, opens the report files, builds the pty link and the
 * instrument, then hands control to the instrument with the stop flag. The READY line is printed
 * only once the link exists, so the path it names can already be opened. The exit code is 0 for
 * help or a normal end, 2 for bad options, and 1 when the reports, the pty or the link fail.
 */
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "sim/sim_options.h"
#include "sim/sim_report.h"

#include <csignal>
#include <signal.h>
#include <iostream>
#include <stdexcept>

namespace {

// The signal handler only sets this flag. It is the one thing the handler and the run loop share.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void installStopHandlers() {
    // sa_flags stays zero, so SA_RESTART is not set and a blocking call that a signal interrupts
    // returns EINTR.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Ignoring SIGPIPE makes a write to a closed peer fail with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed = parseSimOptions(argc, argv);
    if (parsed.outcome == ParsedOptions::Outcome::Help) {
        std::cout << simHelpText();
        return 0;
    }
    if (parsed.outcome == ParsedOptions::Outcome::Error) {
        std::cerr << "quorlink-sim: " << parsed.error << "\n(--help lists the options)\n";
        return 2;
    }
    const SimOptions& options = parsed.options;
    SimReport report(options.transcript, options.resultFile);
    if (!report.ok()) {
        std::cerr << "quorlink-sim: cannot write the transcript or result file\n";
        return 1;
    }
    installStopHandlers();
    try {
        PtyLink link(options.link, {options.baud, options.stopBits});
        Instrument instrument(options, link, report);
        report.announce("READY link=" + options.link + " pty=" + link.slavePath());
        instrument.run(stopRequested);
    } catch (const std::runtime_error& e) {
        std::cerr << "quorlink-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
