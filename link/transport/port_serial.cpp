#include "link/transport/port_serial.h"

#include "core/format.h"
#include "core/lang.h"
#include "core/trace.h"
#include "link/transport/port_modem.h"
#include "link/transport/transport_clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zlink {

namespace {

constexpr core::TTextPair kComTexts[] = {
    {"Ошибка при создании порта %s", "Port create error: %s"},
    {"Ошибка при настройке порта %s", "Port setup error: %s"},
    {"Функция \"CreateMsgBuf\" для COM-порта не вызывает ошибок", "\"CreateMsgBuf\" function can't cause error with COM"},
    {"Функция \"BIND\" для COM-порта не вызывает ошибок", "\"BIND\" function can't cause error with COM"},
    {"Невозможно вызвать модем: %s.", "Can't call modem: %s."},
    {"неизвестно (%d)", "unknown (%d)"},
    {"Невозможно разорвать соединение модема.", "Can't break modem."},
    {"Настройка порта", "Port setup"},
    {"Порт", "Port"},
    {"Скорость (бит/с)", "Bits per second"},
    {"Биты данных", "Data bits"},
    {"Четность", "Parity"},
    {"Стоповые биты", "Stop bits"},
    {"Управление потоком", "Flow control"},
    {"Нет", "None"},
    {"Нечет", "Odd"},
    {"Чет", "Even"},
    {"Маркер", "Mark"},
    {"Пробел", "Space"},
    {"Нет", "None"},
    {"Xon / Xoff", "Xon / Xoff"},
    {"Аппаратное", "Hardware"},
    {"Порт не задан", "No port is named"},
    {"Линия не работает на скорости %d бит/с", "The line cannot run at %d baud"},
    {"Байт из %d бит не может быть передан", "A byte of %d bits cannot be sent"},
    {"Неизвестная четность или число стоповых битов", "Unknown parity or stop bits"},
    {"Модем", "Modem"},
    {"Команда AT", "AT command"},
};
static_assert(std::size(kComTexts) == ctxComTextCount);

core::TTextTable& ComTable() {
    static core::TTextTable table("ComSckt", core::kKeyCommon, kComTexts);
    return table;
}

std::mutex g_hookLock;
TComSetupDialogFn g_setupDialog;
std::function<void(const QString&)> g_message;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

speed_t SpeedOf(uint32_t baud) {
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
    }
}

std::string ErrnoText(int err) { return err ? std::strerror(err) : std::string("unknown error"); }

}  // namespace

QString ComText(int index) { return ComTable().Text(static_cast<size_t>(index)); }

void LoadComTexts() { ComTable().Load(); }

void SetComSetupDialog(TComSetupDialogFn dialog) {
    std::lock_guard lock(g_hookLock);
    g_setupDialog = std::move(dialog);
}

void SetComMessageHandler(std::function<void(const QString&)> handler) {
    std::lock_guard lock(g_hookLock);
    g_message = std::move(handler);
}

void ComMessage(const QString& text) {
    std::function<void(const QString&)> h;
    {
        std::lock_guard lock(g_hookLock);
        h = g_message;
    }
    core::DebugWriteLn(core::DebugFile(), ComTraceLevel(), text.toStdString());
    if (h)
        h(text);
}

int ComTraceLevel() {
    static const int level = core::TraceLevelFor("5", 5);
    return level;
}

TVarkoComSocket::TVarkoComSocket(QObject* control, bool bcFlag, uint32_t bcAddr)
    : TUDPAbstractSocket(control), bcFlag_(bcFlag), bcAddr_(bcAddr) {
    static std::once_flag loaded;
    std::call_once(loaded, [] { LoadComTexts(); });
}

TVarkoComSocket::~TVarkoComSocket() { Shutdown(); }

void TVarkoComSocket::Trace(const std::string& text) const {
    const int level = ComTraceLevel();
    if (level >= 0)
        core::DebugWriteLn(core::DebugFile(), level, GetPortName() + ": " + text);
}

std::string TVarkoComSocket::GetPortName() const {
    std::lock_guard lock(cfgLock_);
    return cfg_.name;
}

TComPortParams TVarkoComSocket::Config() const {
    std::lock_guard lock(cfgLock_);
    return cfg_;
}

void TVarkoComSocket::SetParams(const uint8_t* params, int size) {
    setupDialog_ = true;
    TComPortParams p;
    if (TComPortParams::Decode(params, size, p)) {
        std::lock_guard lock(cfgLock_);
        cfg_ = p;
    }
}

