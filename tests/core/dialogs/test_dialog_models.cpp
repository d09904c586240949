#include "core/dlg_models.h"
#include "core/progress_texts.h"

#include <gtest/gtest.h>

using namespace core;

TEST(CountdownBox, PressesTheDefaultAfterItsTicks) {
    DialogTexts().Select(kLangEnglish);
    TWaitUserSolutionModel m("text", 3, wbOK | wbCancel, 10, mrOk, 1000);
    EXPECT_EQ(m.Caption(), "Confirmation");
    EXPECT_EQ(m.ClientHeight(), 168);
    EXPECT_TRUE(m.TimerRuns());
    EXPECT_TRUE(m.PauseVisible());
    EXPECT_TRUE(m.Shown(wbOK));
    EXPECT_FALSE(m.Shown(wbYes));
    std::vector<int> labels;
    for (int i = 0; i < 9; ++i) {
        const auto t = m.Tick(false);
        labels.push_back(t.label);
        EXPECT_EQ(t.press, mrNone) << i;
    }
    // Paused: the number stays.
    EXPECT_EQ(m.Tick(true).label, 1);
    EXPECT_EQ(m.Tick(true).label, 1);
    const auto last = m.Tick(false);
    EXPECT_EQ(last.label, 1);
    EXPECT_EQ(last.press, mrOk);
    EXPECT_EQ(labels, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(m.Tick(false).press, mrOk);  // again on every further tick
}

TEST(CountdownBox, RowsCaptionsAndNoDefault) {
    DialogTexts().Select(kLangEnglish);
    struct {
        int kind;
        uint32_t buttons;
        const char* caption;
        int height;
    } cases[] = {
        {0, wbYes | wbNo, "Warning", 168},      {1, wbAll, "Error", 196},
        {2, wbOK | wbRetry, "Information", 196}, {7, wbHelp, "", 168},
    };
    for (const auto& c : cases) {
        TWaitUserSolutionModel m("t", c.kind, c.buttons, 2, mrYes, 250);
        EXPECT_EQ(m.Caption(), c.caption);
        EXPECT_EQ(m.ClientHeight(), c.height) << c.caption;
    }
    TWaitUserSolutionModel none("t", 2, wbOK, 1, 9, 10);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(none.Tick(false).press, mrNone);
    TWaitUserSolutionModel still("t", 2, wbOK, 10, mrOk, 0);
    EXPECT_FALSE(still.TimerRuns());
    EXPECT_FALSE(still.PauseVisible());
    DialogTexts().Select(kLangRussian);
    EXPECT_EQ(TWaitUserSolutionModel("t", 3, 0, 1, 1, 1).Caption(), QStringLiteral("Подтверждение"));
    EXPECT_EQ(TWaitUserSolutionModel::AllButtons()[5].caption, QStringLiteral("Завершить"));
    DialogTexts().Select(kLangEnglish);
}

TEST(QueryRules, SizesAndSelection) {
    EXPECT_EQ(QueryListInitialIndex(3, 7), 2);
    EXPECT_EQ(QueryListInitialIndex(3, -4), 0);
    EXPECT_EQ(QueryListInitialIndex(0, 1), -1);
    EXPECT_EQ(InputQueryDialogWidth(1024, 8, 50), 320);
    EXPECT_EQ(InputQueryDialogWidth(1024, 8, 400), 545);
    EXPECT_EQ(InputQueryDialogWidth(500, 8, 400), 500);
    EXPECT_EQ(InputQueryEditWidth(10, 320, 66), 100);
    EXPECT_EQ(InputQueryEditWidth(150, 320, 66), 166);
    EXPECT_EQ(InputQueryEditWidth(400, 320, 66), 238);
}
