// The window's view of the upload: Start and Stop, and what the upload tells (its phase, the
// status line, the progress, the log, its boxes).

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "upload/progress_text.h"

namespace {

constexpr int kCollapsedHeight = 230;

} // namespace

void TForm_Quorlink::ConnectUploadHandlers() {
    connect(ui->AdvGlowButton_Start, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_StartClick);
    connect(&FUpload, &TUpload::phaseChanged, this, &TForm_Quorlink::UploadPhaseChanged);
    connect(&FUpload, &TUpload::messageShown, this, [this](const QString& text) {
        if (text.isEmpty())
            ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
        else
            ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, text, MessageImage);
    });
    connect(&FUpload, &TUpload::lineShown, this, [this](bool loaderLine) {
        ShowLineSettings(loaderLine ? QStringLiteral("57600")
                                    : QString::number(PortSetupOf(Serial.Port).BaudRate));
    });
    connect(&FUpload, &TUpload::idleShown, this, &TForm_Quorlink::ShowIdleState);
    connect(&FUpload, &TUpload::progressStarted, this, [this](int size) {
        ui->ProgressBar1->setMaximum(size);
        TaskbarProgressBar.SetMaximum(size);
    });
    connect(&FUpload, &TUpload::progressShown, this, &TForm_Quorlink::ShowUploadProgress);
    connect(&FUpload, &TUpload::logCleared, ui->RichEdit_InfoRS232, &QTextEdit::clear);
    connect(&FUpload, &TUpload::logLine, this, &TForm_Quorlink::AppendLogLine);
    connect(&FUpload, &TUpload::fileAccepted, this, &TForm_Quorlink::SetFileAccepted);
    connect(&FUpload, &TUpload::packageTexts, this, &TForm_Quorlink::ShowPackageTexts);
    connect(&FUpload, &TUpload::closeAfterTransfer, this, &QWidget::close);
}

void TForm_Quorlink::AdvGlowButton_StartClick() {
    // The second click of a double-click, or F9 pressed twice, waited while Start or Stop held the
    // thread: nobody meant to stop what they had just started, or to start what they had stopped.
    if (QueuedInput.GivenBeforeLastChange())
        return;
    if (Allows(UserAction::Stop)) {
        FUpload.Stop();
        StopAutodetect();
        return;
    }
    if (!Allows(UserAction::Start))
        return;
    FUpload.Start(ui->Edit_FileName->text());
    // A Start that got no upload under way leaves the port to other runs again.
    ReleaseRunLockWhenIdle();
}

void TForm_Quorlink::UploadPhaseChanged(TUploadPhase phase) {
    // A window closed during a transfer waits for its cancel, and nothing else.
    if (State() == WindowState::Closing)
        return;
    switch (phase) {
    case TUploadPhase::Idle:
        SetState(WindowState::Idle);
        break;
    case TUploadPhase::Resetting: {
        SetState(WindowState::Resetting);
        QFont font = ui->Label_Status->font();
        font.setBold(false);
        ui->Label_Status->setFont(font);
        ui->Label_Status->show();
        break;
    }
    case TUploadPhase::Transferring:
        SetState(WindowState::Transferring);
        break;
    case TUploadPhase::SendingImage:
        SetState(WindowState::SendingImage);
        break;
    case TUploadPhase::Stopping:
        SetState(WindowState::Stopping);
        break;
    case TUploadPhase::ImageArrived:
        ui->ProgressBar1->setValue(0);
        TaskbarProgressBar.ClearProgress(this);
        ui->Label_Status->clear();
        SetState(WindowState::StartingFirmware);
        // The new firmware's identification.
        Identification.CheckDeviceLater(FUpload.SavedLine());
        break;
    }
}

void TForm_Quorlink::ShowUploadProgress(int byteCount, int size) {
    ui->ProgressBar1->setValue(byteCount);
    TaskbarProgressBar.SetValue(byteCount);
    QFont font = ui->Label_Status->font();
    font.setBold(true);
    ui->Label_Status->setFont(font);
    ui->Label_Status->setText(QString::fromStdString(ProgressText(byteCount, size)));
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
}

void TForm_Quorlink::ShowPackageTexts(bool detailsButton, bool textShown, const QString& text) {
    ui->AdvGlowButton_Collapsed0->setVisible(detailsButton);
    if (textShown) {
        ui->RichEdit_InfoRS232->setPlainText(text);
        return;
    }
    SetWindowHeight(kCollapsedHeight);
    DetailsCollapsed = true;
    ui->AdvGlowButton_Collapsed0->setText(QStringLiteral(">>"));
    ui->RichEdit_InfoRS232->clear();
}

bool TForm_Quorlink::ConfirmUpload(const QString& question) {
    return ShowMessageBox(this, QMessageBox::Question, question,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TForm_Quorlink::ShowBox(TUploadBox box, const QString& text) {
    switch (box) {
    case TUploadBox::Error:
        ShowMessageBox(this, QMessageBox::Critical, text);
        break;
    case TUploadBox::PackageContent:
        ShowMessageBox(this, QMessageBox::Question, text, QMessageBox::Cancel);
        break;
    case TUploadBox::TransferError:
        ShowMessageBox(this, QMessageBox::Critical, text, QMessageBox::Abort);
        break;
    }
}
