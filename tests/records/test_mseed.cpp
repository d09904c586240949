// miniSEED reading and writing, against libmseed as the independent reader and packer.

#include <gtest/gtest.h>

#include <libmseed.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/arr_classes.h"
#include "core/progress_state.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "record_fixture.h"
#include "records/batch_convert.h"
#include "tests/support/fsize_limit.h"
#include "records/mseed_codec.h"
#include "records/convert_hooks.h"
#include "records/dat_export.h"
#include "records/mseed_file.h"
#include "records/mseed_hooks.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "records/qdb_time.h"
#include "records/record_settings.h"
#include "records/zdb_file.h"

using namespace records;
using namespace rectest;

namespace {

// ---- sources ----

// A QDB record of data type 1 whose counts come from gen(channel, sample).
QString WriteQdb(const QString& name, TQDBHeader h, const std::function<int32_t(int, int64_t)>& gen) {
    h.DataType = 1;
    const int64_t c = h.ChannelCount, s = h.Length;
    std::vector<uint8_t> bytes(static_cast<size_t>(256 + c * (s * 4 + 4)), 0);
    EncodeHeader(h, bytes.data());
    for (int ch = 0; ch < c; ++ch)
        for (int64_t i = 0; i < s; ++i)
            Put32(bytes, static_cast<size_t>(256 + ch * (s * 4 + 4) + 4 + i * 4), static_cast<uint32_t>(gen(ch, i)));
    const QString path = ScratchFile(name);
    WriteFile(path, bytes);
    return path;
}

// The source's physical values as its own reader gives them.
std::vector<double> SourceValues(const QString& path, int ch) {
    TQDBFile f(path, fmOpenRead);
    core::TArr_r_d a(static_cast<size_t>(f.Header().Length));
    f.ReadChannel(&a, ch, true, 0);
    return {static_cast<const double*>(a.Data()), static_cast<const double*>(a.Data()) + a.GetCount()};
}

// ---- libmseed as the reader ----

struct PeerChannel {
    std::string sncl;
    std::vector<double> samples;  // in file order
    std::vector<MSRecord> heads;  // header fields of each record (no data)
};

// Every record of the file through libmseed, grouped by channel in order of appearance.
std::vector<PeerChannel> PeerRead(const QString& path) {
    std::vector<PeerChannel> out;
    MSFileParam* fp = nullptr;
    MSRecord* msr = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc;
    while ((rc = ms_readmsr_r(&fp, &msr, name.constData(), 0, nullptr, nullptr, 1, 1, 0)) == MS_NOERROR) {
        const std::string key = std::string(msr->network) + "." + msr->station + "." + msr->location + "." + msr->channel;
        PeerChannel* ch = nullptr;
        for (auto& c : out)
            if (c.sncl == key) ch = &c;
        if (!ch) {
            out.push_back({key, {}, {}});
            ch = &out.back();
        }
        for (int64_t i = 0; i < msr->numsamples; ++i) {
            if (msr->sampletype == 'i') ch->samples.push_back(static_cast<int32_t*>(msr->datasamples)[i]);
            else if (msr->sampletype == 'f') ch->samples.push_back(static_cast<float*>(msr->datasamples)[i]);
            else ch->samples.push_back(static_cast<double*>(msr->datasamples)[i]);
        }
        MSRecord copy = *msr;
        copy.record = nullptr;
        copy.datasamples = nullptr;
        copy.fsdh = nullptr;
        copy.blkts = nullptr;
        copy.Blkt100 = nullptr;
        copy.Blkt1000 = nullptr;
        copy.Blkt1001 = nullptr;
        copy.ststate = nullptr;
        ch->heads.push_back(copy);
    }
    EXPECT_EQ(rc, MS_ENDOFFILE) << ms_errorstr(rc);
    ms_readmsr_r(&fp, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    return out;
}

// The traces libmseed joins the file's records into (its default tolerances: half a sample
// in time); records placed a sample off start traces of their own.
int PeerTraceCount(const QString& path) {
    MSTraceGroup* group = mst_initgroup(nullptr);
    MSFileParam* fp = nullptr;
    MSRecord* msr = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc;
    while ((rc = ms_readmsr_r(&fp, &msr, name.constData(), 0, nullptr, nullptr, 1, 1, 0)) == MS_NOERROR)
        mst_addmsrtogroup(group, msr, 0, -1.0, -1.0);
    EXPECT_EQ(rc, MS_ENDOFFILE) << ms_errorstr(rc);
    ms_readmsr_r(&fp, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    const int n = group->numtraces;
    mst_freegroup(&group);
    return n;
}

// ---- libmseed as the packer ----

void Collect(char* record, int len, void* data) {
    auto* out = static_cast<std::vector<uint8_t>*>(data);
    out->insert(out->end(), record, record + len);
}

// The samples packed by libmseed into records of reclen bytes.
std::vector<uint8_t> PeerPack(const char* station, const char* channel, const std::vector<int32_t>& samples,
                              int encoding, int byteorder, int reclen, hptime_t start, double rate) {
    std::vector<uint8_t> out;
    MSRecord* msr = msr_init(nullptr);
    std::strcpy(msr->network, "XX");
    std::strcpy(msr->station, station);
    std::strcpy(msr->location, "00");
    std::strcpy(msr->channel, channel);
    msr->dataquality = 'D';
    msr->starttime = start;
    msr->samprate = rate;
    msr->encoding = static_cast<int8_t>(encoding);
    msr->byteorder = static_cast<int8_t>(byteorder);
    msr->reclen = reclen;
    std::vector<int32_t> copy = samples;
    msr->datasamples = copy.data();
    msr->numsamples = static_cast<int64_t>(copy.size());
    msr->sampletype = 'i';
    int64_t packed = 0;
    const int records = msr_pack(msr, Collect, &out, &packed, 1, 0);
    EXPECT_GT(records, 0);
    EXPECT_EQ(packed, static_cast<int64_t>(samples.size()));
    msr->datasamples = nullptr;
    msr_free(&msr);
    return out;
}

std::vector<int32_t> Noise(size_t n, int spread, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-spread, spread);
    std::vector<int32_t> v(n);
    int64_t x = 0;
    for (auto& s : v) {
        x += d(gen);
        s = static_cast<int32_t>(x);
    }
    return v;
}

std::vector<double> ReadAll(TMiniSeedFile& f, int ch, int64_t first = 0, int64_t n = -1) {
    if (n < 0) n = f.Header().Length;
    core::TArr_r_d a(static_cast<size_t>(n));
    EXPECT_FALSE(f.ReadChannel(&a, ch, true, first));
    return {static_cast<const double*>(a.Data()), static_cast<const double*>(a.Data()) + a.GetCount()};
}

TQDBHeader SourceHeader(int channels, int32_t length) {
    TQDBHeader h = MakeHeader(1, channels, length);
    h.StartTime = {2024, 3, 1, 12, 0, 0, 500};
    h.SenType = 1;
    h.PointCode = {'P', '7', 'X', 0};
    return h;
}

// ---- hand-made records for the reader's checks ----

struct RecordSpec {
    bool big = true;
    const char* station = "ST1  ";
    const char* channel = "BHZ";
    uint16_t year = 2010, day = 100;
    uint8_t hour = 0, minute = 0, second = 0;
    uint16_t fraction = 0;
    int16_t factor = 100, multiplier = 1;
    int encoding = 3;
    int exp = 9;
    std::vector<int32_t> samples;
    char quality = 'D';
    int blockettes = 1;
    int firstBlockette = 48;
    int dataOffset = 64;
    int b1000Type = 1000;
    int b1000Next = 0;
    float rate100 = 0;  // a blockette 100 at 56 when not 0
};

std::vector<uint8_t> MakeRecord(const RecordSpec& s) {
    std::vector<uint8_t> r(size_t{1} << s.exp, 0);
    TMiniSeedFixed f;
    std::memcpy(f.Sequence, "000001", 6);
    f.Quality = s.quality;
    std::memcpy(f.Station, s.station, 5);
    std::memcpy(f.Location, "  ", 2);
    std::memcpy(f.Channel, s.channel, 3);
    std::memcpy(f.Network, "XX", 2);
    f.Year = s.year;
    f.Day = s.day;
    f.Hour = s.hour;
    f.Minute = s.minute;
    f.Second = s.second;
    f.Fraction = s.fraction;
    f.SampleCount = static_cast<uint16_t>(s.samples.size());
    f.RateFactor = s.factor;
    f.RateMultiplier = s.multiplier;
    f.BlocketteCount = static_cast<uint8_t>(s.rate100 != 0 ? 2 : s.blockettes);
    f.DataOffset = static_cast<uint16_t>(s.rate100 != 0 ? std::max(s.dataOffset, 68) : s.dataOffset);
    f.FirstBlockette = static_cast<uint16_t>(s.firstBlockette);
    EncodeMiniSeedFixed(f, s.big, r.data());
    TBlockette1000 b;
    b.Type = static_cast<uint16_t>(s.b1000Type);
    b.Next = static_cast<uint16_t>(s.rate100 != 0 ? 56 : s.b1000Next);
    b.Encoding = static_cast<uint8_t>(s.encoding);
    b.WordOrder = s.big ? 1 : 0;
    b.LengthExp = static_cast<uint8_t>(s.exp);
    if (s.firstBlockette + 8 <= static_cast<int>(r.size())) EncodeBlockette1000(b, s.big, r.data() + s.firstBlockette);
    if (s.rate100 != 0) {
        TBlockette100 b100;
        b100.Rate = s.rate100;
        EncodeBlockette100(b100, s.big, r.data() + 56);
    }
    uint8_t* data = r.data() + f.DataOffset;
    if (f.DataOffset < 48) {
    } else if (s.encoding == 3) {
        for (size_t i = 0; i < s.samples.size(); ++i) {
            const uint32_t v = static_cast<uint32_t>(s.samples[i]);
            for (int k = 0; k < 4; ++k) data[4 * i + k] = static_cast<uint8_t>(s.big ? v >> (24 - 8 * k) : v >> (8 * k));
        }
    } else if (s.encoding == 4) {
        for (size_t i = 0; i < s.samples.size(); ++i) {
            const uint32_t v = std::bit_cast<uint32_t>(static_cast<float>(s.samples[i]) / 2.0f);
            for (int k = 0; k < 4; ++k) data[4 * i + k] = static_cast<uint8_t>(s.big ? v >> (24 - 8 * k) : v >> (8 * k));
        }
    } else if (s.encoding == 10) {
        int bytes = 0;
        EncodeSteim1(s.samples.data(), static_cast<int>(s.samples.size()), s.big, bytes, 0,
                     static_cast<int>(r.size()) - f.DataOffset, data);
    }
    return r;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

QString WriteBytes(const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = ScratchFile(name);
    WriteFile(path, bytes);
    return path;
}

std::vector<int32_t> Ramp(int n, int from = 0, int step = 1) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = from + i * step;
    return v;
}

// ---- the tables of the writers ----

TEST(MiniSeedWrite, Steim1OfZeroToFour) {
    const int32_t samples[] = {0, 1, 2, 3, 4};
    uint8_t frames[128];
    std::memset(frames, 0xAA, sizeof frames);
    int bytes = -7;
    EXPECT_EQ(EncodeSteim1(samples, 5, true, bytes, 0, 128, frames), 5);
    EXPECT_EQ(bytes, 64);
    // Control word 0x01C00000: word 3 four bytes (01), word 4 one 32-bit value (11); X0 0,
    // the reverse constant 4, then the differences 0, 1, 1, 1 and 1.
    const std::vector<uint8_t> want = {0x01, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 1, 1, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(frames, frames + 20), want);
    for (int i = 20; i < 64; ++i) EXPECT_EQ(frames[i], 0) << i;
    EXPECT_EQ(frames[64], 0xAA);  // the second frame is not touched

    int32_t back[5] = {};
    EXPECT_EQ(DecodeSteim1(frames, 64, true, back, 5), 5);
    EXPECT_EQ(std::vector<int32_t>(back, back + 5), std::vector<int32_t>(samples, samples + 5));
    EXPECT_EQ(EncodeSteim1(samples, 0, true, bytes, 0, 128, frames), 0);
    EXPECT_EQ(EncodeSteim1(samples, 5, true, bytes, 0, 63, frames), -1);
    EXPECT_EQ(EncodeSteim1(nullptr, 5, true, bytes, 0, 128, frames), -1);
}

TEST(MiniSeedWrite, ScaleToCountsSaturatesAndCounts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double v[] = {0.5, -0.25, 0.001953125, 1e300, -1e300, nan, -2147483.648, 2147483.648, 2147483.647};
    const int32_t want[] = {500, -250, 2, 2147483647, -2147483647 - 1, 0, -2147483647 - 1, 2147483647, 2147483647};
    int32_t out[9];
    int64_t clipped = 10;  // added to
    ScaleToCounts(v, 9, out, clipped);
    EXPECT_EQ(std::vector<int32_t>(out, out + 9), std::vector<int32_t>(want, want + 9));
    EXPECT_EQ(clipped, 14);  // 1e300, -1e300, NaN and 2147483648
}

TEST(MiniSeedWrite, RateFactorsAndFields) {
    struct Row {
        int code;
        int16_t f, m;
    } rows[] = {{31, 3125, -100}, {33, 33, 1}, {100, 100, 1}, {1120, 24000, -21}};
    for (const Row& r : rows) {
        int16_t f = 0, m = 0;
        MiniSeedRateFactor(r.code, f, m);
        EXPECT_EQ(f, r.f) << r.code;
        EXPECT_EQ(m, r.m) << r.code;
    }
    EXPECT_DOUBLE_EQ(MiniSeedFactorRate(3125, -100), 31.25);
    EXPECT_EQ(NextMiniSeedSequence(1), 2);
    EXPECT_EQ(NextMiniSeedSequence(999998), 999999);
    EXPECT_EQ(NextMiniSeedSequence(999999), 1);

    TQDBHeader h = SourceHeader(3, 10);
    h.StationNum = 65500;
    TMiniSeedFixed f = FillMiniSeedHeader(h, 0);
    EXPECT_EQ(std::string(f.Station, 5), "SCD  ");
    EXPECT_EQ(std::string(f.Location, 2), "P7");
    EXPECT_EQ(std::string(f.Channel, 3), "EHZ");
    EXPECT_EQ(std::string(f.Network, 2), "Z4");
    EXPECT_EQ(FillMiniSeedHeader(h, 1).Channel[2], 'N');
    EXPECT_EQ(FillMiniSeedHeader(h, 2).Channel[2], 'E');
    EXPECT_EQ(FillMiniSeedHeader(h, 7).Channel[2], 'V');

    // Names from the settings; Cyrillic names and device texts never reach the fields.
    TRecordSettings s;
    s.ChannelName = [](int ch) { return ch == 0 ? QStringLiteral("z") : ch == 1 ? QStringLiteral("Ж") : QString(); };
    s.DeviceNumberToStr = [](int) { return QStringLiteral("БУС"); };
    SetRecordSettings(s);
    h.PointCode = {0, static_cast<char>(0xC0), 0, 0};
    f = FillMiniSeedHeader(h, 0);
    EXPECT_EQ(f.Channel[2], 'Z');
    EXPECT_EQ(FillMiniSeedHeader(h, 1).Channel[2], 'N');
    EXPECT_EQ(FillMiniSeedHeader(h, 2).Channel[2], 'E');  // empty name: the index letter
    EXPECT_EQ(std::string(f.Station, 5), "65500");
    EXPECT_EQ(std::string(f.Location, 2), "  ");
    // A channel name never leads a STEIM1 file out of its folder.
    s.ChannelName = [](int) { return QStringLiteral("../x:y"); };
    SetRecordSettings(s);
    EXPECT_EQ(MiniSeedSteim1FileNames(QStringLiteral("/d/rec.mseed"), 1), QStringList{QStringLiteral("/d/rec_.._x_y.mseed")});
    SetRecordSettings({});
}

TEST(MiniSeedWrite, FloatLayoutOf250SamplesThreeChannels) {
    const TQDBHeader h = SourceHeader(3, 250);
    const QString src = WriteQdb(QStringLiteral("f250.qdb"), h, [](int ch, int64_t i) { return (ch + 1) * 100 + int32_t(i); });
    const QString dest = ScratchFile(QStringLiteral("f250.mseed"));
    QFile::remove(dest);
    const TMiniSeedResult r = ConvertToMiniSeedFloat(src, dest);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(QFileInfo(dest).size(), 4608);
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral(".~temp")));

