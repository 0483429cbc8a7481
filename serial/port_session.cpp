#include "serial/port_session.h"

#include "app/file_locations.h"
#include "upload/package_unpack.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// What the port needs after a close before it is opened again.
constexpr int kCloseSettleMs = 200;
// The close that follows an activity's end comes a moment later, so that the next activity can
// take the port over.
constexpr int kAutoCloseMs = 10;

LineSettings LineOf(const PORT_SETUP& row, TVaBaudrate currentRate) {
    return {BaudRateCode(row.BaudRate).value_or(currentRate),
            static_cast<TVaDatabits>(row.Databits), static_cast<TVaParity>(row.Parity),
            static_cast<TVaStopbits>(row.StopBit)};
}

bool SameLine(const LineSettings& a, const LineSettings& b) {
    return a.baudrate == b.baudrate && a.databits == b.databits && a.parity == b.parity &&
           a.stopbits == b.stopbits;
}

} // namespace

TPortSession::TPortSession(std::int32_t& chosenPort, const PORT_SETUP_TABLE& setup, QObject* parent)
    : QObject(parent), FChosenPort(chosenPort), FSetup(setup) {
    Timer_AutoClosePort.setObjectName(QStringLiteral("Timer_AutoClosePort"));
    Timer_AutoClosePort.setInterval(kAutoCloseMs);
    connect(&Timer_AutoClosePort, &QTimer::timeout, this, &TPortSession::Timer_AutoClosePortTimer);
    VaComm.SetOnError([this](TVaComm*, int errors) { VaCommLineError(errors); });
}

TPortSession::~TPortSession() {
    VaComm.SetOnError(nullptr);
}

void TPortSession::SetTransferCheck(std::function<bool()> transferHoldsPort) {
    FTransferHoldsPort = std::move(transferHoldsPort);
}

bool TPortSession::TransferHoldsPort() const {
    return FTransferHoldsPort && FTransferHoldsPort();
}

const PORT_SETUP& TPortSession::Setup() const {
    const int n = FChosenPort;
    return n >= 0 && n <= kHighestPortNumber ? FSetup[n] : FSetup[0];
}

void TPortSession::Choose(int number) {
    ClosePort();
    // The port is another run's to use now.
    UnpackFolderLock.Release();
    FChosenPort = number;
}

void TPortSession::ApplyLineSettings(const PORT_SETUP& row) {
    SetLine(VaComm, LineOf(row, VaComm.Baudrate()));
}

void TPortSession::ShowOwnLine() {
    emit LineShown(QString::number(Setup().BaudRate));
}

bool TPortSession::OpenPort(std::string* failure) {
    ApplyLineSettings(Setup());
    // Refused while the port is open; that error goes to the caller.
    VaComm.SetPortNum(FChosenPort);
    ShowOwnLine();
    std::string why;
    if (OpenComponent(&why))
        return true;
    if (failure != nullptr)
        *failure = why;
    emit OpenFailed(why);
    return false;
}

bool TPortSession::OpenForActivity(std::string* failure) {
    if (!OpenPort(failure))
        return false;
    PortOpenedOnDemand = true;
    return true;
}

bool TPortSession::OpenComponent(std::string* failure) {
    try {
        // With no port chosen, the one the user asked for is the one that was not found; with
        // none asked for either there is nothing to open, and no run lock to take.
        if (FChosenPort == 0)
            throw EVaCommError("Specified device not found (COM" +
                               std::to_string(UnlistedStartPort) + ").");
        // A run of another process may hold the port between two of its own opens: nothing of
        // this window's may go into its line.
        if (const auto problem = TakeRunLock(UnpackFolderOfPort()))
            throw std::runtime_error(problem->toLocal8Bit().toStdString());
        VaComm.Open();
        PortOpen = true;
        emit StateShown(Shown::Opened);
        return true;
    } catch (const std::exception& error) {
        if (failure != nullptr)
            *failure = error.what();
        emit Failed(QString::fromLocal8Bit(error.what()));
        emit StateShown(Shown::NotAvailable);
        return false;
    }
}

bool TPortSession::Reopen(const LineSettings& line, std::string* failure) {
    ClosePort();
    SetLine(VaComm, line);
    const bool opened = OpenComponent(failure);
    // The port's own line shows as stored; another (the loader's) as its rate.
    if (SameLine(line, LineOf(Setup(), line.baudrate)))
        ShowOwnLine();
    else
        emit LineShown(QString::number(BaudRateValue(line.baudrate)));
    return opened;
}

void TPortSession::ClosePort() {
    PortOpen = false;
    VaComm.Close();
    QThread::msleep(kCloseSettleMs);
}

void TPortSession::CloseSoon() {
    // The activity that ends gives the port up; the next one takes it over or opens it again.
    PortOpenedOnDemand = false;
    Timer_AutoClosePort.start();
}

void TPortSession::TakeOverPendingClose() {
    // The close due after an identification or a Stop would pull the port away from what starts
    // now, which closes it at its own end instead.
    if (!Timer_AutoClosePort.isActive())
        return;
    Timer_AutoClosePort.stop();
    PortOpenedOnDemand = PortOpen;
}

void TPortSession::Timer_AutoClosePortTimer() {
    // A running transfer gives the port back at its end by reopening it, which would undo a
    // close made now (Stop while the worker is slow to end): the timer keeps ticking until then.
    if (TransferHoldsPort())
        return;
    Timer_AutoClosePort.stop();
    ClosePort();
    emit StateShown(Shown::Closed);
    emit ClosedByItself();
}

void TPortSession::VaCommLineError(int errors) {
    // A running transfer ends on its own side (no reply can come); it gives the port back at its
    // end.
    const bool transfer = TransferHoldsPort();
    emit LineError(errors);
    if (transfer || (errors & ceDeviceGone) == 0)
        return;
    // Held open on a device that is gone, the port would never reach the device when it is back.
    ClosePort();
    emit StateShown(Shown::NotAvailable);
    emit ClosedByItself();
}

QString TPortSession::PortName() const {
    return FChosenPort > 0 ? QStringLiteral("COM%1").arg(FChosenPort) : QStringLiteral("NONE");
}

std::string TPortSession::UnpackFolderOfPort() const {
    // Named after the port that will be opened, never after the list's text, which is empty while
    // no entry is chosen: the work folder itself would be emptied.
    const QString work = QFile::decodeName(QByteArray::fromStdString(WorkFolderPath()));
    QDir().mkdir(work);
    const QString folder =
        work + '/' +
        QString::fromStdString(UnpackFolderName(PortName().toStdString(), FChosenPort));
    return QFile::encodeName(folder).toStdString();
}

std::optional<QString> TPortSession::TakeRunLock(const std::string& unpackFolder) {
    const auto problem = UnpackFolderLock.Take(unpackFolder);
    if (!problem)
        return std::nullopt;
    return PortName() + ' ' + QString::fromLocal8Bit(*problem) + '.';
}

std::string TPortSession::TakeUnpackFolder(std::string* failure) {
    const std::string folder = UnpackFolderOfPort();
    if (const auto problem = TakeRunLock(folder)) {
        if (failure != nullptr)
            *failure = problem->toLocal8Bit().toStdString();
        return {};
    }
    return folder;
}
