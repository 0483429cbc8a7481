// The file-name field and the browse button: choosing the firmware file by dialog, by typing
// and Enter, by leaving the field, or by dropping a file on it.

#include "app/event_hook.h"
#include "app/form_quorlink.h"
#include "app/program_state.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

namespace {

constexpr char kEnterKey = 13;

// "Name (pattern)|pattern|..." pairs as the dialog's name filters.
QStringList DialogNameFilters(const QString& filter) {
    QStringList names;
    const QStringList parts = filter.split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // Qt's "*.*" wants a dot in the name; every file is meant.
        names.append(name.replace(QLatin1String("(*.*)"), QLatin1String("(*)")));
    }
    return names;
}

std::string EncodedPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

void TForm_Quorlink::ConnectPackageHandlers() {
    // No file drops until InstallFileDrop has set them up.
    ui->Edit_FileName->setAcceptDrops(false);
    connect(ui->AdvGlowButton_LoadFile, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_LoadFileClick);
    new TEventHook(ui->Edit_FileName, [this](QObject*, QEvent* event) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                char enter = kEnterKey;
                Edit_FileNameKeyPress(enter);
            }
            break;
        }
        case QEvent::FocusOut: {
            // A box or another window taking the focus is not leaving the field, and neither is
            // Start disabling it: its handler would unpack again and set Start's state in the
            // middle of Start.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                ui->Edit_FileName->isEnabled())
                Edit_FileNameExit();
            break;
        }
        case QEvent::MouseButtonPress:
            Edit_FileNameClick();
            break;
        default:
            break;
        }
        return false;
    });
}

void TForm_Quorlink::AdvGlowButton_LoadFileClick() {
    if (!Allows(UserAction::ChooseFile))
        return;
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    const QStringList filters = DialogNameFilters(OpenDialog_FWFileNameFilter);
    QString selected = filters.value(OpenDialog_FWFileNameFilterIndex - 1);
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), QString(), filters.join(QLatin1String(";;")), &selected);
    if (chosen.isEmpty()) {
        if (!QFile::exists(ui->Edit_FileName->text()))
            SetFileAccepted(false);
        return;
    }
    ui->Label_Status->hide();
    ui->RichEdit_InfoRS232->clear();
    const bool prepared = !FUpload.PreparePackage(EncodedPath(chosen)).empty();
    // Start prepares the package again, under the lock it takes then.
    ReleaseRunLockWhenIdle();
    if (!prepared)
        return;
    ui->Edit_FileName->setText(chosen);
    SetFileAccepted(true);
    ui->AdvGlowButton_Start->setFocus();
}

void TForm_Quorlink::Edit_FileNameKeyPress(char& key) {
    if (key != kEnterKey || !Allows(UserAction::ChooseFile))
        return;
    if (IsValidPackageName()) {
        ui->Label_Status->hide();
        ui->RichEdit_InfoRS232->clear();
        const bool prepared =
            !FUpload.PreparePackage(EncodedPath(ui->Edit_FileName->text())).empty();
        ReleaseRunLockWhenIdle();
        if (!prepared)
            return;
        SetFileAccepted(true);
        ui->AdvGlowButton_Start->setFocus();
    } else if (!ui->Edit_FileName->text().isEmpty()) {
        ui->Edit_FileName->setText(TextBeforeDrop[ui->Edit_FileName]);
    }
}

void TForm_Quorlink::Edit_FileNameExit() {
    if (!Allows(UserAction::ChooseFile))
        return;
    SetFileAccepted(IsValidPackageName());
    ui->Label_Status->hide();
    ui->RichEdit_InfoRS232->clear();
    FUpload.PreparePackage(EncodedPath(ui->Edit_FileName->text()));
    ReleaseRunLockWhenIdle();
}

bool TForm_Quorlink::IsValidPackageName() const {
    return ::IsValidPackageName(ui->Edit_FileName->text(), ui->ComboBox_Device->currentText());
}

void TForm_Quorlink::RememberConfiguredFirmwareFile() {
    if (!SettingsFile)
        return;
    const std::string path = SettingsFile->File().ReadValue("DEVICE", "FirmwareFile");
    FUpload.FilePaths().RsFilePath = path;
    FUpload.FilePaths().SgFilePath = path;
}

void TForm_Quorlink::ChooseConfiguredFirmwareFile() {
    // An unattended run has its own file; a name the device kind does not take stays unchosen.
    if (!FirmwarePath.empty() || ui->Edit_FileName->text().isEmpty() || !IsValidPackageName())
        return;
    char enter = kEnterKey;
    Edit_FileNameKeyPress(enter);
}

void TForm_Quorlink::Edit_FileNameClick() {
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
}

void TForm_Quorlink::InstallFileDrop() {
    ui->Edit_FileName->setAcceptDrops(true);
    new TEventHook(ui->Edit_FileName, [this](QObject* window, QEvent* event) {
        return FileDropWndProc(window, event);
    });
}

bool TForm_Quorlink::FileDropWndProc(QObject* window, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasUrls())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls())
            return false;
        // Only the first dropped file counts.
        const QList<QUrl> urls = drop->mimeData()->urls();
        const QString path = urls.first().toLocalFile();
        if (path.isEmpty()) {
            QApplication::beep();
        } else {
            TextBeforeDrop[window] = ui->Edit_FileName->text();
            ui->Edit_FileName->setText(path);
        }
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}