    const auto peer = PeerRead(dest);
    ASSERT_EQ(peer.size(), 3u);
    for (int ch = 0; ch < 3; ++ch) {
        const auto& pc = peer[static_cast<size_t>(ch)];
        ASSERT_EQ(pc.heads.size(), 3u);
        EXPECT_EQ(pc.heads[0].samplecnt, 111);
        EXPECT_EQ(pc.heads[2].samplecnt, 28);
        EXPECT_EQ(pc.heads[2].starttime - pc.heads[0].starttime, 2220000);
        EXPECT_EQ(pc.heads[0].starttime, ms_time2hptime(2024, 61, 12, 0, 0, 500000));
        EXPECT_DOUBLE_EQ(pc.heads[0].samprate, 100.0);
        EXPECT_EQ(pc.heads[0].byteorder, 1);
        // Records of one span follow each other channel by channel: sequence k * 3 + ch + 1.
        EXPECT_EQ(pc.heads[1].sequence_number, 3 + ch + 1);
        const std::vector<double> v = SourceValues(src, ch);
        ASSERT_EQ(pc.samples.size(), v.size());
        for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(pc.samples[i], static_cast<float>(v[i] * 1000.0)) << i;
    }

    // Our reader gives the values written back (our own floats are divided by 1000 again).
    TMiniSeedFile f(dest, fmOpenRead);
    EXPECT_EQ(f.Header().ChannelCount, 3);
    EXPECT_EQ(f.Header().Length, 250);
    for (int ch = 0; ch < 3; ++ch) {
        const std::vector<double> v = SourceValues(src, ch), back = ReadAll(f, ch);
        for (size_t i = 0; i < v.size(); ++i) ASSERT_NEAR(back[i], v[i], std::fabs(v[i]) * 1e-6) << i;
    }
}

