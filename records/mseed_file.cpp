#include "records/mseed_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "core/format.h"
#include "core/progress_state.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "records/mseed_texts.h"
#include "records/qdb_time.h"
#include "records/record_settings.h"

namespace records {
namespace {

// The reader looks at the file through a window of this size (the header region of any
// record, at most 64 KiB, always fits).
constexpr size_t kWindowBytes = 1 << 20;
constexpr size_t kHeaderRegion = 65536;
// Float records laid out per write, and STEIM1 samples read and records written per pass.
constexpr int64_t kFloatLayoutRecords = 2048;
constexpr int64_t kSteimReadSamples = 16 * kSteim1FrameBytes;
constexpr int64_t kSteimWriteRecords = 256;

class ECantCreateFile : public EWrongFileFormat {
public:
    // The text is printf-style like every text of its table.
    explicit ECantCreateFile(const QString& name)
        : EWrongFileFormat(TFormatFault::WrongLength, name),
          text_(core::Format(MiniSeedTexts().Utf8(txCantCreateFile), name.toUtf8().constData())) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

QString Code(const char* p, size_t n) {
    QString s;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0 && p[i] != ' ') s += QChar::fromLatin1(p[i]);
    return s;
}

bool SameKey(const TMiniSEEDBlock& a, const TMiniSEEDBlock& b) {
    return std::memcmp(a.Fixed.Network, b.Fixed.Network, 2) == 0 &&
           std::memcmp(a.Fixed.Station, b.Fixed.Station, 5) == 0 &&
           std::memcmp(a.Fixed.Location, b.Fixed.Location, 2) == 0 &&
           std::memcmp(a.Fixed.Channel, b.Fixed.Channel, 3) == 0;
}

// Our float writer's records: network "Z4", 512-byte records of 32-bit floats behind the
// fixed section, blockette 1000 and blockette 100.
bool IsOwnFloat(const TMiniSEEDBlock& b) {
    return b.B1000.Encoding == 4 && b.B1000.LengthExp == 9 && b.HasB100 && b.Fixed.DataOffset == kFloatDataOffset &&
           std::memcmp(b.Fixed.Network, kOwnNetwork, 2) == 0;
}

// Sample values of one record from its data bytes; scale applies to float and gain-ranged
// encodings.
double Scale(const TMiniSEEDBlock& b) {
    switch (b.B1000.Encoding) {
        case 4:
        case 5: return IsOwnFloat(b) ? 1e-3 : 1e6;
        case 13:
        case 14: return 1e6;
        default: return 1.0;
    }
}

double Item(const TMiniSEEDBlock& b, const uint8_t* p) {
    const bool big = b.DataSwap();
    auto u16 = [&](const uint8_t* q) { return big ? uint16_t(q[0] << 8 | q[1]) : uint16_t(q[1] << 8 | q[0]); };
    auto u32 = [&](const uint8_t* q) {
        return big ? uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]
                   : uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    };
    switch (b.B1000.Encoding) {
        case 1: return static_cast<int16_t>(u16(p));
        case 2:
        case 12: {
            const uint32_t v = big ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]
                                   : uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            return static_cast<int32_t>(v << 8) >> 8;
        }
        case 3: return static_cast<int32_t>(u32(p));
        case 4: return std::bit_cast<float>(u32(p));
        case 5: {
            const uint64_t hi = u32(big ? p : p + 4), lo = u32(big ? p + 4 : p);
            return std::bit_cast<double>(hi << 32 | lo);
        }
        case 13:
        case 14: {
            const uint16_t w = u16(p);
            const int shift = b.B1000.Encoding == 13 ? (w & 0x7000) >> 12 : (w & 0xF000) >> 12;
            return (static_cast<int>(w & 0x0FFF) - 2048) / std::ldexp(1.0, shift);
        }
        default: return 0;
    }
}

void ZeroArray(core::TArray* arr) {
    const size_t n = arr->GetCount();
    switch (arr->Kind()) {
        case core::TElementKind::RealSingle: std::fill_n(static_cast<float*>(arr->Data()), n, 0.0f); break;
        case core::TElementKind::RealDouble: std::fill_n(static_cast<double*>(arr->Data()), n, 0.0); break;
        default:
            for (size_t i = 0; i < n; ++i) {
                arr->SetRe(i, 0);
                arr->SetIm(i, 0);
            }
    }
}

inline void Put(core::TArray* arr, size_t i, double v) {
    switch (arr->Kind()) {
        case core::TElementKind::RealSingle: static_cast<float*>(arr->Data())[i] = static_cast<float>(v); break;
        case core::TElementKind::RealDouble: static_cast<double*>(arr->Data())[i] = v; break;
        default: arr->SetRe(i, v); arr->SetIm(i, 0);
    }
}

// A SEED code character: ASCII letters (upper case) and digits; anything else is none.
char SeedChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
    return 0;
}

