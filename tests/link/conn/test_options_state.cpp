#include "link/conn/options_panel.h"

#include <gtest/gtest.h>

using namespace zlink;

TEST(ConnTools, TimeoutIsClamped) {
    TRSSConnToolsState s;
    EXPECT_EQ(s.Timeout(), 0);
    const std::pair<int, int> cases[] = {{400000, 300000}, {-5, 0}, {300000, 300000}, {1234, 1234}};
    for (auto [in, out] : cases) {
        s.SetTimeout(in);
        EXPECT_EQ(s.Timeout(), out) << in;
    }
    s.SetTimeout(500);
    EXPECT_EQ(s.EffectiveTimeout(), 0);
    s.RSSUseTimeoutFlag = true;
    EXPECT_EQ(s.EffectiveTimeout(), 500);
}

TEST(ConnTools, CaptionsByLanguage) {
    EXPECT_TRUE(core::CheckTextTable(ConnToolsTexts()).empty());
    ConnToolsTexts().Select(core::kLangEnglish);
    EXPECT_EQ(TRSSConnToolsState::OldVerCaption(), "SSR soft version up to 5.11 compatible");
    EXPECT_EQ(TRSSConnToolsState::UseTimeoutCaption(), "Use additional\r\ntimeout, ms");
    ConnToolsTexts().Select(core::kLangRussian);
    EXPECT_EQ(TRSSConnToolsState::OldVerCaption(), QStringLiteral("Совместимость с ПО РСС версии до 5.12"));
    EXPECT_EQ(TRSSConnToolsState::UseExtConnCaption(), QStringLiteral("Использовать для выхода в Интернет"));
    ConnToolsTexts().Select(core::kLangEnglish);
}

TEST(ConnTools, TwoColumnLayout) {
    const auto l = TRSSConnToolsState::ComputeLayout(400, 8, QRect(8, 4, 10, 17), QRect(8, 24, 10, 17),
                                                     QRect(0, 4, 10, 34), QRect(0, 8, 80, 22));
    EXPECT_EQ(l.oldVer, QRect(8, 4, 188, 17));  // up to the middle less 4
    EXPECT_EQ(l.useExtConn, QRect(8, 24, 188, 17));
    EXPECT_EQ(l.timeout, QRect(316, 8, 80, 22));
    EXPECT_EQ(l.useTimeout, QRect(204, 4, 108, 34));  // middle + 4 up to 4 before the spin edit
    // Too narrow: the middle is 10, so the left column (10 - 4 - 8) and the time-out box (up to
    // 4 before a spin edit that cannot start left of 10 + 4) get width 0, never a negative one.
    const auto n = TRSSConnToolsState::ComputeLayout(20, 8, QRect(8, 4, 10, 17), QRect(8, 24, 10, 17),
                                                     QRect(0, 4, 10, 34), QRect(0, 8, 80, 22));
    EXPECT_EQ(n.oldVer, QRect(8, 4, 0, 17));
    EXPECT_EQ(n.useExtConn, QRect(8, 24, 0, 17));
    EXPECT_EQ(n.timeout, QRect(14, 8, 80, 22));
    EXPECT_EQ(n.useTimeout, QRect(14, 4, 0, 34));
}