TEST(MiniSeedWrite, FloatLayoutRefusesWhatCannotBeWritten) {
    const QString path = ScratchFile(QStringLiteral("big.mseed"));
    struct Case {
        int channels;
        int32_t length;
        TFormatFault fault;
    } cases[] = {{8, std::numeric_limits<int32_t>::max(), TFormatFault::TooLarge},  // far beyond 2 GiB
                 {9, 100, TFormatFault::ChannelCount},
                 {0, 100, TFormatFault::ChannelCount},
                 {2, 0, TFormatFault::RecordLength}};
    for (const Case& c : cases) {
        TMiniSeedFile f(path, fmCreate);
        try {
            f.WriteHeader(SourceHeader(c.channels, c.length));
            ADD_FAILURE() << c.channels << " " << c.length;
        } catch (const EWrongFileFormat& e) {
            EXPECT_EQ(e.Fault(), c.fault);
        }
        EXPECT_EQ(f.Size(), 0);
    }
}

// A float file that cannot be sized (its files may not grow past 1000 bytes here) is
// refused with the name the user asked for, and nothing is left beside it.
TEST(MiniSeedWrite, FileThatCannotBeSizedIsNamedInTheError) {
    const TQDBHeader h = SourceHeader(2, 250);  // 3 records per channel: 3072 bytes
    const QString src = WriteQdb(QStringLiteral("cc.qdb"), h, [](int, int64_t i) { return int32_t(i); });
    const QString dest = ScratchFile(QStringLiteral("cc.mseed"));
    QFile::remove(dest);
    const std::string got = ztest::WithFileSizeLimit(1000, [&]() -> std::string {
        try {
            ConvertToMiniSeedFloat(src, dest);
            return "no error";
        } catch (const EWrongFileFormat& e) {
            return e.Message().toStdString();
        }
    });
    EXPECT_EQ(got, "Can't create file " + dest.toStdString());
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral(".~temp")));
}

