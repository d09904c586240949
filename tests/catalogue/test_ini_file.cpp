// The catalogue file's INI text: private-profile reading and writing, as the catalogue
// relies on it.
#include "catalogue/ini_file.h"

#include <gtest/gtest.h>

using catalogue::TIniFile;

TEST(IniFile, NamesMatchWithoutCaseAndSectionsEraseWhole) {
    TIniFile ini;
    ini.Parse("; a comment\n[DirList]\nDir0_5=/data/Rec/\n\n[PointsList]\n7 = Hill \n");
    EXPECT_EQ(ini.ReadString("dirlist", "DIR0_5", "x"), "/data/Rec/");
    EXPECT_EQ(ini.ReadString("POINTSLIST", "7", "x"), "Hill");  // blanks around key and value go
    EXPECT_EQ(ini.ReadString("PointsList", "8", "none"), "none");
    ini.WriteString("pointslist", "8", "Ridge");  // into the existing section
    EXPECT_EQ(ini.SectionCount(), 2u);
    ini.EraseSection("DIRLIST");
    EXPECT_FALSE(ini.SectionExists("DirList"));
    EXPECT_EQ(ini.Serialize(), "[PointsList]\n7=Hill\n8=Ridge\n");
}

TEST(IniFile, ValuesAreNotEscapedButBlanksAndQuotesSurvive) {
    TIniFile ini;
    ini.WriteString("S", "plain", R"(C:\a b\c=d;e)");
    ini.WriteString("S", "blanks", " both ends ");
    ini.WriteString("S", "quoted", "\"q\"");
    ini.WriteString("S", "broken", "two\nlines");
    const std::string text = ini.Serialize();
    EXPECT_EQ(text, "[S]\nplain=C:\\a b\\c=d;e\nblanks=\" both ends \"\nquoted=\"\"q\"\"\nbroken=two lines\n");
    TIniFile back;
    back.Parse(text);
    EXPECT_EQ(back.ReadString("S", "plain", ""), R"(C:\a b\c=d;e)");
    EXPECT_EQ(back.ReadString("S", "blanks", ""), " both ends ");
    EXPECT_EQ(back.ReadString("S", "quoted", ""), "\"q\"");
    EXPECT_EQ(back.Serialize(), text);
}

TEST(IniFile, OddLinesAreReadAsPrivateProfileDoes) {
    TIniFile ini;
    // A BOM, CR LF ends, lines before any section, a line without '=', a repeated key (the
    // first wins), a section name holding ']' (a path may), an unclosed section line.
    ini.Parse("\xEF\xBB\xBF" "lost=1\r\n[-5 /r/a]b/]\r\nk=1\r\nnoequals\r\nk=2\r\n[open\r\nz=9\r\n");
    EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{"-5 /r/a]b/"});
    const auto lines = ini.ReadSectionValues("-5 /r/a]b/");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value, "1");
    EXPECT_FALSE(ini.ValueExists("-5 /r/a]b/", "z"));  // belongs to no section
}

TEST(IniFile, SpellingsApartFirstAndExactFileKeepsThemApart) {
    // Two folders that differ in case only: the spelling asked for is found first.
    TIniFile ini;
    ini.Parse("[3 /d/Rec/]\nMonitor=1\n[3 /d/rec/]\nMonitor=0\n");
    EXPECT_EQ(ini.ReadString("3 /d/rec/", "Monitor", ""), "0");
    EXPECT_EQ(ini.ReadString("3 /D/REC/", "Monitor", ""), "1");  // another spelling: the first
    ini.EraseSection("3 /d/Rec/");
    EXPECT_EQ(ini.ReadString("3 /D/REC/", "Monitor", ""), "0");

    TIniFile out(true);
    out.WriteString("3 /d/Rec/", "Monitor", "1");
    out.WriteString("3 /d/rec/", "Monitor", "0");
    EXPECT_EQ(out.SectionCount(), 2u);
    out.AppendSection({"3 /d/Rec/", {{"Monitor", "2"}}});  // replaces its own spelling only
    EXPECT_EQ(out.Serialize(), "[3 /d/rec/]\nMonitor=0\n[3 /d/Rec/]\nMonitor=2\n");
}

TEST(IniFile, NamesThatCannotBeWrittenAreLeftOut) {
    TIniFile ini;
    ini.WriteString("ok", "a=b", "1");  // a key with '=' would read back as another key
    ini.WriteString("ok", " k", "2");
    ini.WriteString("bad\nname", "k", "3");
    ini.WriteString("ok", "fine", "4");
    EXPECT_EQ(ini.Serialize(), "[ok]\nfine=4\n");
    EXPECT_EQ(ini.Dropped(), 3u);
}
