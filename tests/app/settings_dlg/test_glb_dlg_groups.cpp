// The group layer's rules of the settings dialog: page names, colours, cell texts, the
// group report and the HTTP page's click rules.

#include "app/glb_dlg_groups.h"
#include "settings/names_texts.h"

#include <gtest/gtest.h>

using namespace app;

namespace {

class GlbDlgGroups : public ::testing::Test {
protected:
    void SetUp() override {
        GlbGrpTexts().Select(core::kLangEnglish);
        GlbTexts().Select(core::kLangEnglish);
    }
};

}  // namespace

TEST_F(GlbDlgGroups, PageNames) {
    struct Case {
        QString typed;
        QStringList others;
        int number;
        QString expected;
    };
    const Case cases[] = {
        {"", {}, 1, "Group 1"},
        {"", {"North", "South"}, 3, "Group 3"},
        {"North", {"South"}, 2, "North"},
        {"north", {"NORTH"}, 2, "north (1)"},
        // The appended name may clash too: it is extended again.
        {"A", {"a", "A (1)"}, 3, "A (1) (1)"},
        {"", {"group 2"}, 2, "Group 2 (1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupPageName(c.typed, c.others, c.number), c.expected) << c.typed.toStdString();
}

TEST_F(GlbDlgGroups, ColoursInMenuOrderAndTheirStoredForm) {
    // The red, green, blue triples in the order the colour menu lists them.
    const int rgb[30][3] = {{0, 0, 0},      {64, 64, 64},   {128, 128, 128}, {32, 0, 128},   {0, 128, 32},
                            {128, 32, 0},   {64, 0, 128},   {0, 128, 64},    {128, 64, 0},   {96, 0, 128},
                            {0, 128, 96},   {128, 96, 0},   {64, 32, 96},    {32, 96, 64},   {96, 64, 32},
                            {96, 64, 128},  {64, 128, 96},  {128, 96, 64},   {128, 96, 128}, {96, 128, 128},
                            {128, 128, 96}, {32, 64, 96},   {64, 96, 32},    {96, 32, 64},   {64, 96, 128},
                            {96, 128, 64},  {128, 64, 96},  {96, 128, 128},  {128, 128, 96}, {128, 96, 128}};
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(kGroupColours[i], uint32_t(rgb[i][0] << 16 | rgb[i][1] << 8 | rgb[i][2])) << i;
    // Member rows keep 0x00BBGGRR.
    EXPECT_EQ(GroupColourText(0x200080), QStringLiteral("0x00800020"));
    EXPECT_EQ(GroupColourText(0), QStringLiteral("0x00000000"));
}

TEST_F(GlbDlgGroups, FactorAndThresholdCells) {
    const QString s = QString::fromUtf8("\u0441");  // the unit texts end in a Cyrillic "s"
    EXPECT_EQ(GroupFactorText(2.5, 1), "2.5 V/m/" + s);
    EXPECT_EQ(GroupFactorText(0.125, 2), "0.125 V/m/(" + s + "*c)");
    EXPECT_EQ(GroupThresholdText(1234.5, 1), "1.23e+03 millim/" + s);
    EXPECT_EQ(GroupThresholdText(0.5, 2), "0.5 millim/(" + s + "*c)");
    EXPECT_EQ(GroupThresholdText(7, 0), " 7");
}

TEST_F(GlbDlgGroups, ReportLayout) {
    TGroupReportPage north;
    north.name = "North";
    north.captions = {"Number", "Key", "K1", "Point"};
    north.rows = {{"12", "*", "", "C00"}, {"345", "", "2.5", ""}};
    north.values = {{"Time interval", 30}, {"Critical count", 2}, {"Pre-history", 10},
                    {"Post-history", 20},  {"Alarm threshold", 3}, {"Crash threshold", 5}};
    TGroupReportPage empty;
    empty.name = "Empty";
    const QString expected =
        "--- North ---\r\n"
        "|\r\n"
        "12:\t\"Key\"=*\t\t\"Point\"=C00\t\r\n"
        "345:\t\t\"K1\"=2.5\t\t\r\n"
        "\r\n"
        "\"Time interval\"=30\r\n"
        "\"Critical count\"=2\r\n"
        "\"Pre-history\"=10\r\n"
        "\"Post-history\"=20\r\n"
        "\"Alarm threshold\"=3\r\n"
        "\"Crash threshold\"=5\r\n"
        "|\r\n"
        "--- North ---\r\n"
        "\r\n"
        "--- Empty ---\r\n"
        "|\r\n"
        "\r\n"
        "|\r\n"
        "--- Empty ---\r\n"
        "\r\n";
    EXPECT_EQ(GroupReport({north, empty}), expected);
    EXPECT_EQ(GroupReport({}), QString());
}

TEST_F(GlbDlgGroups, HTTPPageClickRules) {
    // "+"
    EXPECT_EQ(HTTPAddMessage("host:8080", "monitoring?Name=SMAC-&Value=1"),
              "http://host:8080/monitoring?Name=SMAC-&Value=1");
    EXPECT_EQ(HTTPAddMessage("host:8080", ""), QString());
    EXPECT_EQ(HTTPAddMessage("evil.org/x", "m"), QString());  // no host[:port]
    EXPECT_EQ(HTTPAddMessage("host", "a b/c#d"), "http://host/a%20b%2Fc%23d");
    // A list click takes the server's prefix away (without case) and gives the typed text
    // back, so that "+" makes the same message again.
    struct Click {
        QString message, server, edit;
    };
    const Click clicks[] = {
        {"http://host:8080/monitoring?Name=SMAC-", "host:8080", "monitoring?Name=SMAC-"},
        {"HTTP://HOST/x", "host", "x"},
        {"http://host/a%20b%2Fc%23d", "host", "a b/c#d"},
        {"http://other/x", "host", "http://other/x"},
    };
    for (const Click& c : clicks)
        EXPECT_EQ(HTTPMessageToEdit(c.message, c.server), c.edit) << c.message.toStdString();
    EXPECT_EQ(HTTPAddMessage("host", HTTPMessageToEdit("http://host/a%20b%2Fc%23d", "host")),
              "http://host/a%20b%2Fc%23d");
    // Event list click and double click.
    EXPECT_EQ(HTTPEventClick("", "SLAC-"), "monitoring?Name=SLAC-&Value=&Description=&Place=");
    EXPECT_EQ(HTTPEventClick("typed", "SLAC-"), "typed");
    struct Double {
        QString edit, event, expected;
    };
    const Double doubles[] = {
        {"monitoring?Name=SMAC-&Value=&Description=&Place=", "SMLV-",
         "monitoring?Name=SMLV-&Value=&Description=&Place="},
        {"monitoring?Name=&Value=1", "SLCO-", "monitoring?Name=SLCO-&Value=1"},
        {"monitoring?Name=old", "SMCO-", "monitoring?Name=SMCO-"},
        {"no name here", "SMCO-", "no name here"},
    };
    for (const Double& d : doubles)
        EXPECT_EQ(HTTPEventDoubleClick(d.edit, d.event), d.expected) << d.edit.toStdString();
}
