#include "link/rss/rss_cmd_codec.h"

#include "core/codepage.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace zlink {

namespace {
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
const QDate kEpoch(1899, 12, 30);
}  // namespace

// ---- request ----

bool TRSSRequest::AddParam(std::span<const uint8_t> bytes) {
    if (dataLen != 0 || BodyLen() + bytes.size() > size_t(kMaxRequestBody))
        return false;
    std::copy(bytes.begin(), bytes.end(), body.begin() + parLen);
    parLen = static_cast<uint16_t>(parLen + bytes.size());
    return true;
}

bool TRSSRequest::AddParam16(uint16_t v) {
    uint8_t b[2];
    Put16(b, v);
    return AddParam(b);
}

bool TRSSRequest::AddParam32(uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    return AddParam(b);
}

bool TRSSRequest::AddData(std::span<const uint8_t> bytes) {
    if (BodyLen() + bytes.size() > size_t(kMaxRequestBody))
        return false;
    std::copy(bytes.begin(), bytes.end(), body.begin() + BodyLen());
    dataLen = static_cast<uint16_t>(dataLen + bytes.size());
    return true;
}

uint16_t TRSSRequest::ParamWord(int i) const { return 2 * i + 2 <= parLen ? Get16(body.data() + 2 * i) : 0; }

uint32_t TRSSRequest::ParamU32(int off) const { return off + 4 <= parLen ? Get32(body.data() + off) : 0; }

std::vector<uint8_t> TRSSRequest::UdpData() const {
    if (cmd == cSetIPAddr)
        return {body.begin(), body.begin() + std::min<int>(parLen, 8)};
    std::vector<uint8_t> out(4 + size_t(BodyLen()));
    Put16(out.data(), parLen);
    Put16(out.data() + 2, dataLen);
    std::copy(body.begin(), body.begin() + BodyLen(), out.begin() + 4);
    if (out.size() > size_t(kMaxUdpMessage))
        out.resize(kMaxUdpMessage);
    return out;
}

std::vector<uint8_t> TRSSRequest::TcpBytes() const {
    std::vector<uint8_t> out(6 + size_t(BodyLen()));
    Put16(out.data(), cmd);
    Put16(out.data() + 2, parLen);
    Put16(out.data() + 4, dataLen);
    std::copy(body.begin(), body.begin() + BodyLen(), out.begin() + 6);
    return out;
}

std::vector<uint8_t> TRSSRequest::Encode() const {
    std::vector<uint8_t> out(8 + size_t(BodyLen()));
    Put16(out.data(), rss);
    const auto tcp = TcpBytes();
    std::copy(tcp.begin(), tcp.end(), out.begin() + 2);
    return out;
}

// ---- answer ----

// A length field beyond the record's capacity never lets a reader past the data it holds.
uint16_t TRSSAnswer::Word(int off) const {
    const int have = std::min<int>(FAnsLen, kMaxAnswerData);
    return off >= 0 && off <= have - 2 ? Get16(FAnsData.data() + off) : 0;
}

uint32_t TRSSAnswer::U32(int off) const {
    const int have = std::min<int>(FAnsLen, kMaxAnswerData);
    return off >= 0 && off <= have - 4 ? Get32(FAnsData.data() + off) : 0;
}

bool TRSSAnswer::CopyTo(uint8_t* out, int n) const {
    if (n <= 0 || !out)
        return n == 0;
    const int held = std::min<int>(FAnsLen, kMaxAnswerData);
    const int have = std::min(held, n);
    std::memset(out, 0, size_t(n));
    if (have > 0)
        std::memcpy(out, FAnsData.data(), size_t(have));
    return held >= n;
}

// ---- command table ----

int CommandKind(uint16_t cmd) {
    switch (cmd) {
    case cDirectData:
    case cSwitchCam:
    case cAddresses:
    case cUUTVSetTime:
    case cUUTVCheckTime:
        return rkPlain;
    default:
        return rkAnswers;
    }
}

int CommandExtraWaitMs(uint16_t cmd, int engineCurrentWaitMs) {
    if (cmd == cCheckTime)
        return 600000;
    if (cmd == cReset)
        return engineCurrentWaitMs + 10000;
    return 0;
}

// ---- names ----

std::optional<std::array<uint8_t, 12>> DosNameRecord(const QString& name, uint8_t attr) {
    std::array<uint8_t, 12> rec;
    rec.fill(' ');
    rec[11] = attr;
    if (name == "." || name == "..") {
        for (int i = 0; i < name.size(); ++i)
            rec[size_t(i)] = '.';
        return rec;
    }
    const std::string bytes = core::Encode8BitStd(name);
    for (unsigned char c : bytes)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?')
            return std::nullopt;
    const size_t dot = bytes.rfind('.');
    const std::string base = dot == std::string::npos ? bytes : bytes.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : bytes.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || base.find('.') != std::string::npos)
        return std::nullopt;
    for (size_t i = 0; i < base.size(); ++i)
        rec[i] = static_cast<uint8_t>(core::UpperCp1251(base[i]));
    for (size_t i = 0; i < ext.size(); ++i)
        rec[8 + i] = static_cast<uint8_t>(core::UpperCp1251(ext[i]));
    return rec;
}

