#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <limits>
#include <memory>

#include "core/arr_classes.h"
#include "core/lang.h"
#include "record_fixture.h"
#include "records/record_texts.h"
#include "records/zdb_file.h"

using namespace records;
using namespace rectest;

namespace {

// The physical value of one count in a GainHeader, worked by hand: base x 100 / gain factor x 2,
// with bases 0.07 (type 0), 0.00856 (type 1), 3.18e-5 (type 2) and 3.18e-5 x 2^(15 - ScaleExp)
// (type 3), and gain factors 10, 100, 1000, 1 for the codes 10, 1, 1000, 100.
double Factor(const TQDBHeader& h, int ch) {
    static const double kByRow[][4] = {
        {1.4, 0.14, 0.014, 14.0},                      // type 0
        {0.1712, 0.01712, 0.001712, 1.712},            // type 1
        {6.36e-4, 6.36e-5, 6.36e-6, 6.36e-3},          // type 2, and type 3 with ScaleExp 15
        {20.840448, 2.0840448, 0.20840448, 208.40448}, // type 3 with ScaleExp 0: x 32768
    };
    EXPECT_EQ(h.Mul, 2);
    EXPECT_TRUE(h.DataType != 3 || h.ScaleExp == 0 || h.ScaleExp == 15);
    const int row = h.DataType == 3 ? (h.ScaleExp == 15 ? 2 : 3) : h.DataType;
    return kByRow[row][ch % 4];
}

// The hand factors and the library's agree to rounding, not to the last bit.
#define ASSERT_VALUE(got, want) ASSERT_NEAR(got, want, 1e-12 * std::fabs(want))
#define EXPECT_VALUE(got, want) EXPECT_NEAR(got, want, 1e-12 * std::fabs(want))

// A 5.7 header, written as recorders write it, whose channels have different gains (factors
// 0.1712, 0.01712, 0.001712 for type 1) so that a mixed-up channel or a common gain shows.
TQDBHeader GainHeader(int dataType, int channels, int32_t length) {
    TQDBHeader h = MakeHeader(dataType, channels, length);
    h.Mul = 2;
    h.ChannelAtt = {10, 1, 1000, 100, 10, 1, 1000, 100};
    return h;
}

int32_t Count(int ch, int64_t i) { return static_cast<int32_t>((ch + 1) * 1000 + i) * (i % 2 ? -1 : 1); }

// The file laid out byte by byte from the layout tables, not through the writer.
std::vector<uint8_t> LayOut(const TQDBHeader& h, bool zdb) {
    const int b = h.DataType == 0 || h.DataType == 3 ? 2 : 4;
    const int64_t c = h.ChannelCount, s = h.Length;
    std::vector<uint8_t> bytes(static_cast<size_t>(zdb ? 512 + c * s * b : 256 + c * (s * b + 4)), 0);
    EncodeHeader(h, bytes.data());
    for (int ch = 0; ch < c; ++ch) {
        if (!zdb) Put32(bytes, static_cast<size_t>(256 + ch * (s * b + 4)), 0x7EADBEEF);
        for (int64_t i = 0; i < s; ++i) {
            const size_t at = static_cast<size_t>(zdb ? 512 + (i * c + ch) * b : 256 + ch * (s * b + 4) + 4 + i * b);
            if (b == 2)
                Put16(bytes, at, static_cast<uint16_t>(Count(ch, i)));
            else
                Put32(bytes, at, static_cast<uint32_t>(Count(ch, i)));
        }
    }
    return bytes;
}

std::unique_ptr<TZDBFile> Open(const QString& path, bool asQdb, uint16_t mode = fmOpenRead) {
    if (asQdb) return std::make_unique<TQDBFile>(path, mode);
    return std::make_unique<TZDBFile>(path, mode);
}

TEST(RecordFiles, SizeRules) {
    EXPECT_EQ(QDBFileSize(1, 3, 1000), 12268);
    EXPECT_EQ(ZDBFileSize(1, 3, 1000), 12512);
    EXPECT_EQ(ZDBFileSize(3, 2, 10), 552);
    EXPECT_EQ(QDBFileSize(0, 2, 10), 304);
    EXPECT_EQ(QDBFileSize(1, 8, int64_t{1} << 27), (int64_t{1} << 32) + 288);  // no 32-bit wraparound
}

TEST(RecordFiles, BadFilesNameOneReasonEach) {
    struct Case {
        const char* name;
        int dataType, channels;
        int32_t length;
        int64_t size;
        TFormatFault fault;
        void (*change)(TQDBHeader&);
    };
    const int32_t wrap = 1 << 27;  // 8 x 2^27 x 4 bytes: exactly 4 GiB of samples
    const Case cases[] = {
        {"256 bytes", 1, 1, 10, 256, TFormatFault::WrongLength, nullptr},
        {"100 bytes", 1, 1, 10, 100, TFormatFault::WrongLength, nullptr},
        {"neither rule", 1, 3, 1000, 12300, TFormatFault::WrongLength, nullptr},
        {"QDB only after 32-bit wraparound", 1, 8, wrap, 288, TFormatFault::WrongLength, nullptr},
        {"ZDB only after 32-bit wraparound", 1, 8, wrap, 512, TFormatFault::WrongLength, nullptr},
        {"maker word in capitals", 1, 1, 10, 552, TFormatFault::WrongHeader,
         [](TQDBHeader& h) { SetId(h, "VARKO, Zelvo41 Software, v.5.7"); }},
        {"data type 4", 4, 1, 10, 512, TFormatFault::WrongHeader, nullptr},
        {"channel count 0", 1, 0, 10, 512, TFormatFault::ChannelCount, nullptr},
        {"channel count 9", 1, 9, 1, 548, TFormatFault::ChannelCount, nullptr},
        {"length 0", 1, 1, 0, 512, TFormatFault::RecordLength, nullptr},
        {"negative length", 1, 1, -10, 472, TFormatFault::RecordLength, nullptr},
        {"QDB of 2 GiB", 1, 1, 1 << 29, (int64_t{1} << 31) + 260, TFormatFault::TooLarge, nullptr},
        {"ZDB of 4 GiB", 1, 8, wrap, (int64_t{1} << 32) + 512, TFormatFault::TooLarge, nullptr},
    };
    const QString path = ScratchFile(QStringLiteral("bad.qdb"));
    for (const Case& c : cases) {
        TQDBHeader h = MakeHeader(c.dataType, c.channels, c.length);
        if (c.change) c.change(h);
        WriteFile(path, HeaderFile(h, static_cast<size_t>(std::min<int64_t>(c.size, 512))));
        if (c.size > 512) QFile::resize(path, c.size);  // sparse: no disk is spent
        for (bool asQdb : {false, true}) {
            try {
                Open(path, asQdb);
                ADD_FAILURE() << c.name << ": accepted";
            } catch (const EWrongFileFormat& e) {
                EXPECT_EQ(e.Fault(), c.fault) << c.name;
                EXPECT_EQ(e.FileName(), path);
            }
        }
    }
    QFile::remove(path);
}

TEST(RecordFiles, FormatMessageInBothLanguages) {
    const QString path = ScratchFile(QStringLiteral("short.zdb"));
    WriteFile(path, std::vector<uint8_t>(10, 0));
    RecordTexts().Select(core::kLangEnglish);
    try {
        TZDBFile f(path, fmOpenRead);
        FAIL();
    } catch (const EWrongFileFormat& e) {
        EXPECT_STREQ(e.what(), "Wrong file format:\r\nWrong file length");
    }
    RecordTexts().Select(core::kLangRussian);
    try {
        TZDBFile f(path, fmOpenRead);
        FAIL();
    } catch (const EWrongFileFormat& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неверный формат файла:\r\nНеверный размер файла"));
    }
    RecordTexts().Select(core::kLangEnglish);
    EXPECT_THROW(TZDBFile(ScratchFile(QStringLiteral("missing.zdb")), fmOpenRead), EFOpenError);
}

TEST(RecordFiles, HandLaidFilesReadByLayoutWhateverTheClass) {
    for (int dataType : {1, 3}) {
        for (bool zdb : {true, false}) {
            const TQDBHeader h = GainHeader(dataType, 3, 7);
            const QString path = ScratchFile(zdb ? QStringLiteral("laid.zdb") : QStringLiteral("laid.qdb"));
            WriteFile(path, LayOut(h, zdb));
            for (bool asQdb : {false, true}) {
                auto f = Open(path, asQdb);
                EXPECT_EQ(f->Layout(), zdb ? TRecordLayout::Zdb : TRecordLayout::Qdb);
                for (int ch = 0; ch < 3; ++ch) {
                    core::TArr_r_d a(7);
                    f->ReadChannel(&a, ch, false, 0);
                    for (int i = 0; i < 7; ++i) {
                        const int32_t count = dataType == 3 ? static_cast<int16_t>(Count(ch, i)) : Count(ch, i);
                        ASSERT_VALUE(a.GetRe(i), count * Factor(h, ch))
                            << "type " << dataType << (zdb ? " zdb" : " qdb") << " ch " << ch << " i " << i;
                    }
                }
            }
        }
    }
}

TEST(RecordFiles, WriteThenReadBothLayouts) {
    const int64_t s = 1000;
    for (int dataType : {0, 1, 2, 3}) {
        for (bool qdb : {false, true}) {
            const TQDBHeader h = GainHeader(dataType, 3, static_cast<int32_t>(s));
            const QString path = ScratchFile(qdb ? QStringLiteral("rw.qdb") : QStringLiteral("rw.zdb"));
            {
                auto f = Open(path, qdb, fmCreate);
                f->WriteHeader(h);
                for (int ch = 0; ch < 3; ++ch) {
                    core::TArr_r_d a(static_cast<size_t>(s));
                    for (int64_t i = 0; i < s; ++i) a.SetRe(static_cast<size_t>(i), (Count(ch, i) % 1000) * Factor(h, ch));
                    EXPECT_EQ(f->WriteChannel(&a, ch, false, s, 0, 0), s);
                }
            }
            const QByteArray raw = ReadFile(path);
            ASSERT_EQ(raw.size(), qdb ? QDBFileSize(dataType, 3, s) : ZDBFileSize(dataType, 3, s));
            const int b = dataType == 0 || dataType == 3 ? 2 : 4;
            // Sample 17 of channel 2 where the layout table puts it.
            const qsizetype at = qdb ? 256 + 2 * (s * b + 4) + 4 + 17 * b : 512 + (17 * 3 + 2) * b;
            const int32_t stored = b == 4 ? Get32(raw, at) : static_cast<int16_t>(Get32(raw, at) & 0xFFFF);
            if (dataType != 0) {
                EXPECT_EQ(stored, Count(2, 17) % 1000);
            }
            TQDBHeader back;
            ReadFileHeader(path, back);
            EXPECT_EQ(EncodeHeader(back), EncodeHeader(h));
            for (bool asQdb : {false, true}) {
                auto f = Open(path, asQdb);
                for (int ch = 0; ch < 3; ++ch) {
                    core::TArr_r_d a(static_cast<size_t>(s));
                    f->ReadChannel(&a, ch, false, 0);
                    for (int64_t i = 0; i < s; ++i)
                        ASSERT_VALUE(a.GetRe(static_cast<size_t>(i)), (Count(ch, i) % 1000) * Factor(h, ch))
                            << "type " << dataType << " ch " << ch << " i " << i;
                }
            }
        }
    }
}

TEST(RecordFiles, QdbPrefixHoldsTheLargestValueWrittenFromSampleZero) {
    const QString path = ScratchFile(QStringLiteral("prefix.qdb"));
    const TQDBHeader h = GainHeader(1, 2, 200);
    TQDBFile f(path, fmCreate);
    f.WriteHeader(h);
    const qsizetype prefix1 = 256 + 1 * (200 * 4 + 4);
    core::TArr_r_d a(2);
    a.SetRe(0, -5 * Factor(h, 1));
    a.SetRe(1, 3 * Factor(h, 1));
    EXPECT_EQ(f.WriteChannel(&a, 1, false, 2, 0, 0), 2);
    EXPECT_EQ(Get32(ReadFile(path), prefix1), 3);
    a.SetRe(1, 50 * Factor(h, 1));
    EXPECT_EQ(f.WriteChannel(&a, 1, false, 2, 100, 0), 2);
    EXPECT_EQ(Get32(ReadFile(path), prefix1), 3);  // not from sample 0: unchanged
    a.SetRe(1, -1 * Factor(h, 1));
    f.WriteChannel(&a, 1, false, 2, 0, 0);
    EXPECT_EQ(Get32(ReadFile(path), prefix1), 0);  // counted from 0
    EXPECT_EQ(Get32(ReadFile(path), 256), 0);      // channel 0's prefix untouched
}

TEST(RecordFiles, WritesOnlyWhatWasEncodedAndStayInsideTheChannel) {
    for (bool qdb : {false, true}) {
        const QString path = ScratchFile(QStringLiteral("bounds.rec"));
        const TQDBHeader h = GainHeader(1, 2, 50);
        auto f = Open(path, qdb, fmCreate);
        f->WriteHeader(h);
        core::TArr_r_d full(50), other(50);
        for (int i = 0; i < 50; ++i) {
            full.SetRe(i, (i + 1) * Factor(h, 0));
            other.SetRe(i, -(i + 1) * Factor(h, 1));
        }
        f->WriteChannel(&full, 0, false, 50, 0, 0);
        f->WriteChannel(&other, 1, false, 50, 0, 0);
        const int64_t size = f->Size();

        core::TArr_r_d small(10);
        for (int i = 0; i < 10; ++i) small.SetRe(i, 900 * Factor(h, 0));
        // Count runs past the array: only its 5 remaining elements are written.
        EXPECT_EQ(f->WriteChannel(&small, 0, false, 100, 0, 5), 5);
        // Past the channel's Length: clipped, neighbours and file size untouched.
        EXPECT_EQ(f->WriteChannel(&small, 0, false, 10, 47, 0), 3);
        EXPECT_EQ(f->WriteChannel(&small, 0, false, 10, 50, 0), 0);
        EXPECT_EQ(f->WriteChannel(&small, 2, false, 10, 0, 0), 0);  // no such channel
        EXPECT_EQ(f->WriteChannel(&small, 0, false, 10, -1, 0), 0);
        EXPECT_EQ(f->Size(), size);

        core::TArr_r_d a(50);
        f->ReadChannel(&a, 0, false, 0);
        for (int i = 0; i < 50; ++i) {
            const int want = i < 5 || i >= 47 ? 900 : i + 1;
            ASSERT_VALUE(a.GetRe(i), want * Factor(h, 0)) << (qdb ? "qdb " : "zdb ") << i;
        }
        f->ReadChannel(&a, 1, false, 0);
        for (int i = 0; i < 50; ++i) ASSERT_VALUE(a.GetRe(i), -(i + 1) * Factor(h, 1)) << i;

        // Reads beyond the record give zeros, never what the array held before.
        core::TArr_r_s tail(10);
        for (int64_t first : {int64_t{45}, int64_t{-3}, int64_t{1000}, std::numeric_limits<int64_t>::max() - 5,
                              std::numeric_limits<int64_t>::min()}) {
            for (int i = 0; i < 10; ++i) tail.SetRe(i, 12345);
            f->ReadChannel(&tail, 1, false, first);
            for (int64_t i = 0; i < 10; ++i) {
                // first + i only where it cannot overflow (first near the int64 limits).
                const bool near = first > -100 && first < 100;
                const int64_t s = near ? first + i : -1;
                const bool inside = near && s >= 0 && s < 50;
                const double want = inside ? static_cast<float>(-(s + 1) * Factor(h, 1)) : 0.0;
                ASSERT_FLOAT_EQ(static_cast<float>(tail.GetRe(i)), static_cast<float>(want)) << first << " " << i;
            }
        }
        for (int i = 0; i < 10; ++i) tail.SetRe(i, 12345);
        f->ReadChannel(&tail, 5, false, 0);  // no such channel
        EXPECT_EQ(tail.MaxAbs(), 0.0);
        f.reset();
        QFile::remove(path);
    }
}

TEST(RecordFiles, CountsSaturateAndUnstorableValuesAreRefused) {
    const QString path = ScratchFile(QStringLiteral("sat.qdb"));
    for (int dataType : {0, 3, 1}) {
        TQDBHeader h = GainHeader(dataType, 1, 4);
        h.ScaleExp = 15;
        TQDBFile f(path, fmCreate);
        f.WriteHeader(h);
        const double k = Factor(h, 0);
        core::TArr_r_d a(4);
        a.SetRe(0, 4e4 * k);
        a.SetRe(1, -4e4 * k);
        a.SetRe(2, 1e300);
        a.SetRe(3, -1e300);
        EXPECT_EQ(f.WriteChannel(&a, 0, false, 4, 0, 0), 4);
        f.ReadChannel(&a, 0, false, 0);
        const double top = dataType == 0 ? 130944 : dataType == 3 ? 32767 : 2147483647.0;
        const double bottom = dataType == 0 ? -130944 : dataType == 3 ? -32768 : -2147483648.0;
        const double inRange = dataType == 3 ? 32767 : 40000;
        EXPECT_VALUE(a.GetRe(0), inRange * k) << dataType;
        EXPECT_VALUE(a.GetRe(2), top * k) << dataType;
        EXPECT_VALUE(a.GetRe(3), bottom * k) << dataType;

        const QByteArray before = ReadFile(path);
        for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
            core::TArr_r_d b(3);
            b.SetRe(0, 1.0);
            b.SetRe(2, bad);
            EXPECT_THROW(f.WriteChannel(&b, 0, false, 3, 0, 0), EMathError);
        }
        EXPECT_EQ(ReadFile(path), before);  // nothing of the refused call reached the file
    }
    TQDBHeader h = GainHeader(1, 1, 4);
    h.ChannelAtt[0] = 0;
    h.Mul = 0;  // a factor of 0: there is no count for any value
    TQDBFile f(path, fmCreate);
    f.WriteHeader(h);
    core::TArr_r_d a(4);
    EXPECT_THROW(f.WriteChannel(&a, 0, false, 4, 0, 0), EMathError);
    QFile::remove(path);
}

