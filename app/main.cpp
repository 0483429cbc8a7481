#include "app/command_line.h"
#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/process_entry.h"
#include "app/program_state.h"
#include "app/quorlink_application.h"
#include "app/run_report.h"
#include "app/startup_exit_codes.h"
#include "app/termination_signal.h"
#include "app/usage_text.h"
#include "support/exe_version.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    // Before anything is opened: nothing of the program's may take the numbers of closed standard
    // descriptors.
    HoldStandardDescriptors();
    const bool unattended = AsksForUnattendedRun(argc, argv);
    // A stop may come at once; it must find no reset sent and no port opened.
    CatchTerminationSignals(unattended);
    if (argc > 1 && IsHelpRequest(argv[1])) {
        PrintToConsole(UsageText(CExeVersion(), ProgramFileName(argv[0])));
        return 0;
    }
    KeepStandardErrorFromBlocking();
    if (unattended)
        UseOffscreenPlatformAsLastResort();
    RestrictToLowestCpu();
    CommandLineTokens = ExaminedTokens(argc, argv);

    TQuorlinkApplication application(argc, argv);
    // Also in the loop of a box that the window's making shows.
    WatchTerminationSignals();
    // A box nobody can see would hold the unattended run for ever, whoever chose the platform.
    if (unattended && IsHeadlessPlatform(QGuiApplication::platformName().toStdString()))
        SetMessageBoxAnswerer(AnswerOnStandardError);
    // An unattended run ends when its outcome is known, not when its window closes: a transfer
    // still has to send its cancel.
    if (unattended)
        QApplication::setQuitOnLastWindowClosed(false);
    // Wayland matches the window to the desktop entry by this name.
    QGuiApplication::setDesktopFileName("quorlink");
    std::unique_ptr<TForm_Quorlink> form;
    try {
        form = std::make_unique<TForm_Quorlink>();
    } catch (const std::exception& error) {
        // Without its window the program cannot go on; a script must not read this as success,
        // and an unattended run has nobody to answer a box.
        std::fprintf(stderr, "%s\n", error.what());
        if (const std::string firmware = NamedFirmwarePath(CommandLineTokens); !firmware.empty()) {
            UnattendedOutcome.Fail(kStartUpFailed, error.what());
            PrintRunSummary(0, firmware, UnattendedOutcome, 0);
            return UnattendedOutcome.ExitCode();
        }
        ShowExceptionMessage(nullptr, error.what());
        return EXIT_FAILURE;
    }
    application.SetMainForm(form.get());
    HandTerminationSignalsTo(form.get());
    form->show();
    application.exec();
    if (FirmwarePath.empty())
        return 0;
    PrintRunSummary(form->Serial.Port, FirmwarePath, UnattendedOutcome, TerminatingSignal());
    if (TerminatingSignal() != 0)
        EndBySignal(TerminatingSignal());
    return UnattendedOutcome.ExitCode();
}
