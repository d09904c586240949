#include "core/codepage.h"

#include <gtest/gtest.h>

using core::CodePage;

TEST(CodePage, Cp1251KnownLettersAndRoundTripOfEveryByte) {
    // "БУС" and "Ё", "№" as the recorders write them.
    EXPECT_EQ(core::Encode8Bit(QStringLiteral("БУС")), QByteArray("\xC1\xD3\xD1"));
    EXPECT_EQ(core::Encode8Bit(QStringLiteral("Ёё№")), QByteArray("\xA8\xB8\xB9"));
    EXPECT_EQ(core::Decode8Bit(QByteArray("\xC0\xFF")), QStringLiteral("Ая"));
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    for (CodePage cp : {CodePage::Cp1251, CodePage::Cp866})
        EXPECT_EQ(core::Encode8Bit(core::Decode8Bit(all, cp), cp), all);
}

TEST(CodePage, UnmappableBecomesQuestionMarkAndOemConversion) {
    EXPECT_EQ(core::Encode8Bit(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
    // "Привет" in 866 and in 1251.
    const QByteArray oem("\x8F\xE0\xA8\xA2\xA5\xE2");
    const QByteArray ansi("\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(core::OemToAnsi(oem), ansi);
    EXPECT_EQ(core::AnsiToOem(ansi), oem);
}

TEST(CodePage, UpperCase) {
    EXPECT_EQ(core::UpperCp1251('a'), 'A');
    EXPECT_EQ(core::UpperCp1251('\xE0'), '\xC0');  // а -> А
    EXPECT_EQ(core::UpperCp1251('\xB8'), '\xA8');  // ё -> Ё
    EXPECT_EQ(core::UpperCp1251('1'), '1');
}
