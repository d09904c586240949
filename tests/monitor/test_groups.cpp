// Recorder groups: the member-list parser, the numbers of factor and threshold fields, the
// registry format of a group and the lookup order.
#include "core/lang.h"
#include "monitor/rss_groups.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/names_texts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace monitor;

namespace {

class Groups : public ::testing::Test {
protected:
    void SetUp() override {
        app::GlbTexts().Select(core::kLangEnglish);
        platform::RegistryKey(app::GetAppRegistryKey()).EraseSection("Groups");
    }
    static void Put(const QString& value, int n, const QString& text) {
        platform::RegistryKey k(app::GetAppRegistryKey());
        k.WriteString("Groups", value + QString::number(n), text);
        k.Flush();
    }
};

TEST_F(Groups, MemberListRows) {
    struct Case {
        const char* text;
        size_t rows;
        std::vector<std::pair<int, const char*>> fields;  // of the first row
        uint32_t colour;
    };
    const Case cases[] = {
        // A trailing "#" adds no row.
        {"12;*;1.5#", 1, {{0, "12"}, {1, "*"}, {2, "1.5"}, {3, ""}, {10, "0x00000000"}}, 0},
        // A row with only a number gets nine empty fields and colour 0.
        {"17", 1, {{0, "17"}, {1, ""}, {8, ""}, {9, ""}, {10, "0x00000000"}}, 0},
        // A point name with a blank stays one field and shifts nothing after it.
        {"12;;1;2;3;4;5;6;Point A;1;255", 1, {{8, "Point A"}, {9, "1"}, {10, "255"}}, 255},
        // Quotes keep separators inside a field; a doubled quote is one.
        {"\"12\";\"\";\"1;5\";\"say \"\"hi\"\"\"", 1, {{0, "12"}, {1, ""}, {2, "1;5"}, {3, "say \"hi\""}}, 0},
        {"\"a#b\";x#13", 2, {{0, "a#b"}, {1, "x"}}, 0},
        // A colour that is no integer leaves 0.
        {"5;;;;;;;;;;red", 1, {{10, "red"}}, 0},
        {"5;;;;;;;;;;0x0000FF00", 1, {{10, "0x0000FF00"}}, 0xFF00},
        {"##", 0, {}, 0},
        {"", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto rows = ParseGroupList(QString::fromUtf8(c.text));
        ASSERT_EQ(rows.size(), c.rows);
        if (rows.empty())
            continue;
        for (const auto& [i, want] : c.fields)
            EXPECT_EQ(rows[0][i], QString::fromUtf8(want)) << "field " << i;
        EXPECT_EQ(GroupRowColor(rows[0]), c.colour);
    }
}

TEST_F(Groups, FieldNumbersAndUnits) {
    struct Case {
        const char* text;
        std::optional<double> value;
        int unit;
    };
    const Case cases[] = {
        {"2,5 V/m/с", 2.5, 1},           // decimal comma, velocity unit (Cyrillic "с")
        {"0.25V/m/(с*c)", 0.25, 2},      // acceleration unit
        {" 1 000,5 millim/с", 1000.5, 0},  // blanks removed; a threshold unit is no factor unit
        {"-3e-2x", -0.03, 0},
        {"1e", 1.0, 0},                  // an exponent without digits is not part of the number
        {"12", 12.0, 0},
        {"abc", std::nullopt, 0},
        {"", std::nullopt, 0},
        {".", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = ParseGroupNumber(QString::fromUtf8(c.text));
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_NEAR(*v, *c.value, 1e-12);
        }
        EXPECT_EQ(FactorUnitKind(QString::fromUtf8(c.text)), c.unit);
    }
}

TEST_F(Groups, RegistryValuesDefaultsAndClamping) {
    Put("GroupList", 3, "12;*;1#13");
    Put("ASSK", 3, "0");
    Put("ASSKAlarmThr", 3, "20");        // above 12
    Put("ASSKCriticalCount", 3, "20");   // above 10
    Put("ASSKPostHistory", 3, "-5");     // below 1
    Put("LSSTimeInterval", 3, "90");
    Put("ASSKMK104TimeUse", 3, "1");
    const TRSSGroup g = LoadGroup(3, "North");
    EXPECT_EQ(g.name, "North");
    EXPECT_EQ(g.index, 3);
    EXPECT_FALSE(g.IsASSK());
    EXPECT_EQ(g.KindText(), "LSS");
    EXPECT_EQ(g.params.ASSK, 0);
    EXPECT_EQ(g.params.ASSKAlarmThr, 12);
    EXPECT_EQ(g.params.ASSKCriticalCount, 10);
    EXPECT_EQ(g.params.ASSKPostHistory, 1);
    EXPECT_EQ(g.params.LSSTimeInterval, 90);
    EXPECT_EQ(g.params.ASSKMK104TimeUse, -1);
    // Absent values take the lower bound of their range, not a design value.
    EXPECT_EQ(g.params.ASSKCrashThr, 1);
    EXPECT_EQ(g.params.ASSKMK104Time, 1);
    ASSERT_EQ(g.rows.size(), 2u);
    EXPECT_EQ(g.rows[1][0], "13");

    // A group with nothing stored: ASSK, every integer at its lower bound, no rows.
    const TRSSGroup empty = LoadGroup(7, "Empty");
    EXPECT_TRUE(empty.IsASSK());
    EXPECT_EQ(empty.params.ASSKMK104TimeUse, 0);
    EXPECT_EQ(empty.params.ASSKAlarmThr, 1);
    EXPECT_TRUE(empty.rows.empty());
}

TEST_F(Groups, FirstGroupInSheetOrderDecides) {
    TRSSGroupSet set;
    TRSSGroup a;
    a.name = "A";
    a.rows = ParseGroupList("13#12;*");
    TRSSGroup b;
    b.name = "B";
    b.rows = ParseGroupList("12;;9");
    set.Add(a);
    set.Add(b);
    ASSERT_TRUE(set.FindByNumber(12));
    EXPECT_EQ(set.FindByNumber(12)->name, "A");
    EXPECT_EQ(set.FindByNumber(12)->Member("12")->at(gfKey), "*");
    EXPECT_EQ(set.FindByNumber(14), nullptr);
    // The time unit is listed by its text, not by its number.
    TRSSGroup c;
    c.name = "C";
    c.rows = ParseGroupList("SCD");
    set.Add(c);
    ASSERT_TRUE(set.FindByNumber(65500));
    EXPECT_EQ(set.FindByNumber(65500)->name, "C");
}

}  // namespace