int TVarkoComSocket::CreateSocket(const uint8_t*, int) {
    const std::string path = DevicePath();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastErrno_ = errno;
        return -1;
    }
    // Not shared: one port per line, in this process and in others of this system.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lastErrno_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = lastErrno_;
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    handle_ = fd;
    locked_ = true;
    return 0;
}

void TVarkoComSocket::CloseSocket() {
    if (handle_ > 0) {
        SetModemLines(TIOCM_DTR, false);
        ::ioctl(handle_, TIOCNXCL);
        ::close(handle_);
    }
    handle_ = 0;
    locked_ = false;
}

int TVarkoComSocket::CreateMsgBuf() {
    buf_.assign(kSerialBufSize, 0);
    return 0;
}

int TVarkoComSocket::CalcReadEventWaitTime(uint32_t baud, uint32_t byteSize, int& readInterval) const {
    if (baud == 0 || byteSize == 0) {
        Trace(core::Format("CalcReadEventWaitTime: unexpected BR=%d, BS=%d", static_cast<int>(baud),
                           static_cast<int>(byteSize)));
        Trace(core::Format("CalcReadEventWaitTime Exception \"%s\" (BR=%d, BS=%d, t=%d)", "Division by zero",
                           static_cast<int>(baud), static_cast<int>(byteSize), readInterval));
        return 2000;
    }
    // Milliseconds per character in single precision; rounding to nearest, halves to even.
    const float x = static_cast<float>(byteSize) * 1000.0f / static_cast<float>(baud);
    readInterval = std::max(500, static_cast<int>(std::nearbyint(x * 2000.0f)));
    return static_cast<int>(std::nearbyint(x * 1172.0f)) + 500;
}

void TVarkoComSocket::UpdateBaseWait() {
    const TComDcb dcb = Config().dcb;
    int interval = readInterval_.load();
    baseWait_.store(CalcReadEventWaitTime(dcb.baudRate, dcb.byteSize, interval));
    readInterval_.store(interval);
}

int TVarkoComSocket::SetupLine(const TComDcb& dcb) {
    // A line of 0 baud or 0 data bits cannot carry anything: refused here rather than
    // found out from time-outs.
    const speed_t speed = SpeedOf(dcb.baudRate);
    if (dcb.baudRate == 0 || dcb.byteSize < 5 || dcb.byteSize > 8 || speed == B0 || dcb.parity > parSpace ||
        dcb.stopBits > stopTwo) {
        errno = EINVAL;
        return -1;
    }
    termios t{};
    if (::tcgetattr(handle_, &t) != 0)
        return -1;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[dcb.byteSize - 5];
    switch (dcb.parity) {
    case parOdd: t.c_cflag |= PARENB | PARODD; break;
    case parEven: t.c_cflag |= PARENB; break;
    case parMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case parSpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (dcb.parity != parNone && (dcb.flags & dcbParity))
        t.c_iflag |= INPCK;
    if (dcb.stopBits != stopOne)
        t.c_cflag |= CSTOPB;
    if ((dcb.flags & dcbOutxCtsFlow) || (dcb.flags & dcbRtsControlMask) == kDcbRtsHandshake)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (dcb.flags & dcbOutX)
        t.c_iflag |= IXON;
    if (dcb.flags & dcbInX)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = dcb.xonChar;
    t.c_cc[VSTOP] = dcb.xoffChar;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)
        return -1;
    if (::tcsetattr(handle_, TCSANOW, &t) != 0)
        return -1;
    return 0;
}

int TVarkoComSocket::SetOptions() {
    const TComDcb dcb = Config().dcb;
    if (SetupLine(dcb) != 0) {
        lastErrno_ = errno;
        return -1;
    }
    UpdateBaseWait();
    if (!SetModemLines(TIOCM_DTR, true)) {
        lastErrno_ = errno;
        return -1;
    }
    return 0;
}

bool TVarkoComSocket::ApplyConfig(const TComPortParams& cfg, std::string* error) {
    std::lock_guard send(sendLock_);
    const TComPortParams old = Config();
    {
        std::lock_guard lock(cfgLock_);
        cfg_.dcb = cfg.dcb;  // the device stays the one that was opened
    }
    if (SetOptions() == 0)
        return true;
    const int err = lastErrno_;
    {
        std::lock_guard lock(cfgLock_);
        cfg_ = old;
    }
    SetOptions();
    lastErrno_ = err;
    if (error)
        *error = GetSetupErrorText(0);
    return false;
}

