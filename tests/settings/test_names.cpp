#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "core/codepage.h"
#include "platform/filetypes.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace app;

namespace {
struct LangScope {
    explicit LangScope(int code) { GlbTexts().Select(code); }
    ~LangScope() { GlbTexts().Select(core::kLangEnglish); }
};

std::string Rec(const QString& name, uint8_t attr = kDosAttrFile) {
    const TDosRecord r = FileNameToDosRecord(name, attr);
    return std::string(r.data(), 12);
}
}  // namespace

TEST(RecorderNames, NumberTextsFollowTheLanguage) {
    EXPECT_TRUE(core::CheckTextTable(GlbTexts()).empty());
    {
        LangScope en(core::kLangEnglish);
        EXPECT_EQ(DeviceNumberToStr(65500), "SCD");
        EXPECT_EQ(DeviceNumberToStr(65501), "SD");
        EXPECT_EQ(DeviceNumberToStr(1234), "1234");
        EXPECT_EQ(DeviceNumberToStr5(7), "00007");
        EXPECT_EQ(DeviceNumberToStr5(65500), "SCD");
        EXPECT_EQ(DeviceNumberToStr(65504), "65504");  // named only in the companion program
        struct {
            const char* text;
            int number;
        } cases[] = {{"scd", 65500}, {"SCD", 65500}, {"sD", 65501}, {"12a", -1}, {"-3", -3},
                     {"", -1},       {"65502", 65502}, {"БУС", -1}, {"5 ", -1}, {"$1F", 31}};
        for (const auto& c : cases)
            EXPECT_EQ(StrToDeviceNumber(QString::fromUtf8(c.text)), c.number) << c.text;
    }
    {
        LangScope ru(core::kLangRussian);
        EXPECT_EQ(DeviceNumberToStr(65500), QStringLiteral("БУС"));
        EXPECT_EQ(DeviceNumberToStr(65501), QStringLiteral("ВУ"));
        EXPECT_EQ(StrToDeviceNumber(QStringLiteral("БУС")), 65500);
        EXPECT_EQ(StrToDeviceNumber(QStringLiteral("SCD")), -1);  // a text of the other language
    }
    SetCompanionBuild(true);
    EXPECT_EQ(DeviceNumberToStr(65504), "CTID");
    EXPECT_EQ(StrToDeviceNumber("ctid"), 65504);
    SetCompanionBuild(false);

    for (int n : {1, 2, 65499, 65500, 65501})
        EXPECT_TRUE(IsValidDeviceNumber(n)) << n;
    for (int n : {0, -1, 65502, 70000})
        EXPECT_FALSE(IsValidDeviceNumber(n)) << n;
}

TEST(RecorderNames, DriveTexts) {
    const char* names[] = {"RAM", "PCMCIA 1", "PCMCIA 2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (unsigned d = 0; d <= 10; ++d) {
        EXPECT_EQ(MediaNumberToStr(d), names[d]);
        EXPECT_EQ(StrToMediaNumber(names[d]), d);
    }
    EXPECT_EQ(MediaNumberToStr(11), "No drive");
    EXPECT_EQ(MediaNumberToStr(0xFFFFFFFFu), "No drive");
    EXPECT_EQ(StrToMediaNumber("No drive"), kNoDrive);
    EXPECT_EQ(StrToMediaNumber("ram"), kNoDrive);  // case matters
    EXPECT_EQ(StrToMediaNumber("x1"), kNoDrive);
    EXPECT_EQ(StrToMediaNumber("42"), 42u);
    LangScope ru(core::kLangRussian);
    EXPECT_EQ(MediaNumberToStr(12), QStringLiteral("Нет диска"));
    EXPECT_EQ(StrToMediaNumber(QStringLiteral("Нет диска")), kNoDrive);
}

TEST(DosRecord, NamesToRecords) {
    struct {
        const char* name;
        const char* bytes11;
    } cases[] = {
        {"file.zdb", "FILE    ZDB"},       {"NoExt", "NOEXT      "},      {"ninechars.long", "NINECHARLON"},
        {"A.B.C", "A.C     C  "},          {"..", "..         "},      {"dir/sub\\x.cfg", "X       CFG"},
        {"abcdefghijk", "ABCDEFGH   "},    {".hidden", "        HID"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rec(c.name).substr(0, 11), c.bytes11) << c.name;
    EXPECT_EQ(Rec("x", kDosAttrDir)[11], '\x10');
    EXPECT_EQ(Rec("x")[11], '\x20');

    // Cyrillic goes to code page 1251, is cut at 8 bytes and keeps its case.
    const QString cyr = QStringLiteral("данныефайлы.qdb");
    const std::string expected = core::Encode8BitStd(QStringLiteral("данныефа")) + "QDB";
    EXPECT_EQ(Rec(cyr).substr(0, 11), expected);
}

TEST(DosRecord, RecordsToNames) {
    struct {
        const char* rec;
        const char* name;
    } cases[] = {
        {"DATA       ", "DATA"}, {"..         ", ".."}, {"FILE    ZDB", "FILE.ZDB"},
        {"ab\0\0\0\0\0\0c\0\0", "AB.C"}, {"        CFG", ".CFG"},
    };
    for (const auto& c : cases) {
        char r[12];
        std::memcpy(r, c.rec, 11);
        r[11] = 0x20;
        EXPECT_EQ(DosRecordToFileName(r), c.name) << c.name;
    }
    // Round trip of a Cyrillic name through the record.
    const TDosRecord r = FileNameToDosRecord(QStringLiteral("дата.cfg"), kDosAttrFile);
    EXPECT_EQ(DosRecordToFileName(r), QStringLiteral("дата.CFG"));
}

TEST(FileTypes, RegistrationMarkOnlyAfterSuccess) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    EXPECT_FALSE(IsQDBViewRegistered());

    // A data home that is a plain file: nothing can be written, no mark.
    const QString blocker = qEnvironmentVariable("ZELVO_TEST_TMP") + "/blocker";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    EXPECT_FALSE(RegisterQDBView());
    EXPECT_FALSE(IsQDBViewRegistered());

    qputenv("XDG_DATA_HOME", data.toUtf8());
    EXPECT_TRUE(RegisterQDBView());
    EXPECT_TRUE(IsQDBViewRegistered());
    platform::RegistryKey key(GetAppRegistryKey());
    EXPECT_EQ(key.ReadString("", "RegisterQDBView", ""), "1");
    EXPECT_TRUE(QFile::exists(data + "/mime/packages/zelvo41-records.xml"));
}
