// The parameter file against files built here byte by byte, without the product's encoder.
#include "pages/conf_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "records/record_texts.h"

using namespace pages;

namespace {

// A little-endian file builder of the test's own.
struct Bytes {
    std::string b;
    Bytes& raw(std::string_view s) { b.append(s); return *this; }
    Bytes& u16(unsigned v) { b.push_back(char(v & 0xFF)); b.push_back(char((v >> 8) & 0xFF)); return *this; }
    Bytes& i32(int32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF)); return *this; }
    Bytes& u8(unsigned v) { b.push_back(char(v)); return *this; }
    Bytes& text(std::string_view s, size_t width) {
        std::string f(width, '\0');
        f.replace(0, s.size(), s);
        b.append(f);
        return *this;
    }
    Bytes& zeros(size_t n) { b.append(n, '\0'); return *this; }
    std::span<const uint8_t> span() const { return {reinterpret_cast<const uint8_t*>(b.data()), b.size()}; }
};

// A system section as the layout fixes it: profile 7, 4 channels, 100 Hz, common code 10,
// per-channel codes 1000, 1, 10, 100, 1000, 1, 10, 100.
Bytes SystemSection() {
    Bytes s;
    s.u16(7).u16(8).u16(9).u16(4).u16(100).u16(10).u16(0).u16(1).u16(1).u16(3).i32(60).i32(15);
    s.text("10.1.2.3", 16).u16(1).u16(1).raw("AB-1").u16(0xFFF0);
    for (unsigned c : {1000, 1, 10, 100, 1000, 1, 10, 100}) s.u16(c);
    s.u16(2).u16(1).u16(24).u16(5).u16(6).u16(7).u16(8).u16(9).u16(1).u16(25).u16(12).u16(31).u16(23).u16(59).u16(58);
    s.u16(0x0415);
    EXPECT_EQ(s.b.size(), kConfSystemSize);
    return s;
}

Bytes File(std::string_view signature, const Bytes& system, bool withAlarm = true, bool withLink = true) {
    Bytes f;
    f.raw(signature).raw("SYSTEM    ").raw(system.b);
    f.raw("DETECT/UN ").u16(2).u16(10).u16(20).u16(30).u8(1).u8(0).u16(5);
    f.raw("DETECT/FT ").u16(2).u16(256).u16(3).u16(100).u16(4).u16(512).u16(1).u16(200).u16(6);
    if (withAlarm) {
        f.raw("ALARM     ").u16(1);
        for (unsigned v : {26, 12, 31, 23, 0, 0, 1, 3, 27, 1, 2, 3, 4, 5}) f.u16(v);
    }
    if (withLink) {
        f.raw("GPRS      ").u16(1).text("MC55", 16).text("user", 16).text("secret", 16).text("internet", 32);
        f.text("192.168.0.1", 16).text("", 16).u16(1).text("192.168.0.2", 16).text("192.168.0.3", 16);
    }
    return f;
}

TEST(ConfFile, DefaultsAsTheLayoutFixesThem) {
    TRSSConfImage im = DefaultImage();
    const QByteArray b = SaveToBytes(im);
    ASSERT_EQ(b.size(), 332 + 8 + 28);
    // Hand-built default file.
    Bytes sys;
    sys.u16(1).u16(1).u16(1).u16(3).u16(31).u16(1).u16(1).u16(0).u16(0).u16(0).i32(1).i32(0);
    sys.text("10.0.0.200", 16).u16(0).u16(0).zeros(4).u16(0xFFF8);
    for (int i = 0; i < 8; ++i) sys.u16(1);
    sys.u16(0).u16(0).u16(9999).u16(255).u16(255).u16(255).u16(255).u16(0);
    sys.u16(0).u16(9999).u16(255).u16(255).u16(255).u16(255).u16(0).u16(0);
    Bytes f;
    f.raw("RSS Conf_2 V2.1 ").raw("SYSTEM    ").raw(sys.b);
    f.raw("DETECT/UN ").u16(0).u16(1).u16(1).u16(16).u8(0).u8(0).u16(8);
    f.raw("DETECT/FT ").u16(1).u16(1024).u16(0).u16(512).u16(1);
    f.raw("ALARM     ").u16(1);
    for (unsigned v : {9999, 255, 255, 255, 255, 255, 0, 1, 0, 0, 2, 0, 0, 1}) f.u16(v);
    f.raw("GPRS      ").u16(0).text("MC75", 16).zeros(148 - 18);
    EXPECT_EQ(b.toStdString(), f.b);
}