TEST(RecordFiles, ReadChannelFillsAnyArrayKind) {
    const QString path = ScratchFile(QStringLiteral("kinds.zdb"));
    const TQDBHeader h = GainHeader(2, 2, 6);
    WriteFile(path, LayOut(h, true));
    TZDBFile f(path, fmOpenRead);
    EXPECT_FALSE(f.ReadChannel(nullptr, 0, false, 0));
    core::TArr_r_d empty;
    EXPECT_FALSE(f.ReadChannel(&empty, 0, false, 0));
    EXPECT_EQ(empty.GetCount(), 0u);
    core::TArr_c_d c(6);
    for (int i = 0; i < 6; ++i) c.SetIm(i, 77);
    f.ReadChannel(&c, 1, false, 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_VALUE(c.GetRe(i), Count(1, i) * Factor(h, 1));
        EXPECT_EQ(c.GetIm(i), 0.0);
    }
}

TEST(RecordFiles, SensorScalesAreCleanedInMemoryOnly) {
    const QString path = ScratchFile(QStringLiteral("sensors.zdb"));
    TQDBHeader h = GainHeader(1, 3, 4);
    h.SenType = 1;
    h.SenScale = std::numeric_limits<float>::quiet_NaN();
    const float justBelow = 1e-12f;  // the float nearest to 1e-12 lies below it
    ASSERT_LT(static_cast<double>(justBelow), 1e-12);
    const float justAbove = std::nextafter(justBelow, 1.0f);
    h.SenScales = {1e-13f, 2e12f, 5.0f, justBelow, justAbove, -justBelow, 1e12f, 0};
    WriteFile(path, LayOut(h, true));
    TZDBFile f(path, fmOpenRead);
    EXPECT_EQ(f.Header().SenScale, 0.0f);
    EXPECT_EQ(f.Header().SenScales[0], 0.0f);
    EXPECT_EQ(f.Header().SenScales[1], 0.0f);
    EXPECT_EQ(f.Header().SenScales[2], 5.0f);
    EXPECT_EQ(f.Header().SenScales[3], 0.0f);
    EXPECT_EQ(f.Header().SenScales[4], justAbove);
    EXPECT_EQ(f.Header().SenScales[5], 0.0f);
    EXPECT_EQ(f.Header().SenScales[6], 1e12f);  // 999999995904: not above 1e12
    TQDBHeader raw;
    f.ReadHeader(raw);
    EXPECT_EQ(raw.SenScales[0], 1e-13f);
    EXPECT_EQ(raw.SenScales[1], 2e12f);
    EXPECT_TRUE(f.HasSensorChannels(true));
    EXPECT_EQ(GetChannelSensorType(f, 2, false, true), 1);

    h.SenType = 0;  // no common sensor: its scale goes, and so do those of channels without one
    h.SenScale = 3.0f;
    h.SenWord = 0x0004;  // channel 1 only
    WriteFile(path, LayOut(h, true));
    TZDBFile g(path, fmOpenRead);
    EXPECT_EQ(g.Header().SenScale, 0.0f);
    EXPECT_EQ(g.Header().SenScales[2], 0.0f);
    EXPECT_EQ(g.Header().SenScales[1], 0.0f);  // 2e12 is out of range
    bool conv = true;
    const double k = GetChannelAmpFactor(true, g.Header(), 1, conv);
    EXPECT_FALSE(conv);
    EXPECT_VALUE(k, Factor(h, 1));
}

