// Random bytes through the recorder command set: answer packets of every flags and block
// form, TCP answer frames, answer records of any length through every decoder, and the
// request builders that take names, addresses and data. An answer never holds more than was
// received nor more than 512 bytes; decoders never look past the answer's length; builders
// never exceed the request body and refuse what they say they refuse.
#include "link/rss/rss_cmd_codec.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zlink;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// An exact-size heap copy, so a read past the given bytes is caught.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& v) {
    std::unique_ptr<uint8_t[]> p(new uint8_t[v.size() + 1]);
    if (!v.empty())
        std::memcpy(p.get(), v.data(), v.size());
    return p;
}

// A received answer record: nothing past its length, the rest zero.
void CheckReceived(const TRSSAnswer& a, const uint8_t* src, int avail) {
    Check(a.FAnsLen <= kMaxAnswerData);
    Check(int(a.FAnsLen) <= std::max(avail, 0));
    if (a.FAnsLen > 0)
        Check(std::memcmp(a.FAnsData.data(), src, a.FAnsLen) == 0);
    for (size_t i = a.FAnsLen; i < a.FAnsData.size(); ++i)
        Check(a.FAnsData[i] == 0);
}

// Everything a decoder reports for an answer.
struct Decoded {
    std::vector<QString> drives;
    bool sizeOk;
    int64_t total, free;
    bool openOk;
    uint16_t handle;
    uint32_t size;
    bool statusOk;
    ans::Status status;
    bool u32Ok;
    uint32_t u32;
    bool detOk;
    uint16_t det;
    bool uutvOk;
    std::array<uint8_t, 46> uutv;
    bool copyOk;
    std::vector<uint8_t> copy;
    std::vector<uint32_t> words;

    bool operator==(const Decoded& o) const {
        return drives == o.drives && sizeOk == o.sizeOk && total == o.total && free == o.free && openOk == o.openOk &&
               handle == o.handle && size == o.size && statusOk == o.statusOk &&
               status.clock == o.status.clock && std::memcmp(&status.voltage, &o.status.voltage, 8) == 0 &&
               std::memcmp(&status.rssTime, &o.status.rssTime, 8) == 0 && u32Ok == o.u32Ok && u32 == o.u32 &&
               detOk == o.detOk && det == o.det && uutvOk == o.uutvOk && uutv == o.uutv && copyOk == o.copyOk &&
               copy == o.copy && words == o.words;
    }
};

Decoded Decode(const TRSSAnswer& a, int copyLen, const std::vector<int>& offsets) {
    Decoded d{};
    d.drives = ans::Drives(a);
    d.sizeOk = ans::DriveSize(a, d.total, d.free);
    d.openOk = ans::OpenFile(a, d.handle, d.size);
    d.statusOk = ans::RSSStatus(a, d.status);
    d.u32Ok = ans::U32(a, d.u32);
    d.detOk = ans::DetectNum(a, d.det);
    d.uutvOk = ans::UUTVTimeState(a, d.uutv);
    // Guard bytes after the copy's n bytes must stay untouched.
    std::vector<uint8_t> out(size_t(std::max(copyLen, 0)) + 8, 0xA5);
    d.copyOk = a.CopyTo(out.data(), copyLen);
    for (size_t i = size_t(std::max(copyLen, 0)); i < out.size(); ++i)
        Check(out[i] == 0xA5);
    out.resize(size_t(std::max(copyLen, 0)));
    d.copy = out;
    for (int off : offsets) {
        d.words.push_back(a.Word(off));
        d.words.push_back(a.U32(off));
    }
    return d;
}

void CheckDecoders(const TRSSAnswer& a, int copyLen, const std::vector<int>& offsets) {
    const int have = std::min<int>(a.FAnsLen, kMaxAnswerData);
    const Decoded d = Decode(a, copyLen, offsets);
    // The same answer with every byte past its length cleared decodes the same: nothing past
    // the length was looked at.
    TRSSAnswer clean = a;
    for (size_t i = size_t(have); i < clean.FAnsData.size(); ++i)
        clean.FAnsData[i] = 0;
    Check(Decode(clean, copyLen, offsets) == d);

    Check(d.drives.size() <= 11);
    Check(d.sizeOk == (have >= 4));
    Check(d.total >= 0 && d.total % 512 == 0);
    Check(have >= 8 ? (d.free >= 0 && d.free % 512 == 0) : d.free == -1);
    Check(d.openOk == (have >= 6));
    Check(d.u32Ok == (have >= 4));
    Check(d.detOk == (have >= 2));
    Check(d.uutvOk == (have >= 46));
    if (!d.statusOk || have < 16)
        Check(d.status.voltage == -1 && d.status.rssTime == -1);
    else
        Check(d.status.voltage >= 0 && d.status.voltage <= 6553.5);
    if (have < 14)
        Check(!d.statusOk);
    Check(d.copyOk == (copyLen >= 0 && have >= copyLen));
    for (int i = 0; i < copyLen; ++i)
        Check(d.copy[size_t(i)] == (i < have ? a.FAnsData[size_t(i)] : 0));
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int off = offsets[i];
        if (off < 0 || off + 2 > have)
            Check(d.words[2 * i] == 0);
        if (off < 0 || off + 4 > have)
            Check(d.words[2 * i + 1] == 0);
    }
}