void CheckCancel(const TMiniSeedOptions& o, int64_t done, int64_t total) {
    if (o.progress) o.progress(done, total);
}

QString TempNameFor(const QString& dest) { return dest + QStringLiteral(".~temp"); }

// Moves the finished temporary file over dest.
void Commit(const QString& temp, const QString& dest) {
    const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(dest);
    if (std::rename(from.constData(), to.constData()) != 0)
        throw EWriteError(core::Format("Cannot rename \"%s\" to \"%s\": %s", from.constData(), to.constData(),
                                       std::strerror(errno)));
}

std::unique_ptr<TZDBFile> OpenSource(const QString& src) {
    if (RecordFileKindOf(src) == TRecordFileKind::Qdb) return std::make_unique<TQDBFile>(src, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TZDBFile>(src, fmOpenRead | fmShareDenyWrite);
}

// The header the writers lay out: the fraction in milliseconds whatever the source.
TQDBHeader WriterHeader(const TZDBFile& src) {
    TQDBHeader h = src.Header();
    if (src.Layout() != TRecordLayout::Qdb) h.StartTime.Fraction = static_cast<uint16_t>(Ticks1024ToMs(h.StartTime.Fraction));
    return h;
}

double WriterRate(const TQDBHeader& h) { return static_cast<float>(QDBRealDiscrFreq(h.DiscrFreq)); }

QString ClipReport(const std::array<int64_t, kMaxChannels>& clipped, int channels) {
    QStringList parts;
    int64_t total = 0;
    for (int c = 0; c < channels && c < static_cast<int>(kMaxChannels); ++c) {
        total += clipped[c];
        if (clipped[c] > 0) parts << MiniSeedTextOf(txClippedChannel).arg(c + 1).arg(clipped[c]);
    }
    if (total == 0) return {};
    return MiniSeedTextOf(txClippedSamples).arg(total).arg(parts.join(QStringLiteral(", ")));
}

void Report(TMiniSeedResult& r, int channels, const QString& dest) {
    r.message = ClipReport(r.clipped, channels);
    if (!r.message.isEmpty()) core::DebugWriteLn(core::DebugFile(), -1, dest + QStringLiteral(": ") + r.message);
}

}  // namespace

// ---- reading ----

uint64_t ReadMiniSeedRecord(TMiniSEEDBlock& block, TFileStream& file, uint64_t offset) {
    const int64_t size = file.Size();
    const uint64_t remain = static_cast<uint64_t>(size) > offset ? static_cast<uint64_t>(size) - offset : 0;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(remain, kHeaderRegion)));
    const size_t got = buf.empty() ? 0 : file.ReadAt(static_cast<int64_t>(offset), buf.data(), buf.size());
    uint64_t next = 0;
    if (!ParseMiniSeedRecord(buf.data(), got, remain, offset, block, next))
        throw EWrongFileFormat(TFormatFault::WrongHeader, file.Name());
    return next;
}

TMiniSeedFile::TMiniSeedFile(const QString& fileName, uint16_t mode) : TQDBFile(fileName, mode, false) {
    CheckFormat(mode);
}

TMiniSeedFile::~TMiniSeedFile() = default;

void TMiniSeedFile::CheckFormat(uint16_t mode) {
    if (mode == fmCreate) return;
    records_.clear();
    channels_.clear();
    layoutRecords_ = 0;
    headerBuilt_ = false;
    ReadRecords();
    BuildHeader();
}

void TMiniSeedFile::Notice(const QString& text) {
    core::DebugWriteLn(core::DebugFile(), -1, text);
    notices_ << text;
}

QStringList TMiniSeedFile::TakeNotices() { return std::exchange(notices_, QStringList()); }

void TMiniSeedFile::ReadRecords() {
    const uint64_t size = static_cast<uint64_t>(Size());
    std::vector<uint8_t> win(kWindowBytes);
    uint64_t winPos = 0;
    size_t winLen = 0;
    uint64_t pos = 0;
    while (pos < size) {
        const uint64_t remain = size - pos;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remain, kHeaderRegion));
        if (pos < winPos || pos + want > winPos + winLen) {
            winPos = pos;
            winLen = ReadAt(static_cast<int64_t>(pos), win.data(), static_cast<size_t>(std::min<uint64_t>(remain, win.size())));
        }
        TMiniSEEDBlock b;
        uint64_t next = 0;
        bool cut = false;
        const size_t at = static_cast<size_t>(pos - winPos);
        if (!ParseMiniSeedRecord(win.data() + at, winLen - at, remain, pos, b, next, &cut)) {
            if (cut)
                Notice(QString::fromStdString(core::Format(MiniSeedTexts().Utf8(txCutRecord), Name().toUtf8().constData(),
                                                           static_cast<long long>(pos))));
            if (records_.empty()) throw EWrongFileFormat(TFormatFault::WrongHeader, Name());
            break;  // the end of the records: what follows is ignored
        }
        if (!records_.empty() && b.Rate != records_.front().Rate)
            throw EWrongFileFormat(TFormatFault::WrongHeader, Name());
        records_.push_back(b);
        pos = next;
    }
    if (records_.empty()) throw EWrongFileFormat(TFormatFault::WrongHeader, Name());
    badReported_.assign(records_.size(), false);
}