TEST(RecordFiles, KindByTheFileOwnExtension) {
    const std::pair<const char*, TRecordFileKind> names[] = {
        {"/data/rec.qdb", TRecordFileKind::Qdb},          {"/data/REC.ZDB", TRecordFileKind::Zdb},
        {"/data/rec.Cdb", TRecordFileKind::Cdb},          {"/data/rec.mseed", TRecordFileKind::MiniSeed},
        {"/data/x.mseed/rec.qdb", TRecordFileKind::Qdb},  {"/data/mseed.qdb.bak", TRecordFileKind::Unknown},
        {"/data/rec.qdb.mseed", TRecordFileKind::MiniSeed}, {"/data/rec", TRecordFileKind::Unknown},
        {"/a.zdb/rec", TRecordFileKind::Unknown},
    };
    for (auto [name, kind] : names) EXPECT_EQ(RecordFileKindOf(QString::fromUtf8(name)), kind) << name;
}

TEST(RecordFiles, ReadFileHeader) {
    TQDBHeader h = GainHeader(1, 2, 5);
    h.StationNum = 99;
    EXPECT_EQ(ReadFileHeader(ScratchFile(QStringLiteral("none.qdb")), h), 0);
    EXPECT_EQ(EncodeHeader(h), THeaderBytes{});
    EXPECT_EQ(ReadFileHeader(QString(), h), 0);

    // A QDB in a folder whose name looks like miniSEED is still a QDB.
    const QString dir = ScratchFile(QStringLiteral("rec.mseed"));
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/a.qdb");
    const TQDBHeader g = GainHeader(1, 2, 5);
    WriteFile(path, LayOut(g, false));
    TQDBHeader back;
    EXPECT_EQ(ReadFileHeader(path, back), QDBFileSize(1, 2, 5));
    EXPECT_EQ(EncodeHeader(back), EncodeHeader(g));

    const QString zdb = ScratchFile(QStringLiteral("a.zdb"));
    WriteFile(zdb, LayOut(g, true));
    EXPECT_EQ(ReadFileHeader(zdb, back), ZDBFileSize(1, 2, 5));

    const QString mseed = ScratchFile(QStringLiteral("b.mseed"));
    WriteFile(mseed, LayOut(g, true));
    EXPECT_THROW(ReadFileHeader(mseed, back), EWrongFileFormat);  // a ZDB is no miniSEED file
}