// Every rate code of the writer's table (and one outside it): each record starts within half
// a sample of its first sample's moment, libmseed joins each channel into one trace, and both
// readers give every sample back where it was.
TEST(MiniSeedWrite, EveryRateCodeRoundTripsToTheSample) {
    const int codes[] = {25, 31, 35, 50, 62, 70, 100, 125, 140, 200, 250, 280, 500, 560, 1000, 1120, 33};
    for (int code : codes) {
        TQDBHeader h = SourceHeader(5, 9001);
        h.DiscrFreq = static_cast<uint16_t>(code);
        h.StartTime = {2024, 3, 1, 12, 0, 0, 437};
        const QString src = WriteQdb(QStringLiteral("rc.qdb"), h, [](int ch, int64_t i) {
            return static_cast<int32_t>((ch + 1) * 100000 + 7 * i);
        });
        std::vector<std::vector<double>> v(5);
        for (int ch = 0; ch < 5; ++ch) v[static_cast<size_t>(ch)] = SourceValues(src, ch);
        // The rate the records declare, and the moment of sample 0 in libmseed's microseconds.
        const double rate = static_cast<float>(QDBRealDiscrFreq(code));
        const hptime_t t0 = ms_time2hptime(2024, 61, 12, 0, 0, 437000);

        const QString dest = ScratchFile(QStringLiteral("rc.mseed"));
        ASSERT_TRUE(ConvertToMiniSeedFloat(src, dest).ok);
        EXPECT_EQ(PeerTraceCount(dest), 5) << code;
        const auto peer = PeerRead(dest);
        ASSERT_EQ(peer.size(), 5u);
        for (const auto& pc : peer)
            for (size_t k = 0; k < pc.heads.size(); ++k) {
                const double want = static_cast<double>(t0) + static_cast<double>(k * 111) * 1e6 / rate;
                ASSERT_LE(std::fabs(static_cast<double>(pc.heads[k].starttime) - want), 0.5e6 / rate) << code << " " << k;
            }
        TMiniSeedFile f(dest, fmOpenRead);
        ASSERT_EQ(f.Header().Length, 9001) << code;
        for (int ch = 0; ch < 5; ++ch) {
            const auto back = ReadAll(f, ch);
            const auto& want = v[static_cast<size_t>(ch)];
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_NEAR(back[i], want[i], std::fabs(want[i]) * 1e-6) << code << " " << ch << " " << i;
        }

        const QStringList names = MiniSeedSteim1FileNames(dest, 5);
        ASSERT_TRUE(ConvertToMiniSeedSteim1(src, dest).ok);
        for (int ch = 0; ch < 5; ++ch) {
            const QString& name = names[ch];
            EXPECT_EQ(PeerTraceCount(name), 1) << code << " " << ch;
            TMiniSeedFile s1(name, fmOpenRead);
            ASSERT_GT(s1.Records().size(), 2u);
            ASSERT_EQ(s1.Header().Length, 9001) << code;
            const auto back = ReadAll(s1, 0);
            const auto& want = v[static_cast<size_t>(ch)];
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(back[i], std::nearbyint(want[i] * 1000)) << code << " " << i;
        }
    }
}

TEST(MiniSeedWrite, FloatFilesOfOddLengthsReadByLibmseed) {
    for (int channels : {1, 5})
        for (int32_t length : {1, 111, 112, 1001}) {
            const TQDBHeader h = SourceHeader(channels, length);
            const QString src = WriteQdb(QStringLiteral("fo.qdb"), h, [](int ch, int64_t i) {
                return static_cast<int32_t>(((i * 2654435761u) >> (ch + 4)) & 0xFFFFFF) - (1 << 20);
            });
            const QString dest = ScratchFile(QStringLiteral("fo.mseed"));
            ASSERT_TRUE(ConvertToMiniSeedFloat(src, dest).ok);
            const int64_t records = (length + 110) / 111;
            EXPECT_EQ(QFileInfo(dest).size(), records * channels * 512);
            const auto peer = PeerRead(dest);
            ASSERT_EQ(peer.size(), static_cast<size_t>(channels));
            for (int ch = 0; ch < channels; ++ch) {
                const std::vector<double> v = SourceValues(src, ch);
                ASSERT_EQ(peer[static_cast<size_t>(ch)].samples.size(), v.size());
                for (size_t i = 0; i < v.size(); ++i)
                    ASSERT_EQ(peer[static_cast<size_t>(ch)].samples[i], static_cast<float>(v[i] * 1000.0));
            }
        }
}

TEST(MiniSeedWrite, Steim1FilesReadByLibmseed) {
    core::OpenDebugFile("test_mseed");
    ASSERT_NE(core::DebugFile(), nullptr);
    // Several channels, odd lengths, small and large differences and values that
    // do not fit 32 bits (saturated and counted).
    for (int32_t length : {1, 3773, 20011}) {
        const TQDBHeader h = SourceHeader(3, length);
        const QString src = WriteQdb(QStringLiteral("s1.qdb"), h, [](int ch, int64_t i) -> int32_t {
            if (ch == 0) return static_cast<int32_t>((i * 7919) % 201) - 100;
            if (ch == 1) return static_cast<int32_t>((i * 2654435761u) & 0x7FFFFFF) - 0x3FFFFFF;
            return i % 1000 == 5 ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(i);
        });
        const QString dest = ScratchFile(QStringLiteral("s1.mseed"));
        const QStringList names = MiniSeedSteim1FileNames(dest, 3);
        for (const QString& n : names) QFile::remove(n);
        const TMiniSeedResult r = ConvertToMiniSeedSteim1(src, dest);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.files, names);  // the names an overwrite check sees are the ones written
        EXPECT_EQ(names[0], ScratchFile(QStringLiteral("s1_1.mseed")));
        int64_t clipped[3] = {};
        for (int ch = 0; ch < 3; ++ch) {
            const std::vector<double> v = SourceValues(src, ch);
            for (double x : v) {
                const double c = std::nearbyint(x * 1000);
                clipped[ch] += c > 2147483647.0 || c < -2147483648.0;
            }
            const QByteArray bytes = ReadFile(names[ch]);
            EXPECT_EQ(bytes.size() % 4096, 0);
            // The fixed section is big-endian, as blockette 1000 declares.
            EXPECT_EQ(static_cast<uint8_t>(bytes[20]), 2024 >> 8);
            EXPECT_EQ(static_cast<uint8_t>(bytes[54]), 12);
            const auto peer = PeerRead(names[ch]);
            ASSERT_EQ(peer.size(), 1u);
            ASSERT_EQ(peer[0].samples.size(), v.size());
            for (size_t i = 0; i < v.size(); ++i) {
                const double want = std::clamp(std::nearbyint(v[i] * 1000), -2147483648.0, 2147483647.0);
                ASSERT_EQ(peer[0].samples[i], want) << ch << " " << i;
            }
            EXPECT_EQ(peer[0].heads[0].encoding, DE_STEIM1);
            EXPECT_EQ(peer[0].heads[0].reclen, 4096);
            EXPECT_EQ(r.clipped[ch], clipped[ch]);

            // And our own reader reads the counts back.
            TMiniSeedFile f(names[ch], fmOpenRead);
            EXPECT_EQ(f.Header().Length, length);
            const std::vector<double> back = ReadAll(f, 0);
            for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(back[i], peer[0].samples[i]) << i;
        }
        EXPECT_EQ(clipped[2] > 0, length > 5);
        EXPECT_EQ(r.message.contains(QStringLiteral("channel 3: %1").arg(clipped[2])), clipped[2] > 0)
            << r.message.toStdString();
        // The same report goes to the trace.
        if (clipped[2] > 0) {
            const QByteArray trace = ReadFile(QString::fromStdString(core::DebugFile()->CurrentPath()));
            EXPECT_TRUE(trace.contains(QStringLiteral("channel 3: %1").arg(clipped[2]).toUtf8()));
        }
    }
}

