#include "backup/form_progress.h"

#include "app/message_box.h"
#include "app/quorlink_application.h"

#include "ui_form_progress.h"

#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

constexpr int kWatchDogMs = 3000;
// A window ends at the latest this many watchdog intervals after its query, however the line
// goes on.
constexpr int kWindowLimit = 3;
constexpr char kEscape = 27;
const std::string kNotAvailable = "Not Available";
constexpr char kLineEnd[] = "\r\n";
const std::string kMarker = std::string("*IDN?") + kLineEnd;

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
    Timer_WatchDog.setSingleShot(true);
    // A coarse timer may end the wait up to 5 % early.
    Timer_WatchDog.setTimerType(Qt::PreciseTimer);
    connect(&Timer_WatchDog, &QTimer::timeout, this, &TForm_Progress::Timer_WatchDogTimer);
    FQuietWait.setSingleShot(true);
    FQuietWait.setTimerType(Qt::PreciseTimer);
    connect(&FQuietWait, &QTimer::timeout, this, &TForm_Progress::CloseWindow);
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
    // Answers of an earlier exchange (a readout closed early) may still be on their way: they
    // come before the identification line, or within the quiet wait after it.
    SendCheck();
}

void TForm_Progress::SendCheck() {
    FOwed.CheckSent();
    SerialPort.WriteText(kMarker);
    OpenWindow(Window::Check);
}

void TForm_Progress::SendQuery() {
    if (CancelRequested) {
        done(mrCancel);
        return;
    }
    FWindowSet = SetIndex;
    FWindowName = NameIndex;
    FDecided = false;
    FOwed.QuerySent();
    SerialPort.WriteText(DeviceFiles.QueryPrefix[SetIndex] +
                         DeviceFiles.NameList[SetIndex][NameIndex] +
                         DeviceFiles.QuerySuffix[SetIndex] + kLineEnd + kMarker);
    OpenWindow(Window::Name);
}

void TForm_Progress::OpenWindow(Window kind) {
    FWindow = kind;
    FQuiet = false;
    // Lines received before the queries went out answer none of them, nor does the rest of a
    // line under way.
    while (Reply.Next()) {
    }
    FSkipLine = Reply.LineUnderWay();
    FWindowClock.start();
    FQuietWait.stop();
    Timer_WatchDog.start();
}

void TForm_Progress::PortRxBuf(TVaComm*, const char* data, int count) {
    // Every value is stored: what comes now (while the writer shows a warning) belongs to no name.
    if (FReadoutComplete || FEnded || FWindow == Window::None)
        return;
    if (count <= 0 || data[0] == '\0')
        return;
    Reply.Append(data, count);
    if (FQuiet)
        ArmQuietWait();
    while (FWindow != Window::None && !FEnded && !FReadoutComplete) {
        const std::optional<LineFramer::Line> line = Reply.Next();
        if (!line)
            return;
        if (std::exchange(FSkipLine, false))
            continue;
        LineOfWindow(line->text);
    }
}

void TForm_Progress::LineOfWindow(const std::optional<std::string>& line) {
    using Kind = OwedAnswers::Verdict::Kind;
    const OwedAnswers::Verdict verdict = FOwed.LineArrived(line);
    if (verdict.kind == Kind::Nothing)
        return;
    // The window is complete: both its lines have come.
    if (!FDecided) {
        if (verdict.kind == Kind::NotAvailable)
            ++FNotAvailable;
        Decide(verdict.kind == Kind::Answer ? verdict.text : kNotAvailable);
    } else if (verdict.kind == Kind::Answer) {
        // A name given up gets its answer after all.
        Values[FWindowSet][FWindowName] = verdict.text;
        --FNotAvailable;
    }
    NextWindow();
}

// Its answer may still come, or "*IDN?" may have overtaken it: it fills the name if it comes
// while the line is not yet quiet.
void TForm_Progress::Timer_WatchDogTimer() {
    FQuiet = true;
    if (FWindow == Window::Name && !FDecided) {
        ++FNotAvailable;
        Decide(kNotAvailable);
    }
    if (CancelRequested) {
        EndOnCancel();
        return;
    }
    ArmQuietWait();
}

void TForm_Progress::ArmQuietWait() {
    const int interval = Timer_WatchDog.interval();
    const qint64 left = qint64(kWindowLimit) * interval - FWindowClock.elapsed();
    FQuietWait.start(static_cast<int>(std::clamp<qint64>(left, 0, interval)));
}

void TForm_Progress::CloseWindow() {
    const Window closed = std::exchange(FWindow, Window::None);
    const OwedAnswers::Identity identity = FOwed.Close();
    if (closed == Window::Check) {
        // The instrument is the one shown: the lone line of the name before is its answer.
        if (FUnconfirmed && identity == OwedAnswers::Identity::Shown) {
            Values[FWindowSet][FWindowName] = *FUnconfirmed;
            --FNotAvailable;
        }
        FUnconfirmed.reset();
    }
    if (identity != OwedAnswers::Identity::Other) {
        NextWindow();
        return;
    }
    // Lines came, and none was the identification line: ask again, and stop if the instrument
    // on the line is another one.
    if (closed == Window::Name) {
        FUnconfirmed = FOwed.LoneLine();
        SendCheck();
    } else {
        StopForOtherInstrument();
    }
}

void TForm_Progress::NextWindow() {
    FWindow = Window::None;
    Timer_WatchDog.stop();
    FQuietWait.stop();
    if (FAllDecided)
        WriteFilesAndClose();
    else
        SendQuery();
}

void TForm_Progress::Decide(const std::string& value) {
    FDecided = true;
    FAllDecided = !StoreValue(value);
}

void TForm_Progress::StopForOtherInstrument() {
    FOtherInstrument = true;
    ShowMessageBox(parentWidget(), QMessageBox::Warning,
                   "The instrument on the line does not identify as \"" +
                       QString::fromLatin1(DeviceFiles.IdentificationLine) +
                       "\", the one shown in the window. Identify it again before a backup.");
    done(mrCancel);
}

void TForm_Progress::EndOnCancel() {
    if (FAllDecided)
        WriteFilesAndClose();
    else
        done(mrCancel);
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
        if (!SkipEmptySets())
            return false;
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
    FQuietWait.stop();
    QWidget* owner = parentWidget();
    FFilesWritten = WriteBackupFiles(DeviceFiles, Values, [owner](const std::string& message) {
        ShowMessageBox(owner, QMessageBox::Warning, QString::fromLocal8Bit(message));
    });
    done(mrOk);
}

// Honoured at once while no name's value is waited for, otherwise when it is decided: at the
// latest when its time for an answer, which nothing extends, is over.
void TForm_Progress::BitBtn_CancelClick() {
    CancelRequested = true;
    // Without a port no query is under way that could end the readout.
    if (FPortUnavailable || FWindow == Window::Check || (FWindow == Window::Name && FDecided))
        EndOnCancel();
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
    FQuietWait.stop();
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