void TMiniSeedFile::BuildHeader() {
    if (headerBuilt_ || records_.empty()) return;
    TQDBHeader h;
    const TMiniSEEDBlock& first = records_.front();
    const double rate = first.Rate;

    // Channels by network, station, location and channel code, in order of appearance.
    channels_.clear();
    std::vector<size_t> heads;
    for (size_t i = 0; i < records_.size(); ++i) {
        size_t c = 0;
        while (c < heads.size() && !SameKey(records_[heads[c]], records_[i])) ++c;
        if (c == heads.size()) {
            if (heads.size() == kMaxChannels) throw EWrongFileFormat(TFormatFault::ChannelCount, Name());
            heads.push_back(i);
            channels_.emplace_back();
        }
        channels_[c].push_back(i);
    }

    // Identification: the codes of the records joined with "-" (records of one channel
    // give the same pieces, so the channels' first records stand for all of them).
    QString id;
    for (size_t c = 0; c < heads.size() && id.size() <= static_cast<qsizetype>(kIdTextSize); ++c) {
        const TMiniSeedFixed& f = records_[heads[c]].Fixed;
        const QString pieces[3] = {Code(f.Network, 2) + QChar('-'), Code(f.Station, 5) + QChar('-'),
                                   Code(f.Location, 2) + QChar(' ')};
        for (const QString& p : pieces)
            if (c == 0 || !id.contains(p)) id += p;
    }
    id = id.trimmed();
    if (id.endsWith(QChar('-'))) id.chop(1);
    const QByteArray idBytes = id.toLatin1().left(static_cast<qsizetype>(kIdTextSize));
    std::memcpy(h.IdText.data(), idBytes.constData(), static_cast<size_t>(idBytes.size()));

    bool ok = false;
    const int seq = QByteArray(first.Fixed.Sequence, 6).trimmed().toInt(&ok);
    if (ok) h.PointNum = h.ExplPointNum = static_cast<uint16_t>(seq);

    const TMiniSEEDBlock* earliest = &first;
    for (const TMiniSEEDBlock& b : records_)
        if (b.StartUs < earliest->StartUs) earliest = &b;
    DateTimeToHeaderTime(h.StartTime, false, earliest->Start);
    const int64_t earliestUs = earliest->StartUs;
    double latestEnd = 0;  // seconds after the earliest start
    for (TMiniSEEDBlock& b : records_) {
        const double at = static_cast<double>(b.StartUs - earliestUs) * 1e-6;
        b.FirstSample = b.StartUs == earliestUs ? 0 : std::llround(at * rate);
        latestEnd = std::max(latestEnd, at + b.Samples / rate);
    }
    h.DiscrFreq = static_cast<uint16_t>(QDBIntDiscrFreq(rate));
    h.Att = 1;
    h.Mul = 1;
    h.ChannelCount = static_cast<uint16_t>(channels_.size());
    const double length = records_.size() == 1 ? first.Samples : std::nearbyint(latestEnd * rate);
    if (!(length <= std::numeric_limits<int32_t>::max())) throw EWrongFileFormat(TFormatFault::RecordLength, Name());
    h.Length = static_cast<int32_t>(length);
    h.DataType = 65535;
    h.RecordKind = 65535;

    int type = 0;
    switch (first.Fixed.Channel[1]) {
        case 'H': h.Processing = 0; h.SenType = 1; type = 1; break;
        case 'M': h.Processing = 1; h.SenType = 1; type = 1; break;
        case 'N': h.Processing = 0; h.SenType = 2; type = 2; break;
        default: break;
    }
    h.SenScale = 1.0f;
    h.SenScales.fill(1.0f);
    int32_t types[kMaxChannels];
    std::fill_n(types, kMaxChannels, type);
    h.SenWord = static_cast<uint16_t>(QDBSenArrayToWord(types));
    h.PointCode[0] = first.Fixed.Location[0];
    h.PointCode[1] = first.Fixed.Location[1];
    GetFileParam().Header = h;
    headerBuilt_ = true;
}

void TMiniSeedFile::ReadHeader(TQDBHeader& header) {
    BuildHeader();
    header = Header();
}

