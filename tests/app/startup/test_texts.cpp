#include "app/main_texts.h"
#include "core/lang.h"

#include <gtest/gtest.h>

// Every text table linked into the program: both languages present, with the same
// placeholders in the same order.
TEST(TextTables, EveryTableIsSound) {
    app::MainTexts();  // tables of function-local statics register on first use
    const auto tables = core::AllTextTables();
    ASSERT_FALSE(tables.empty());
    for (const core::TTextTable* t : tables) {
        const auto bad = core::CheckTextTable(*t);
        EXPECT_TRUE(bad.empty()) << t->Module() << ": " << (bad.empty() ? "" : bad.front());
    }
}

TEST(TextTables, MainWindowCaptionsByLanguage) {
    auto& t = app::MainTexts();
    t.Select(core::kLangRussian);
    EXPECT_EQ(t[app::txControlTitle], QStringLiteral("Программа управления РСС Зельво-41"));
    EXPECT_EQ(t[app::txViewerTitle], QStringLiteral("Программа просмотра файлов QDB и ZDB"));
    t.Select(core::kLangEnglish);
    EXPECT_EQ(t[app::txControlTitle], QStringLiteral("SSR Zelvo-41 control program"));
    EXPECT_EQ(t[app::txRestartToChangeLanguage], QStringLiteral("Restart program to complete change language"));
}
