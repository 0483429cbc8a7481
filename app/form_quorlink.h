#pragma once
// The main window: port choice and line signals, the identified instrument,
// the firmware file, progress, the log and the status bar. The controls are
// reached through `ui`; each subsystem adds its handlers as slots named
// after the control and the event.

#include "app/anchors.h"
#include "app/image_list.h"
#include "ui_form_quorlink.h"

#include <QMainWindow>
#include <QMenu>
#include <QString>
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
    // Show the Backup Config button.
    bool BackupConfig = false;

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

    TAnchors* FAnchors = nullptr;
};