TEST(MiniSeedWrite, CancelLeavesNothingAndKeepsTheOldFile) {
    const TQDBHeader h = SourceHeader(2, 50000);
    const QString src = WriteQdb(QStringLiteral("c.qdb"), h, [](int, int64_t i) { return int32_t(i); });
    const QString dest = ScratchFile(QStringLiteral("c.mseed"));
    TMiniSeedOptions o;
    o.floatBlock = 1000;
    int calls = 0;
    o.progress = [&](int64_t, int64_t) {
        if (++calls == 3) throw core::ECancelOperation("Cancel copy");
    };
    WriteFile(dest, {1, 2, 3});
    TMiniSeedResult r = ConvertToMiniSeedFloat(src, dest, o);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.message, QStringLiteral("Cancel copy"));
    EXPECT_EQ(ReadFile(dest).size(), 3);
    const QStringList names = MiniSeedSteim1FileNames(dest, 2);
    for (const QString& n : names) QFile::remove(n);
    calls = 1;  // one progress call per channel here: the cancel comes in the second
    r = ConvertToMiniSeedSteim1(src, dest, o);
    EXPECT_TRUE(r.cancelled);
    for (const QString& n : names) EXPECT_FALSE(QFileInfo::exists(n)) << n.toStdString();
    const QStringList left = QDir(ScratchDir()).entryList({QStringLiteral("*.~temp")});
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();

    // An error (here: a source that is no record) propagates and leaves nothing either.
    const QString bad = WriteBytes(QStringLiteral("bad.qdb"), std::vector<uint8_t>(600, 0));
    EXPECT_THROW(ConvertToMiniSeedSteim1(bad, dest), EWrongFileFormat);

    // A channel namer that skips a channel: only the other one is written.
    o.progress = nullptr;
    o.channelFileName = [&](const QString&, int ch) { return ch == 1 ? ScratchFile(QStringLiteral("only.mseed")) : QString(); };
    QFile::remove(ScratchFile(QStringLiteral("only.mseed")));
    r = ConvertToMiniSeedSteim1(src, dest, o);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.files, QStringList{ScratchFile(QStringLiteral("only.mseed"))});
}

// ---- reading files that libmseed packed ----

// The conversions reach the writers and the reader through the hooks start-up installs; the
// STEIM1 files carry the names the overwrite rule tested.
TEST(MiniSeedWrite, InstalledHooksServeTheConversions) {
    InstallMiniSeedConversions();
    const TMiniSeedHooks hooks = GetMiniSeedHooks();
    ASSERT_TRUE(hooks.ConvertFloat && hooks.ConvertSteim1 && hooks.OpenForReading);
    const TQDBHeader h = SourceHeader(2, 500);
    const QString src = WriteQdb(QStringLiteral("hk.qdb"), h, [](int ch, int64_t i) {
        return static_cast<int32_t>(i * (ch + 1)) - 250;
    });
    const QString dest = ScratchFile(QStringLiteral("hk.mseed"));
    ASSERT_TRUE(hooks.ConvertSteim1(src, dest));
    for (int ch = 0; ch < 2; ++ch) {
        QString name;
        MakeChannelFileName(name, dest, ch);
        const auto peer = PeerRead(name);
        ASSERT_EQ(peer.size(), 1u) << name.toStdString();
        const std::vector<double> v = SourceValues(src, ch);
        ASSERT_EQ(peer[0].samples.size(), v.size());
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(peer[0].samples[i], std::nearbyint(v[i] * 1000)) << i;
    }
    ASSERT_TRUE(hooks.ConvertFloat(src, dest));
    bool fraction1024 = true;
    const auto back = OpenRecordForReading(dest, fraction1024);
    EXPECT_FALSE(fraction1024);
    EXPECT_EQ(back->Header().Length, 500);
    EXPECT_EQ(back->Header().ChannelCount, 2);
}

TEST(MiniSeedRead, LibmseedSteimInBothByteOrders) {
    const std::vector<int32_t> small = Noise(5003, 50, 1), large = Noise(5003, 3000000, 2);
    for (int encoding : {DE_STEIM1, DE_STEIM2})
        for (int order : {0, 1})
            for (int reclen : {512, 4096}) {
                const hptime_t t0 = ms_time2hptime(2021, 45, 6, 7, 8, 250000);
                const auto a = PeerPack("AB1", "HHZ", small, encoding, order, reclen, t0, 200.0);
                const auto b = PeerPack("AB1", "HHN", large, encoding, order, reclen, t0, 200.0);
                const QString path = WriteBytes(QStringLiteral("peer.mseed"), Join({a, b}));
                TMiniSeedFile f(path, fmOpenRead);
                const TQDBHeader& h = f.Header();
                EXPECT_EQ(h.ChannelCount, 2);
                EXPECT_EQ(h.Length, 5003);
                EXPECT_EQ(h.DiscrFreq, 200);
                EXPECT_EQ(h.StartTime.Year, 2021);
                EXPECT_EQ(h.StartTime.Month, 2);
                EXPECT_EQ(h.StartTime.Day, 14);
                EXPECT_EQ(h.StartTime.Second, 8);
                EXPECT_EQ(h.StartTime.Fraction, 250);
                EXPECT_EQ(std::string(h.IdText.data()), "XX-AB1-00");
                EXPECT_EQ(MiniSeedChannelLetter(f, 0), QStringLiteral("Z"));
                EXPECT_EQ(MiniSeedChannelLetter(f, 1), QStringLiteral("N"));
                const auto va = ReadAll(f, 0), vb = ReadAll(f, 1);
                for (size_t i = 0; i < small.size(); ++i) {
                    ASSERT_EQ(va[i], small[i]) << encoding << order << reclen << " " << i;
                    ASSERT_EQ(vb[i], large[i]) << encoding << order << reclen << " " << i;
                }
                // A range in the middle, across records.
                const auto part = ReadAll(f, 1, 1000, 2000);
                for (size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], large[1000 + i]);
                TQDBHeader viaFiles;
                EXPECT_EQ(ReadFileHeader(path, viaFiles), static_cast<int64_t>(a.size() + b.size()));
                EXPECT_EQ(EncodeHeader(viaFiles), EncodeHeader(h));
            }
}

// Records of a high rate whose starts carry tenths of milliseconds and microseconds
// (blockette 1001): every record lands on its own samples.
TEST(MiniSeedRead, SubMillisecondStartsPlaceEveryRecord) {
    const std::vector<int32_t> samples = Noise(20011, 2000, 5);
    const hptime_t t0 = ms_time2hptime(2023, 200, 23, 59, 58, 123456);
    const double rate = 24000.0 / 21.0;  // 1142.857 Hz
    for (int encoding : {DE_STEIM2, DE_INT32}) {
        const auto bytes = PeerPack("HR1", "EHZ", samples, encoding, 1, 512, t0, rate);
        const QString path = WriteBytes(QStringLiteral("hr.mseed"), bytes);
        ASSERT_EQ(PeerTraceCount(path), 1);
        TMiniSeedFile f(path, fmOpenRead);
        ASSERT_GT(f.Records().size(), 50u);
        ASSERT_EQ(f.Header().Length, 20011);
        const auto v = ReadAll(f, 0);
        for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(v[i], samples[i]) << encoding << " " << i;
    }
}

