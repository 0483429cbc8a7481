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
    if (argc > 1 && IsHelpRequest(argv[1])) {
        PrintToConsole(UsageText(CExeVersion(), ProgramFileName(argv[0])));
        return 0;
    }
    if (NeedsOffscreenPlatform(argc, argv))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    RestrictToLowestCpu();
    CommandLineTokens = ExaminedTokens(argc, argv);

    TQuorlinkApplication application(argc, argv);
    // A box nobody can see would hold the unattended run for ever, whoever chose the platform.
    if (AsksForUnattendedRun(argc, argv) &&
        IsHeadlessPlatform(QGuiApplication::platformName().toStdString()))
        SetMessageBoxAnswerer(AnswerOnStandardError);
    // Wayland matches the window to the desktop entry by this name.
    QGuiApplication::setDesktopFileName("quorlink");
    // Before the window is built: a script may stop the program as soon as it sees the port open.
    CatchTerminationSignals();
    std::unique_ptr<TForm_Quorlink> form;
    try {
        form = std::make_unique<TForm_Quorlink>();
    } catch (const std::exception& error) {
        // Without its window the program cannot go on; a script must not read this as success,
        // and an unattended run has nobody to answer a box.
        std::fprintf(stderr, "%s\n", error.what());
        if (const std::string firmware = NamedFirmwarePath(CommandLineTokens); !firmware.empty()) {
            ForgetRunProblems();
            NoteRunProblem(error.what());
            PrintRunSummary(0, firmware, kStartUpFailed);
            return kStartUpFailed;
        }
        ShowExceptionMessage(nullptr, error.what());
        return EXIT_FAILURE;
    }
    application.SetMainForm(form.get());
    CloseOnTerminationSignal(form.get());
    form->show();
    application.exec();
    if (FirmwarePath.empty())
        return 0;
    PrintRunSummary(form->Serial.Port, FirmwarePath, ProcessExitCode);
    return ProcessExitCode;
}