bool TMiniSeedFile::ReadChannel(core::TArray* arr, int channel, bool, int64_t firstSample) {
    if (!arr || arr->GetCount() == 0 || channel < 0 || channel >= static_cast<int>(channels_.size())) return false;
    ZeroArray(arr);
    const int64_t n = static_cast<int64_t>(arr->GetCount());
    const int64_t lo = firstSample, hi = firstSample + n;
    // Every record that overlaps the range, in channel order, so the later of two
    // overlapping records wins and none after a duplicate is skipped.
    for (size_t idx : channels_[channel]) {
        const TMiniSEEDBlock& b = records_[idx];
        const int64_t from = std::max(lo, b.FirstSample), to = std::min(hi, b.FirstSample + int64_t{b.Samples});
        if (to <= from) continue;
        const double scale = Scale(b);
        const int64_t dataAt = static_cast<int64_t>(b.Offset) + b.Fixed.DataOffset;
        if (IsSteimEncoding(b.B1000.Encoding)) {
            bytes_.resize(b.DataBytes);
            const size_t got = ReadAt(dataAt, bytes_.data(), bytes_.size());
            steim_.assign(b.Samples, 0);
            const int k = b.B1000.Encoding == 10
                              ? DecodeSteim1(bytes_.data(), static_cast<int>(got), b.DataSwap(), steim_.data(),
                                             static_cast<int>(b.Samples))
                              : DecodeSteim2(bytes_.data(), static_cast<int>(got), b.DataSwap(), steim_.data(),
                                             static_cast<int>(b.Samples));
            if (k < 0) {
                // A frame no decoder accepts: the record reads as 0, the others as they are.
                if (idx < badReported_.size() && !badReported_[idx]) {
                    badReported_[idx] = true;
                    Notice(QString::fromStdString(core::Format(
                        MiniSeedTexts().Utf8(txBadSteimRecord), Name().toUtf8().constData(),
                        b.B1000.Encoding == 10 ? "STEIM1" : "STEIM2", static_cast<long long>(b.Offset), b.Samples)));
                }
                continue;
            }
            for (int64_t s = from; s < to; ++s) Put(arr, static_cast<size_t>(s - lo), steim_[s - b.FirstSample]);
        } else {
            const int item = MiniSeedItemSize(b.B1000.Encoding);
            const int64_t skip = from - b.FirstSample;
            bytes_.assign(static_cast<size_t>((to - from) * item), 0);
            ReadAt(dataAt + skip * item, bytes_.data(), bytes_.size());
            for (int64_t s = from; s < to; ++s)
                Put(arr, static_cast<size_t>(s - lo), Item(b, bytes_.data() + (s - from) * item) * scale);
        }
    }
    return false;
}

QString MiniSeedChannelLetter(const TMiniSeedFile& file, int channel) {
    if (channel < 0 || channel >= static_cast<int>(file.Channels().size()) || file.Channels()[channel].empty())
        return {};
    return QString(QChar::fromLatin1(file.Records()[file.Channels()[channel].front()].Fixed.Channel[2]));
}

// ---- writing: header fields ----

void MiniSeedRateFactor(int code, int16_t& factor, int16_t& multiplier) {
    struct Row {
        int code;
        int16_t f, m;
    };
    static constexpr Row kRows[] = {{25, 25, 1},       {31, 3125, -100}, {35, 1000, -28}, {50, 50, 1},
                                    {62, 625, -10},    {70, 1000, -14},  {100, 100, 1},   {125, 125, 1},
                                    {140, 1000, -7},   {200, 200, 1},    {250, 250, 1},   {280, 10000, -35},
                                    {500, 500, 1},     {560, 20000, -35}, {1000, 1000, 1}, {1120, 24000, -21}};
    for (const Row& r : kRows)
        if (r.code == code) {
            factor = r.f;
            multiplier = r.m;
            return;
        }
    factor = static_cast<int16_t>(std::clamp(code, 1, 32767));
    multiplier = 1;
}

char MiniSeedOrientation(int channel) {
    static constexpr char kIndexLetters[kMaxChannels] = {'Z', 'N', 'E', 'U', '1', '2', '3', 'V'};
    const char index = kIndexLetters[static_cast<size_t>(channel) % kMaxChannels];
    QString name = ChannelName(channel);
    if (name.isEmpty()) name = QString::number(channel + 1);
    const QChar c = name.at(0);
    if (c.isDigit() || c.unicode() > 127) return index;
    const char s = SeedChar(static_cast<unsigned char>(c.toLatin1()));
    return s ? s : index;
}

