#pragma once
// The main window: port choice and line signals, the identified instrument,
// the firmware file, progress, the log and the status bar. The controls are
// reached through `ui`; each subsystem adds its handlers as slots named
// after the control and the event.

#include "app/anchors.h"
#include "app/command_line.h"
#include "app/form_about.h"
#include "app/image_list.h"
#include "app/queued_input.h"
#include "app/run_exit_guard.h"
#include "app/settings.h"
#include "app/splash_screen.h"
#include "app/unattended_run.h"
#include "app/window_state.h"
#include "backup/readout_session.h"
#include "serial/identification_session.h"
#include "serial/line_settings.h"
#include "serial/port_session.h"
#include "serial/va_comm.h"
#include "support/line_framer.h"
#include "ui_form_quorlink.h"
#include "upload/taskbar_progress.h"
#include "upload/upload_session.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class TForm_Quorlink : public QMainWindow, private TUploadQuestions {
    Q_OBJECT

public:
    // Each group below is defined in the file its first line names.

    // app/form_quorlink.cpp: building the window, its size, keys and details panel.
    explicit TForm_Quorlink(QWidget* parent = nullptr);
    ~TForm_Quorlink() override;

    std::unique_ptr<Ui::TForm_Quorlink> ui;

    // Window sizes as the layout gives them: the whole window, frame included.
    int WindowWidth() const;
    int WindowHeight() const;
    void SetWindowHeight(int height);

    // The keys F4, F5, F6, F7 and F9 without Shift, Alt or Ctrl; true when
    // the key was one of them (it is then used up).
    // A key held down repeats: the repeats are used up and do nothing.
    bool FormShortCut(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false);

    int AutodetectFrame = 0;
    // What the window is doing.
    WindowState State() const { return FState; }
    // Whether the action fits the state; a handler asks it first and does nothing otherwise.
    bool Allows(UserAction action) const { return StateAllows(FState, action); }

    // The firmware open dialog's filter ("|"-separated pairs) and the 1-based index of the entry
    // chosen first.
    const QString& FirmwareDialogFilter() const { return OpenDialog_FWFileNameFilter; }
    int FirmwareDialogFilterIndex() const { return OpenDialog_FWFileNameFilterIndex; }

    QTimer Timer_DSR;
    QTimer Timer_CTS;
    QTimer Timer_Autodetect;

    // The settings and the per-port table; the settings file is declared last because its
    // bindings point into Serial and PortSetup.
    SERIAL Serial;
    PORT_SETUP_TABLE PortSetup;
    std::unique_ptr<CSettingsFile> SettingsFile;
    QStringList PortNames;

    // The serial port: the activities and the tests reach it here.
    TPortSession& PortSession() { return Port; }
    TIdentification& IdentificationSession() { return Identification; }

private:
    // The chosen port is the settings' last used one.
    TPortSession Port{Serial.Port, PortSetup, this};
    TIdentification Identification{Port, this};

