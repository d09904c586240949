#include "core/cmdline.h"

#include <gtest/gtest.h>

TEST(CmdLine, SwitchMatching) {
    core::SetCommandLine(QStringList{QStringLiteral("file.qdb"), QStringLiteral("shortsplit"), QStringLiteral("КАМЕРА"),
                                     QStringLiteral("UseAllWindows")});
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"ShortSplit", true},   // Latin letters ignore case
        {"SHORTSPLIT", true},
        {"Камера", false},      // other letters must match exactly
        {"КАМЕРА", true},
        {"Short", false},       // whole arguments only
        {"file.QDB", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::IsCmdLineParam(QString::fromUtf8(c.text)), c.expected) << c.text;
    // "UseAllWindows" counts only as the first argument.
    EXPECT_FALSE(core::IsFirstCmdLineParam(QStringLiteral("UseAllWindows")));
    core::SetCommandLine(QStringList{QStringLiteral("UseAllWindows")});
    EXPECT_TRUE(core::IsFirstCmdLineParam(QStringLiteral("UseAllWindows")));
    core::SetCommandLine(QStringList{QStringLiteral("useallwindows")});
    EXPECT_FALSE(core::IsFirstCmdLineParam(QStringLiteral("UseAllWindows")));
    core::SetCommandLine(QStringList{});
    EXPECT_FALSE(core::IsCmdLineParam(QStringLiteral("1")));
}