TMiniSeedFixed FillMiniSeedHeader(const TQDBHeader& h, int channel) {
    TMiniSeedFixed f;
    f.Quality = 'D';
    f.Reserved = ' ';
    // Station: the recorder number's text in SEED characters; a text with none of them
    // (a Cyrillic device name) gives the number itself.
    const QString number = DeviceNumberText(h.StationNum);
    QByteArray st;
    for (QChar q : number)
        if (q.unicode() < 128 && SeedChar(static_cast<unsigned char>(q.toLatin1()))) st += SeedChar(static_cast<unsigned char>(q.toLatin1()));
    if (st.isEmpty()) st = QByteArray::number(h.StationNum);
    std::memset(f.Station, ' ', 5);
    std::memcpy(f.Station, st.constData(), static_cast<size_t>(std::min<qsizetype>(st.size(), 5)));
    for (int i = 0; i < 2; ++i) {
        const char c = SeedChar(static_cast<unsigned char>(h.PointCode[i]));
        f.Location[i] = c ? c : ' ';
    }
    const double rate = QDBRealDiscrFreq(h.DiscrFreq);
    f.Channel[0] = rate >= 80 ? 'E' : 'S';
    if (h.Processing == 0)
        f.Channel[1] = h.SenType == 1 ? 'H' : h.SenType == 2 ? 'N' : 'Q';
    else
        f.Channel[1] = h.SenType == 1 ? 'M' : h.SenType == 2 ? 'H' : 'Q';
    f.Channel[2] = MiniSeedOrientation(channel);
    std::memcpy(f.Network, kOwnNetwork, 2);
    MiniSeedRateFactor(h.DiscrFreq, f.RateFactor, f.RateMultiplier);
    f.ActivityFlags = h.RecordKind == 2 ? 1 : 0;
    f.IoFlags = 0;
    f.QualityFlags = 0;
    f.TimeCorrection = 0;
    f.FirstBlockette = 48;
    return f;
}

void SetMiniSeedStartTime(TMiniSeedFixed& f, const TQDBHeader& h, int64_t firstSample) {
    // In whole 0.1 ms ticks from the start's midnight, the unit of the field: a start rounded
    // to the millisecond lies up to half a sample off at the high rates (0.57 of one at
    // 1142.857 Hz), and readers then place the record a sample early.
    constexpr int64_t kTicksPerSecond = 10000, kTicksPerDay = 86400 * kTicksPerSecond;
    const TQDBTime& s = h.StartTime;
    const TDateTime day0 = EncodeDateTime(ExpandYear(s.Year), s.Month, s.Day, 0, 0, 0, 0);
    EncodeDateTime(ExpandYear(s.Year), s.Month, s.Day, s.Hour, s.Minute, s.Second, s.Fraction);  // the fields' check
    const double rate = WriterRate(h);
    const double offset = rate > 0 ? std::nearbyint(static_cast<double>(firstSample) * kTicksPerSecond / rate) : 0;
    if (!(std::fabs(offset) < 1e15)) throw EConvertError("Invalid start time");
    int64_t ticks = ((int64_t{s.Hour} * 60 + s.Minute) * 60 + s.Second) * kTicksPerSecond + int64_t{s.Fraction} * 10 +
                    static_cast<int64_t>(offset);
    int64_t days = ticks / kTicksPerDay;
    ticks %= kTicksPerDay;
    if (ticks < 0) {
        ticks += kTicksPerDay;
        --days;
    }
    TDateTimeFields d;
    if (!DecodeDateTime(day0 + static_cast<double>(days), d)) throw EConvertError("Invalid start time");
    const TDateTime jan1 = EncodeDateTime(d.Year, 1, 1, 0, 0, 0, 0);
    const TDateTime day = EncodeDateTime(d.Year, d.Month, d.Day, 0, 0, 0, 0);
    f.Year = static_cast<uint16_t>(d.Year);
    f.Day = static_cast<uint16_t>(std::llround(day - jan1) + 1);
    const int64_t second = ticks / kTicksPerSecond;
    f.Hour = static_cast<uint8_t>(second / 3600);
    f.Minute = static_cast<uint8_t>(second / 60 % 60);
    f.Second = static_cast<uint8_t>(second % 60);
    f.Unused = 0;
    f.Fraction = static_cast<uint16_t>(ticks % kTicksPerSecond);
}

void SetMiniSeedSequence(TMiniSeedFixed& f, int32_t sequence) {
    char text[8];
    std::snprintf(text, sizeof text, "%6.6d", sequence % (kMaxSequenceNumber + 1));
    std::memcpy(f.Sequence, text, 6);
}

// ---- writing: the float form ----