// A file cut inside its sixth record: the five whole records read as libmseed reads them
// and the cut one is left out, with a notice naming the file and the record's offset.
TEST(MiniSeedRead, RecordCutShortIsLeftOutWithANotice) {
    const std::vector<int32_t> samples = Noise(6000, 400, 7);
    const auto whole = PeerPack("CT1", "HHZ", samples, DE_STEIM2, 1, 512, ms_time2hptime(2022, 10, 1, 2, 3, 0), 100.0);
    ASSERT_GT(whole.size(), 7 * 512u);
    const auto want = PeerRead(WriteBytes(QStringLiteral("five.mseed"), {whole.begin(), whole.begin() + 5 * 512}));
    ASSERT_EQ(want.size(), 1u);
    // Inside the frames, inside the fixed section.
    for (size_t cutAt : {5 * 512 + 300, 5 * 512 + 30}) {
        const QString path = WriteBytes(QStringLiteral("cut.mseed"), {whole.begin(), whole.begin() + static_cast<long>(cutAt)});
        // libmseed drops the partial record too.
        const auto peer = PeerRead(path);
        ASSERT_EQ(peer.size(), 1u);
        EXPECT_EQ(peer[0].samples, want[0].samples);
        TMiniSeedFile f(path, fmOpenRead);
        EXPECT_EQ(f.Records().size(), 5u) << cutAt;
        ASSERT_EQ(f.Header().Length, static_cast<int32_t>(want[0].samples.size())) << cutAt;
        EXPECT_EQ(ReadAll(f, 0), want[0].samples) << cutAt;
        const QStringList notices = f.TakeNotices();
        ASSERT_EQ(notices.size(), 1) << cutAt;
        EXPECT_EQ(notices[0], path + QStringLiteral(": the record at offset 2560 is cut short by the end of the file "
                                                    "and is left out"));
        EXPECT_TRUE(f.TakeNotices().isEmpty());
    }
    // The DAT export of the cut file: the whole records, and the notice once it is written.
    InstallMiniSeedConversions();
    QStringList told;
    SetRecordMessageRoutine([&](const QString& t, bool) { told << t; });
    const QString cut = WriteBytes(QStringLiteral("cut.mseed"), {whole.begin(), whole.begin() + 5 * 512 + 300});
    const QString dat = ScratchFile(QStringLiteral("cut.dat"));
    ASSERT_TRUE(ConvertToDAT(cut, dat));
    SetRecordMessageRoutine({});
    EXPECT_EQ(ReadFile(dat).count("\r\n"), static_cast<qsizetype>(39 + 1 + want[0].samples.size()));
    EXPECT_EQ(told, QStringList{cut + QStringLiteral(": the record at offset 2560 is cut short by the end of the file "
                                                     "and is left out")});

    // Trailing bytes that begin no record end the list without a word.
    auto padded = std::vector<uint8_t>(whole.begin(), whole.begin() + 5 * 512);
    padded.resize(padded.size() + 20, 0);
    TMiniSeedFile p(WriteBytes(QStringLiteral("pad.mseed"), padded), fmOpenRead);
    EXPECT_EQ(p.Records().size(), 5u);
    EXPECT_TRUE(p.TakeNotices().isEmpty());
}

// A STEIM2 word that no decode nibble allows: libmseed refuses that record, our reader
// reports it once by file and offset, reads it as 0 and every other record as it is.
TEST(MiniSeedRead, InvalidSteim2WordIsReportedAndTheOtherRecordsKept) {
    const std::vector<int32_t> samples = Noise(5000, 30000, 11);
    auto bytes = PeerPack("BW1", "HHN", samples, DE_STEIM2, 1, 512, ms_time2hptime(2022, 11, 4, 5, 6, 0), 50.0);
    ASSERT_GT(bytes.size(), 6 * 512u);
    const auto good = PeerRead(WriteBytes(QStringLiteral("good2.mseed"), bytes));
    ASSERT_EQ(good.size(), 1u);
    // Record 2, its first frame: word 3 gets control nibble 2 and decode nibble 0.
    const size_t rec = 2 * 512, data = rec + (size_t{bytes[rec + 44]} << 8 | bytes[rec + 45]);
    bytes[data + 0] = static_cast<uint8_t>((bytes[data + 0] & 0xFC) | 0x02);
    bytes[data + 12] &= 0x3F;
    const QString path = WriteBytes(QStringLiteral("bad2.mseed"), bytes);

    // libmseed names the record's fault and passes over it.
    static std::string said;
    said.clear();
    ms_loginit(nullptr, nullptr, [](char* m) { said += m; }, nullptr);
    MSFileParam* fp = nullptr;
    MSRecord* msr = nullptr;
    const QByteArray name = QFile::encodeName(path);
    size_t records = 0;
    while (ms_readmsr_r(&fp, &msr, name.constData(), 0, nullptr, nullptr, 1, 1, 0) == MS_NOERROR) ++records;
    ms_readmsr_r(&fp, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    ms_loginit(nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(said.find("Steim2"), std::string::npos) << said;
    EXPECT_EQ(records, good[0].heads.size() - 1);

    TMiniSeedFile f(path, fmOpenRead);
    ASSERT_EQ(f.Records().size(), good[0].heads.size());
    const int64_t lo = f.Records()[2].FirstSample, hi = lo + f.Records()[2].Samples;
    const auto v = ReadAll(f, 0);
    ASSERT_EQ(v.size(), samples.size());
    for (int64_t i = 0; i < static_cast<int64_t>(v.size()); ++i)
        ASSERT_EQ(v[static_cast<size_t>(i)], i >= lo && i < hi ? 0 : samples[static_cast<size_t>(i)]) << i;
    const QStringList notices = f.TakeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], path + QStringLiteral(": the STEIM2 data of the record at offset 1024 cannot be decoded "
                                                "(an invalid word); its %1 samples read as 0").arg(hi - lo));
    ReadAll(f, 0);  // read again: told once
    EXPECT_TRUE(f.TakeNotices().isEmpty());
}

// ---- the reader's own rules ----

