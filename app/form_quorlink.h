#pragma once
// The main window: port choice and line signals, the identified instrument,
// the firmware file, progress, the log and the status bar. The controls are
// reached through `ui`; each subsystem adds its handlers as slots named
// after the control and the event.

#include "app/anchors.h"
#include "app/image_list.h"
#include "app/settings.h"
#include "serial/va_comm.h"
#include "ui_form_quorlink.h"

#include <QMainWindow>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

class TForm_Quorlink : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm_Quorlink(QWidget* parent = nullptr);
    ~TForm_Quorlink() override;

    std::unique_ptr<Ui::TForm_Quorlink> ui;

    // Window sizes as the layout gives them: the whole window, frame included.
    int WindowWidth() const;
    int WindowHeight() const;
    void SetWindowHeight(int height);

    // The keys F4, F5, F6, F7 and F9 without Shift, Alt or Ctrl; true when
    // the key was one of them (it is then used up).
    bool FormShortCut(int key, Qt::KeyboardModifiers modifiers);

    // Upload and identification state.
    bool UploadPending = false;
    std::uint32_t StartTick = 0;
    int IdentStage = 0;
    std::string ReplyBuffer;
    double FirmwareVersion = 0.0;
    int AutodetectFrame = 0;

    bool DetailsCollapsed = true;

    TImageList ImageList_Autodetection{QStringLiteral("autodetect")};
    QMenu PopupMenu_Panel1;

    // The firmware open dialog's filter ("|"-separated pairs) and the 1-based
    // index of the entry chosen first.
    QString OpenDialog_FWFileNameFilter;
    int OpenDialog_FWFileNameFilterIndex = 1;

    QTimer Timer_DSR;
    QTimer Timer_CTS;
    QTimer Timer_AutoClosePort;
    QTimer Timer_Autodetect;
    QTimer Timer_AutodetectStop;
    QTimer Timer_CheckDevice;
    QTimer Timer_ResetTimeout;
    QTimer Timer_Reset;
    QTimer Timer_TransferEnd;
    QTimer Timer_TerminateApplication;

    // The serial port, the settings and the per-port table; the settings file is declared last
    // because its bindings point into Serial and PortSetup.
    TVaComm VaComm;
    SERIAL Serial;
    PORT_SETUP_TABLE PortSetup;
    std::unique_ptr<CSettingsFile> SettingsFile;
    QStringList PortNames;
    // The program opened the port and has not closed it since.
    bool PortOpen = false;

    // Port choice and line control.
    void OpenPort();
    void ClosePort();
    void ShowLineSettings(const QString& text);
    void StopAutodetect();
    // Row n of PortSetup; entry 0 (no port) for a number outside the table.
    PORT_SETUP& PortSetupOf(int n);
    bool PortSetupStored(int n) const;
    void BindPortSetup(int n, const PORT_SETUP& row);

public slots:
    void AdvGlowButton_Collapsed0Click();
    void StatusBar1Resize();
    void FormResize();
    void FormShow();
    void Panel2ContextPopup(const QPoint& position);

    void ComboBox_ComTestChange();
    void ComboBox_ComTestDropDown();
    void Timer_AutoClosePortTimer();
    void Showsignals1Click();
    void Timer_DSRTimer();
    void Timer_CTSTimer();
    void CheckBox_DTRClick();
    void CheckBox_RTSClick();
    // Also the pop-up menu's "Settings..." and F4.
    void AdvGlowButton_ComTestLineSetupClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void SetUpControls();
    void SetUpTimers();
    void ConnectHandlers();

    void LoadSettings();
    void FormClose();
    void ConnectPortChoiceHandlers();
    void BuildPortList();
    void FillPortList(bool askComponent);
    void ApplyLineSettings(const PORT_SETUP& row);
    void ShowNoPortState();
    void ShowPortChosenState();
    void ShowDeviceOfPort();
    // " COMn" and the state in the port panel.
    void ShowPortState(const char* state, MainImage image);

    TAnchors* FAnchors = nullptr;
};
