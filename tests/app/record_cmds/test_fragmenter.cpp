#include "app/fragmenter.h"

#include <QFile>

#include <gtest/gtest.h>

#include "../../records/convert_fixture.h"
#include "../../records/settings_scope.h"
#include "settings/settings_overwrite.h"

using namespace app;
using namespace rectest;

namespace {

struct PlanCase {
    int64_t samples;
    double rate;
    int minutes;
    int64_t per, count, last;  // count 0: nothing to do
};

// Worked by hand: n = minutes x 60 x rate, k = N div n, r = N mod n, a remainder above n/16
// becomes its own fragment.
TEST(FragmentPlan, Table) {
    const PlanCase cases[] = {
        {150000, 100, 10, 60000, 3, 30000},                                  // 25 min at 100 Hz
        {123000, 100, 10, 60000, 2, 63000},                                  // 20.5 min
        {60000, 100, 10, 0, 0, 0},                                           // exactly one fragment long: nothing
        {59999, 100, 10, 0, 0, 0},          {12375, 100, 1, 6000, 2, 6375},  // r = n/16 joins the last fragment
        {12376, 100, 1, 6000, 3, 376},                                       // one more sample makes its own
        {3750, 31.25, 1, 1875, 2, 1875},    {200, 250.0 / 7, 1, 0, 0, 0},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.samples);
        const auto p = PlanFragments(c.samples, c.rate, c.minutes);
        if (c.count == 0) {
            EXPECT_FALSE(p.has_value());
            continue;
        }
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->PerFragment, c.per);
        EXPECT_EQ(p->Count, c.count);
        EXPECT_EQ(p->Last, c.last);
    }
    EXPECT_EQ(FragmentFileName(QStringLiteral("/d/rec.zdb.qdb"), 7), QStringLiteral("/d/rec.zdb_000007.qdb"));
}

Channels Ramp(size_t channels, size_t samples) {
    Channels ch(channels, std::vector<int32_t>(samples));
    for (size_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < samples; ++i)
            ch[c][i] = static_cast<int32_t>((i * 7919 + c * 104729) % 16777213) - 8388606;  // the 24-bit range
    return ch;
}

struct Ui {
    TFragmentUi Make() {
        TFragmentUi ui;
        ui.information = [this](const QString& t) { infos << t; };
        ui.confirm = [this](const QString& t) {
            asked << t;
            return yes;
        };
        ui.longOperation = [this](bool on) { watchdog << on; };
        return ui;
    }
    QStringList infos, asked;
    QList<bool> watchdog;
    bool yes = true;
};

class Fragmenter : public ::testing::Test {
protected:
    records::TQDBHeader Header(int dataType, size_t channels, size_t samples) {
        return MakeHeader(dataType, static_cast<int>(channels), static_cast<int32_t>(samples));
    }
};

void ExpectSlice(const QString& file, const Channels& src, size_t first, size_t count) {
    const QByteArray f = ReadFile(file);
    ASSERT_EQ(Get32(f, 66), static_cast<int32_t>(count)) << file.toStdString();
    for (size_t c = 0; c < src.size(); ++c) {
        const std::vector<int32_t> want(src[c].begin() + static_cast<std::ptrdiff_t>(first),
                                        src[c].begin() + static_cast<std::ptrdiff_t>(first + count));
        EXPECT_EQ(QdbCounts(f, c), want) << file.toStdString() << " channel " << c;
    }
}

records::TQDBTime StartOf(const QString& file) {
    const QByteArray f = ReadFile(file);
    return records::DecodeHeader(reinterpret_cast<const uint8_t*>(f.constData())).StartTime;
}