TEST(RecordFiles, ReadChannelsAgreesWithReadChannel) {
    // Mixed arrays over 16-bit rows, and eight single-precision arrays over 32-bit rows (the
    // rows' own fast path), each over several staging pieces and a ragged end.
    for (bool zdb : {true, false}) {
        const TQDBHeader h = GainHeader(3, 3, 20000);
        const QString path = ScratchFile(QStringLiteral("many.rec"));
        WriteFile(path, LayOut(h, zdb));
        TZDBFile f(path, fmOpenRead);
        for (int64_t first : {int64_t{0}, int64_t{-7}, int64_t{19990}, int64_t{12345}}) {
            core::TArr_r_d a0(20000), a2(333), a4(5);
            core::TArr_r_s a1(9000);
            core::TArray* arrays[] = {&a0, &a1, &a2, nullptr, &a4};
            for (core::TArray* a : arrays)
                if (a) a->SetRe(0, 12345);
            f.ReadChannels(arrays, false, first);
            for (int ch : {0, 1, 2, 4}) {
                core::TArray* got = arrays[ch];
                std::unique_ptr<core::TArray> want = got->Create(got->GetCount());
                want->SetRe(0, 999);
                f.ReadChannel(want.get(), ch, false, first);
                for (size_t i = 0; i < got->GetCount(); ++i)
                    ASSERT_EQ(got->GetRe(i), want->GetRe(i)) << (zdb ? "zdb" : "qdb") << " first " << first << " ch " << ch << " i " << i;
            }
        }
        QFile::remove(path);
    }
    // The same in double precision (the viewer's arrays), through the same fast path.
    for (int dataType : {1, 2}) for (bool dbl : {false, true}) {
        const TQDBHeader h = GainHeader(dataType, 8, 20005);
        const QString path = ScratchFile(QStringLiteral("eight.zdb"));
        WriteFile(path, LayOut(h, true));
        TZDBFile f(path, fmOpenRead);
        for (int64_t first : {int64_t{0}, int64_t{3}, int64_t{-5}, int64_t{19999}}) {
            std::vector<std::unique_ptr<core::TArray>> got;
            std::vector<core::TArray*> ptrs;
            for (int ch = 0; ch < 8; ++ch) {
                if (dbl)
                    got.push_back(std::make_unique<core::TArr_r_d>(size_t{17000}));
                else
                    got.push_back(std::make_unique<core::TArr_r_s>(size_t{17000}));
                got.back()->SetRe(16999, 4321);
                ptrs.push_back(got.back().get());
            }
            f.ReadChannels(ptrs, false, first);
            for (int ch = 0; ch < 8; ++ch) {
                std::unique_ptr<core::TArray> wantPtr = got[ch]->Create(17000);
                core::TArray& want = *wantPtr;
                f.ReadChannel(&want, ch, false, first);
                for (size_t i = 0; i < 17000; ++i)
                    ASSERT_EQ(got[ch]->GetRe(i), want.GetRe(i)) << "type " << dataType << " double " << dbl << " first " << first << " ch " << ch << " i " << i;
                const int64_t s = first + 100;
                if (s >= 0 && s < 20005) {
                    ASSERT_FLOAT_EQ(static_cast<float>(want.GetRe(100)), static_cast<float>(Count(ch, s) * Factor(h, ch)));
                }
            }
        }
        QFile::remove(path);
    }
}