public slots:
    void AdvGlowButton_Collapsed0Click();
    void StatusBar1Resize();
    void FormResize();
    void FormShow();
    void Panel2ContextPopup(const QPoint& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void SetUpControls();
    void SetUpTimers();
    void ConnectHandlers();
    // Appends one line of plain text to the log.
    void AppendLogLine(const QString& line);

    TAnchors* FAnchors = nullptr;
    bool DetailsCollapsed = true;
    TImageList ImageList_Autodetection{QStringLiteral("autodetect")};
    QMenu PopupMenu_Panel1;
    QString OpenDialog_FWFileNameFilter;
    int OpenDialog_FWFileNameFilterIndex = 1;

private:
    // app/form_activity.cpp: the window's state, the controls that follow from it, and closing.
    WindowState FState = WindowState::Idle;
    // A firmware file that Start can take has been chosen.
    bool FFileAccepted = false;
    // Since the last click or key arrived: places a change of state on the window system's clock.
    QElapsedTimer FSinceInput;
    // Every change of state is made here; the controls follow.
    void SetState(WindowState state);
    // Enabled states, the Start caption and the device labels, as the state and the facts give
    // them.
    void ApplyControls();
    void SetFileAccepted(bool accepted);
    // An idle window whose port is closed holds no run lock: another run may use the port.
    void ReleaseRunLockWhenIdle();
    // Clicks and keys given before the last change of state.
    TQueuedInputRule QueuedInput;

public:
    // Identifying: the controls that only an idle window takes disabled.
    void BeginIdentifying();
    // Idle again; an identification's state ends with it.
    void EndIdentifying();
    // Nothing more starts, and no step that is due runs.
    void EnterClosing();

public:
    // app/about_and_splash.cpp: the splash screen while the window starts, the About box.
    // Writes the splash screen's status line (layout HTML).
    void ShowSplashStatus(const QString& html);

public slots:
    void Image_Logo_1DblClick();
    // Opens the About box for a double-click on the version panel.
    void StatusBar1DblClick(const QPoint& position);

private:
    std::unique_ptr<TSplashScreen> SplashScreen;
    // The About box while it is shown.
    std::unique_ptr<TForm_About> Form_About;
    void ConnectAboutHandlers();
    void ShowSplashScreen();
    void SplashScreenClose();
    void ShowAboutBox();

public:
    // app/startup.cpp: the command line and the start of an unattended run.
    void ApplyCommandLine();
    TUnattendedRun& UnattendedRun() { return FUnattendedRun; }

private:
    void ConnectStartUpHandlers();
    // "-max" and "-com", before the port list is built.
    void ApplyPortScanOptions();
    void ApplyPositionalForm(const PositionalForm& form);
    void ApplyOption(const CommandLineOption& option, bool& openRequested);
    // An error while the window was set up: shown, or the end of an unattended run.
    void FormCreateFailed(const char* message);

public:
    // app/settings_form.cpp: loading and saving the settings, the per-port table.
    // Row n of PortSetup; entry 0 (no port) for a number outside the table.
    PORT_SETUP& PortSetupOf(int n);
    bool PortSetupStored(int n) const;
    void BindPortSetup(int n, const PORT_SETUP& row);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The window closes on a termination signal: a failed save is told on standard error, since
    // nobody may be there to answer a box.
    bool ClosingOnSignal = false;
    void LoadSettings();
    void FormClose();

public:
    // app/termination_signal.cpp: SIGTERM, SIGINT or SIGHUP. An unattended run is stopped, to end
    // by the signal after its summary; an interactive window closes as by its close button.
    void TerminationSignalReceived(int signal);

public slots:
    // app/form_port_list.cpp: the port list and what the port session tells.
    void ComboBox_ComTestChange();
    void ComboBox_ComTestDropDown();

private:
    void ConnectPortChoiceHandlers();
    void BuildPortList();
    void FillPortList(bool askComponent);
    void ShowNoPortState();
    void ShowPortChosenState();
    // " COMn" and the state in the port panel.
    void ShowPortState(const char* state, MainImage image);
    void ShowPortShown(TPortSession::Shown shown);
    // A line error while a transfer runs: it ends now.
    void TransferLineError(int errors);

public slots:
    // app/form_device_box.cpp: the device kind stored for the port and the one the user chooses.
    void ComboBox_DeviceChange();

private:
    void ConnectDeviceBoxHandlers();
    void ShowDeviceOfPort();
    // Shows the kind in the device box, without its change handling, and sets its file filter.
    void ShowDeviceType(int kind);

public:
    // app/form_line_signals.cpp: the line settings label and the line signals.
    void ShowLineSettings(const QString& text);

public slots:
    void Showsignals1Click();
    void Timer_DSRTimer();
    void Timer_CTSTimer();
    void CheckBox_DTRClick();
    void CheckBox_RTSClick();

private:
    void ConnectLineSignalHandlers();

public:
    // app/form_identification.cpp: Device Info Reload, the waiting animation, the answers shown.
    // The message, the port panel, the progress and the status line as an idle window shows them.
    void ShowIdleState();

public slots:
    void AdvGlowButton_CheckDeviceClick();
    void Timer_AutodetectTimer();
    // Cancels; also F5 while the animation runs.
    void Image_AutodetectPictureClick();

private:
    void ConnectIdentificationHandlers();
    // The port's receive handler: the bytes go to the identification while it runs.
    void LineReceived(TVaComm* sender, const char* data, int count);
    // The animation and the watchdog of the identification.
    void StartAutodetect();
    void StopAutodetect();
    void ShowAnswer(TIdentification::Answer answer, const QString& text);
    void TakeDeviceKind(std::optional<DeviceType> kind);
    void IdentificationFinished();
    void IdentificationNotAnswered();

public slots:
    // app/form_port_settings_button.cpp: the port settings dialog; also the pop-up menu's
    // "Settings..." and F4.
    void AdvGlowButton_ComTestLineSetupClick();

private:
    void ConnectPortSettingsHandlers();

public:

    // app/form_file_name.cpp: the file-name field, the browse button, dropped files.
    void InstallFileDrop();
    bool FileDropWndProc(QObject* window, QEvent* event);
    // The settings file's FirmwareFile: both remembered paths start as it, and an interactive
    // run starts with it chosen as by Enter.
    void RememberConfiguredFirmwareFile();
    void ChooseConfiguredFirmwareFile();

public slots:
    // Also F6.
    void AdvGlowButton_LoadFileClick();
    void Edit_FileNameKeyPress(char& key);
    void Edit_FileNameExit();
    void Edit_FileNameClick();

private:
    void ConnectPackageHandlers();
    // Start takes the package name in the field for the device kind shown.
    bool IsValidPackageName() const;
    // The field's text just before the latest drop.
    std::map<QObject*, QString> TextBeforeDrop;
    // The progress on the program's launcher entry.
    TaskbarProgress TaskbarProgressBar{this};

public slots:
    // app/form_backup.cpp: the Backup Config button, which starts the readout.
    void AdvGlowButton_BackupConfigClick();

private:
    void ConnectBackupHandlers();

public:
    // app/form_upload.cpp: Start and Stop, and what the upload tells the window.
    TUpload& Upload() { return FUpload; }

public slots:
    // Start, or Stop while the button says so; also F9.
    void AdvGlowButton_StartClick();

private:
    void ConnectUploadHandlers();
    void UploadPhaseChanged(TUploadPhase phase);
    void ShowUploadProgress(int byteCount, int size);
    void ShowPackageTexts(bool detailsButton, bool textShown, const QString& text);
    bool ConfirmUpload(const QString& question) override;
    void ShowBox(TUploadBox box, const QString& text) override;

    // Declared after VaComm: the upload's transfer is destroyed first, while its port still
    // exists.
    TUpload FUpload{Port, *this};
    TUnattendedRun FUnattendedRun{FUpload, Port};

private:
    // Declared after the port: its dialog gives the port's handlers back when it goes.
    TReadout Readout{Port, this};

    // Declared after the members it uses; from the unattended run's start, which FormCreate
    // makes, to the window's end.
    RunExitGuard ExitGuard{FUnattendedRun};
};