TEST_F(Fragmenter, QdbOfTwentyFiveMinutesInThreeFragments) {
    const QString dir = FreshDir(QStringLiteral("frag-qdb"));
    const Channels src = Ramp(2, 150000);
    WriteQdb(dir + "rec.qdb", Header(1, 2, 150000), src);
    Ui ui;
    int answer = oaYes;
    const TFragmentReport r = FragmentRecord(dir + "rec.qdb", 10, ui.Make(), answer);
    EXPECT_EQ(r.Result, TFragmentResult::Done);
    EXPECT_EQ(r.Written, (QStringList{dir + "rec_000000.qdb", dir + "rec_000001.qdb", dir + "rec_000002.qdb"}));
    ExpectSlice(dir + "rec_000000.qdb", src, 0, 60000);
    ExpectSlice(dir + "rec_000001.qdb", src, 60000, 60000);
    ExpectSlice(dir + "rec_000002.qdb", src, 120000, 30000);
    // 10:20:30 moved on by 600 s per fragment.
    EXPECT_EQ(StartOf(dir + "rec_000001.qdb").Minute, 30);
    EXPECT_EQ(StartOf(dir + "rec_000002.qdb").Minute, 40);
    EXPECT_EQ(StartOf(dir + "rec_000002.qdb").Second, 30);
    EXPECT_EQ(FilesIn(dir), (QStringList{"rec.qdb", "rec_000000.qdb", "rec_000001.qdb", "rec_000002.qdb"}));
    EXPECT_EQ(ui.watchdog, (QList<bool>{true, false}));
    EXPECT_TRUE(ui.infos.isEmpty());
    EXPECT_TRUE(ui.asked.isEmpty());
}

TEST_F(Fragmenter, ZdbRemainderJoinsTheLastFragment) {
    const QString dir = FreshDir(QStringLiteral("frag-zdb"));
    const Channels src = Ramp(1, 123000);
    records::TQDBHeader h = Header(1, 1, 123000);
    h.StartTime.Fraction = 512;  // 1/1024 s in ZDB: half a second
    WriteZdb(dir + "rec.zdb", h, src);
    Ui ui;
    int answer = oaYes;
    const TFragmentReport r = FragmentRecord(dir + "rec.zdb", 10, ui.Make(), answer);
    EXPECT_EQ(r.Result, TFragmentResult::Done);
    ASSERT_EQ(r.Written.size(), 2);
    ExpectSlice(dir + "rec_000000.qdb", src, 0, 60000);
    ExpectSlice(dir + "rec_000001.qdb", src, 60000, 63000);
    EXPECT_EQ(StartOf(dir + "rec_000000.qdb").Fraction, 500);  // milliseconds in QDB
    EXPECT_EQ(StartOf(dir + "rec_000001.qdb").Fraction, 500);
    EXPECT_EQ(StartOf(dir + "rec_000001.qdb").Minute, 30);
}

TEST_F(Fragmenter, StreamKindComesFromTheFinalExtension) {
    const QString dir = FreshDir(QStringLiteral("frag-kind"));
    const Channels src = Ramp(1, 12300);
    WriteQdb(dir + "old.zdb.qdb", Header(1, 1, 12300), src);
    Ui ui;
    int answer = oaYes;
    const TFragmentReport r = FragmentRecord(dir + "old.zdb.qdb", 1, ui.Make(), answer);
    EXPECT_EQ(r.Result, TFragmentResult::Done);
    ExpectSlice(dir + "old.zdb_000000.qdb", src, 0, 6000);
    ExpectSlice(dir + "old.zdb_000001.qdb", src, 6000, 6300);
}

// A header-only record of the given length: the question comes before any sample is read.
void SparseZdb(const QString& path, int discrFreq, int32_t samples) {
    records::TQDBHeader h = MakeHeader(0, 1, samples);
    h.DiscrFreq = static_cast<uint16_t>(discrFreq);
    WriteFile(path, HeaderFile(h, 512));
    QFile f(path);
    ASSERT_TRUE(f.resize(512 + 2 * static_cast<qint64>(samples)));
}

