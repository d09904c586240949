#include "link/transport/port_modem.h"

#include "core/format.h"
#include "core/progress_state.h"
#include "core/threads.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cctype>
#include <charconv>

namespace zlink {

namespace {
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A whole integer, nothing else; false leaves v as it was.
bool ParseInt(const std::string& s, int& v) {
    if (s.empty())
        return false;
    int r = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), r);
    if (ec != std::errc() || p != s.data() + s.size())
        return false;
    v = r;
    return true;
}

// The rate at the head of the text ("9600" of "9600/V42"), -1 when none.
int LeadingInt(const std::string& s) {
    int r = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), r);
    return ec == std::errc() && p != s.data() ? r : -1;
}

const std::vector<std::string> kDialWords = {"CONNECT", "NO CARRIER", "ERROR", "NO DIALTONE", "BUSY", "NO ANSWER"};
}  // namespace

const std::vector<int>& TVarkoModemComSocket::ConnectSpeeds() {
    static const std::vector<int> s = {110,   300,   600,   1200,  2400,  4800,   9600,  14400,
                                       19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return s;
}

TVarkoModemComSocket::TVarkoModemComSocket(QObject* control, bool bcFlag, uint32_t bcAddr)
    : TVarkoComSocket(control, bcFlag, bcAddr) {}

TVarkoModemComSocket::~TVarkoModemComSocket() { Shutdown(); }

int TVarkoModemComSocket::SetOptions() {
    {
        // The modem talks with hardware handshake: CTS on output, RTS handshake.
        std::lock_guard lock(cfgLock_);
        cfg_.dcb.flags |= dcbOutxCtsFlow | kDcbRtsHandshake;
    }
    return TVarkoComSocket::SetOptions();
}

int TVarkoModemComSocket::CalcReadEventWaitTime(uint32_t baud, uint32_t byteSize, int& readInterval) const {
    const int speed = connectSpeed_.load();
    if (speed > 0)
        return TVarkoComSocket::CalcReadEventWaitTime(static_cast<uint32_t>(speed), byteSize, readInterval);
    const int wait = TVarkoComSocket::CalcReadEventWaitTime(baud, byteSize, readInterval);
    readInterval *= 3;
    return wait * 3;
}

int TVarkoModemComSocket::SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) {
    if (!connected_.load())
        return -1;
    return TVarkoComSocket::SendTo(addr, port, data, len);
}

std::string TVarkoModemComSocket::LastModemText() const {
    std::lock_guard lock(textLock_);
    return lastText_;
}

std::string TVarkoModemComSocket::ConnectedNumber() const {
    std::lock_guard lock(textLock_);
    return connectedNumber_;
}

size_t TVarkoModemComSocket::TextBufferSize() const {
    std::lock_guard lock(textLock_);
    return textSize_;
}

void TVarkoModemComSocket::SetConnectionStateHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(stateLock_);
    stateHandler_ = std::move(handler);
}

void TVarkoModemComSocket::NotifyConnectionState() {
    std::function<void(bool)> h;
    {
        std::lock_guard lock(stateLock_);
        h = stateHandler_;
    }
    if (h)
        h(connected_.load());
}

bool TVarkoModemComSocket::WriteAT(std::string text) {
    if (text.empty())
        return false;
    const bool escape = text == "+++";
    if (escape != connected_.load())
        return false;
    text = Upper(text);
    std::lock_guard lock(sendLock_);
    bool ok = true;
    if (escape) {
        core::DelayMs(static_cast<unsigned>(guardMs_.load()));
        ok = WriteBuffer(reinterpret_cast<const uint8_t*>("+++"), 3);
        CallTextHook("+++");
        core::DelayMs(static_cast<unsigned>(guardMs_.load()));
        text = "H0";
    }
    if (ok) {
        const std::string line = "AT" + text + "\r";
        ok = WriteBuffer(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()));
        CallTextHook(line.substr(0, line.size() - 1));
    }
    return ok;
}

bool TVarkoModemComSocket::SendATCommand(const std::string& text) {
    if (busy_.exchange(true))
        return false;
    const bool ok = WriteAT(text);
    busy_.store(false);
    return ok;
}

bool TVarkoModemComSocket::WaitModemAnswer(int seconds, const std::vector<std::string>& words, int& speed,
                                           int& index) {
    index = -1;
    speed = -1;
    abort_.store(false);
    {
        std::lock_guard lock(textLock_);
        lastText_.clear();
    }
    QElapsedTimer t;
    t.start();
    const auto over = [&] { return t.elapsed() > static_cast<qint64>(seconds) * 1000; };
    while (index < 0) {
        std::string text;
        {
            std::lock_guard lock(textLock_);
            text = lastText_;
        }
        for (size_t i = 0; i < words.size() && index < 0; ++i) {
            const size_t at = text.find(words[i]);
            if (at == std::string::npos)
                continue;
            index = static_cast<int>(i);
            if (words[i] != "CONNECT")
                break;
            // The rate may still be on its way: look again while the text keeps changing.
            for (;;) {
                const size_t from = at + 8;
                const int s = from <= text.size() ? LeadingInt(text.substr(from)) : -1;
                const auto& ok = ConnectSpeeds();
                if (std::find(ok.begin(), ok.end(), s) != ok.end()) {
                    speed = s;
                    break;
                }
                if (over() || abort_.load())
                    break;
                core::DelayMs(100);
                std::lock_guard lock(textLock_);
                if (lastText_ == text || lastText_.find("CONNECT") == std::string::npos)
                    break;
                text = lastText_;
            }
        }
        if (index >= 0 || over() || abort_.load())
            break;
        core::DelayMs(100);
    }
    return index >= 0;
}