void TMiniSeedFile::WriteHeader(const TQDBHeader& header) {
    GetFileParam().Header = header;
    const TQDBHeader& h = Header();
    records_.clear();
    channels_.clear();
    layoutRecords_ = 0;
    layoutChannels_ = 0;
    headerBuilt_ = true;
    const int c = h.ChannelCount;
    if (c < 1 || c > static_cast<int>(kMaxChannels)) throw EWrongFileFormat(TFormatFault::ChannelCount, Name());
    if (h.Length < 1) throw EWrongFileFormat(TFormatFault::RecordLength, Name());
    const int64_t r = (int64_t{h.Length} + kFloatSamplesPerRecord - 1) / kFloatSamplesPerRecord;
    const int64_t size = r * c * kFloatRecordSize;
    if (size >= kMiniSeedSizeLimit) throw EWrongFileFormat(TFormatFault::TooLarge, Name());
    if (Size() != size) {
        struct statvfs vs {};
        const QByteArray dir = QFile::encodeName(QFileInfo(Name()).absolutePath());
        if (::statvfs(dir.constData(), &vs) != 0 ||
            static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize <= static_cast<uint64_t>(size))
            throw ECantCreateFile(Name());
        try {
            SetSize(size);
        } catch (const EFilerError&) {
            throw ECantCreateFile(Name());
        }
    }

    TBlockette1000 b1000;
    b1000.Next = 56;
    b1000.Encoding = 4;
    b1000.WordOrder = 1;
    b1000.LengthExp = 9;
    TBlockette100 b100;
    b100.Rate = static_cast<float>(QDBRealDiscrFreq(h.DiscrFreq));
    std::vector<TMiniSeedFixed> templ(static_cast<size_t>(c));
    for (int ch = 0; ch < c; ++ch) {
        templ[ch] = FillMiniSeedHeader(h, ch);
        templ[ch].BlocketteCount = 2;
        templ[ch].DataOffset = kFloatDataOffset;
    }
    // The layout is regular, so the writes find their records by arithmetic; a list of
    // millions of records is not kept for them.
    layoutRecords_ = r;
    layoutChannels_ = c;
    std::vector<uint8_t> buf;
    int32_t sequence = 1;
    int64_t bufStart = 0;
    for (int64_t k = 0; k < r; ++k) {
        const int64_t first = k * kFloatSamplesPerRecord;
        const int64_t count = std::min<int64_t>(kFloatSamplesPerRecord, h.Length - first);
        TMiniSeedFixed timed = templ[0];
        SetMiniSeedStartTime(timed, h, first);
        for (int ch = 0; ch < c; ++ch) {
            TMiniSeedFixed f = templ[ch];
            f.Year = timed.Year;
            f.Day = timed.Day;
            f.Hour = timed.Hour;
            f.Minute = timed.Minute;
            f.Second = timed.Second;
            f.Fraction = timed.Fraction;
            f.SampleCount = static_cast<uint16_t>(count);
            SetMiniSeedSequence(f, sequence);
            sequence = NextMiniSeedSequence(sequence);
            const size_t at = buf.size();
            buf.resize(at + kFloatRecordSize, 0);
            EncodeMiniSeedFixed(f, true, buf.data() + at);
            EncodeBlockette1000(b1000, true, buf.data() + at + 48);
            EncodeBlockette100(b100, true, buf.data() + at + 56);
        }
        if (static_cast<int64_t>(buf.size()) >= kFloatLayoutRecords * kFloatRecordSize || k + 1 == r) {
            WriteAt(bufStart, buf.data(), buf.size());
            bufStart += static_cast<int64_t>(buf.size());
            buf.clear();
        }
    }
}

int64_t TMiniSeedFile::WriteChannel(const core::TArray* arr, int channel, bool, int64_t count, int64_t destFirst,
                                    int64_t srcFirst) {
    const int channels = layoutRecords_ > 0 ? layoutChannels_ : static_cast<int>(channels_.size());
    if (!arr || channel < 0 || channel >= channels || count <= 0 || srcFirst < 0 || destFirst < 0) return 0;
    count = std::min<int64_t>(count, static_cast<int64_t>(arr->GetCount()) - srcFirst);
    if (count <= 0) return 0;
    std::vector<uint8_t> out;
    auto encode = [&](int64_t from, int64_t to, bool big) {
        out.resize(static_cast<size_t>((to - from) * 4));
        for (int64_t s = from; s < to; ++s) {
            const float v = static_cast<float>(arr->GetRe(static_cast<size_t>(srcFirst + s - destFirst)) * 1000.0);
            uint32_t w = std::bit_cast<uint32_t>(v);
            if (big) w = __builtin_bswap32(w);
            std::memcpy(out.data() + (s - from) * 4, &w, 4);
        }
    };
    if (layoutRecords_ > 0) {
        // A file this object laid out: record k of channel c at (k x C + c) x 512.
        const int64_t end = std::min<int64_t>(destFirst + count, Header().Length);
        int64_t s = destFirst;
        while (s < end) {
            const int64_t k = s / kFloatSamplesPerRecord;
            const int64_t to = std::min(end, (k + 1) * kFloatSamplesPerRecord);
            encode(s, to, true);
            WriteAt((k * layoutChannels_ + channel) * kFloatRecordSize + kFloatDataOffset +
                        (s - k * kFloatSamplesPerRecord) * 4,
                    out.data(), out.size());
            s = to;
        }
        return std::max<int64_t>(0, end - destFirst);
    }
    const TMiniSEEDChannel& list = channels_[channel];
    // The records of a laid-out channel follow each other in sample order.
    auto it = std::upper_bound(list.begin(), list.end(), destFirst,
                               [&](int64_t s, size_t idx) { return s < records_[idx].FirstSample; });
    if (it != list.begin()) --it;
    int64_t written = 0;
    for (; it != list.end() && written < count; ++it) {
        const TMiniSEEDBlock& b = records_[*it];
        if (!b.HasB1000 || IsSteimEncoding(b.B1000.Encoding)) break;
        const int64_t lo = destFirst + written, hi = destFirst + count;
        const int64_t from = std::max(lo, b.FirstSample), to = std::min(hi, b.FirstSample + int64_t{b.Samples});
        if (to <= from) continue;
        encode(from, to, b.DataSwap());
        WriteAt(static_cast<int64_t>(b.Offset) + b.Fixed.DataOffset + (from - b.FirstSample) * 4, out.data(), out.size());
        written = to - destFirst;
    }
    return written;
}

