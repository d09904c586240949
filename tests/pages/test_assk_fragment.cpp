// The event fragment of a closed record: its block range (hand-worked from the rule: rows
// from the file start times the row bytes, in 512-byte blocks), the row of the closed file
// and the name with the event time.
#include "pages/assk_fragment.h"

#include <QDate>
#include <QSet>

#include <gtest/gtest.h>

using pages::TFragmentVerdict;

namespace {

// Days since 1899-12-30, worked out here from the calendar.
double Days(int y, int mo, int d, int h, int mi, int s) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

const double kT0 = Days(2026, 1, 10, 10, 0, 0);
constexpr double kSec = 1.0 / 86400.0;

}  // namespace

// 100 Hz, four 32-bit channels (16 bytes a row), 600 s of samples = 1875 blocks.
TEST(ASSKFragment, RangesOfTheEvent) {
    struct Case {
        const char* what;
        double event;
        int pre, post;
        TFragmentVerdict verdict;
        int64_t first, count;
    } cases[] = {
        // 290 s = 29000 rows = 464000 bytes = 906.25 blocks; 30 s = 3000 rows = 93.75 blocks.
        {"mid file", kT0 + 300 * kSec, 10, 20, TFragmentVerdict::ok, 906, 93},
        {"close to the start", kT0 + 5 * kSec, 10, 20, TFragmentVerdict::ok, 0, 93},
        {"at the start", kT0, 10, 20, TFragmentVerdict::ok, 0, 93},
        // 585 s = 1828.125 blocks; 93 would run past block 1875: 47 are left.
        {"clipped at the end", kT0 + 595 * kSec, 10, 20, TFragmentVerdict::ok, 1828, 47},
        {"no history asks one block", kT0 + 300 * kSec, 0, 0, TFragmentVerdict::ok, 937, 1},
        {"before the file", kT0 - 1 * kSec, 10, 20, TFragmentVerdict::beforeStart, 0, 0},
        {"after the file", kT0 + 601 * kSec, 10, 20, TFragmentVerdict::afterEnd, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = pages::FragmentRange(kT0, 60000, 100.0, 16, c.event, c.pre, c.post);
        EXPECT_EQ(r.verdict, c.verdict) << c.what;
        if (c.verdict != TFragmentVerdict::ok)
            continue;
        EXPECT_EQ(r.firstBlock, c.first) << c.what;
        EXPECT_EQ(r.blockCount, c.count) << c.what;
    }
    const auto r = pages::FragmentRange(kT0, 60000, 100.0, 16, kT0 + 700 * kSec, 10, 20);
    EXPECT_NEAR(r.fileEnd, kT0 + 600 * kSec, 1e-9);
    // A header with no rate or no samples gives nothing to fetch.
    EXPECT_EQ(pages::FragmentRange(kT0, 60000, 0.0, 16, kT0, 10, 20).verdict, TFragmentVerdict::noData);
    EXPECT_EQ(pages::FragmentRange(kT0, 0, 100.0, 16, kT0, 10, 20).verdict, TFragmentVerdict::noData);
}

TEST(ASSKFragment, TheClosedFileIsTheSecondToLastRecord) {
    // A directory first, a parameter file among the records: the rows count, the record
    // rows choose.
    EXPECT_EQ(pages::ClosedRecordRow({false, true, true, false, true}), 2);
    EXPECT_EQ(pages::ClosedRecordRow({true, true, false, false}), 0);
    EXPECT_EQ(pages::ClosedRecordRow({false, true, false}), -1);
    EXPECT_EQ(pages::ClosedRecordRow({}), -1);
}

TEST(ASSKFragment, NameWithTheEventTimeAndAFreeCounter) {
    const double at = Days(2026, 1, 10, 10, 0, 0);
    EXPECT_EQ(pages::FragmentFileName("/g/A/R0001.QDB", at, {}), "/g/A/R0001_2026-01-10_10-00-00.QDB");
    QSet<QString> taken{"/g/A/R0001_2026-01-10_10-00-00.QDB", "/g/A/R0001_2026-01-10_10-00-00 (1).QDB"};
    EXPECT_EQ(pages::FragmentFileName("/g/A/R0001.QDB", at, [&](const QString& n) { return taken.contains(n); }),
              "/g/A/R0001_2026-01-10_10-00-00 (2).QDB");
    EXPECT_EQ(pages::FragmentFileName("/g/A/noext", Days(1999, 12, 31, 23, 59, 58), {}),
              "/g/A/noext_1999-12-31_23-59-58");
}
