#include "pages/conf_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

#include "core/codepage.h"
#include "platform/save_file.h"
#include "records/record_texts.h"

namespace pages {
namespace {

constexpr std::string_view kSignatures[] = {
    "RSS Config File ", "RSS Config V2.0 ", "RSS Conf_0 V2.0 ", "RSS Conf_1 V2.0 ", "RSS Conf_2 V2.0 ",
    "RSS Conf_3 V2.0 ", "RSS Conf_4 V2.0 ", "RSS Conf_5 V2.0 ", "RSS Conf_6 V2.0 ", "RSS Conf_7 V2.0 ",
    "RSS Conf_8 V2.0 ", "RSS Conf_9 V2.0 ", "RSS Conf_0 V2.1 ", "RSS Conf_1 V2.1 ", "RSS Conf_2 V2.1 ",
};
constexpr int kCommonAmpSignatures = 9;

// Little-endian field writer and reader over a fixed record buffer.
class Put {
public:
    explicit Put(uint8_t* p) : p_(p) {}
    Put& u8(uint8_t v) { *p_++ = v; return *this; }
    Put& u16(uint16_t v) { *p_++ = uint8_t(v); *p_++ = uint8_t(v >> 8); return *this; }
    Put& i32(int32_t v) {
        const auto u = uint32_t(v);
        for (int i = 0; i < 4; ++i) *p_++ = uint8_t(u >> (8 * i));
        return *this;
    }
    template <size_t N>
    Put& u16s(const std::array<uint16_t, N>& a) { for (uint16_t v : a) u16(v); return *this; }
    template <size_t N>
    Put& text(const std::array<char, N>& a) {
        for (char c : a) *p_++ = uint8_t(c);
        return *this;
    }

private:
    uint8_t* p_;
};

class Get {
public:
    explicit Get(const uint8_t* p) : p_(p) {}
    uint8_t u8() { return *p_++; }
    uint16_t u16() { const uint16_t v = uint16_t(p_[0] | (p_[1] << 8)); p_ += 2; return v; }
    int32_t i32() {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= uint32_t(p_[i]) << (8 * i);
        p_ += 4;
        return int32_t(u);
    }
    template <size_t N>
    void u16s(std::array<uint16_t, N>& a) { for (uint16_t& v : a) v = u16(); }
    template <size_t N>
    void text(std::array<char, N>& a) { for (char& c : a) c = char(*p_++); }

private:
    const uint8_t* p_;
};

template <size_t N>
void SetText(std::array<char, N>& a, std::string_view s) {
    a.fill(0);
    std::copy_n(s.begin(), std::min(s.size(), N - 1), a.begin());
}

// The record at its defaults with the first len bytes of src laid over it (len clamped to
// the record), as a section of an older, shorter layout is read.
template <size_t N, class R, class Enc, class Dec>
R Overlay(const R& defaults, std::span<const uint8_t> src, Enc enc, Dec dec) {
    std::array<uint8_t, N> b = enc(defaults);
    std::copy_n(src.begin(), std::min(src.size(), N), b.begin());
    return dec(std::span<const uint8_t, N>(b));
}

uint16_t ReadU16(std::span<const uint8_t> s) { return uint16_t(s[0] | (s[1] << 8)); }

}  // namespace

int SignatureIndex(std::span<const uint8_t> sig) {
    if (sig.size() < kSignatureSize) return -1;
    for (size_t i = 0; i < std::size(kSignatures); ++i)
        if (std::memcmp(sig.data(), kSignatures[i].data(), kSignatureSize) == 0) return int(i);
    return -1;
}

bool IsCommonAmpSignature(int index) { return index >= 0 && index < kCommonAmpSignatures; }

std::span<const std::string_view> AcceptedSignatures() { return kSignatures; }

void DefaultSystemParams(TRSSConfSystem& r) {
    r = TRSSConfSystem{};
    r.ProfNum = 1;
    r.PunktNum = 1;
    r.ExplosNum = 1;
    r.ChannelNum = 3;
    r.Freq = 31;
    r.Amp = 1;
    r.Integr = 1;
    r.PulseRecordLength = 1;
    SetText(r.IPAddr, "10.0.0.200");
    r.ChannelMask = 0xFFF8;
    r.AmpChannel.fill(1);
    r.CalibrationTime = {kYearNotSet, kFieldNotSet, kFieldNotSet, kFieldNotSet, kFieldNotSet, 0};
    r.CorrectionTime = r.CalibrationTime;
}

void DefaultDetectParams(TRSSConfDetect& r) {
    r = TRSSConfDetect{};
    r.Fragments = 1;
    r.TailFragments = 1;
    r.Addition = 16;
    r.EventThreshold = 8;
}

void DefaultTimeFreqParams(TRSSConfTimeFreq& r) { r = TRSSConfTimeFreq{1024, 0, 512, 1}; }

void DefaultAlarmParams(TRSSConfAlarm& r) {
    r = TRSSConfAlarm{};
    r.Start = {kYearNotSet, kFieldNotSet, kFieldNotSet, kFieldNotSet, kFieldNotSet, kFieldNotSet};
    r.Mode = 0;
    r.Count = 1;
    r.Param = {0, 0, 2, 0, 0, 1};
}

void DefaultLinkParams(TRSSConfLink& r) {
    r = TRSSConfLink{};
    SetText(r.Modem, "MC75");
}

TRSSConfImage DefaultImage() {
    TRSSConfImage im;
    DefaultSystemParams(im.System);
    DefaultDetectParams(im.Detect);
    im.TimeFreq.resize(1);
    DefaultTimeFreqParams(im.TimeFreq[0]);
    im.Alarms.resize(1);
    DefaultAlarmParams(im.Alarms[0]);
    DefaultLinkParams(im.Link);
    return im;
}

std::array<uint8_t, kConfSystemSize> EncodeSystem(const TRSSConfSystem& r) {
    std::array<uint8_t, kConfSystemSize> b{};
    Put(b.data())
        .u16(r.ProfNum).u16(r.PunktNum).u16(r.ExplosNum).u16(r.ChannelNum).u16(r.Freq).u16(r.Amp)
        .u16(r.Integr).u16(r.MakeDeviceLog).u16(r.Make16Bit).u16(r.Data16Shift)
        .i32(r.PulseRecordLength).i32(r.RecordSplitting)
        .text(r.IPAddr)
        .u16(r.Filter).u16(r.GenSetGPS)
        .text(r.RegionID)
        .u16(r.ChannelMask).u16s(r.AmpChannel).u16(r.Autostart)
        .u16(r.Calibration).u16s(r.CalibrationTime)
        .u16(r.Correction).u16s(r.CorrectionTime)
        .u16(r.CalibrSettings);
    return b;
}

TRSSConfSystem DecodeSystem(std::span<const uint8_t, kConfSystemSize> b) {
    TRSSConfSystem r;
    Get g(b.data());
    r.ProfNum = g.u16();
    r.PunktNum = g.u16();
    r.ExplosNum = g.u16();
    r.ChannelNum = g.u16();
    r.Freq = g.u16();
    r.Amp = g.u16();
    r.Integr = g.u16();
    r.MakeDeviceLog = g.u16();
    r.Make16Bit = g.u16();
    r.Data16Shift = g.u16();
    r.PulseRecordLength = g.i32();
    r.RecordSplitting = g.i32();
    g.text(r.IPAddr);
    r.Filter = g.u16();
    r.GenSetGPS = g.u16();
    g.text(r.RegionID);
    r.ChannelMask = g.u16();
    g.u16s(r.AmpChannel);
    r.Autostart = g.u16();
    r.Calibration = g.u16();
    g.u16s(r.CalibrationTime);
    r.Correction = g.u16();
    g.u16s(r.CorrectionTime);
    r.CalibrSettings = g.u16();
    return r;
}

std::array<uint8_t, kConfDetectSize> EncodeDetect(const TRSSConfDetect& r) {
    std::array<uint8_t, kConfDetectSize> b{};
    Put(b.data()).u16(r.Channel).u16(r.Fragments).u16(r.TailFragments).u16(r.Addition)
        .u8(r.SendEvent).u8(r.Background).u16(r.EventThreshold);
    return b;
}

TRSSConfDetect DecodeDetect(std::span<const uint8_t, kConfDetectSize> b) {
    TRSSConfDetect r;
    Get g(b.data());
    r.Channel = g.u16();
    r.Fragments = g.u16();
    r.TailFragments = g.u16();
    r.Addition = g.u16();
    r.SendEvent = g.u8();
    r.Background = g.u8();
    r.EventThreshold = g.u16();
    return r;
}

std::array<uint8_t, kConfTimeFreqSize> EncodeTimeFreq(const TRSSConfTimeFreq& r) {
    std::array<uint8_t, kConfTimeFreqSize> b{};
    Put(b.data()).u16(r.Length).u16(r.Start).u16(r.End).u16(r.Threshold);
    return b;
}

TRSSConfTimeFreq DecodeTimeFreq(std::span<const uint8_t, kConfTimeFreqSize> b) {
    TRSSConfTimeFreq r;
    Get g(b.data());
    r.Length = g.u16();
    r.Start = g.u16();
    r.End = g.u16();
    r.Threshold = g.u16();
    return r;
}

std::array<uint8_t, kConfAlarmSize> EncodeAlarm(const TRSSConfAlarm& r) {
    std::array<uint8_t, kConfAlarmSize> b{};
    Put(b.data()).u16s(r.Start).u16(r.Mode).u16(r.Count).u16s(r.Param);
    return b;
}

TRSSConfAlarm DecodeAlarm(std::span<const uint8_t, kConfAlarmSize> b) {
    TRSSConfAlarm r;
    Get g(b.data());
    g.u16s(r.Start);
    r.Mode = g.u16();
    r.Count = g.u16();
    g.u16s(r.Param);
    return r;
}

std::array<uint8_t, kConfLinkSize> EncodeLink(const TRSSConfLink& r) {
    std::array<uint8_t, kConfLinkSize> b{};
    Put(b.data()).u16(r.Mode).text(r.Modem).text(r.User).text(r.Password).text(r.APN).text(r.Server1)
        .text(r.Gateway).u16(r.Background).text(r.Server2).text(r.Server3);
    return b;
}

TRSSConfLink DecodeLink(std::span<const uint8_t, kConfLinkSize> b) {
    TRSSConfLink r;
    Get g(b.data());
    r.Mode = g.u16();
    g.text(r.Modem);
    g.text(r.User);
    g.text(r.Password);
    g.text(r.APN);
    g.text(r.Server1);
    g.text(r.Gateway);
    r.Background = g.u16();
    g.text(r.Server2);
    g.text(r.Server3);
    return r;
}

template <size_t N>
QString ConfText(const std::array<char, N>& field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    return core::Decode8Bit(std::string_view(field.data(), size_t(end - field.begin())));
}
template QString ConfText(const std::array<char, 4>&);
template QString ConfText(const std::array<char, 16>&);
template QString ConfText(const std::array<char, 32>&);

void StoreConfText(const QString& text, std::span<char> field) {
    if (field.empty()) return;
    const QByteArray b = core::Encode8Bit(text);
    const size_t n = std::min(size_t(b.size()), field.size() - 1);
    std::copy_n(b.constData(), n, field.begin());
    field[n] = '\0';
}

bool ParseInetAddr(std::string_view s, uint32_t* address) {
    uint32_t parts[4];
    int count = 0;
    size_t i = 0;
    while (true) {
        if (i >= s.size() || count == 4) return false;
        uint64_t v = 0;
        int base = 10;
        size_t digits = 0;
        if (s[i] == '0') {
            base = 8;
            ++i;
            digits = 1;  // a lone 0 is a number
            if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
                base = 16;
                ++i;
                digits = 0;
            }
        }
        for (; i < s.size(); ++i) {
            const char c = s[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            if (d >= base) return false;
            v = v * uint64_t(base) + uint64_t(d);
            if (v > 0xFFFFFFFFull) return false;
            ++digits;
        }
        if (digits == 0) return false;
        parts[count++] = uint32_t(v);
        if (i == s.size()) break;
        if (s[i] != '.') return false;
        ++i;
    }
    // The last part fills the bytes the earlier ones leave.
    uint32_t a = 0;
    for (int k = 0; k < count - 1; ++k) {
        if (parts[k] > 255) return false;
        a |= parts[k] << (8 * (3 - k));
    }
    const uint32_t last = parts[count - 1];
    const int lastBytes = 4 - (count - 1);
    if (lastBytes < 4 && last >= (1u << (8 * lastBytes))) return false;
    a |= last;
    if (a == 0xFFFFFFFFu) return false;
    if (address) *address = a;
    return true;
}

void ClearBadIPAddress(std::span<char> field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    if (!ParseInetAddr(std::string_view(field.data(), size_t(end - field.begin()))))
        std::fill(field.begin(), field.end(), '\0');
}

size_t GetImageSize(const TRSSConfImage& image) {
    return 332 + kConfTimeFreqSize * image.TimeFreq.size() + kConfAlarmSize * image.Alarms.size();
}

EParamsError::EParamsError()
    : records::EFilerError(records::RecordTextOf(records::txWrongFileFormat).toStdString()) {}

QByteArray SaveToBytes(TRSSConfImage& image) {
    QByteArray out;
    out.reserve(qsizetype(GetImageSize(image)));
    auto add = [&](const auto& bytes) { out.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())); };
    auto addU16 = [&](size_t v) {
        const char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
        out.append(b, 2);
    };
    add(kWriteSignature);
    add(kMarkerSystem);
    ClearBadIPAddress(image.System.IPAddr);
    add(EncodeSystem(image.System));
    add(kMarkerDetect);
    add(EncodeDetect(image.Detect));
    add(kMarkerTimeFreq);
    addU16(image.TimeFreq.size());
    for (const auto& r : image.TimeFreq) add(EncodeTimeFreq(r));
    add(kMarkerAlarm);
    addU16(image.Alarms.size());
    for (const auto& r : image.Alarms) add(EncodeAlarm(r));
    add(kMarkerLink);
    ClearBadIPAddress(image.Link.Gateway);
    ClearBadIPAddress(image.Link.Server1);
    ClearBadIPAddress(image.Link.Server2);
    ClearBadIPAddress(image.Link.Server3);
    add(EncodeLink(image.Link));
    return out;
}