// ---- converters ----

QStringList MiniSeedSteim1FileNames(const QString& dest, int channels, const TMiniSeedOptions& options) {
    QStringList names;
    for (int ch = 0; ch < channels && ch < static_cast<int>(kMaxChannels); ++ch) {
        if (options.channelFileName) {
            names << options.channelFileName(dest, ch);
            continue;
        }
        const QFileInfo fi(dest);
        const QString suffix = fi.suffix();
        QString base = dest;
        if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
        // The channel's name stays inside the file name: separators and control characters
        // become "_".
        QString name = ChannelName(ch);
        for (QChar& q : name)
            if (q == QChar('/') || q == QChar('\\') || q == QChar(':') || q.unicode() < 32) q = QChar('_');
        names << base + QChar('_') + name + (suffix.isEmpty() ? QString() : QChar('.') + suffix);
    }
    return names;
}

TMiniSeedResult ConvertToMiniSeedFloat(const QString& src, const QString& dest, const TMiniSeedOptions& options) {
    TMiniSeedResult result;
    std::unique_ptr<TZDBFile> in = OpenSource(src);
    const TQDBHeader h = WriterHeader(*in);
    const QString temp = TempNameFor(dest);
    try {
        {
            TMiniSeedFile out(temp, fmCreate);
            out.WriteHeader(h);
            const int c = h.ChannelCount;
            const int64_t block = std::max<int64_t>(1, std::min<int64_t>(options.floatBlock, h.Length));
            std::vector<core::TArr_r_d> arrays(static_cast<size_t>(c));
            std::vector<core::TArray*> ptrs(static_cast<size_t>(c));
            for (int64_t first = 0; first < h.Length; first += block) {
                const int64_t n = std::min(block, int64_t{h.Length} - first);
                for (int ch = 0; ch < c; ++ch) {
                    arrays[ch].SetCount(static_cast<size_t>(n));
                    ptrs[ch] = &arrays[ch];
                }
                in->ReadChannels(ptrs, true, first);
                for (int ch = 0; ch < c; ++ch) out.WriteChannel(&arrays[ch], ch, false, n, first, 0);
                CheckCancel(options, first + n, h.Length);
            }
        }
        Commit(temp, dest);
    } catch (const core::ECancelOperation& e) {
        QFile::remove(temp);
        result.cancelled = true;
        result.message = QString::fromUtf8(e.what());
        return result;
    } catch (const ECantCreateFile&) {
        // The user asked for dest: the temporary beside it is no name to show.
        QFile::remove(temp);
        throw ECantCreateFile(dest);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    result.ok = true;
    result.files << dest;
    return result;
}

namespace {

// One channel as STEIM1 records into the file temp; the samples clipped are added to clipped.
void WriteSteim1Channel(TZDBFile& src, const TQDBHeader& h, int channel, const QString& temp, const QString& dest,
                        const TMiniSeedOptions& options, int64_t& clipped) {
    TFileStream out(temp, fmCreate);
    TMiniSeedFixed fixed = FillMiniSeedHeader(h, channel);
    fixed.BlocketteCount = 1;
    fixed.DataOffset = kSteim1DataOffset;
    TBlockette1000 b1000;
    b1000.Next = 0;
    b1000.Encoding = 10;
    b1000.WordOrder = 1;
    b1000.LengthExp = 12;

    const int64_t length = h.Length;
    core::TArr_r_d values;
    std::vector<int32_t> counts(static_cast<size_t>(kSteimReadSamples + kSteim1FrameBytes));
    std::vector<uint8_t> records(static_cast<size_t>(kSteimWriteRecords * kSteim1RecordSize));
    size_t used = 0;       // bytes of records waiting to be written
    int64_t fileAt = 0;    // bytes written
    int64_t readPos = 0;   // samples read from the source
    int64_t position = 0;  // samples encoded
    int64_t have = 0;      // samples in counts
    int64_t head = 0;      // the first of them not encoded yet
    int32_t sequence = 1;
    auto flush = [&] {
        if (used == 0) return;
        if (fileAt + static_cast<int64_t>(used) >= kMiniSeedSizeLimit) throw EWrongFileFormat(TFormatFault::TooLarge, dest);
        out.WriteAt(fileAt, records.data(), used);
        fileAt += static_cast<int64_t>(used);
        used = 0;
    };
    while (position < length) {
        // Keep at least one record's worth ahead, unless the source is done.
        if (have - head < kSteim1FrameBytes && readPos < length) {
            std::memmove(counts.data(), counts.data() + head, static_cast<size_t>(have - head) * 4);
            have -= head;
            head = 0;
            const int64_t n = std::min<int64_t>(kSteimReadSamples, length - readPos);
            values.SetCount(static_cast<size_t>(n));
            src.ReadChannel(&values, channel, true, readPos);
            ScaleToCounts(static_cast<const double*>(values.Data()), static_cast<size_t>(n), counts.data() + have,
                          clipped);
            have += n;
            readPos += n;
            CheckCancel(options, readPos, length);
        }
        const int avail = static_cast<int>(std::min<int64_t>(have - head, kSteim1FrameBytes));
        uint8_t* rec = records.data() + used;
        int bytes = 0;
        const int k = EncodeSteim1(counts.data() + head, avail, true, bytes, 0, kSteim1FrameBytes, rec + kSteim1DataOffset);
        if (k <= 0) throw EWrongFileFormat(TFormatFault::WrongHeader, dest);
        // Every record is 4096 bytes, the last one too: unused frames stay zero.
        std::memset(rec + kSteim1DataOffset + bytes, 0, static_cast<size_t>(kSteim1FrameBytes - bytes));
        fixed.SampleCount = static_cast<uint16_t>(k);
        SetMiniSeedStartTime(fixed, h, position);
        SetMiniSeedSequence(fixed, sequence);
        sequence = NextMiniSeedSequence(sequence);
        EncodeMiniSeedFixed(fixed, true, rec);
        EncodeBlockette1000(b1000, true, rec + 48);
        std::memset(rec + 56, 0, 8);
        used += kSteim1RecordSize;
        head += k;
        position += k;
        if (used == records.size()) flush();
    }
    flush();
}

// The channels whose names are not empty, each to a temporary file first; all are renamed
// only when every one is complete.
TMiniSeedResult WriteSteim1(TZDBFile& src, const std::vector<std::pair<int, QString>>& jobs,
                            const TMiniSeedOptions& options) {
    TMiniSeedResult result;
    const TQDBHeader h = WriterHeader(src);
    const int64_t length = h.Length;
    const int64_t total = static_cast<int64_t>(jobs.size()) * length;
    QStringList temps;
    try {
        for (size_t j = 0; j < jobs.size(); ++j) {
            const auto& [ch, name] = jobs[j];
            TMiniSeedOptions one = options;
            if (options.progress)
                one.progress = [&, j](int64_t done, int64_t) { options.progress(static_cast<int64_t>(j) * length + done, total); };
            temps << TempNameFor(name);
            WriteSteim1Channel(src, h, ch, temps.back(), name, one, result.clipped[ch]);
        }
        for (size_t j = 0; j < jobs.size(); ++j) {
            Commit(temps[static_cast<qsizetype>(j)], jobs[j].second);
            result.files << jobs[j].second;
        }
    } catch (const core::ECancelOperation& e) {
        for (const QString& t : temps) QFile::remove(t);
        result.cancelled = true;
        result.message = QString::fromUtf8(e.what());
        return result;
    } catch (...) {
        for (const QString& t : temps) QFile::remove(t);
        throw;
    }
    result.ok = true;
    Report(result, h.ChannelCount, jobs.empty() ? QString() : jobs.front().second);
    return result;
}

}  // namespace

TMiniSeedResult ConvertChannelToMiniSeedSteim1(TZDBFile& src, int channel, const QString& dest,
                                               const TMiniSeedOptions& options) {
    const TQDBHeader& h = src.Header();
    if (channel < 0 || channel >= h.ChannelCount || channel >= static_cast<int>(kMaxChannels) || dest.isEmpty() ||
        h.Length < 1)
        return {};
    return WriteSteim1(src, {{channel, dest}}, options);
}

TMiniSeedResult ConvertToMiniSeedSteim1(const QString& src, const QString& dest, const TMiniSeedOptions& options) {
    std::unique_ptr<TZDBFile> in = OpenSource(src);
    const int c = in->Header().ChannelCount;
    const QStringList names = MiniSeedSteim1FileNames(dest, c, options);
    std::vector<std::pair<int, QString>> jobs;
    for (int ch = 0; ch < c; ++ch)
        if (!names[ch].isEmpty()) jobs.emplace_back(ch, names[ch]);
    return WriteSteim1(*in, jobs, options);
}

}  // namespace records