bool TVarkoComSocket::SetupDialog(QObject* parent) {
    TComSetupDialogFn dialog;
    {
        std::lock_guard lock(g_hookLock);
        dialog = g_setupDialog;
    }
    if (!dialog)
        return false;
    TComPortParams cfg = Config();
    if (!dialog(parent, cfg))
        return false;
    std::string error;
    if (ApplyConfig(cfg, &error))
        return true;
    ComMessage(QString::fromStdString(error));
    return false;
}

std::string TVarkoComSocket::GetCreateErrorText(int) const {
    return core::Format(ComTable().Utf8(ctxCreateError), GetPortName().c_str()) + ": " + ErrnoText(lastErrno_);
}
std::string TVarkoComSocket::GetSetupErrorText(int) const {
    return core::Format(ComTable().Utf8(ctxSetupError), GetPortName().c_str()) + ": " + ErrnoText(lastErrno_);
}
std::string TVarkoComSocket::GetBufferErrorText(int) const { return ComTable().Utf8(ctxBufferError); }
std::string TVarkoComSocket::GetBindErrorText(int) const { return ComTable().Utf8(ctxBindError); }

bool TVarkoComSocket::SetModemLines(int bits, bool on) {
    if (handle_ <= 0)
        return false;
    if (::ioctl(handle_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return true;
    if (errno == ENOTTY || errno == EINVAL) {
        if (!noLinesTraced_.exchange(true))
            Trace("the line has no modem-control lines; RTS and DTR are not switched");
        return true;
    }
    return false;
}

void TVarkoComSocket::AddOwnAddress(uint32_t address) {
    std::lock_guard lock(ownLock_);
    if (std::find(ownAddrs_.begin(), ownAddrs_.end(), address) == ownAddrs_.end())
        ownAddrs_.push_back(address);
}

void TVarkoComSocket::RemoveOwnAddress(uint32_t address) {
    std::lock_guard lock(ownLock_);
    ownAddrs_.erase(std::remove(ownAddrs_.begin(), ownAddrs_.end(), address), ownAddrs_.end());
}

bool TVarkoComSocket::IsOwnAddress(uint32_t address) const {
    std::lock_guard lock(ownLock_);
    const bool own = address == port_ || (bcFlag_ && address == bcAddr_) ||
                     std::find(ownAddrs_.begin(), ownAddrs_.end(), address) != ownAddrs_.end();
    replySource_.store(own ? address : port_);
    return own;
}

bool TVarkoComSocket::WriteBuffer(const uint8_t* buf, int len) {
    const int64_t deadline = NowMs() + BaseWaitTime();
    int done = 0;
    while (done < len) {
        const ssize_t w = ::write(handle_, buf + done, static_cast<size_t>(len - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            lastErrno_ = errno;
            return false;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            lastErrno_ = EAGAIN;
            return false;
        }
        pollfd p{handle_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100)));
    }
    return true;
}

void TVarkoComSocket::AfterWrite(bool ok, int& result) {
    if (ok) {
        result = 0;
        return;
    }
    // The line did not take the frame in time: what is left of it must not go out later
    // in front of the next one.
    if (lastErrno_ == EAGAIN)
        ::tcflush(handle_, TCOFLUSH);
    Trace(core::Format("write failed: %s", ErrnoText(lastErrno_).c_str()));
    result = -1;
}

bool TVarkoComSocket::WriteFrame(uint16_t dest, const uint8_t* data, int len) {
    if (handle_ <= 0 || len < 0 || len > 0xFFFF)
        return false;
    const std::vector<uint8_t> f =
        EncodeSerialFrame(dest, static_cast<uint16_t>(replySource_.load()), data, static_cast<uint16_t>(len));
    const int header = kSerialHeaderSize;
    return WriteBuffer(f.data(), header) && (len == 0 || WriteBuffer(f.data() + header, len)) &&
           WriteBuffer(f.data() + header + len, 2);
}

int TVarkoComSocket::SendTo(uint32_t, uint32_t port, const uint8_t* data, int len) {
    const bool ok = WriteFrame(static_cast<uint16_t>(port), data, len);
    int result = 0;
    AfterWrite(ok, result);
    return result;
}

void TVarkoComSocket::Purge() {
    ++purges_;
    struct serial_icounter_struct ic {};
    if (::ioctl(handle_, TIOCGICOUNT, &ic) == 0) {
        if (lastOverruns_ >= 0 && (ic.overrun + ic.buf_overrun) > lastOverruns_) {
            ::tcflush(handle_, TCIFLUSH);
            Trace("Purge!!!");
        }
        lastOverruns_ = ic.overrun + ic.buf_overrun;
    }
}

void TVarkoComSocket::RunReader(TWaitPortThread* thread) {
    TSerialFrameDecoder decoder;
    uint8_t chunk[kSerialBufSize];
    int timeouts = 0;
    uint64_t syncs = 0, decoderDrops = 0;
    while (!thread->Terminated() && !Stopping()) {
        thread->SetState(TPortState::Waiting);
        // Between frames the reader waits without limit; inside one, a line that falls
        // silent for the base wait three times running ends the frame.
        const bool inFrame = decoder.InFrame();
        if (!WaitReadable(handle_, inFrame ? BaseWaitTime() : -1)) {
            if (Stopping() || thread->Terminated())
                break;
            if (inFrame && ++timeouts >= 3) {
                Trace("Try read: no data, frame dropped");
                decoder.Reset();
                Purge();
                timeouts = 0;
            }
            continue;
        }
        thread->SetState(TPortState::Handling);
        const ssize_t n = ::read(handle_, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // The far end hung up (a pseudo-terminal without its master) or the line
            // failed: wait a little rather than spin on the hang-up.
            Trace(core::Format("Error: %s", ErrnoText(n < 0 ? errno : EIO).c_str()));
            decoder.Reset();
            Purge();
            Pause(100);
            continue;
        }
        timeouts = 0;
        ZeroSleep();
        if (!RawData(chunk, static_cast<int>(n))) {
            decoder.Reset();
            continue;
        }
        decoder.Feed(chunk, static_cast<size_t>(n), [&](const TSerialFrame& f) {
            ++counters_.packetsReceived;
            if (!IsOwnAddress(f.dest)) {
                ++dropped_;
                return;
            }
            std::memcpy(buf_.data(), f.data, f.len);
            int consumed = 0;
            CallReceive(thread, 0, f.src, buf_.data(), f.len, consumed);
        });
        counters_.recvCalls += static_cast<uint32_t>(decoder.Syncs() - syncs);
        syncs = decoder.Syncs();
        const uint64_t bad = decoder.TooLong() + decoder.BadChecksum();
        dropped_ += bad - decoderDrops;
        decoderDrops = bad;
    }
}

// ---- radio ----

int TVarkoRadioComSocket::OutputQueued() const {
    int q = 0;
    if (::ioctl(handle_, TIOCOUTQ, &q) != 0)
        return -1;
    return q;
}

int TVarkoRadioComSocket::SendTo(uint32_t, uint32_t port, const uint8_t* data, int len) {
    bool ok = SetModemLines(TIOCM_RTS, true);
    if (ok && keyUpMs_.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(keyUpMs_.load()));
    ok = ok && WriteFrame(static_cast<uint16_t>(port), data, len) && WriteBuffer(kRadioTrailer, 3);
    if (ok) {
        // The transmitter stays keyed until the last byte has left; a line that does not
        // drain within the base wait fails the send instead of holding the sender.
        const int64_t deadline = NowMs() + BaseWaitTime();
        for (;;) {
            const int q = OutputQueued();
            if (q <= 0)
                break;  // empty, or the device cannot tell
            if (NowMs() >= deadline) {
                Trace(core::Format("output queue of %d bytes did not drain", q));
                lastErrno_ = EAGAIN;
                ok = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const bool released = SetModemLines(TIOCM_RTS, false);
    int result = 0;
    AfterWrite(ok && released, result);
    return result;
}

// ---- the maker ----

std::unique_ptr<TUDPAbstractSocket> CreateComPort(QObject* control, int kind, uint32_t port, const uint8_t* params,
                                                  int size, bool bcFlag, uint32_t bcPort) {
    std::unique_ptr<TVarkoComSocket> p;
    if (kind == 4)
        p = std::make_unique<TVarkoRadioComSocket>(control, bcFlag, bcPort);
    else if (kind == 5)
        p = std::make_unique<TVarkoModemComSocket>(control, bcFlag, bcPort);
    else
        p = std::make_unique<TVarkoComSocket>(control, bcFlag, bcPort);
    p->Open(port, params, size);
    return p;
}

}  // namespace zlink