void CheckRequest(const TRSSRequest& r) {
    Check(r.BodyLen() <= kMaxRequestBody);
    const auto udp = r.UdpData();
    Check(udp.size() <= size_t(kMaxUdpMessage));
    Check(r.TcpBytes().size() == size_t(6 + r.BodyLen()));
    Check(r.Encode().size() == size_t(8 + r.BodyLen()));
}

void FuzzPacket(FuzzedDataProvider& in) {
    const int cmd = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 0 : in.ConsumeIntegral<uint16_t>();
    const auto flags = in.ConsumeIntegral<uint8_t>();
    const auto block = in.ConsumeIntegral<uint32_t>();
    const auto bytes = in.ConsumeRemainingBytes<uint8_t>();
    auto exact = Exact(bytes);
    const int len = int(bytes.size());
    const TRSSAnswer a = AnswerFromPacket(cmd, flags, block, exact.get(), len);
    Check(a.FAnsLen <= kMaxAnswerData && a.FAnsLen <= len);
    // Plain answers carry code and length in front of the data; stream blocks only data.
    const bool raw = (flags & 0x30) == 0x30 && (flags & 0xF0) != 0 && (block & 0xFFFF) != 0;
    if (raw)
        CheckReceived(a, exact.get(), len);
    else if (len >= 4)
        CheckReceived(a, exact.get() + 4, len - 4);
    else
        CheckReceived(a, exact.get(), 0);
    CheckDecoders(a, a.FAnsLen, {0, 2, 14, 510, 511});
    // A null payload with a length is nothing received.
    const TRSSAnswer none = AnswerFromPacket(cmd, flags, block, nullptr, len);
    Check(none.FAnsLen == 0);
}

void FuzzTcpFrame(FuzzedDataProvider& in) {
    const auto bytes = in.ConsumeRemainingBytes<uint8_t>();
    auto exact = Exact(bytes);
    const int len = int(bytes.size());
    const TRSSAnswer a = AnswerFromTcpFrame(exact.get(), len);
    Check(a.FAnsCode >= 0);
    CheckReceived(a, len >= 4 ? exact.get() + 4 : exact.get(), len - 4);
    if (len >= 4)
        Check(a.FAnsLen == std::min({int(bytes[2] | (bytes[3] << 8)), kMaxAnswerData, len - 4}));
}

void FuzzRecord(FuzzedDataProvider& in) {
    TRSSAnswer a;
    a.FAnsCode = in.ConsumeIntegral<int16_t>();
    a.FAnsLen = in.ConsumeBool() ? in.ConsumeIntegral<uint16_t>() : in.ConsumeIntegralInRange<uint16_t>(0, 520);
    const int copyLen = in.ConsumeIntegralInRange<int>(-4, 1100);
    std::vector<int> offsets;
    for (int i = 0; i < 6; ++i)
        offsets.push_back(in.ConsumeIntegralInRange<int>(-8, 1100));
    const auto bytes = in.ConsumeBytes<uint8_t>(kMaxAnswerData);
    if (!bytes.empty())
        std::memcpy(a.FAnsData.data(), bytes.data(), bytes.size());
    CheckDecoders(a, copyLen, offsets);
}

void FuzzNames(FuzzedDataProvider& in) {
    const auto attr = in.ConsumeIntegral<uint8_t>();
    const auto rss = in.ConsumeIntegral<uint16_t>();
    const auto drive = in.ConsumeIntegral<uint16_t>();
    const auto start = in.ConsumeIntegral<uint32_t>();
    const auto count = in.ConsumeIntegral<uint32_t>();
    const bool utf8 = in.ConsumeBool();
    const std::string raw = in.ConsumeRandomLengthString(64);
    const QString name = utf8 ? QString::fromUtf8(raw.data(), int(raw.size())) : QString::fromLatin1(raw.data(), int(raw.size()));
    const auto rec = DosNameRecord(name, attr);
    if (rec) {
        Check((*rec)[11] == attr);
        const bool dots = name == "." || name == "..";
        for (int i = 0; i < 11; ++i) {
            const uint8_t c = (*rec)[size_t(i)];
            Check(c >= 0x20 && c != '/' && c != '\\' && c != ':' && c != '*' && c != '?');
            Check(!(c >= 'a' && c <= 'z'));
            if (!dots)
                Check(c != '.');
        }
    }
    const auto open = req::DriveName(rss, cOpenFile, drive, name, kAttrFile);
    Check(open.has_value() == DosNameRecord(name, kAttrFile).has_value());
    if (open) {
        CheckRequest(*open);
        Check(open->parLen == 14 && open->dataLen == 0 && open->ParamWord(0) == drive);
    }
    const auto tcp = req::TCPOpenFile(rss, drive, name, start, count);
    Check(tcp.has_value() == open.has_value());
    if (tcp) {
        CheckRequest(*tcp);
        Check(tcp->parLen == 22 && tcp->ParamU32(14) == start && tcp->ParamU32(18) == count);
    }
}