TEST_F(Fragmenter, RefusalsAndQuestions) {
    const QString dir = FreshDir(QStringLiteral("frag-refuse"));
    SparseZdb(dir + "huge.zdb", 100, 1001 * 6000 + 1000);  // 1002 fragments of a minute
    SparseZdb(dir + "many.zdb", 100, 101 * 6000 + 1000);   // 102
    SparseZdb(dir + "norate.zdb", 0, 200000);
    SparseZdb(dir + "short.zdb", 100, 6000);
    Ui ui;
    ui.yes = false;
    int answer = oaYes;
    EXPECT_EQ(FragmentRecord(dir + "huge.zdb", 1, ui.Make(), answer).Result, TFragmentResult::TooMany);
    EXPECT_EQ(ui.infos, QStringList{QStringLiteral("Too many fragments count (1002).\r\nIncrease fragment length")});
    EXPECT_TRUE(ui.asked.isEmpty());
    EXPECT_EQ(FragmentRecord(dir + "many.zdb", 1, ui.Make(), answer).Result, TFragmentResult::Declined);
    EXPECT_EQ(ui.asked, QStringList{QStringLiteral("Quite many fragments count (102).\r\nProceed?")});
    ui.infos.clear();
    EXPECT_EQ(FragmentRecord(dir + "norate.zdb", 1, ui.Make(), answer).Result, TFragmentResult::BadRate);
    ASSERT_EQ(ui.infos.size(), 1);
    EXPECT_TRUE(ui.infos[0].contains(QStringLiteral("norate.zdb")));
    ui.infos.clear();
    EXPECT_EQ(FragmentRecord(dir + "short.zdb", 1, ui.Make(), answer).Result, TFragmentResult::NothingToDo);
    EXPECT_TRUE(ui.infos.isEmpty());
    EXPECT_TRUE(ui.watchdog.isEmpty());
    EXPECT_EQ(FilesIn(dir), (QStringList{"huge.zdb", "many.zdb", "norate.zdb", "short.zdb"}));

    // Yes to the question: every fragment is written, the last with the 1000 left over.
    ui.yes = true;
    const TFragmentReport r = FragmentRecord(dir + "many.zdb", 1, ui.Make(), answer);
    EXPECT_EQ(r.Result, TFragmentResult::Done);
    EXPECT_EQ(r.Written.size(), 102);
    EXPECT_EQ(Get32(ReadFile(dir + "many_000101.qdb"), 66), 1000);
    EXPECT_EQ(FilesIn(dir).size(), 4 + 102);
}

TEST_F(Fragmenter, CancelRemovesOnlyTheFragmentBeingWritten) {
    const QString dir = FreshDir(QStringLiteral("frag-cancel"));
    const Channels src = Ramp(2, 150000);
    WriteQdb(dir + "rec.qdb", Header(1, 2, 150000), src);
    CancellingPanels panels(1);  // Cancel once the first fragment is done
    Ui ui;
    int answer = oaYes;
    const TFragmentReport r = FragmentRecord(dir + "rec.qdb", 10, ui.Make(), answer);
    EXPECT_EQ(r.Result, TFragmentResult::Cancelled);
    EXPECT_EQ(r.Written, QStringList{dir + "rec_000000.qdb"});
    ExpectSlice(dir + "rec_000000.qdb", src, 0, 60000);
    EXPECT_EQ(FilesIn(dir), (QStringList{"rec.qdb", "rec_000000.qdb"}));
    EXPECT_EQ(panels.captions, QStringList{QStringLiteral("Fragmentation rec.qdb")});
    EXPECT_EQ(panels.maxima, std::vector<int64_t>{3});
    EXPECT_EQ(ui.watchdog, (QList<bool>{true, false}));
}

TEST_F(Fragmenter, FragmentsGoThroughTheOverwriteRule) {
    SettingsScope settings([](TGlbValues& v) { v.Overwrite = 0; });
    const QString dir = FreshDir(QStringLiteral("frag-overwrite"));
    const Channels src = Ramp(1, 150000);
    WriteQdb(dir + "rec.qdb", Header(1, 1, 150000), src);
    WriteFile(dir + "rec_000001.qdb", {'k', 'e', 'e', 'p'});
    QStringList questions;
    int reply = oaNo;
    SetOverwriteQuestion([&](const QString& t) {
        questions << t;
        return reply;
    });
    Ui ui;
    int answer = oaYes;
    TFragmentReport r = FragmentRecord(dir + "rec.qdb", 10, ui.Make(), answer);
    EXPECT_EQ(r.Result, TFragmentResult::Done);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(ReadFile(dir + "rec_000001.qdb"), QByteArray("keep"));
    ExpectSlice(dir + "rec_000002.qdb", src, 120000, 30000);

    // Cancel in the question stops the batch: the fragment after it is not written.
    QFile::remove(dir + "rec_000000.qdb");
    QFile::remove(dir + "rec_000002.qdb");
    reply = oaCancel;
    answer = oaYes;
    r = FragmentRecord(dir + "rec.qdb", 10, ui.Make(), answer);
    EXPECT_EQ(r.Result, TFragmentResult::Stopped);
    EXPECT_EQ(FilesIn(dir), (QStringList{"rec.qdb", "rec_000000.qdb", "rec_000001.qdb"}));
    SetOverwriteQuestion({});
}

}  // namespace