int64_t FindConfMarker(std::span<const uint8_t> bytes, int64_t& pos, std::string_view marker) {
    const int64_t size = int64_t(bytes.size());
    const int64_t m = int64_t(marker.size());
    if (pos < 0) pos = 0;
    if (m == 0 || pos > size - m) {
        pos = std::max(pos, size);
        return -1;
    }
    const std::string_view hay(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t at = hay.find(marker, size_t(pos));
    if (at == std::string_view::npos) {
        pos = size;
        return -1;
    }
    pos = int64_t(at) + m;
    return pos;
}

int64_t FindConfMarker(QIODevice& dev, std::string_view marker) {
    const size_t m = marker.size();
    constexpr qint64 kChunk = 4096;
    QByteArray window;  // the last m - 1 bytes of the previous chunk, then the new chunk
    qint64 windowStart = dev.pos();
    while (true) {
        const QByteArray chunk = dev.read(kChunk);
        if (chunk.isEmpty()) return -1;
        window.append(chunk);
        const qsizetype at = window.indexOf(QByteArrayView(marker.data(), qsizetype(m)));
        if (at >= 0) {
            const qint64 after = windowStart + at + qint64(m);
            dev.seek(after);
            return after;
        }
        if (window.size() >= qsizetype(m)) {
            const qsizetype keep = qsizetype(m) - 1;
            windowStart += window.size() - keep;
            window = window.right(keep);
        }
    }
}

void LoadFromBytes(TRSSConfImage& image, std::span<const uint8_t> bytes, bool strict) {
    const int64_t size = int64_t(bytes.size());
    auto fail = [&] {
        if (strict) throw EParamsError();
    };
    const int sig = SignatureIndex(bytes);
    if (sig < 0) fail();

    int64_t pos = std::min<int64_t>(kSignatureSize, size);
    const int64_t pS = FindConfMarker(bytes, pos, kMarkerSystem);
    const int64_t pU = FindConfMarker(bytes, pos, kMarkerDetect);
    const int64_t pF = FindConfMarker(bytes, pos, kMarkerTimeFreq);
    const int64_t pA = FindConfMarker(bytes, pos, kMarkerAlarm);
    const int64_t pG = FindConfMarker(bytes, pos, kMarkerLink);
    // A section runs from just after its marker to the start of the next marker found, or
    // to the end of the file.
    auto section = [&](int64_t from, int64_t next) {
        const int64_t end = next >= 0 ? next - int64_t(kMarkerSize) : size;
        return bytes.subspan(size_t(from), size_t(std::max<int64_t>(end - from, 0)));
    };

    // Built aside: the caller's image changes only when the whole read succeeded.
    TRSSConfImage im = DefaultImage();

    if (pS < 0 || (strict && pU < 0)) fail();
    if (pS >= 0)
        im.System = Overlay<kConfSystemSize>(im.System, section(pS, pU), EncodeSystem, DecodeSystem);
    if (IsCommonAmpSignature(sig)) im.System.AmpChannel.fill(im.System.Amp);

    if (pU < 0 || (strict && pF < 0)) fail();
    if (pU >= 0)
        im.Detect = Overlay<kConfDetectSize>(im.Detect, section(pU, pF), EncodeDetect, DecodeDetect);

    // Reads a counted list: the count, then as many records as the count names, but never
    // more than the section has bytes for; a last partial record keeps its defaults' tail.
    auto readList = [&](auto& list, std::span<const uint8_t> sec, size_t recSize, int maxCount, auto defaults,
                        auto overlay) {
        if (sec.size() < 2) {
            fail();
            return;  // lenient: the one default record stays
        }
        const int n = ReadU16(sec);
        if (n < 1 || n > maxCount) fail();
        const size_t body = sec.size() - 2;
        const size_t fits = std::max<size_t>(1, (body + recSize - 1) / recSize);
        const size_t count = std::min<size_t>({size_t(std::clamp(n, 1, maxCount)), fits});
        list.clear();
        for (size_t k = 0; k < count; ++k) {
            const size_t off = 2 + k * recSize;
            const auto rec = off < sec.size() ? sec.subspan(off) : std::span<const uint8_t>();
            list.push_back(overlay(defaults, rec.first(std::min(rec.size(), recSize))));
        }
    };
    TRSSConfTimeFreq tfDefault;
    DefaultTimeFreqParams(tfDefault);
    TRSSConfAlarm alDefault;
    DefaultAlarmParams(alDefault);

    if (pF < 0) fail();
    if (pF >= 0)
        readList(im.TimeFreq, section(pF, pA), kConfTimeFreqSize, kMaxTimeFreq, tfDefault,
                 [](const TRSSConfTimeFreq& d, std::span<const uint8_t> s) {
                     return Overlay<kConfTimeFreqSize>(d, s, EncodeTimeFreq, DecodeTimeFreq);
                 });

    if (pA < 0) fail();
    if (pA >= 0)
        readList(im.Alarms, section(pA, pG > pA ? pG : -1), kConfAlarmSize, kMaxAlarms, alDefault,
                 [](const TRSSConfAlarm& d, std::span<const uint8_t> s) {
                     return Overlay<kConfAlarmSize>(d, s, EncodeAlarm, DecodeAlarm);
                 });

    if (pG > pA && pA >= 0)
        im.Link = Overlay<kConfLinkSize>(im.Link, section(pG, -1), EncodeLink, DecodeLink);

    image = std::move(im);
}

QByteArray ReadConfFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw records::EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()).toStdString());
    QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw records::EReadError(QStringLiteral("%1: %2").arg(fileName, f.errorString()).toStdString());
    return all;
}

void WriteConfFile(const QString& fileName, const QByteArray& bytes) {
    QSaveFile f(fileName);
    // Unbuffered, so a failing write is seen at the write itself.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw records::EWriteError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()).toStdString());
    if (f.write(bytes) != bytes.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        throw records::EWriteError(QStringLiteral("%1: %2").arg(fileName, why).toStdString());
    }
    QString why;
    if (!platform::CommitSaveFile(f, true, &why))
        throw records::EWriteError(QStringLiteral("%1: %2").arg(fileName, why).toStdString());
}

}  // namespace pages
