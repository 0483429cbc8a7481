/*
 * Runs the YMODEM component once per fuzz input, in-process and on one shared QCoreApplication.
 * YModemFuzzInput splits the input: its first two bytes become settings bits, and Settings turns
 * those into a YModemFuzzSettings for one direction. RunYModem configures a FedYModem and lets
 * TransferEvents install its recording handlers. It then wraps those handlers so that the file,
 * packet and error events also count towards a cancel, the start event feeds the stream, and the
 * end event quits a local event loop. After the loop it waits until the worker's thread is gone
 * and checks that the component is idle. CheckEventOrder holds the event-record checks that both
 * targets share.
 */
#include "tests/fuzz/ymodem_fuzz_run.h"

#include "tests/fuzz/fuzz_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// The component with its receive path opened to the harness.
class FedYModem : public TVaYModem {
public:
    // The whole stream goes to DataReceived in one call; its length is narrowed to int.
    void Feed(const QByteArray& bytes) { DataReceived(bytes.constData(), int(bytes.size())); }
};

// Creates the application only once; later runs find it through instance(). QEventLoop in
// RunYModem needs an application object.
void EnsureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ymodem_fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the process
    // A sanitizer may start a helper thread of its own with the first thread
    // made; it must be there before threads are counted.
    std::thread([] {}).join();
}

// One entry in /proc/self/task per thread of this process, so this count works only on Linux.
qsizetype ThreadCount() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The worker frees itself after its end event; until its thread is gone, what
// it holds would count as a leak of this input.
void AwaitThreadCount(qsizetype count) {
    // Polls every 100 µs for at most 20000 rounds, that is about two seconds, before the check
    // fails.
    for (int i = 0; i < 20000 && ThreadCount() > count; ++i)
        QThread::usleep(100);
    FuzzCheck(ThreadCount() <= count, "the worker's thread ends after the run");
}

// Chains a handler after the one TransferEvents installed.
template <class Handler, class Extra> Handler Then(Handler first, Extra extra) {
    // Copies of both handlers are captured. The arguments go to the first handler only, then the
    // extra action runs without arguments.
    return [first, extra](auto... args) {
        first(args...);
        extra();
    };
}

} // namespace

// From byte a: bit 0 clear means strict, bit 1 means streaming, and bit 2 means small buffer. Bits
// 3–5 plus 1 give maxErrors, and bits 6–7 are choice's low two bits. From byte b: bits 4–5 are
// choice's high bits, bits 0–3 are cancelAtEvent, and bits 6–7 are unused. Example: a = 0xC5, b =
// 0x3A gives non-strict, no streaming, small buffer, maxErrors 1 + 0 = 1, choice 3 | 3<<2 = 15,
// and cancelAtEvent 10. Missing bytes read as 0.
YModemFuzzInput::YModemFuzzInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t a = size > 0 ? data[0] : 0;
    const std::uint8_t b = size > 1 ? data[1] : 0;
    strict = (a & 1) == 0;
    streaming = (a & 2) != 0;
    smallBuffer = (a & 4) != 0;
    maxErrors = 1 + ((a >> 3) & 7);
    choice = (a >> 6) | ((b >> 4) & 3) << 2;
    cancelAtEvent = b & 15;
    // The stream is what follows the two settings bytes. It is empty for inputs of two bytes or
    // fewer.
    const std::size_t skip = std::min<std::size_t>(size, 2);
    stream = QByteArray(reinterpret_cast<const char*>(data) + skip, qsizetype(size - skip));
}

YModemFuzzSettings YModemFuzzInput::Settings(TVaTransferMode mode) const {
    YModemFuzzSettings settings;
    settings.mode = mode;
    settings.strict = strict;
    settings.protocol = streaming ? YModemG : YModem;
    settings.maxErrors = maxErrors;
    // Without smallBuffer the buffer is at least 4096 bytes and never smaller than the stream, so
    // the whole stream fits. With smallBuffer it is 64 bytes whatever the stream's length.
    settings.bufferSize = smallBuffer ? 64 : std::max(4096, int(stream.size()));
    settings.cancelAtEvent = cancelAtEvent;
    return settings;
}

YModemFuzzResult RunYModem(const YModemFuzzSettings& settings, const QByteArray& stream) {
    EnsureApplication();
    YModemFuzzResult result;
    FedYModem component;
    component.SetMode(settings.mode);
    component.SetStrict(settings.strict);
    component.SetProtocol(settings.protocol);
    component.SetMaxErrors(settings.maxErrors);
    component.SetBufferSize(settings.bufferSize);
    component.SetTimeout(0);
    component.SetFiles(settings.files);
    component.SetTargetFolder(settings.targetFolder);
    // Attach must come before the Set… calls below. Those calls read back the handlers Attach
    // installed and wrap them, so attaching later would replace the wrapped handlers.
    result.events.Attach(component);

    QEventLoop loop;
    int events = 0;
    // One counter is shared by the file, packet and error events. The comparison happens after the
    // increment, so a cancelAtEvent of 0 never matches.
    const auto countEvent = [&] {
        if (++events == settings.cancelAtEvent)
            component.Cancel();
    };
    component.SetOnFileInfo(Then(component.OnFileInfo(), countEvent));
    component.SetOnPacketEvent(Then(component.OnPacketEvent(), countEvent));
    component.SetOnError(Then(component.OnError(), countEvent));
    component.SetOnTransferStart(
        Then(component.OnTransferStart(), [&] { component.Feed(stream); }));
    component.SetOnTransferEnd(Then(component.OnTransferEnd(), [&] { loop.quit(); }));

    // Counted before Execute, so the worker's thread is not included and AwaitThreadCount waits
    // for it to vanish.
    const qsizetype threads = ThreadCount();
    component.Execute();
    loop.exec();
    AwaitThreadCount(threads);
    FuzzCheck(!component.IsActive(), "idle after the end event");
    FuzzCheck(component.ErrorCount() == 0, "error count reads 0 once idle");
    result.files = component.Files();
    if (qEnvironmentVariableIsSet("QUORLINK_FUZZ_VERBOSE"))
        std::fprintf(stderr, "  exit %d, %lld blocks, %lld errors, %lld files\n",
                     *result.events.exitCode, qlonglong(result.events.packets.size()),
                     qlonglong(result.events.errors.size()), qlonglong(result.files.size()));
    return result;
}

// Each error event's count must run 1, 2, 3… and stay below maxErrors. Example: with maxErrors 3,
// only the events with counts 1 and 2 may appear.
void CheckEventOrder(const TransferEvents& events, int maxErrors) {
    FuzzCheck(events.starts == 1 && events.ends == 1, "one start and one end per run");
    FuzzCheck(events.exitCode.has_value(), "an exit code");
    for (qsizetype i = 0; i < events.errors.size(); ++i) {
        FuzzCheck(events.errors[i].second == i + 1, "errors counted one by one");
        FuzzCheck(events.errors[i].second < maxErrors, "no error event for the last error");
    }
}