TEST(MiniSeedRead, ByteOrderRatesAndGaps) {
    RecordSpec s;
    s.samples = Ramp(100);
    std::vector<uint8_t> be, le;
    for (int k : {0, 1, 3}) {
        s.second = static_cast<uint8_t>(k);
        s.big = true;
        const auto r = MakeRecord(s);
        be.insert(be.end(), r.begin(), r.end());
        s.big = false;
        const auto q = MakeRecord(s);
        le.insert(le.end(), q.begin(), q.end());
    }
    TMiniSeedFile fb(WriteBytes(QStringLiteral("be.mseed"), be), fmOpenRead);
    TMiniSeedFile fl(WriteBytes(QStringLiteral("le.mseed"), le), fmOpenRead);
    EXPECT_EQ(EncodeHeader(fb.Header()), EncodeHeader(fl.Header()));
    EXPECT_EQ(fb.Header().Length, 400);
    EXPECT_TRUE(fb.Records()[0].Swap);
    EXPECT_FALSE(fl.Records()[0].Swap);
    const auto vb = ReadAll(fb, 0), vl = ReadAll(fl, 0);
    EXPECT_EQ(vb, vl);
    EXPECT_EQ(vb[150], 50);
    EXPECT_EQ(vb[250], 0);  // 200 to 299: no record
    EXPECT_EQ(vb[350], 50);

    // Blockette 100 must agree with factor and multiplier to the millihertz.
    s.second = 0;
    s.rate100 = 99.0f;
    EXPECT_THROW(TMiniSeedFile(WriteBytes(QStringLiteral("r99.mseed"), MakeRecord(s)), fmOpenRead), EWrongFileFormat);
    s.rate100 = 100.0002f;
    EXPECT_NO_THROW(TMiniSeedFile(WriteBytes(QStringLiteral("r100.mseed"), MakeRecord(s)), fmOpenRead));
    s.rate100 = 0;

    // A later record that is not valid ends the list: it and what follows are ignored.
    RecordSpec odd = s;
    odd.b1000Type = 500;
    TMiniSeedFile ends(WriteBytes(QStringLiteral("ends.mseed"), Join({MakeRecord(s), MakeRecord(odd), MakeRecord(s)})),
                       fmOpenRead);
    EXPECT_EQ(ends.Records().size(), 1u);
    EXPECT_EQ(ends.Header().Length, 100);

    // A second record of another rate makes the file invalid.
    RecordSpec t = s;
    t.factor = 50;
    EXPECT_THROW(TMiniSeedFile(WriteBytes(QStringLiteral("rr.mseed"), Join({MakeRecord(s), MakeRecord(t)})), fmOpenRead),
                 EWrongFileFormat);

    // Foreign floats read as value x 1000000.
    RecordSpec fs = s;
    fs.encoding = 4;
    fs.samples = {1, 2, -3};  // written as halves: 0.5, 1, -1.5
    TMiniSeedFile ff(WriteBytes(QStringLiteral("fl.mseed"), MakeRecord(fs)), fmOpenRead);
    EXPECT_EQ(ReadAll(ff, 0), (std::vector<double>{500000, 1000000, -1500000}));
}

TEST(MiniSeedRead, DuplicatesDoNotHideLaterRecords) {
    // Records [0, 100), the same again, then [100, 200): the third must still be read.
    RecordSpec s;
    s.samples = Ramp(100);
    const auto a = MakeRecord(s);
    s.samples = Ramp(100, 1000);
    const auto dup = MakeRecord(s);
    s.second = 1;
    s.samples = Ramp(100, 5000);
    const auto c = MakeRecord(s);
    TMiniSeedFile f(WriteBytes(QStringLiteral("dup.mseed"), Join({a, dup, c})), fmOpenRead);
    const auto v = ReadAll(f, 0);
    ASSERT_EQ(v.size(), 200u);
    EXPECT_EQ(v[0], 1000);  // the later record wins
    EXPECT_EQ(v[99], 1099);
    EXPECT_EQ(v[100], 5000);
    EXPECT_EQ(v[199], 5099);
}

TEST(MiniSeedRead, MoreThanEightChannelsAreRefused) {
    std::vector<uint8_t> bytes;
    const char* names[] = {"S1   ", "S2   ", "S3   ", "S4   ", "S5   ", "S6   ", "S7   ", "S8   ", "S9   "};
    RecordSpec s;
    s.samples = Ramp(10);
    for (int i = 0; i < 9; ++i) {
        s.station = names[i];
        const auto r = MakeRecord(s);
        bytes.insert(bytes.end(), r.begin(), r.end());
        if (i == 7) {
            EXPECT_NO_THROW(TMiniSeedFile(WriteBytes(QStringLiteral("ch8.mseed"), bytes), fmOpenRead));
        }
    }
    try {
        TMiniSeedFile f(WriteBytes(QStringLiteral("ch9.mseed"), bytes), fmOpenRead);
        FAIL();
    } catch (const EWrongFileFormat& e) {
        EXPECT_EQ(e.Fault(), TFormatFault::ChannelCount);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Unexpected channel count")));
    }
}

TEST(MiniSeedRead, SteimSumsWrapAndShortFramesReadZero) {
    // X0 at the top of the range and differences of +1: the sums wrap, without overflow.
    const int32_t top = std::numeric_limits<int32_t>::max();
    const std::vector<int32_t> wrap = {top - 1, top, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::min() + 1};
    uint8_t frames[64];
    int bytes = 0;
    ASSERT_EQ(EncodeSteim1(wrap.data(), 4, true, bytes, 0, 64, frames), 4);
    int32_t out[4];
    ASSERT_EQ(DecodeSteim1(frames, 64, true, out, 4), 4);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), wrap);

    // 13 + 15 words of byte differences: the second frame cut after 36 bytes.
    std::vector<int32_t> ramp = Ramp(100);
    uint8_t two[128];
    ASSERT_EQ(EncodeSteim1(ramp.data(), 100, false, bytes, 0, 128, two), 100);
    std::vector<int32_t> got(100, -1);
    const int k = DecodeSteim1(two, 100, false, got.data(), 100);
    EXPECT_GE(k, 52);
    for (int i = 0; i < 52; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], i);
    EXPECT_EQ(DecodeSteim1(two, 0, false, got.data(), 5), 0);
    EXPECT_EQ(DecodeSteim1(two, 40, false, got.data(), 5), -1);
    EXPECT_EQ(DecodeSteim2(two, 64, false, got.data(), 0), -1);

    // STEIM2 words no decode nibble allows.
    uint8_t s2[64] = {};
    const uint32_t ctrl = 2u << (30 - 2 * 3);  // word 3: nibble 2
    for (int i = 0; i < 4; ++i) s2[i] = static_cast<uint8_t>(ctrl >> (24 - 8 * i));
    EXPECT_EQ(DecodeSteim2(s2, 64, true, got.data(), 10), -1);  // decode nibble 0
    s2[12] = 0x40;                                              // decode nibble 1: one 30-bit value
    EXPECT_EQ(DecodeSteim2(s2, 64, true, got.data(), 10), 1);
    const uint32_t ctrl3 = 3u << (30 - 2 * 3);
    for (int i = 0; i < 4; ++i) s2[i] = static_cast<uint8_t>(ctrl3 >> (24 - 8 * i));
    s2[12] = 0xC0;  // nibble 3 with decode nibble 3
    EXPECT_EQ(DecodeSteim2(s2, 64, true, got.data(), 10), -1);
}

