#include "app/command_line.h"
#include "app/form_quorlink.h"
#include "app/process_entry.h"
#include "app/program_state.h"
#include "app/quorlink_application.h"
#include "app/termination_signal.h"
#include "app/usage_text.h"
#include "support/exe_version.h"

#include <cstdlib>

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
    // Wayland matches the window to the desktop entry by this name.
    QGuiApplication::setDesktopFileName("quorlink");
    TForm_Quorlink form;
    application.SetMainForm(&form);
    CloseOnTerminationSignal(&form);
    form.show();
    application.exec();
    return FirmwarePath.empty() ? 0 : ProcessExitCode;
}