TEST(RecordFiles, BlockReadsOfEveryLayoutAreByteExact) {
    // Eight channels of every data type in both layouts, long enough that a block read goes
    // on several threads (and a QDB channel's read would split again inside its run), with
    // a ragged tail: every value is the count laid out by hand times the channel's factor,
    // rounded to the array's precision exactly as one multiplication in double precision
    // gives it.
    const int64_t s = 140005;
    for (int dataType : {0, 1, 2, 3})
        for (bool zdb : {true, false}) {
            TQDBHeader h = GainHeader(dataType, 8, static_cast<int32_t>(s));
            if (dataType == 3) h.ScaleExp = 15;
            const QString path = ScratchFile(zdb ? QStringLiteral("exact.zdb") : QStringLiteral("exact.qdb"));
            WriteFile(path, LayOut(h, zdb));
            TQDBFile f(path, fmOpenRead);
            // The count a hand-laid item stands for (type 0: mantissa and exponent of the
            // 16-bit word, sign in the top bit).
            auto count = [&](int ch, int64_t i) -> int32_t {
                const int32_t c = Count(ch, i);
                if (dataType == 1 || dataType == 2) return c;
                const uint16_t w = static_cast<uint16_t>(c);
                if (dataType == 3) return static_cast<int16_t>(w);
                const int32_t m = static_cast<int32_t>((w & 0x3FFu) << ((w >> 10) & 7u));
                return (w & 0x8000u) ? -m : m;
            };
            for (bool dbl : {false, true})
                for (int64_t first : {int64_t{0}, int64_t{-3}, int64_t{7}, s - 1000}) {
                    std::vector<std::unique_ptr<core::TArray>> got;
                    std::vector<core::TArray*> ptrs;
                    for (int ch = 0; ch < 8; ++ch) {
                        if (dbl)
                            got.push_back(std::make_unique<core::TArr_r_d>(size_t{140001}));
                        else
                            got.push_back(std::make_unique<core::TArr_r_s>(size_t{140001}));
                        got.back()->SetRe(140000, 4321);
                        ptrs.push_back(got.back().get());
                    }
                    f.ReadChannels(ptrs, false, first);
                    for (int ch = 0; ch < 8; ++ch) {
                        bool conv = false;
                        const double k = GetChannelAmpFactor(false, f.Header(), ch, conv);
                        ASSERT_VALUE(k, Factor(h, ch));
                        for (int64_t i = 0; i < 140001; ++i) {
                            const int64_t at = first + i;
                            const double want = at >= 0 && at < s ? count(ch, at) * k : 0.0;
                            const double back = got[ch]->GetRe(static_cast<size_t>(i));
                            if (dbl)
                                ASSERT_EQ(back, want) << dataType << (zdb ? " zdb" : " qdb") << " ch " << ch << " i " << i;
                            else
                                ASSERT_EQ(back, static_cast<double>(static_cast<float>(want)))
                                    << dataType << (zdb ? " zdb" : " qdb") << " ch " << ch << " i " << i;
                        }
                    }
                }
            QFile::remove(path);
        }
}

