#include "backup/form_progress.h"

#include "app/message_box.h"
#include "app/quorlink_application.h"

#include "ui_form_progress.h"

#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include <cstring>
#include <exception>

namespace {

constexpr int kWatchDogMs = 3000;
constexpr int kLateAnswerMs = 500;
constexpr char kEscape = 27;
const std::string kNotAvailable = "Not Available";

} // namespace

TForm_Progress::TForm_Progress(QWidget* owner, const DEVICE_FILES& deviceFiles, TVaComm& serialPort)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm_Progress>()), SerialPort(serialPort), DeviceFiles(deviceFiles) {
    ui->setupUi(this);
    setFixedSize(385, 225);
    ui->BitBtn_Cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    Timer_WatchDog.setParent(this);
    Timer_WatchDog.setObjectName(QStringLiteral("Timer_WatchDog"));
    Timer_WatchDog.setInterval(kWatchDogMs);
    // A coarse timer may end the wait up to 5 % early.
    Timer_WatchDog.setTimerType(Qt::PreciseTimer);
    connect(&Timer_WatchDog, &QTimer::timeout, this, &TForm_Progress::Timer_WatchDogTimer);
    Timer_LateAnswer.setParent(this);
    Timer_LateAnswer.setObjectName(QStringLiteral("Timer_LateAnswer"));
    Timer_LateAnswer.setInterval(kLateAnswerMs);
    Timer_LateAnswer.setSingleShot(true);
    connect(&Timer_LateAnswer, &QTimer::timeout, this, &TForm_Progress::SendQuery);
    connect(ui->BitBtn_Cancel, &QPushButton::clicked, this, &TForm_Progress::BitBtn_CancelClick);

    PrevRxBuf = SerialPort.OnRxBuf();
    SerialPort.SetOnRxBuf(std::bind_front(&TForm_Progress::PortRxBuf, this));
    PrevError = SerialPort.OnError();
    SerialPort.SetOnError(std::bind_front(&TForm_Progress::IgnorePortError, this));

    for (int s = 0; s < DeviceFiles.SetCount; ++s)
        Values[s].assign(static_cast<std::size_t>(DeviceFiles.NameCount[s]), std::string());

    // Runs once the dialog's own event loop does, so that every end of the readout falls
    // inside ShowModal.
    QMetaObject::invokeMethod(this, &TForm_Progress::FormCreate, Qt::QueuedConnection);
}

TForm_Progress::~TForm_Progress() {
    FormClose();
}

void TForm_Progress::FormCreate() {
    setWindowTitle(QString::fromLatin1(DeviceFiles.Title));
    try {
        if (!SerialPort.Active())
            SerialPort.Open();
    } catch (const std::exception& error) {
        FPortUnavailable = true;
        ShowExceptionMessage(parentWidget(), error.what());
        return;
    }
    SerialPort.PurgeReadWrite();
    ui->ProgressBar1->setRange(0, TotalNames(DeviceFiles));
    ui->ProgressBar1->setValue(0);
    if (!SkipEmptySets()) {
        WriteFilesAndClose();
        return;
    }
    ui->Label_UserInfo->setText(QString::fromLatin1(DeviceFiles.ProgressText[SetIndex]));
    SendQuery();
}

void TForm_Progress::SendQuery() {
    if (CancelRequested) {
        done(mrCancel);
        return;
    }
    Reply.clear();
    // Whatever is still on its way in (a late answer, bytes after an answer's CR LF) cannot be
    // this query's answer.
    SerialPort.PurgeReadWrite();
    SerialPort.WriteText(DeviceFiles.QueryPrefix[SetIndex] +
                         DeviceFiles.NameList[SetIndex][NameIndex] +
                         DeviceFiles.QuerySuffix[SetIndex] + "\r\n");
    Timer_WatchDog.start();
}

void TForm_Progress::PortRxBuf(TVaComm*, const char* data, int count) {
    // Every value is stored: what comes now (while the writer shows a warning) belongs to no name.
    // While the late answer of a name given up may come, nothing is taken either.
    if (FReadoutComplete || Timer_LateAnswer.isActive())
        return;
    const std::size_t size = count > 0 ? strnlen(data, static_cast<std::size_t>(count)) : 0;
    Timer_WatchDog.stop();
    Reply.append(data, size);
    const auto lineEnd = Reply.find("\r\n");
    if (lineEnd == std::string::npos) {
        Timer_WatchDog.start();
        return;
    }
    if (StoreValue(Reply.substr(0, lineEnd)))
        SendQuery();
}

// Line errors are ignored. A device that is gone answers no further query: waiting out every
// name's watchdog would take up to an hour and leave a backup of nothing but "Not Available".
void TForm_Progress::IgnorePortError(TVaComm* sender, int errors) {
    if ((errors & ceDeviceGone) == 0)
        return;
    // Once every value is in, the files are written whatever happens to the line.
    if (!FReadoutComplete) {
        FLineLost = true;
        done(mrCancel);
    }
    // The window learns of it too, as it would without the dialog.
    if (PrevError)
        PrevError(sender, errors);
}

bool TForm_Progress::StoreValue(const std::string& answer) {
    Values[SetIndex][NameIndex] = answer;
    if (++NameIndex == DeviceFiles.NameCount[SetIndex]) {
        ++SetIndex;
        NameIndex = 0;
        if (!SkipEmptySets()) {
            WriteFilesAndClose();
            return false;
        }
        ui->Label_UserInfo->setText(QString::fromLatin1(DeviceFiles.ProgressText[SetIndex]));
    }
    ui->ProgressBar1->setValue(ui->ProgressBar1->value() + 1);
    return true;
}

bool TForm_Progress::SkipEmptySets() {
    while (SetIndex < DeviceFiles.SetCount && DeviceFiles.NameCount[SetIndex] == 0)
        ++SetIndex;
    return SetIndex < DeviceFiles.SetCount;
}

void TForm_Progress::WriteFilesAndClose() {
    FReadoutComplete = true;
    Timer_WatchDog.stop();
    QWidget* owner = parentWidget();
    FFilesWritten = WriteBackupFiles(DeviceFiles, Values, [owner](const std::string& message) {
        ShowMessageBox(owner, QMessageBox::Warning, QString::fromLocal8Bit(message));
    });
    done(mrOk);
}

void TForm_Progress::Timer_WatchDogTimer() {
    Timer_WatchDog.stop();
    ++FNotAvailable;
    if (StoreValue(kNotAvailable))
        Timer_LateAnswer.start();
}

void TForm_Progress::BitBtn_CancelClick() {
    CancelRequested = true;
    // Without a port no query is under way that could end the readout.
    if (FPortUnavailable)
        done(mrCancel);
}

void TForm_Progress::FormKeyPress(char key) {
    if (key == kEscape)
        done(mrCancel);
}

void TForm_Progress::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    // The Cancel button takes Esc first.
    if (ui->BitBtn_Cancel->isVisible() && ui->BitBtn_Cancel->isEnabled())
        ui->BitBtn_Cancel->click();
    else
        FormKeyPress(kEscape);
}

void TForm_Progress::done(int result) {
    if (FEnded)
        return;
    FEnded = true;
    Timer_WatchDog.stop();
    Timer_LateAnswer.stop();
    FormClose();
    QDialog::done(result);
}

void TForm_Progress::FormClose() {
    if (FHandlersRestored)
        return;
    FHandlersRestored = true;
    SerialPort.SetOnRxBuf(PrevRxBuf);
    SerialPort.SetOnError(PrevError);
}

void TForm_Progress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}