// ---- clock ----

std::optional<double> ClockToDateTime(const TRSSClock& c) {
    const int year = c.year < 100 ? 2000 + c.year : c.year;
    const QDate d(year, c.month, c.day);
    if (!d.isValid() || c.hour > 23 || c.minute > 59 || c.second > 59)
        return std::nullopt;
    return double(kEpoch.daysTo(d)) + (c.hour * 3600.0 + c.minute * 60.0 + c.second) / 86400.0;
}

std::optional<TRSSClock> DateTimeToClock(double dt) {
    if (!std::isfinite(dt) || dt < -693593.0 || dt > 2958465.0)
        return std::nullopt;
    const double days = std::floor(dt);
    const QDate d = kEpoch.addDays(static_cast<qint64>(days));
    int64_t secs = std::llround((dt - days) * 86400.0);
    if (secs >= 86400)
        secs = 86399;
    TRSSClock c;
    c.year = static_cast<uint16_t>(d.year());
    c.month = static_cast<uint16_t>(d.month());
    c.day = static_cast<uint16_t>(d.day());
    c.hour = static_cast<uint16_t>(secs / 3600);
    c.minute = static_cast<uint16_t>(secs / 60 % 60);
    c.second = static_cast<uint16_t>(secs % 60);
    return c;
}

std::array<uint16_t, 7> SetTimeWords(const TRSSClock& c) {
    const int year = c.year < 100 ? 2000 + c.year : c.year;
    const QDate d(year, c.month, c.day);
    const uint16_t dow = d.isValid() ? static_cast<uint16_t>(d.dayOfWeek() % 7 + 1) : 0;
    return {static_cast<uint16_t>(c.year % 100), c.month, c.day, dow, c.hour, c.minute, c.second};
}

double Word48ToFloat(uint16_t w0, uint16_t w1, uint16_t w2) {
    return double(w0) + double(w1) * 65536.0 + double(w2) * 4294967296.0;
}

bool IsWord48Zero(uint16_t w0, uint16_t w1, uint16_t w2) { return w0 == 0 && w1 == 0 && w2 == 0; }

// ---- addresses ----

std::optional<uint32_t> ParseDottedIPv4(const std::string& text) {
    uint32_t out = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return std::nullopt;
        uint32_t v = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + uint32_t(text[i] - '0');
            if (++digits > 3 || v > 255)
                return std::nullopt;
            ++i;
        }
        out = (out << 8) | v;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return out;
}

bool IsAssignableIPv4(uint32_t a) {
    if (a == 0 || a == 0xFFFFFFFFu)
        return false;
    if ((a >> 24) == 127)
        return false;
    if ((a >> 28) == 0xE)  // multicast 224/4
        return false;
    return true;
}

// ---- builders ----