void FuzzAddress(FuzzedDataProvider& in) {
    const auto target = in.ConsumeIntegral<uint16_t>();
    const std::string text = in.ConsumeRandomLengthString(32);
    const auto a = ParseDottedIPv4(text);
    if (a) {
        int dots = 0;
        for (char c : text) {
            Check(c == '.' || (c >= '0' && c <= '9'));
            dots += c == '.';
        }
        Check(dots == 3);
        const std::string canon = std::to_string(*a >> 24) + "." + std::to_string((*a >> 16) & 255) + "." +
                                  std::to_string((*a >> 8) & 255) + "." + std::to_string(*a & 255);
        Check(ParseDottedIPv4(canon) == a);
    }
    const auto r = req::SetIPAddr(target, text);
    Check(r.has_value() == (a && IsAssignableIPv4(*a)));
    if (r) {
        CheckRequest(*r);
        Check(r->parLen == 8 && r->dataLen == 0 && r->ParamWord(0) == target);
        const auto udp = r->UdpData();
        Check(udp.size() == 8);
        Check(((uint32_t(udp[2]) << 24) | (uint32_t(udp[3]) << 16) | (uint32_t(udp[4]) << 8) | udp[5]) == *a);
        Check(*a != 0 && *a != 0xFFFFFFFFu && (*a >> 24) != 127 && (*a >> 28) != 0xE);
    }
}

void FuzzData(FuzzedDataProvider& in) {
    const auto rss = in.ConsumeIntegral<uint16_t>();
    const auto word = in.ConsumeIntegral<uint16_t>();
    const auto length = in.ConsumeBool() ? in.ConsumeIntegral<uint16_t>() : in.ConsumeIntegralInRange<uint16_t>(0, 600);
    const auto handle = in.ConsumeIntegral<uint16_t>();
    const auto pos = in.ConsumeIntegral<uint32_t>();
    const int mode = in.ConsumeIntegral<int>();
    const bool withStart = in.ConsumeBool(), withSecond = in.ConsumeBool();
    const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 700));
    auto exact = Exact(bytes);
    const std::span<const uint8_t> data(exact.get(), bytes.size());

    const auto b = req::Backup(rss, word, length, data);
    Check(b.has_value() == (length <= kMaxBackupLength && bytes.size() >= length));
    if (b) {
        CheckRequest(*b);
        Check(b->parLen == length + 4 && b->ParamWord(0) == word && b->ParamWord(1) == length);
        Check(length == 0 || std::memcmp(b->body.data() + 4, bytes.data(), length) == 0);
    }
    const auto w = req::WriteBlock(rss, handle, pos, data);
    Check(w.has_value() == (bytes.size() <= 512));
    if (w) {
        CheckRequest(*w);
        Check(w->parLen == 10 && w->dataLen == bytes.size());
        Check(w->ParamU32(2) == (bytes.size() + 1) / 2 && w->ParamU32(6) == pos);
        Check(bytes.empty() || std::memcmp(w->body.data() + 10, bytes.data(), bytes.size()) == 0);
    }
    std::array<uint8_t, 12> c1{}, c2{};
    for (size_t i = 0; i < 12 && i < bytes.size(); ++i)
        c1[i] = bytes[i];
    const auto d = req::DirectData(rss, mode, withStart ? &c1 : nullptr, withSecond ? &c2 : nullptr);
    CheckRequest(d);
    const int m = mode > 1 ? (withStart ? 2 : 1) : (mode < 0 ? 0 : mode);
    Check(d.ParamWord(0) == m && d.parLen == (m == 2 ? 26 : 2));

    // Any sequence of additions stays inside the body.
    TRSSRequest r = req::Plain(rss, in.ConsumeIntegral<uint16_t>());
    while (in.remaining_bytes() > 0) {
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, 300);
        std::vector<uint8_t> chunk(n, 0x5A);
        const int before = r.BodyLen();
        const bool hadData = r.dataLen != 0;
        const bool asData = in.ConsumeBool();
        const bool ok = asData ? r.AddData(chunk) : r.AddParam(chunk);
        // Parameters go in front of any data.
        Check(ok == (before + int(n) <= kMaxRequestBody && (asData || !hadData)));
        Check(r.BodyLen() == (ok ? before + int(n) : before));
        CheckRequest(r);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: FuzzPacket(in); break;
    case 1: FuzzTcpFrame(in); break;
    case 2: FuzzRecord(in); break;
    case 3: FuzzNames(in); break;
    case 4: FuzzAddress(in); break;
    default: FuzzData(in); break;
    }
    return 0;
}
