// The console runner over real child processes: /bin/sh printing a prompt, empty and
// Cyrillic lines, a child that reads its input, a program that cannot start, and arguments
// that no shell parses.
#include "core/console_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using core::TConsoleRunner;

namespace {

QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return app;
}

}  // namespace

TEST(ConsoleRunner, PromptsEmptyLinesAndTheEndOfOutput) {
    App();
    // A prompt and a line with CR LF, CR LF alone, a Cyrillic line with LF alone.
    TConsoleRunner r("/bin/sh", {"-c", "printf 'C:\\\\dir>\\r\\nline one\\r\\n\\r\\n'; printf '\\320\\237\\321\\200\\320\\270\\n'"});
    QStringList seen;
    int ended = 0;
    r.onLine = [&](const QString& l) { seen << l; };
    r.onFinished = [&](int code) { ended += 1 + 10 * code; };
    ASSERT_TRUE(r.Start());
    // The end of the child's output ends the reader: no hang, and it is told once.
    ASSERT_TRUE(r.WaitFinished(5000));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(seen, (QStringList{"C:\\dir>", "C:\\dir>", "line one", "", QString::fromUtf8("При")}));
    EXPECT_EQ(r.Lines(), (QStringList{"C:\\dir>", "line one", QString::fromUtf8("При"), ""}));
    EXPECT_EQ(r.ExitCode(), 0);
}

TEST(ConsoleRunner, LinesGoToTheChildsInput) {
    App();
    TConsoleRunner r("/bin/sh", {"-c", "read a; echo \"got:$a\""});
    ASSERT_TRUE(r.Start());
    EXPECT_EQ(r.WriteLine("abc"), 4);
    ASSERT_TRUE(r.WaitFinished(5000));
    EXPECT_EQ(r.Lines().value(0), "got:abc");
}

TEST(ConsoleRunner, ArgumentsReachTheProgramAsTheyAre) {
    App();
    const QString marker = QDir::temp().filePath("console-runner-marker");
    QFile::remove(marker);
    TConsoleRunner r("/bin/echo", {"10.0.0.1; touch " + marker});
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(r.WaitFinished(5000));
    EXPECT_EQ(r.Lines().value(0), "10.0.0.1; touch " + marker);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ConsoleRunner, AProgramThatCannotStart) {
    App();
    TConsoleRunner r("/nonexistent/ping", {});
    EXPECT_FALSE(r.Start());
    EXPECT_TRUE(r.ErrorText().contains("Console create"));
    EXPECT_EQ(r.WriteLine("x"), -1);
}
