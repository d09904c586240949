#include "core/lang.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

TEST(Lang, StoredValuesAndFallbacks) {
    // Nothing stored yet: English.
    EXPECT_EQ(core::GetLocalLang(core::kKeyZelvo), core::kLangEnglish);
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {{"", 2}, {"3", 3}, {"abc", 2}, {"1", 1}, {"2", 2}};
    for (const auto& c : cases) {
        {
            platform::RegistryKey k(core::kKeyZelvo);
            k.WriteString(QStringLiteral("Localization"), QStringLiteral("LocalLang"), QString::fromUtf8(c.stored));
        }
        const int code = core::GetLocalLang(core::kKeyZelvo);
        EXPECT_EQ(code, c.expected) << c.stored;
        static const core::TTextPair kOne[] = {{"да", "yes"}};
        core::TTextTable t("Case", core::kKeyZelvo, kOne);
        t.Load();
        EXPECT_EQ(t.IsRussian(), c.expected == 1) << c.stored;  // "3" and "abc" speak English
    }
}

TEST(Lang, TwoKeysTwoLanguages) {
    core::SetLocalLang(core::kKeyZelvo, core::kLangRussian);
    core::SetLocalLang(core::kKeyCommon, core::kLangEnglish);
    static const core::TTextPair kTexts[] = {{"Файл", "File"}};
    core::TTextTable app("App", core::kKeyZelvo, kTexts);
    core::TTextTable common("Common", core::kKeyCommon, kTexts);
    app.Load();
    common.Load();
    EXPECT_EQ(app[0], QStringLiteral("Файл"));
    EXPECT_EQ(common[0], QStringLiteral("File"));
    // Stored as text under "Localization" of each key's own file.
    platform::RegistryKey z(core::kKeyZelvo), c(core::kKeyCommon);
    EXPECT_NE(z.FileName(), c.FileName());
    EXPECT_EQ(z.ReadString("Localization", "LocalLang", ""), "1");
    EXPECT_EQ(c.ReadString("Localization", "LocalLang", ""), "2");
}

TEST(Lang, PlaceholderCheck) {
    EXPECT_EQ(core::FormatPlaceholders("a %s b %2.2d c %% d %8.8x"),
              (std::vector<std::string>{"%s", "%2.2d", "%8.8x"}));
    static const core::TTextPair kBad[] = {{"%d файлов", "%s files"}, {"ok", "ok"}, {"%d из %d", "%d of %d"},
                                           {"", "missing"}};
    core::TTextTable t("Bad", core::kKeyZelvo, kBad);
    const auto bad = core::CheckTextTable(t);
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_NE(bad[0].find("Bad[0]"), std::string::npos);
    EXPECT_NE(bad[1].find("Bad[3]"), std::string::npos);
}

TEST(Registry, TypedReadsAndLocaleFreeReals) {
    platform::RegistryKey k(core::kKeyZelvo);
    k.WriteFloat("Graph", "Scale", 0.25);
    k.WriteString("Graph", "Comma", "1,5");
    k.WriteString("Graph", "Junk", "x1");
    k.WriteBool("Data\\Sub", "Flag", true);
    k.WriteBinary("Data", "Blob", QByteArray("\x00\x01\xff", 3));
    k.Flush();
    platform::RegistryKey again(core::kKeyZelvo);
    EXPECT_EQ(again.ReadString("Graph", "Scale", ""), "0.25");
    EXPECT_DOUBLE_EQ(again.ReadFloat("Graph", "Comma", 0), 1.5);
    EXPECT_EQ(again.ReadInteger("Graph", "Junk", 7), 7);
    EXPECT_TRUE(again.ReadBool("Data\\Sub", "Flag", false));
    EXPECT_EQ(again.ReadBinary("Data", "Blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(again.ReadSubKeys("Data"), QStringList{"Sub"});
    again.EraseSection("Graph");
    EXPECT_FALSE(again.ValueExists("Graph", "Scale"));
    EXPECT_TRUE(again.ValueExists("Data", "Blob"));
}
