#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// A running quorlink-sim in a folder of its own: link COM7, transcript and image folder there.
class SimInstance {
public:
    explicit SimInstance(const QStringList& extraArgs);
    ~SimInstance();

    // The instrument unplugged: the process killed, so the pty's master closes at once and the
    // link is left pointing at a terminal that is gone.
    void pullPlug();
    // The instrument back on the same link, in the same folder; true once it serves.
    bool plugIn(const QStringList& extraArgs);

    bool ready() const { return ready_; }
    QString link() const { return dir_.filePath("COM7"); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString imagePath(const QString& name) const { return dir_.filePath("images/" + name); }
    QByteArray transcript() const;
    QProcess& process() { return process_; }

    // The next RESULT line printed, split into its fields; empty after the timeout.
    QMap<QString, QString> nextResult(int timeoutMs = 60000);
    // The output line that follows in at most timeoutMs (without its line end), or empty.
    QByteArray nextLine(int timeoutMs);

    static QString executable();

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool ready_ = false;
};

// The test's own end of the line: the pty slave opened through the link, raw, like a port.
class TestLine {
public:
    ~TestLine();
    bool open(const QString& path, int baud, int stopBits = 1);
    void setLine(int baud, int stopBits = 1);
    void write(const QByteArray& bytes);
    // Bytes up to and including the first CR LF; what has arrived when the time is up otherwise.
    QByteArray readAnswer(int timeoutMs = 5000);
    // The next `count` bytes, or fewer when the time is up.
    QByteArray readBytes(qsizetype count, int timeoutMs = 5000);
    // Everything arriving within timeoutMs.
    QByteArray readFor(int timeoutMs);
    // Reads until the byte has come (what follows it in the same read is consumed too).
    bool waitFor(char byte, int timeoutMs);
    void discardInput();
    int fd() const { return fd_; }

private:
    QByteArray readUntil(int timeoutMs, const std::function<bool(const QByteArray&)>& done);

    int fd_ = -1;
};

// Waits until the transcript holds the event; false at the deadline.
bool WaitForTranscript(const SimInstance& sim, const QByteArray& event,
                       const QDeadlineTimer& deadline);

// Runs lrzsz's sb on the link with its standard input and output on the line.
int runSb(const QString& link, const QString& file, const QStringList& flags);

// Sends *RST at the instrument's rate, switches the line to 57600 baud once the instrument has
// taken it, as a real client must to hear the loader, and waits for the loader to ask.
bool resetIntoLoader(SimInstance& sim, TestLine& line, int ownBaud = 9600, char startChar = 'C');