namespace req {

TRSSRequest Plain(uint16_t rss, uint16_t cmd) {
    TRSSRequest r;
    r.rss = rss;
    r.cmd = cmd;
    return r;
}

TRSSRequest Drives(uint16_t rss) { return Plain(rss, cDrives); }

TRSSRequest DriveSize(uint16_t rss, uint16_t drive) {
    TRSSRequest r = Plain(rss, cDriveSize);
    r.AddParam16(drive);
    return r;
}

TRSSRequest ClearDrive(uint16_t rss) { return Plain(rss, cClearDrive); }

TRSSRequest DirPage(uint16_t rss, uint16_t drive, bool first) {
    TRSSRequest r = Plain(rss, first ? cDirFirst : cDirNext);
    r.AddParam16(drive);
    return r;
}

std::optional<TRSSRequest> DriveName(uint16_t rss, uint16_t cmd, uint16_t drive, const QString& name, uint8_t attr) {
    const auto rec = DosNameRecord(name, attr);
    if (!rec)
        return std::nullopt;
    TRSSRequest r = Plain(rss, cmd);
    r.AddParam16(drive);
    r.AddParam(*rec);
    return r;
}

TRSSRequest CloseFile(uint16_t rss, uint16_t handle) {
    TRSSRequest r = Plain(rss, cCloseFile);
    r.AddParam16(handle);
    return r;
}

TRSSRequest TCPCloseFile(uint16_t rss) { return Plain(rss, cTCPCloseFile); }

TRSSRequest SeekFile(uint16_t rss, uint16_t handle, uint32_t pos) {
    TRSSRequest r = Plain(rss, cSeekFile);
    r.AddParam16(handle);
    r.AddParam32(pos);
    return r;
}

TRSSRequest ReadBlock(uint16_t rss, uint16_t handle, uint32_t block) {
    TRSSRequest r = Plain(rss, cReadBlock);
    r.AddParam16(static_cast<uint16_t>(handle | 0x100));
    r.AddParam32(block);
    return r;
}

std::optional<TRSSRequest> WriteBlock(uint16_t rss, uint16_t handle, uint32_t pos, std::span<const uint8_t> bytes) {
    if (bytes.size() > 512)
        return std::nullopt;
    TRSSRequest r = Plain(rss, cWriteBlock);
    r.AddParam16(static_cast<uint16_t>(handle | 0x100));
    r.AddParam32(static_cast<uint32_t>((bytes.size() + 1) / 2));
    r.AddParam32(pos);
    r.AddData(bytes);
    return r;
}

std::optional<TRSSRequest> TCPOpenFile(uint16_t rss, uint16_t drive, const QString& name, uint32_t startBlock,
                                       uint32_t count) {
    auto r = DriveName(rss, cTCPOpenFile, drive, name, kAttrFile);
    if (!r)
        return std::nullopt;
    r->AddParam32(startBlock);
    r->AddParam32(count);
    return r;
}

TRSSRequest SetTime(uint16_t rss, const std::array<uint16_t, 7>& words) {
    TRSSRequest r = Plain(rss, cSetTime);
    for (uint16_t w : words)
        r.AddParam16(w);
    return r;
}

TRSSRequest CheckTime(uint16_t rss, uint32_t value) {
    TRSSRequest r = Plain(rss, cCheckTime);
    r.AddParam32(value);
    return r;
}

TRSSRequest BPTVSetTime(int type) { return Plain(kBPTVNumber, type == 2 ? cCheckTime : cSetTime); }

TRSSRequest StartApp(uint16_t rss, uint16_t type, uint16_t paramDrive, uint16_t dataDrive, uint32_t v1, uint32_t v2) {
    TRSSRequest r = Plain(rss, cStartApp);
    r.AddParam16(type);
    r.AddParam16(paramDrive);
    r.AddParam16(dataDrive);
    r.AddParam32(v1);
    r.AddParam32(v2);
    return r;
}

TRSSRequest Reset(uint16_t rss) {
    TRSSRequest r = Plain(rss, cReset);
    r.AddParam32(kResetConfirmation);
    return r;
}

std::optional<TRSSRequest> Backup(uint16_t rss, uint16_t word, uint16_t length, std::span<const uint8_t> data) {
    if (length > kMaxBackupLength || data.size() < length)
        return std::nullopt;
    TRSSRequest r = Plain(rss, cBackup);
    r.AddParam16(word);
    r.AddParam16(length);
    r.AddParam(data.first(length));
    return r;
}

TRSSRequest DirectData(uint16_t rss, int mode, const std::array<uint8_t, 12>* start,
                       const std::array<uint8_t, 12>* second) {
    mode = std::clamp(mode, 0, 2);
    if (mode == 2 && !start)
        mode = 1;
    TRSSRequest r = Plain(rss, cDirectData);
    r.AddParam16(static_cast<uint16_t>(mode));
    if (mode == 2) {
        r.AddParam(*start);
        std::array<uint8_t, 12> zero{};
        r.AddParam(second ? *second : zero);
    }
    return r;
}

TRSSRequest SwitchCam(uint16_t rss, bool on) {
    TRSSRequest r = Plain(rss, cSwitchCam);
    r.AddParam16(on ? 1 : 0);
    return r;
}

TRSSRequest TCPConnTime(uint16_t rss, uint32_t minutes) {
    TRSSRequest r = Plain(rss, cTCPConnTime);
    r.AddParam32(minutes);
    return r;
}

TRSSRequest DetectNum() { return Plain(0, cDetectNum); }

TRSSRequest Addresses() { return Plain(0, cAddresses); }

std::optional<TRSSRequest> SetIPAddr(uint16_t target, const std::string& dotted) {
    const auto a = ParseDottedIPv4(dotted);
    if (!a || !IsAssignableIPv4(*a))
        return std::nullopt;
    TRSSRequest r = Plain(0, cSetIPAddr);
    r.AddParam16(target);
    // The address travels in network byte order, as the socket layer keeps it.
    const uint8_t b[4] = {uint8_t(*a >> 24), uint8_t(*a >> 16), uint8_t(*a >> 8), uint8_t(*a)};
    r.AddParam(b);
    r.AddParam16(5);
    return r;
}

}  // namespace req

// ---- decoders ----