TEST(ConfFile, WriteThenReadGivesAnEqualImageOfTheLayoutsSize) {
    TRSSConfImage im;
    LoadFromBytes(im, File("RSS Conf_9 V2.0 ", SystemSection()).span(), true);
    // Grow the lists to their limits.
    for (int n : {1, 3, 8}) {
        TRSSConfImage a = im;
        a.TimeFreq.assign(size_t(n), TRSSConfTimeFreq{64, 1, 20, 3});
        a.Alarms.assign(size_t(n == 8 ? 18 : n), TRSSConfAlarm{{1, 2, 3, 4, 5, 6}, 2, 1, {7, 8, 9, 10, 11, 12}});
        const QByteArray b = SaveToBytes(a);
        EXPECT_EQ(size_t(b.size()), 332 + 8 * a.TimeFreq.size() + 28 * a.Alarms.size());
        EXPECT_EQ(size_t(b.size()), GetImageSize(a));
        EXPECT_TRUE(b.startsWith("RSS Conf_2 V2.1 "));
        TRSSConfImage back = DefaultImage();
        LoadFromBytes(back, b, true);
        EXPECT_EQ(back, a);
        TRSSConfImage lenient = DefaultImage();
        LoadFromBytes(lenient, b, false);
        EXPECT_EQ(lenient, a);
    }
}

TEST(ConfFile, ReadsEveryFieldWhereTheLayoutPutsIt) {
    TRSSConfImage im = DefaultImage();
    LoadFromBytes(im, File("RSS Conf_2 V2.1 ", SystemSection()).span(), true);
    const auto& s = im.System;
    EXPECT_EQ(s.ProfNum, 7);
    EXPECT_EQ(s.ChannelNum, 4);
    EXPECT_EQ(s.Freq, 100);
    EXPECT_EQ(s.Data16Shift, 3);
    EXPECT_EQ(s.PulseRecordLength, 60);
    EXPECT_EQ(s.RecordSplitting, 15);
    EXPECT_EQ(ConfText(s.IPAddr), "10.1.2.3");
    EXPECT_EQ(ConfText(s.RegionID), "AB-1");
    EXPECT_EQ(s.ChannelMask, 0xFFF0);
    EXPECT_EQ(s.Autostart, 2);
    EXPECT_EQ(s.CalibrationTime, (std::array<uint16_t, 6>{24, 5, 6, 7, 8, 9}));
    EXPECT_EQ(s.Correction, 1);
    EXPECT_EQ(s.CorrectionTime, (std::array<uint16_t, 6>{25, 12, 31, 23, 59, 58}));
    EXPECT_EQ(s.CalibrSettings, 0x0415);
    EXPECT_EQ(im.Detect, (TRSSConfDetect{2, 10, 20, 30, 1, 0, 5}));
    ASSERT_EQ(im.TimeFreq.size(), 2u);
    EXPECT_EQ(im.TimeFreq[1], (TRSSConfTimeFreq{512, 1, 200, 6}));
    ASSERT_EQ(im.Alarms.size(), 1u);
    EXPECT_EQ(im.Alarms[0].Mode, 1);
    EXPECT_EQ(im.Alarms[0].Count, 3);
    EXPECT_EQ(im.Alarms[0].Param, (std::array<uint16_t, 6>{27, 1, 2, 3, 4, 5}));
    EXPECT_EQ(im.Link.Mode, 1);
    EXPECT_EQ(ConfText(im.Link.Modem), "MC55");
    EXPECT_EQ(ConfText(im.Link.Password), "secret");
    EXPECT_EQ(ConfText(im.Link.APN), "internet");
    EXPECT_EQ(ConfText(im.Link.Server3), "192.168.0.3");
    EXPECT_EQ(im.Link.Background, 1);
}