// Malformed records: each is refused or read in bounded time, never a hang or a crash
// (the sanitizer tree runs this too).
TEST(MiniSeedRead, MalformedCorpus) {
    RecordSpec good;
    good.samples = Ramp(50);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    std::vector<Case> cases;
    {
        RecordSpec s = good;  // blockette 1000 pointing at itself
        s.b1000Next = 48;
        s.blockettes = 5;
        cases.push_back({"loop", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;
        s.dataOffset = 0;
        cases.push_back({"zero data offset", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;
        s.b1000Type = 1001;
        cases.push_back({"no blockette 1000", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;
        s.b1000Type = 500;
        cases.push_back({"blockette 500", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;
        s.second = 1;
        auto b = Join({MakeRecord(good), MakeRecord(s)});
        b.resize(512 + 64 + 40);  // the second record's data cut after ten samples
        cases.push_back({"truncated last record", b, true});
    }
    {
        RecordSpec s = good;
        s.encoding = 10;
        auto r = MakeRecord(s);
        for (int i = 64; i < 64 + 64; ++i) r[static_cast<size_t>(i)] = 0xFF;  // every nibble 3, X0 and all -1
        cases.push_back({"bad steim nibbles", r, true});
    }
    {
        RecordSpec s = good;
        s.encoding = 11;
        auto r = MakeRecord(s);
        for (int i = 64; i < 512; ++i) r[static_cast<size_t>(i)] = 0xFF;
        cases.push_back({"bad steim2 words", r, true});
    }
    {
        RecordSpec s = good;
        s.factor = -10;
        s.multiplier = -10;  // 0.01 Hz
        cases.push_back({"negative factor and multiplier", MakeRecord(s), true});
    }
    {
        RecordSpec s = good;
        s.factor = -32768;
        s.multiplier = 1;
        cases.push_back({"negative factor", MakeRecord(s), true});
    }
    {
        RecordSpec s = good;
        s.hour = 25;
        cases.push_back({"impossible time", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;
        s.day = 0;
        cases.push_back({"day 0", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;
        s.rate100 = std::numeric_limits<float>::quiet_NaN();
        cases.push_back({"rate not a number", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;
        s.exp = 9;
        auto r = MakeRecord(s);
        r[48 + 6] = 31;  // record length 2^31
        cases.push_back({"length exponent", r, false});
    }
    {
        auto r = MakeRecord(good);  // 200 samples declared: 800 bytes in a 448-byte data area
        r[30] = 0;
        r[31] = 200;
        cases.push_back({"more samples than the area holds", r, false});
    }
    {
        RecordSpec s = good;
        s.firstBlockette = 60;
        s.dataOffset = 64;
        cases.push_back({"blockette past the data offset", MakeRecord(s), false});
    }
    {
        RecordSpec s = good;  // a far year and sample index within bounds
        auto b = Join({MakeRecord(s), [&] {
                           RecordSpec t = good;
                           t.year = 9999;
                           return MakeRecord(t);
                       }()});
        cases.push_back({"record centuries later", b, false});
    }
    cases.push_back({"garbage", std::vector<uint8_t>(1000, 0x5A), false});
    cases.push_back({"short", std::vector<uint8_t>(47, 0), false});

    for (const Case& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        const QString path = WriteBytes(QStringLiteral("bad.mseed"), c.bytes);
        bool opened = false;
        try {
            TMiniSeedFile f(path, fmOpenRead);
            opened = true;
            for (int ch = 0; ch < f.Header().ChannelCount; ++ch) {
                ReadAll(f, ch, 0, std::min<int64_t>(f.Header().Length + 10, 100000));
                ReadAll(f, ch, -5, 20);
            }
        } catch (const EWrongFileFormat& e) {
            EXPECT_FALSE(c.opens) << c.name << ": " << e.what();
        }
        EXPECT_EQ(opened, c.opens) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.name;
    }

    // The truncated record is left out; the whole one before it stays.
    TMiniSeedFile f(WriteBytes(QStringLiteral("trunc.mseed"), cases[4].bytes), fmOpenRead);
    ASSERT_EQ(f.Records().size(), 1u);
    EXPECT_EQ(f.Header().Length, 50);
    const std::vector<int32_t> ramp = Ramp(50);
    EXPECT_EQ(ReadAll(f, 0), std::vector<double>(ramp.begin(), ramp.end()));
    EXPECT_EQ(f.TakeNotices().size(), 1);
    // The negative factor and multiplier give 1 / 100 Hz.
    TMiniSeedFile g(WriteBytes(QStringLiteral("neg.mseed"), cases[7].bytes), fmOpenRead);
    EXPECT_DOUBLE_EQ(g.Records()[0].Rate, 0.01);
}

}  // namespace

TEST(MiniSeedRead, ABlockOfEveryChannelIsTheChannelReads) {
    // Long enough that a block of plain record files would be read on several threads: a
    // miniSEED file's channels, read in one call, are its channel reads one by one.
    const TQDBHeader h = SourceHeader(4, 300000);
    const QString src = WriteQdb(QStringLiteral("blk.qdb"), h, [](int ch, int64_t i) {
        return static_cast<int32_t>((i * 7919 + ch * 131) % 20001) - 10000;
    });
    const QString dest = ScratchFile(QStringLiteral("blk.mseed"));
    ASSERT_TRUE(ConvertToMiniSeedFloat(src, dest).ok);
    TMiniSeedFile f(dest, fmOpenRead);
    for (int64_t first : {int64_t{0}, int64_t{12345}}) {
        std::vector<std::unique_ptr<core::TArr_r_d>> got;
        std::vector<core::TArray*> ptrs;
        for (int ch = 0; ch < 4; ++ch) {
            got.push_back(std::make_unique<core::TArr_r_d>(size_t{300000}));
            ptrs.push_back(got.back().get());
        }
        f.ReadChannels(ptrs, false, first);
        for (int ch = 0; ch < 4; ++ch) {
            core::TArr_r_d want(300000);
            f.ReadChannel(&want, ch, false, first);
            for (size_t i = 0; i < want.GetCount(); ++i) ASSERT_EQ(got[static_cast<size_t>(ch)]->GetRe(i), want.GetRe(i)) << ch << " " << i;
        }
    }
}

// The batch converter writes through the installed writers: its float file and its STEIM1
// channel files read back through libmseed as the source's values x 1000.
TEST(MiniSeedWrite, BatchConverterOutputsReadBackThroughLibmseed) {
    InstallMiniSeedConversions();
    const QString dir = ScratchFile(QStringLiteral("batch-mseed/"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const TQDBHeader h = SourceHeader(2, 700);
    const QString src = WriteQdb(QStringLiteral("batch-mseed/00170001.qdb"), h, [](int ch, int64_t i) {
        return static_cast<int32_t>((i * 37 + ch * 1000) % 4001) - 2000;
    });
    for (int format : {bfMiniSeedFloat, bfMiniSeedSteim1}) {
        const TMSeedConvertModel m(dir, bsQdb, format);
        const TBatchResult r = m.Convert(m.FillSources(), {}, {});
        ASSERT_EQ(r.Converted, 1) << format;
        const QString out = m.OutputName(src);
        EXPECT_EQ(out, dir + "00170001.mseed");
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> v = SourceValues(src, ch);
            std::vector<double> got;
            if (format == bfMiniSeedFloat) {
                const auto peer = PeerRead(out);
                ASSERT_EQ(peer.size(), 2u);
                got = peer[static_cast<size_t>(ch)].samples;
            } else {
                QString name;
                MakeChannelFileName(name, out, ch);
                const auto peer = PeerRead(name);
                ASSERT_EQ(peer.size(), 1u) << name.toStdString();
                got = peer[0].samples;
            }
            ASSERT_EQ(got.size(), v.size());
            for (size_t i = 0; i < v.size(); ++i)
                ASSERT_NEAR(got[i], v[i] * 1000, std::abs(v[i]) * 1e-4 + 0.5) << format << " " << ch << " " << i;
        }
    }
    SetMiniSeedHooks({});
}
