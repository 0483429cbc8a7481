#pragma once
// The serial port component: one object owns one device (a COMn port mapped to
// a tty through ComPortTable). A reader thread per open port hands received
// chunks to attached clients (in the reader thread) and to the bound receive
// handler (on the GUI thread). Writes are synchronous and may come from any
// thread.

#include <QObject>
#include <QStringList>

#include <atomic>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class TVaCommComponent;

enum TVaBaudrate : std::uint8_t {
    br300 = 2,
    br600 = 3,
    br1200 = 4,
    br2400 = 5,
    br4800 = 6,
    br9600 = 7,
    br14400 = 8,
    br19200 = 9,
    br38400 = 10,
    br57600 = 12,
    br115200 = 13,
};
enum TVaDatabits : std::uint8_t { db4, db5, db6, db7, db8 };
enum TVaParity : std::uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TVaStopbits : std::uint8_t { sb1, sb15, sb2 };

// Line errors reported through TVaComm::OnError (bit set).
enum TVaCommLineError : int {
    ceReadFailed = 1, // reading the device failed
    ceDeviceGone = 2, // the device went away (adapter pulled, pty master closed)
};

// Raised by Open and by changing PortNum while open; what() is the text shown
// to the user.
class EVaCommError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVaComm : public QObject {
    Q_OBJECT
public:
    // Received bytes, delivered on the GUI thread.
    using TVaRxBufEvent = std::function<void(TVaComm* sender, const char* data, int count)>;
    // Line errors (device gone, read failure), delivered on the GUI thread.
    using TVaCommErrorEvent = std::function<void(TVaComm* sender, int errors)>;

    explicit TVaComm(QObject* parent = nullptr);
    // Never from inside a client's DataReceived (the reader thread).
    ~TVaComm() override;

    void Open(); // throws EVaCommError
    // Nothing when closed. Nothing received before it is delivered after it;
    // returns once the reader's calls have ended, unless called from one.
    void Close();
    bool Active() const;

    TVaBaudrate Baudrate() const;
    void SetBaudrate(TVaBaudrate rate);
    TVaDatabits Databits() const;
    void SetDatabits(TVaDatabits bits);
    TVaParity Parity() const;
    void SetParity(TVaParity parity);
    TVaStopbits Stopbits() const;
    void SetStopbits(TVaStopbits bits);
    int PortNum() const;
    void SetPortNum(int n); // throws EVaCommError while open

    bool WriteText(const std::string& text);
    bool WriteBuf(const char* data, int count);
    void PurgeReadWrite();

    void SetDTR(bool on);
    void SetRTS(bool on);
    bool CTS() const;
    bool DSR() const;

    void GetComPortNames(QStringList& names) const;

    TVaRxBufEvent OnRxBuf() const;
    void SetOnRxBuf(TVaRxBufEvent handler);
    TVaCommErrorEvent OnError() const;
    void SetOnError(TVaCommErrorEvent handler);

private:
    friend class TVaCommComponent;
    void AttachClient(TVaCommComponent* client);
    void DetachClient(TVaCommComponent* client);
    void WaitForDelivery(); // returns once no client call is under way

    struct Impl;
    Impl* d;
};

// Base of the port's clients (the YMODEM component). While its dispatcher is
// active the port hands it every received chunk in the reader thread; it
// writes and purges through the same port.
class TVaCommComponent : public QObject {
    Q_OBJECT
public:
    explicit TVaCommComponent(QObject* parent = nullptr);
    // Detaches; no call arrives after it returns. DataReceived is virtual, so a
    // derived class calls SetComm(nullptr) or SetDispatcherActive(false) first
    // in its own destructor.
    ~TVaCommComponent() override;

    TVaComm* Comm() const;
    void SetComm(TVaComm* comm);

protected:
    // Reader thread, only while the dispatcher is active.
    virtual void DataReceived(const char* data, int count) = 0;

    // Switching off waits for a delivery under way: no call arrives after it.
    void SetDispatcherActive(bool active);
    bool DispatcherActive() const;
    bool DispatcherWrite(const char* data, int count); // false when closed or incomplete
    void DispatcherPurge();

private:
    friend class TVaComm;
    TVaComm* FComm = nullptr;
    std::atomic<bool> FDispatcherActive{false};
};
