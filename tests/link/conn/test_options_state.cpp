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
    // Too narrow: nothing gets a negative width.
    const auto n = TRSSConnToolsState::ComputeLayout(20, 8, QRect(8, 4, 10, 17), QRect(8, 24, 10, 17),
                                                     QRect(0, 4, 10, 34), QRect(0, 8, 80, 22));
    EXPECT_GE(n.oldVer.width(), 0);
    EXPECT_GE(n.useTimeout.width(), 0);
}
