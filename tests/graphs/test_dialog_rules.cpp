// Rules of the scale, block, channel and go-to dialogs.

#include <gtest/gtest.h>

#include "graphs/dialog_rules.h"
#include "records/qdb_time.h"

using namespace graphs;

TEST(ScaleRules, NumberFields) {
    double v = 0;
    for (const char* bad : {"nan", "NaN", "inf", "-inf", "infinity", "", "1e999", "12abc", "0x10", "1,2,3"})
        EXPECT_FALSE(ParseFiniteNumber(QString::fromLatin1(bad), v)) << bad;
    struct Ok {
        const char* text;
        double v;
    } good[] = {{"1.5", 1.5}, {"-2", -2}, {" 3e2 ", 300}, {"0,25", 0.25}, {".5", 0.5}};
    for (const Ok& g : good) {
        ASSERT_TRUE(ParseFiniteNumber(QString::fromLatin1(g.text), v)) << g.text;
        EXPECT_EQ(v, g.v);
    }
}

TEST(ScaleRules, Validation) {
    double out[4];
    // Equal limits are accepted (the axis widens them when they are applied).
    EXPECT_EQ(ValidateScale("5", "5", "0", "1", 0, out), TScaleError::None);
    EXPECT_EQ(ValidateScale("6", "5", "0", "1", 0, out), TScaleError::WrongX);
    EXPECT_EQ(ValidateScale("0", "5", "2", "1", 0, out), TScaleError::WrongY);
    EXPECT_EQ(ValidateScale("0", "inf", "0", "1", 0, out), TScaleError::BadNumber);
    // On the view page the limits are not checked for order.
    EXPECT_EQ(ValidateScale("6", "5", "2", "1", 1, out), TScaleError::None);
}

TEST(ScaleRules, GraphTypeItems) {
    struct Case {
        int type, item, abs;
    } cases[] = {{0, 0, -1}, {1, 1, -1}, {2, 2, 0}, {3, 2, 1}, {4, 2, 2}, {5, 3, -1}, {6, 4, -1}};
    for (const Case& c : cases) {
        int item, abs;
        GraphTypeToItems(c.type, item, abs);
        EXPECT_EQ(item, c.item) << c.type;
        EXPECT_EQ(abs, c.abs) << c.type;
        EXPECT_EQ(ItemsToGraphType(item, abs), c.type);
    }
    EXPECT_EQ(ItemsToGraphType(2, -1), 2);  // the magnitude group takes its first item
}

TEST(BlockRules, TextsAndBounds) {
    EXPECT_EQ(BlockValueText(1000, 0.01, QStringLiteral("s")), QStringLiteral("    10 s"));
    EXPECT_FALSE(BlockBoundsValid(5, 5));
    EXPECT_FALSE(BlockBoundsValid(6, 5));
    EXPECT_TRUE(BlockBoundsValid(4, 5));
}

TEST(ChannelRules, Boxes) {
    // Three channels, mask 0xFF: three boxes checked; OK gives 0x07.
    uint8_t mask = 0;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(ChannelBoxVisible(k, 3), k < 3);
        if (ChannelBoxChecked(k, 3, 0xFF)) mask |= static_cast<uint8_t>(1u << k);
    }
    EXPECT_EQ(mask, 0x07);
    EXPECT_FALSE(ChannelBoxChecked(1, 3, 0x05));
}

TEST(GoToRules, Texts) {
    double t = 0;
    ASSERT_TRUE(ParseGoToText(QStringLiteral("15.03.2024 10:20:30.500"), t));
    EXPECT_NEAR(t, records::EncodeDateTime(2024, 3, 15, 10, 20, 30, 500), 1e-9);
    EXPECT_EQ(GoToText(t), QStringLiteral("15.03.2024 10:20:30.500"));
    ASSERT_TRUE(ParseGoToText(QStringLiteral("15/03/2024 10:20:30,5"), t));
    EXPECT_NEAR(t, records::EncodeDateTime(2024, 3, 15, 10, 20, 30, 500), 1e-9);
    for (const char* bad : {"", "__.__.____ __:__:__.___", "31.02.2024 10:00:00.000", "15.03.2024 25:00:00.000"})
        EXPECT_FALSE(ParseGoToText(QString::fromLatin1(bad), t)) << bad;
}

#include "graphs/graph_texts.h"

TEST(Texts, AxisLettersAndTables) {
    EXPECT_EQ(AxisLetters(QStringLiteral("Normalize Y")), QStringLiteral("Normalize A"));
    EXPECT_EQ(AxisLetters(QStringLiteral("Zoom in along X")), QStringLiteral("Zoom in along T"));
    GraphTexts().Select(core::kLangEnglish);
    EXPECT_EQ(GraphText(gtMaxX), QStringLiteral("Max T value"));
    EXPECT_EQ(GraphText(gtReverseXDir), QStringLiteral("Reverse T direction"));
    // The column title's last letter is Cyrillic: the replacement leaves it.
    EXPECT_EQ(GraphText(gtValuesX), QString::fromUtf8("Values \u0425"));
    for (const core::TTextTable* t : {&GraphTexts(), &ViewerTexts()})
        EXPECT_TRUE(core::CheckTextTable(*t).empty()) << t->Module();
}