bool TVarkoModemComSocket::Dial(const std::string& dialString) {
    NotifyConnectionState();
    if (dialString.empty() || busy_.exchange(true))
        return false;
    bool result = true;
    if (!connected_.load() || ConnectedNumber() != dialString) {
        if (connected_.load() && !HangUpSteps()) {
            NotifyConnectionState();
            busy_.store(false);
            return false;
        }
        int index = -1, speed = -1;
        bool sent = false;
        if (!(dialMode_.load() == 3 && rssi_.load() <= 2)) {
            sent = WriteAT(dialString);
            if (sent)
                WaitModemAnswer(180, kDialWords, speed, index);
        }
        if (sent && index == 0) {
            {
                std::lock_guard lock(textLock_);
                connectedNumber_ = dialString;
            }
            connectSpeed_.store(speed);
            connected_.store(true);
            UpdateBaseWait();
        } else {
            result = false;
            const QString word = index > 0 ? QString::fromStdString(kDialWords[static_cast<size_t>(index)])
                                           : QString::fromStdString(
                                                 core::Format(ComText(ctxUnknownWord).toStdString().c_str(), index));
            ComMessage(QString::fromStdString(core::Format(ComText(ctxCantCallModem).toStdString().c_str(),
                                                           word.toStdString().c_str())));
        }
    }
    NotifyConnectionState();
    busy_.store(false);
    return result;
}

bool TVarkoModemComSocket::HangUpSteps() {
    int index = -1, speed = -1;
    const bool sent = WriteAT("+++");
    if (sent)
        WaitModemAnswer(10, {"OK", "ERROR"}, speed, index);
    if (sent && index == 0) {
        connected_.store(false);
        connectSpeed_.store(-1);
        UpdateBaseWait();
        return true;
    }
    ComMessage(ComText(ctxCantBreakModem));
    return false;
}

bool TVarkoModemComSocket::HangUp() {
    NotifyConnectionState();
    if (busy_.exchange(true))
        return false;
    const bool ok = HangUpSteps();
    NotifyConnectionState();
    busy_.store(false);
    return ok;
}

bool TVarkoModemComSocket::RawData(const uint8_t* bytes, int len) {
    for (int i = 0; i < len; ++i)
        TextByte(static_cast<char>(bytes[i]));
    return connected_.load();
}

// One byte of the modem's text, as the reader takes them one at a time while it hunts.
void TVarkoModemComSocket::TextByte(char c) {
    text_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A connected line carries frames, and a frame need not hold a line end: the text
    // buffer keeps only its tail.
    if (text_.size() > kMaxTextBuffer)
        text_.erase(0, text_.size() - kMaxTextBuffer);
    size_t p = std::string::npos, n = 0;
    if (c == '\n') {
        if ((p = text_.find("\r\r\n")) != std::string::npos)
            n = 3;
        else if ((p = text_.find("\r\n")) != std::string::npos)
            n = 2;
    }
    if (p == std::string::npos) {
        std::lock_guard lock(textLock_);
        textSize_ = text_.size();
        return;
    }
    std::string text = text_;
    text.erase(p, n);
    if (const size_t r = text.find('\r'); r != std::string::npos)
        text.replace(r, 1, ": ");
    const bool connected = connected_.load();
    if (!connected && !text.empty())
        CallTextHook(text);
    if (!connected) {
        if (const size_t at = text.find("RSSI:"); at != std::string::npos) {
            int v = rssi_.load();
            if (ParseInt(Trim(text.substr(std::min(text.size(), at + 6))), v))
                rssi_.store(v);
        }
    }
    bool lost = false;
    {
        std::lock_guard lock(textLock_);
        lastText_ = text;
        lost = connected && text.find("NO CARRIER") != std::string::npos;
    }
    if (lost) {
        CallTextHook(text);
        // The transport ends the message in flight at once.
        int consumed = 0;
        CallReceive(reader_.get(), 0, 0, nullptr, 0, consumed);
        connected_.store(false);
        connectSpeed_.store(-1);
        UpdateBaseWait();
        std::function<void(bool)> h;
        {
            std::lock_guard lock(stateLock_);
            h = stateHandler_;
        }
        if (h)
            core::PostToGui([h] { h(false); });
    }
    text_.erase(0, std::min(text_.size(), p + n));
    std::lock_guard lock(textLock_);
    textSize_ = text_.size();
}

}  // namespace zlink
