#include "backup/form_progress.h"

#include "app/message_box.h"
#include "app/quorlink_application.h"

#include "ui_form_progress.h"

#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include <cstring>
#include <exception>
#include <optional>

namespace {

constexpr int kWatchDogMs = 3000;
// An answer line is under a hundred bytes; as with identification's, a peer that sends on
// without a line end must not grow the buffer without bound.
constexpr std::size_t kMaxReplyLength = 4096;
constexpr char kEscape = 27;
const std::string kNotAvailable = "Not Available";
constexpr char kLineEnd[] = "\r\n";

} // namespace

TForm_Progress::TForm_Progress(QWidget* owner, const DEVICE_FILES& deviceFiles, TVaComm& serialPort)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm_Progress>()), SerialPort(serialPort), DeviceFiles(deviceFiles),
      FOwed(deviceFiles.IdentificationLine) {
    ui->setupUi(this);
    setFixedSize(385, 225);
    ui->BitBtn_Cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    Timer_WatchDog.setParent(this);
    Timer_WatchDog.setObjectName(QStringLiteral("Timer_WatchDog"));
    Timer_WatchDog.setInterval(kWatchDogMs);
    // A coarse timer may end the wait up to 5 % early.
    Timer_WatchDog.setTimerType(Qt::PreciseTimer);
    connect(&Timer_WatchDog, &QTimer::timeout, this, &TForm_Progress::Timer_WatchDogTimer);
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
    // Reply is not emptied: after a name was given up, the bytes under way are the start of an
    // answer still owed, and every line must be counted.
    FOwed.QuerySent();
    SerialPort.WriteText(DeviceFiles.QueryPrefix[SetIndex] +
                         DeviceFiles.NameList[SetIndex][NameIndex] +
                         DeviceFiles.QuerySuffix[SetIndex] + kLineEnd);
    Timer_WatchDog.start();
}

void TForm_Progress::PortRxBuf(TVaComm*, const char* data, int count) {
    // Every value is stored: what comes now (while the writer shows a warning) belongs to no name.
    if (FReadoutComplete)
        return;
    const std::size_t size = count > 0 ? strnlen(data, static_cast<std::size_t>(count)) : 0;
    if (size == 0)
        return;
    // Only a chunk of the current name's own answer holds its watchdog off, and after Cancel
    // none does: a peer that sends on without a line end cannot keep the readout from ending.
    if (FOwed.Direct() && !FSkippingLine && !CancelRequested)
        Timer_WatchDog.start();
    Reply.append(data, size);
    TakeLines();
}

void TForm_Progress::TakeLines() {
    using Kind = OwedAnswers::Verdict::Kind;
    for (;;) {
        const std::size_t end = Reply.find(kLineEnd);
        if (end == std::string::npos) {
            BoundReply();
            return;
        }
        std::optional<std::string> line;
        if (!FSkippingLine && end <= kMaxReplyLength)
            line = Reply.substr(0, end);
        FSkippingLine = false;
        Reply.erase(0, end + 2);
        const OwedAnswers::Verdict verdict = FOwed.LineArrived(line);
        if (verdict.kind == Kind::SendMarker)
            SerialPort.WriteText(std::string("*IDN?") + kLineEnd);
        if (verdict.kind == Kind::Nothing || verdict.kind == Kind::SendMarker)
            continue;
        // Nothing else is owed: what came after the line end is no answer.
        Reply.clear();
        if (verdict.kind == Kind::Answer)
            Decided(verdict.text);
        else
            StoreNotAvailable();
        return;
    }
}

void TForm_Progress::BoundReply() {
    // A CR at the end may be the first half of the line end.
    const std::size_t kept = Reply.ends_with('\r') ? 1 : 0;
    if (!FSkippingLine && Reply.size() - kept <= kMaxReplyLength)
        return;
    Reply.erase(0, Reply.size() - kept);
    if (FSkippingLine)
        return;
    FSkippingLine = true;
    if (!FOwed.Direct())
        return;
    // The rest of the line, when it comes, is the given-up name's and is counted as such.
    FOwed.GaveUp();
    StoreNotAvailable();
}

void TForm_Progress::StoreNotAvailable() {
    ++FNotAvailable;
    Decided(kNotAvailable);
}

void TForm_Progress::Decided(const std::string& value) {
    Timer_WatchDog.stop();
    if (StoreValue(value))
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

// The name's answer is still owed: when it comes, FOwed counts it as that name's.
void TForm_Progress::Timer_WatchDogTimer() {
    FOwed.GaveUp();
    StoreNotAvailable();
}

// Honoured at the next query, at the latest when the watchdog, which nothing restarts now, runs
// out.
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