TEST(ConfFile, SignatureTable) {
    const auto sigs = AcceptedSignatures();
    ASSERT_EQ(sigs.size(), 15u);
    const std::array<uint16_t, 8> perChannel{1000, 1, 10, 100, 1000, 1, 10, 100};
    const std::array<uint16_t, 8> common{10, 10, 10, 10, 10, 10, 10, 10};
    struct Case {
        const char* sig;
        bool commonCode;
    } cases[] = {
        {"RSS Config File ", true},  {"RSS Config V2.0 ", true},  {"RSS Conf_0 V2.0 ", true},
        {"RSS Conf_3 V2.0 ", true},  {"RSS Conf_6 V2.0 ", true},  {"RSS Conf_7 V2.0 ", false},
        {"RSS Conf_9 V2.0 ", false}, {"RSS Conf_0 V2.1 ", false}, {"RSS Conf_1 V2.1 ", false},
        {"RSS Conf_2 V2.1 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        TRSSConfImage im = DefaultImage();
        LoadFromBytes(im, File(c.sig, SystemSection()).span(), true);
        EXPECT_EQ(im.System.AmpChannel, c.commonCode ? common : perChannel);
        // Written again, always under the newest signature.
        EXPECT_TRUE(SaveToBytes(im).startsWith("RSS Conf_2 V2.1 "));
    }
    for (const char* bad : {"RSS Conf_3 V2.1 ", "RSS Config File", "rss config file ", "RSS Conf_A V2.0 "}) {
        SCOPED_TRACE(bad);
        Bytes f = File("RSS Conf_2 V2.1 ", SystemSection());
        f.b.replace(0, 16, std::string(bad).append(16 - std::string(bad).size(), '.'));
        TRSSConfImage im = DefaultImage();
        EXPECT_THROW(LoadFromBytes(im, f.span(), true), EParamsError);
        EXPECT_EQ(im, DefaultImage());
        EXPECT_NO_THROW(LoadFromBytes(im, f.span(), false));
        EXPECT_EQ(im.System.ProfNum, 7);
    }
}

TEST(ConfFile, ShortSystemSectionKeepsTheDefaultsOfItsTail) {
    Bytes sys = SystemSection();
    sys.b.resize(54);
    TRSSConfImage im = DefaultImage();
    LoadFromBytes(im, File("RSS Conf_7 V2.0 ", sys).span(), true);
    TRSSConfSystem expect;
    DefaultSystemParams(expect);
    // The first 54 bytes from the file: up to the mask.
    expect.ProfNum = 7; expect.PunktNum = 8; expect.ExplosNum = 9; expect.ChannelNum = 4; expect.Freq = 100;
    expect.Amp = 10; expect.Integr = 0; expect.MakeDeviceLog = 1; expect.Make16Bit = 1; expect.Data16Shift = 3;
    expect.PulseRecordLength = 60; expect.RecordSplitting = 15;
    expect.IPAddr = {};
    std::copy_n("10.1.2.3", 8, expect.IPAddr.begin());
    expect.Filter = 1; expect.GenSetGPS = 1;
    expect.RegionID = {'A', 'B', '-', '1'};
    expect.ChannelMask = 0xFFF0;
    EXPECT_EQ(im.System, expect);
    EXPECT_EQ(im.Detect.Fragments, 10);  // the sections after it are found as usual
}

TEST(ConfFile, LongSectionsAreReadOnlyUpToTheirRecords) {
    // A later layout's longer system and detection sections: the extra bytes are not
    // laid over anything, and what follows reads as before.
    Bytes sys = SystemSection();
    sys.raw(std::string(40, '\x77'));
    Bytes f;
    f.raw("RSS Conf_2 V2.1 ").raw("SYSTEM    ").raw(sys.b);
    f.raw("DETECT/UN ").u16(2).u16(10).u16(20).u16(30).u8(1).u8(0).u16(5).raw(std::string(30, '\x66'));
    f.raw("DETECT/FT ").u16(1).u16(256).u16(3).u16(100).u16(4);
    f.raw("ALARM     ").u16(1);
    for (unsigned v : {26, 12, 31, 23, 0, 0, 1, 3, 27, 1, 2, 3, 4, 5}) f.u16(v);
    TRSSConfImage im = DefaultImage();
    LoadFromBytes(im, f.span(), true);
    TRSSConfImage ref = DefaultImage();
    LoadFromBytes(ref, File("RSS Conf_2 V2.1 ", SystemSection(), true, false).span(), true);
    EXPECT_EQ(im.System, ref.System);
    EXPECT_EQ(im.Detect, ref.Detect);
    EXPECT_EQ(im.Alarms, ref.Alarms);
}

TEST(ConfFile, CountsAreHeldToTheirSection) {
    // Three intervals announced, one and a half present: the second keeps its defaults'
    // tail, the third is not invented from the bytes of the next section.
    Bytes f;
    f.raw("RSS Conf_2 V2.1 ").raw("SYSTEM    ").raw(SystemSection().b);
    f.raw("DETECT/UN ").u16(2).u16(10).u16(20).u16(30).u8(1).u8(0).u16(5);
    f.raw("DETECT/FT ").u16(3).u16(256).u16(3).u16(100).u16(4).u16(128).u16(2);
    f.raw("ALARM     ").u16(5);
    for (unsigned v : {26, 12, 31, 23, 0, 0, 1, 3, 27, 1, 2, 3, 4, 5}) f.u16(v);
    for (bool strict : {true, false}) {
        TRSSConfImage im = DefaultImage();
        LoadFromBytes(im, f.span(), strict);
        ASSERT_EQ(im.TimeFreq.size(), 2u);
        EXPECT_EQ(im.TimeFreq[0], (TRSSConfTimeFreq{256, 3, 100, 4}));
        EXPECT_EQ(im.TimeFreq[1], (TRSSConfTimeFreq{128, 2, 512, 1}));
        ASSERT_EQ(im.Alarms.size(), 1u);  // five announced, the file ends after one
        EXPECT_EQ(im.Alarms[0].Count, 3);
        EXPECT_EQ(ConfText(im.Link.Modem), "MC75");
    }
}

TEST(ConfFile, MissingLinkSectionKeepsItsDefaultsAndIsWrittenAgain) {
    TRSSConfImage im = DefaultImage();
    LoadFromBytes(im, File("RSS Conf_2 V2.1 ", SystemSection(), true, false).span(), true);
    EXPECT_EQ(im.Link.Mode, 0);
    EXPECT_EQ(ConfText(im.Link.Modem), "MC75");
    const QByteArray b = SaveToBytes(im);
    EXPECT_EQ(b.size(), 332 + 16 + 28);
    EXPECT_EQ(b.indexOf("GPRS      "), 174 + 16 + 28);
}

TEST(ConfFile, StrictErrorsKeepThePreviousImage) {
    TRSSConfImage before = DefaultImage();
    before.System.ProfNum = 4242;
    before.TimeFreq.assign(3, TRSSConfTimeFreq{64, 1, 20, 3});
    const Bytes good = File("RSS Conf_2 V2.1 ", SystemSection());
    auto without = [&](std::string_view marker) {
        Bytes f = good;
        const size_t at = f.b.find(marker);
        f.b.replace(at, marker.size(), std::string(marker.size(), '#'));
        return f;
    };
    auto withCount = [&](std::string_view marker, unsigned n) {
        Bytes f = good;
        const size_t at = f.b.find(marker) + 10;
        f.b[at] = char(n & 0xFF);
        f.b[at + 1] = char(n >> 8);
        return f;
    };
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"no SYSTEM", without("SYSTEM    ")},
        {"no DETECT/UN", without("DETECT/UN ")},
        {"no DETECT/FT", without("DETECT/FT ")},
        {"no ALARM, GPRS present", without("ALARM     ")},
        {"no intervals", withCount("DETECT/FT ", 0)},
        {"nine intervals", withCount("DETECT/FT ", 9)},
        {"no alarms", withCount("ALARM     ", 0)},
        {"nineteen alarms", withCount("ALARM     ", 19)},
        {"empty file", Bytes{}},
        {"signature cut short", Bytes{}.raw("RSS Conf_2")},
        {"ends inside the interval count", Bytes{good.b.substr(0, good.b.find("DETECT/FT ") + 11)}},
        {"ends before the alarm count", Bytes{good.b.substr(0, good.b.find("ALARM     ") + 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRSSConfImage im = before;
        try {
            LoadFromBytes(im, c.file.span(), true);
            ADD_FAILURE() << "accepted";
        } catch (const EParamsError& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), records::RecordTextOf(records::txWrongFileFormat));
        }
        EXPECT_EQ(im, before);
        // The lenient reader takes whatever it finds and keeps the image's invariants.
        TRSSConfImage lenient = before;
        LoadFromBytes(lenient, c.file.span(), false);
        EXPECT_GE(lenient.TimeFreq.size(), 1u);
        EXPECT_LE(lenient.TimeFreq.size(), 8u);
        EXPECT_GE(lenient.Alarms.size(), 1u);
        EXPECT_LE(lenient.Alarms.size(), 18u);
    }
}