namespace ans {

QString DriveName(int drive) {
    switch (drive) {
    case 0: return QStringLiteral("RAM");
    case 1: return QStringLiteral("PCMCIA 1");
    case 2: return QStringLiteral("PCMCIA 2");
    default: return QString::number(drive);
    }
}

std::vector<QString> Drives(const TRSSAnswer& a) {
    std::vector<QString> out;
    const int words = std::min<int>(a.FAnsLen, kMaxAnswerData) / 2;
    for (int i = 0; i < words && i <= 10; ++i)
        if (a.Word(2 * i) == 0)
            out.push_back(DriveName(i));
    return out;
}

bool DriveSize(const TRSSAnswer& a, int64_t& total, int64_t& free) {
    total = int64_t(a.U32(0)) * 512;
    free = a.FAnsLen >= 8 ? int64_t(a.U32(4)) * 512 : -1;
    return a.FAnsLen >= 4;
}

bool OpenFile(const TRSSAnswer& a, uint16_t& handle, uint32_t& size) {
    handle = a.Word(0);
    size = a.U32(2);
    return a.FAnsLen >= 6;
}

bool RSSStatus(const TRSSAnswer& a, Status& out) {
    out = Status{};
    if (a.FAnsLen < 14)
        return false;
    TRSSClock c{a.Word(0), a.Word(2), a.Word(4), a.Word(8), a.Word(10), a.Word(12)};
    out.clock = {c.year, c.month, c.day, c.hour, c.minute, c.second, 0, 0};
    const auto dt = ClockToDateTime(c);
    if (!dt)
        return false;
    if (a.FAnsLen >= 16) {
        out.voltage = a.Word(14) * 0.1;
        out.rssTime = *dt;
    }
    return true;
}

bool U32(const TRSSAnswer& a, uint32_t& value) {
    value = a.U32(0);
    return a.FAnsLen >= 4;
}

bool DetectNum(const TRSSAnswer& a, uint16_t& rss) {
    rss = a.Word(0);
    return a.FAnsLen >= 2;
}

bool UUTVTimeState(const TRSSAnswer& a, std::array<uint8_t, 46>& out) {
    out.fill(0);
    uint8_t b[46] = {};
    const bool whole = a.CopyTo(b, 46);
    if (!(b[16] & 0x80)) {
        std::reverse(b, b + 4);
        std::swap(b[4], b[5]);
        std::reverse(b + 6, b + 10);
    }
    std::reverse(b + 20, b + 24);
    std::reverse(b + 24, b + 28);
    std::reverse(b + 28, b + 32);
    std::memcpy(out.data(), b, 32);
    const int words[6] = {32, 34, 36, 40, 42, 44};
    for (int i = 0; i < 6; ++i) {
        out[32 + 2 * i] = b[words[i]];
        out[33 + 2 * i] = b[words[i] + 1];
    }
    return whole;
}

}  // namespace ans

TRSSAnswer AnswerFromPacket(int cmd, uint8_t flags, uint32_t block, const uint8_t* payload, int payloadLen) {
    TRSSAnswer a;
    if (payloadLen < 0 || !payload)
        payloadLen = 0;
    auto plain = [&] {
        if (payloadLen < 4)
            return;
        a.FAnsCode = static_cast<int16_t>(Get16(payload));
        const int n = std::min({int(Get16(payload + 2)), kMaxAnswerData, payloadLen - 4});
        a.FAnsLen = static_cast<uint16_t>(n);
        std::memcpy(a.FAnsData.data(), payload + 4, size_t(n));
    };
    if ((flags & 0xF0) == 0) {
        if (cmd != 0)
            plain();
        return a;
    }
    if ((flags & 0x30) != 0x30)
        return a;
    const uint16_t low = static_cast<uint16_t>(block & 0xFFFF), high = static_cast<uint16_t>(block >> 16);
    if (payloadLen == 0) {
        a.FAnsCode = low == 1 ? 0x4000 : (high != 0 ? 0x401B : 0x4000);
        return a;
    }
    if (low != 0) {
        a.FAnsCode = 0x4000;
        const int n = std::min(payloadLen, kMaxAnswerData);
        a.FAnsLen = static_cast<uint16_t>(n);
        std::memcpy(a.FAnsData.data(), payload, size_t(n));
        return a;
    }
    plain();
    return a;
}

TRSSAnswer AnswerFromTcpFrame(const uint8_t* frame, int size) {
    TRSSAnswer a;
    if (!frame || size < 4)
        return a;
    a.FAnsCode = static_cast<int16_t>(Get16(frame) & 0x7FFF);
    const int n = std::min({int(Get16(frame + 2)), kMaxAnswerData, size - 4});
    a.FAnsLen = static_cast<uint16_t>(n);
    std::memcpy(a.FAnsData.data(), frame + 4, size_t(n));
    return a;
}

}  // namespace zlink