TEST(RecordFiles, LargeZdbReadsInPiecesAndBlocksFromTheCache) {
    // Above the cache limit, so a whole-channel read goes through the file in pieces.
    const int64_t s = 2300000;
    const TQDBHeader h = GainHeader(1, 8, static_cast<int32_t>(s));
    std::vector<uint8_t> bytes(static_cast<size_t>(512 + 8 * s * 4));
    EncodeHeader(h, bytes.data());
    for (int64_t i = 0; i < s; ++i)
        for (int ch = 0; ch < 8; ++ch) Put32(bytes, static_cast<size_t>(512 + (i * 8 + ch) * 4), static_cast<uint32_t>(i * 8 + ch));
    const QString path = ScratchFile(QStringLiteral("large.zdb"));
    WriteFile(path, bytes);
    bytes.clear();
    bytes.shrink_to_fit();

    TZDBFile f(path, fmOpenRead);
    core::TArr_r_d a(static_cast<size_t>(s));
    f.ReadChannel(&a, 5, false, 0);
    const double k = Factor(h, 5);
    for (int64_t i = 0; i < s; ++i) ASSERT_VALUE(a.GetRe(static_cast<size_t>(i)), (i * 8 + 5) * k) << i;

    std::vector<std::unique_ptr<core::TArray>> all;
    std::vector<core::TArray*> ptrs;
    for (int ch = 0; ch < 8; ++ch) {
        all.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(s)));
        ptrs.push_back(all.back().get());
    }
    f.ReadChannels(ptrs, false, 0);
    for (int ch = 0; ch < 8; ++ch)
        for (int64_t i = 0; i < s; i += 101)
            ASSERT_VALUE(all[ch]->GetRe(static_cast<size_t>(i)), (i * 8 + ch) * Factor(h, ch)) << ch << " " << i;

    core::TArr_r_d block(100000);
    for (int64_t first : {int64_t{1500000}, int64_t{1500000}, int64_t{1550000}, s - 50000})
        for (int ch = 0; ch < 8; ++ch) {
            f.ReadChannel(&block, ch, false, first);
            for (int64_t i = 0; i < 100000; i += 997) {
                const double want = first + i < s ? ((first + i) * 8 + ch) * Factor(h, ch) : 0.0;
                ASSERT_VALUE(block.GetRe(static_cast<size_t>(i)), want) << first << " " << ch << " " << i;
            }
        }
    QFile::remove(path);
}

}  // namespace