TEST(ConfFile, MarkerSearchFindsMarkersOnlyInOrder) {
    const Bytes f = Bytes{}.raw("xxGPRS      yyALARM     zzGPRS      ");
    int64_t pos = 0;
    EXPECT_EQ(FindConfMarker(f.span(), pos, "ALARM     "), 24);
    EXPECT_EQ(FindConfMarker(f.span(), pos, "GPRS      "), 36);
    EXPECT_EQ(FindConfMarker(f.span(), pos, "GPRS      "), -1);
    EXPECT_EQ(pos, 36);
    pos = 30;  // fewer than ten bytes left
    EXPECT_EQ(FindConfMarker(f.span(), pos, "GPRS      "), -1);
    // Overlapping starts and case.
    const Bytes g = Bytes{}.raw("SSYSTEM   SYSTEM    system    ");
    pos = 0;
    EXPECT_EQ(FindConfMarker(g.span(), pos, "SYSTEM    "), 20);
    pos = 0;
    EXPECT_EQ(FindConfMarker(g.span(), pos, "system    "), 30);
}

TEST(ConfFile, MarkerSearchOverAFileCrossesItsBufferBoundaries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("x.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Markers at both sides of the 4096-byte chunk edge.
    std::string data(4090, 'a');
    data += "ALARM     ";
    data += std::string(5000, 'b');
    data += "GPRS      ";
    f.write(data.data(), qint64(data.size()));
    f.seek(0);
    EXPECT_EQ(FindConfMarker(f, "ALARM     "), 4100);
    EXPECT_EQ(f.pos(), 4100);
    EXPECT_EQ(FindConfMarker(f, "GPRS      "), qint64(data.size()));
    EXPECT_EQ(FindConfMarker(f, "GPRS      "), -1);
    f.seek(4101);
    EXPECT_EQ(FindConfMarker(f, "ALARM     "), -1);
}

TEST(ConfFile, BadAddressesAreWrittenAsZeros) {
    struct Case {
        const char* text;
        bool kept;
    } cases[] = {
        {"256.1.1.1", false}, {"abc", false},      {"", false},          {"255.255.255.255", false},
        {"1.2.3.4.5", false}, {"1..2.3", false},   {"1.2.3.", false},    {"10.0.0.200 ", false},
        {"0.0.0.0", true},    {"10.0.0.200", true}, {"192.168.000.001", true}, {"127.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TRSSConfImage im = DefaultImage();
        StoreConfText(QString::fromLatin1(c.text), im.System.IPAddr);
        StoreConfText(QString::fromLatin1(c.text), im.Link.Gateway);
        StoreConfText(QString::fromLatin1(c.text), im.Link.Server1);
        StoreConfText(QString::fromLatin1(c.text), im.Link.Server2);
        StoreConfText(QString::fromLatin1(c.text), im.Link.Server3);
        const QByteArray b = SaveToBytes(im);
        for (int off : {26 + 28, 184 + 8 + 28 + 82, 184 + 8 + 28 + 98, 184 + 8 + 28 + 116, 184 + 8 + 28 + 132}) {
            const QByteArray field = b.mid(off, 16);
            if (c.kept)
                EXPECT_EQ(field.left(int(strlen(c.text))), QByteArray(c.text)) << off;
            else
                EXPECT_EQ(field, QByteArray(16, '\0')) << off;
        }
        // The image keeps what was written.
        EXPECT_EQ(ConfText(im.System.IPAddr), c.kept ? QString::fromLatin1(c.text) : QString());
    }
    uint32_t a = 0;
    EXPECT_TRUE(ParseInetAddr("0x0A.0.0.010", &a));
    EXPECT_EQ(a, 0x0A000008u);
    EXPECT_FALSE(ParseInetAddr("1.2.3.08"));  // 8 is no octal digit
}

TEST(ConfFile, StoredTextsKeepTheBytesAfterTheirNul) {
    std::array<char, 16> f;
    f.fill('z');
    StoreConfText("abc", f);
    EXPECT_EQ(std::string(f.data(), 16), std::string("abc\0zzzzzzzzzzzz", 16));
    StoreConfText("0123456789abcdefXYZ", f);
    EXPECT_EQ(std::string(f.data(), 16), std::string("0123456789abcde\0", 16));
    StoreConfText(QString::fromUtf8("Привет"), f);
    EXPECT_EQ(ConfText(f), QString::fromUtf8("Привет"));
    // And survive a write and a read.
    TRSSConfImage im = DefaultImage();
    im.Link.User.fill('q');
    StoreConfText("u", im.Link.User);
    TRSSConfImage back = DefaultImage();
    LoadFromBytes(back, SaveToBytes(im), true);
    EXPECT_EQ(back.Link.User, im.Link.User);
    // A region identifier of four characters has no NUL.
    std::array<char, 4> region{'A', 'B', 'C', 'D'};
    EXPECT_EQ(ConfText(region), "ABCD");
}

TEST(ConfFile, AFailedWriteLeavesTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("SYSTEM.cfg");
    TRSSConfImage im = DefaultImage();
    WriteConfFile(name, SaveToBytes(im));
    const QByteArray first = ReadConfFile(name);
    // A second name for the old file: the new one takes the name's place instead of being
    // written into the old file.
    const QString link = dir.filePath("link.cfg");
    ASSERT_EQ(::link(QFile::encodeName(name).constData(), QFile::encodeName(link).constData()), 0);
    im.System.ProfNum = 2;
    WriteConfFile(name, SaveToBytes(im));
    EXPECT_EQ(ReadConfFile(link), first);
    EXPECT_NE(ReadConfFile(name), first);
    // A write that fails half way (the file size limit) leaves the old file whole.
    const QByteArray second = ReadConfFile(name);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    im.System.ProfNum = 3;
    bool threw = false;
    try {
        WriteConfFile(name, SaveToBytes(im));
    } catch (const records::EWriteError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadConfFile(name), second);
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort(Qt::CaseSensitive);
    EXPECT_EQ(files, (QStringList{"SYSTEM.cfg", "link.cfg"}));  // no temporary file left behind
}

TEST(ConfFile, WritingReplacesTheOldFileOnlyWhenComplete) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("SYSTEM.cfg");
    TRSSConfImage im = DefaultImage();
    WriteConfFile(name, SaveToBytes(im));
    const QByteArray first = ReadConfFile(name);
    EXPECT_EQ(first.size(), 368);
    // A folder that cannot take the temporary file: the write fails, the old file stays.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    im.System.ProfNum = 99;
    const bool canWrite = QFileInfo(dir.path()).isWritable();  // root ignores the mode
    if (!canWrite) {
        EXPECT_THROW(WriteConfFile(name, SaveToBytes(im)), records::EWriteError);
        EXPECT_EQ(ReadConfFile(name), first);
    }
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteConfFile(name, SaveToBytes(im));
    TRSSConfImage back = DefaultImage();
    LoadFromBytes(back, ReadConfFile(name), true);
    EXPECT_EQ(back.System.ProfNum, 99);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"SYSTEM.cfg"});
    EXPECT_THROW(ReadConfFile(dir.filePath("none.cfg")), records::EFOpenError);
}

}  // namespace
