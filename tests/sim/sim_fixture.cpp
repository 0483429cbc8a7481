/*
 * Runs the instrument simulator as a child process in a temporary folder of its own and gives
 * tests a raw end of its line. SimInstance starts the simulator with its link, transcript and
 * image folder in that folder, and reads its output lines and RESULT fields. TestLine opens the
 * pty slave through the link and reads by polling until a condition holds. resetIntoLoader ties
 * the two together: it watches the transcript for a new reset before it moves the line to the
 * loader's rate.
 */
#include "sim_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

QString SimInstance::executable() {
    return qEnvironmentVariable("QUORLINK_BIN_DIR") + "/sim/quorlink-sim";
}

SimInstance::SimInstance(const QStringList& extraArgs) {
    QDir(dir_.path()).mkdir("images");
    plugIn(extraArgs);
}

// Asks the simulator to stop, kills it if it has not stopped after 10 s, then reaps it.
SimInstance::~SimInstance() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    process_.waitForFinished(10000);
}

void SimInstance::pullPlug() {
    process_.kill();
    process_.waitForFinished(10000);
}

bool SimInstance::plugIn(const QStringList& extraArgs) {
    // A process killed by pullPlug is reaped before QProcess starts again; on a process never
    // started this returns at once.
    process_.waitForFinished(10000);
    const QStringList args = {"--link",       link(),
                              "--transcript", path("transcript.txt"),
                              "--image-dir",  dir_.filePath("images")};
    process_.start(executable(), args + extraArgs);
    // Ready only when the first line within 10 s starts with "READY link="; the empty line from a
    // timeout or an early exit leaves it false.
    ready_ = nextLine(10000).startsWith("READY link=");
    return ready_;
}

QByteArray SimInstance::transcript() const {
    QFile file(dir_.filePath("transcript.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray SimInstance::nextLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return process_.canReadLine() ? process_.readLine().trimmed() : QByteArray();
        // Clamped to at least 1 ms, because a negative timeout would make waitForReadyRead wait
        // forever.
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    return process_.readLine().trimmed();
}

QMap<QString, QString> SimInstance::nextResult(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray line =
            nextLine(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        // Other output lines are consumed and dropped; the empty line from a timeout loops until
        // the deadline.
        if (!line.startsWith("RESULT "))
            continue;
        QMap<QString, QString> fields;
        // mid(7) skips "RESULT "; each field splits at its first '=', so "exit=0" maps exit to 0,
        // a field without '=' gets an empty value, and a repeated key keeps its last value.
        for (const QString& field : QString::fromLatin1(line.mid(7)).split(' ', Qt::SkipEmptyParts))
            fields.insert(field.section('=', 0, 0), field.section('=', 1));
        return fields;
    }
    return {};
}

namespace {

// Rates not listed fall back to B38400, so 300 and 115200 both give 38400 baud.
speed_t speedCode(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 57600:
        return B57600;
    default:
        return B38400;
    }
}

} // namespace

TestLine::~TestLine() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TestLine::open(const QString& path, int baud, int stopBits) {
    // Non-blocking, so readUntil can poll with a deadline; write retries instead of blocking.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        return false;
    setLine(baud, stopBits);
    return true;
}

void TestLine::setLine(int baud, int stopBits) {
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode: no echo, no line editing and no translation, so bytes pass as sent.
    cfmakeraw(&t);
    cfsetspeed(&t, speedCode(baud));
    if (stopBits == 2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~CSTOPB;
    tcsetattr(fd_, TCSANOW, &t);
}

void TestLine::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // Returns only once every byte is taken, sleeping 1 ms whenever the non-blocking write
        // takes none.
        if (n > 0)
            done += n;
        else
            QThread::msleep(1);
    }
}

QByteArray TestLine::readUntil(int timeoutMs, const std::function<bool(const QByteArray&)>& done) {
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (!done(got) && !deadline.hasExpired()) {
        pollfd p{fd_, POLLIN, 0};
        // Polls for at most 50 ms at a time so that the deadline is checked again. done only sees
        // whole reads, so readBytes can return more than count.
        if (poll(&p, 1, static_cast<int>(qMin<qint64>(50, deadline.remainingTime()))) > 0) {
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
    }
    return got;
}

QByteArray TestLine::readAnswer(int timeoutMs) {
    return readUntil(timeoutMs, [](const QByteArray& got) { return got.contains("\r\n"); });
}

QByteArray TestLine::readBytes(qsizetype count, int timeoutMs) {
    return readUntil(timeoutMs, [count](const QByteArray& got) { return got.size() >= count; });
}

QByteArray TestLine::readFor(int timeoutMs) {
    return readUntil(timeoutMs, [](const QByteArray&) { return false; });
}

bool TestLine::waitFor(char byte, int timeoutMs) {
    return readUntil(timeoutMs, [byte](const QByteArray& got) { return got.contains(byte); })
        .contains(byte);
}

void TestLine::discardInput() {
    tcflush(fd_, TCIFLUSH);
}

int runSb(const QString& link, const QString& file, const QStringList& flags) {
    QProcess sb;
    sb.setStandardInputFile(link);
    sb.setStandardOutputFile(link);
    sb.start("sb", flags + QStringList{"-q", file});
    // Both stdin and stdout of sb are on the link. A timeout after 120 s or a crash gives -1;
    // otherwise sb's own exit code is returned.
    if (!sb.waitForFinished(120000)) {
        sb.kill();
        sb.waitForFinished();
        return -1;
    }
    return sb.exitStatus() == QProcess::NormalExit ? sb.exitCode() : -1;
}

bool resetIntoLoader(SimInstance& sim, TestLine& line, int ownBaud, char startChar) {
    line.setLine(ownBaud);
    // Resets are counted before *RST is sent, so a reset already in the transcript is not taken
    // for this one.
    const qsizetype resets = sim.transcript().count(" reset\n");
    line.write("*RST\r\n");
    const QDeadlineTimer deadline(10000);
    while (sim.transcript().count(" reset\n") == resets) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    line.setLine(57600);
    if (!line.waitFor(startChar, 10000))
        return false;
    // Drops whatever followed the start character, so the next read begins after it.
    line.discardInput();
    return true;
}

bool WaitForTranscript(const SimInstance& sim, const QByteArray& event,
                       const QDeadlineTimer& deadline) {
    // The transcript file is read again every 20 ms until the event appears or the deadline
    // passes.
    while (!sim.transcript().contains(event)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}
