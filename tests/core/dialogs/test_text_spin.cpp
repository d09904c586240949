// The file viewer's text file and the formatted spin edit's rules, without widgets.

#include "core/spin_fmt.h"
#include "core/text_file.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace core;

namespace {

QByteArray Cp1251Lines() {
    // "Привет, мир" and "Ёж №5" in code page 1251, a no-break space, byte 0x98 (undefined in
    // the code page), a tab, CR LF line ends and a last line without one.
    return QByteArray("[SYSTEM]\r\n\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0\r\n\xa8\xe6\xa0\xb9" "5\x98\r\n\tx=1\r\n\r\nend");
}

}  // namespace

TEST(TextFile, KeepsCodePageAndLineEndsByteForByte) {
    const QByteArray bytes = Cp1251Lines();
    TTextFileModel m;
    m.SetBytes(bytes, false);
    EXPECT_EQ(m.LineEnd(), "\r\n");
    EXPECT_EQ(m.Text().split(QChar('\n'))[1], QString::fromUtf8("Привет, мир"));
    EXPECT_EQ(m.Text().split(QChar('\n'))[2].left(2), QString::fromUtf8("Ёж"));
    EXPECT_FALSE(m.Text().contains(QChar('\r')));
    EXPECT_EQ(m.Encode(m.Text()), bytes);
    // An editor's paragraph separators count as line ends.
    QString edited = m.Text();
    edited.replace(QChar('\n'), QChar::ParagraphSeparator);
    EXPECT_EQ(m.Encode(edited), bytes);

    // A file of LF lines stays LF; one without line ends gets CR LF for new lines.
    m.SetBytes("a\nb\n", false);
    EXPECT_EQ(m.Encode(m.Text() + "c\n"), "a\nb\nc\n");
    m.SetBytes("one", false);
    EXPECT_EQ(m.Encode("one\ntwo"), "one\r\ntwo");

    // OEM: code page 866 both ways.
    m.SetBytes("\x8f\xe0\xa8\xa2\xa5\xe2\r\n", true);
    EXPECT_EQ(m.Text(), QString::fromUtf8("Привет\n"));
    EXPECT_EQ(m.Encode(m.Text()), "\x8f\xe0\xa8\xa2\xa5\xe2\r\n");
}

TEST(TextFile, SaveWritesAsideAndFailsWholeOnAMissingFolder) {
    const QString dir = QDir::tempPath() + "/zelvo-textfile";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString f = dir + "/SYSTEM.cfg";
    {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Cp1251Lines());
    }
    TTextFileModel m;
    ASSERT_TRUE(m.Load(f, false));
    ASSERT_TRUE(m.Save(f, m.Text()));
    QFile in(f);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), Cp1251Lines());
    QString why;
    EXPECT_FALSE(m.Save(dir + "/no/such/folder/x.cfg", m.Text(), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(m.Load(dir + "/absent.cfg", false));
}

TEST(SpinEditFmt, ReadsNumbersAsOperatorsTypeThem) {
    TSpinEditFmtModel m(QChar('.'));
    m.MinValue = -3;
    m.MaxValue = 100;
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1,5", 1.5},      {"1.5", 1.5},    {"1 000,25", 1000.25}, {" 7 ", 7},      {"+2", 2},    {"-2.5", -2.5},
        {"1e3", 1000},     {"abc", -3},     {"", -3},              {"nan", -3},     {"inf", -3},  {"-inf", -3},
        {"1.000,25", -3},  {"0x10", -3},    {"--1", -3},           {"+-1", -3},     {"1,5x", -3},
    };
    for (const Case& c : cases) EXPECT_EQ(m.ValueOf(QString::fromLatin1(c.text)), c.value) << c.text;
    // The values are read, not clamped: that happens when one is written.
    EXPECT_EQ(m.ValueOf("500"), 500);
    EXPECT_FALSE(ParseUserFloat("1 5", false).has_value());
    EXPECT_EQ(ParseUserFloat("1,25", false), 1.25);
}

TEST(SpinEditFmt, ClampsAndFormats) {
    TSpinEditFmtModel m(QChar('.'));
    m.MaxValue = 10;
    EXPECT_EQ(m.TextOf(12), "10");
    EXPECT_EQ(m.TextOf(-1), "0");
    m.MaxValue = 0;  // equal limits: none
    EXPECT_EQ(m.TextOf(12), "12");
    EXPECT_EQ(m.TextOf(2.6), "3");  // "%0.0f"
    m.MaxLength = 2;
    EXPECT_EQ(m.TextOf(2.6), "2.60");  // "%2.2f"
    m.FmtStr = "%8.3f V";
    EXPECT_EQ(m.TextOf(1.25), "   1.250 V");
    m.FmtStr = "%d";  // not a floating-point pattern: the default one
    EXPECT_EQ(m.TextOf(2.6), "2.60");
    m.FmtStr = "%.1f%%";
    EXPECT_EQ(m.TextOf(2.25), "2.2%");
    m.FmtStr = "%s %f";
    EXPECT_EQ(m.Pattern(), "%2.2f");
    // The decimal separator is the model's, whatever the process's locale.
    TSpinEditFmtModel r(QChar(','));
    r.FmtStr = "%0.2f";
    EXPECT_EQ(r.TextOf(1.5), "1,50");
    EXPECT_EQ(r.ValueOf("1,50"), 1.5);
}

TEST(SpinEditFmt, ArrowsAndTypedCharacters) {
    TSpinEditFmtModel m(QChar('.'));
    m.Increment = 0.5;
    m.FmtStr = "%0.1f";
    EXPECT_EQ(m.Step("1.0", true), "1.5");
    EXPECT_EQ(m.Step("1.0", false), "0.5");
    m.MinValue = 0;
    m.MaxValue = 1;
    EXPECT_EQ(m.Step("1.0", true), "1.0");
    m.ReadOnly = true;
    EXPECT_FALSE(m.Step("1.0", true).has_value());

    for (QChar c : QStringLiteral("0123456789+-.")) EXPECT_TRUE(m.IsValidChar(c)) << c.toLatin1();
    for (QChar c : QStringLiteral(", aE")) EXPECT_FALSE(m.IsValidChar(c)) << c.toLatin1();
    EXPECT_TRUE(m.IsValidChar(QChar(8)));    // Backspace
    EXPECT_FALSE(m.IsValidChar(QChar(13)));  // Enter
    m.EditorEnabled = false;
    EXPECT_FALSE(m.IsValidChar(QChar('5')));
    EXPECT_FALSE(m.IsValidChar(QChar(8)));
    EXPECT_TRUE(m.IsValidChar(QChar(3)));  // Ctrl+C
}
