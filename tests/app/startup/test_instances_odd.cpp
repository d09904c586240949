// Starts that meet odd files and names: FIFOs where files are expected, a damaged measuring
// library, a watchdog block cut short, relative and non-UTF-8 names, a viewer that does not
// answer.
#include "instances_fixture.h"

#include "platform/watchdog_shm.h"

#include <QRegularExpression>

#include <sys/mman.h>
#include <sys/stat.h>

namespace {

TEST_F(Instances, AFifoAsTheSettingsFileIsLeftAloneAndTheStartGoesOn) {
    const QString ini = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini";
    QFile::remove(ini);
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    QProcess* p = Start({"1"}, true);
    const bool up = WaitSockets(1);
    if (!up)  // let a start that waits on the FIFO go, so the test ends
        ::close(::open(QFile::encodeName(ini).constData(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(up);
    EXPECT_EQ(Stop(p), 0);
    const QString errors = Errors(p);
    EXPECT_TRUE(errors.contains("The settings file \"" + ini + "\" is not a regular file")) << errors.toStdString();
    EXPECT_TRUE(TraceOf("Zelvo41Win").contains("is not a regular file"));
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(ini).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ::unlink(QFile::encodeName(ini).constData());
}

// The library check's refusal, in the language of the settings, on standard error.
TEST_F(Instances, ARefusedLibraryIsReportedInTheChosenLanguage) {
    const QString lib = prog_ + "/libGaugix.so";
    const QString digest = lib + ".md5";
    QFile in(lib);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray good = in.readAll();
    in.close();
    QFile md5(digest);
    ASSERT_TRUE(md5.open(QIODevice::ReadOnly));
    const QByteArray goodDigest = md5.readAll();
    md5.close();
    enum Damage { FifoDigest, ChangedByte };
    struct Case {
        int lang;
        Damage damage;
        QString expected;
    } cases[] = {
        {core::kLangEnglish, FifoDigest,
         "Measuring library check failed: The measuring library \"" + lib + "\" cannot be verified: its digest file \"" +
             digest + "\" is missing or unreadable."},
        {core::kLangRussian, FifoDigest,
         "Ошибка проверки измерительной библиотеки: Измерительную библиотеку «" + lib +
             "» нельзя проверить: файл её контрольной суммы «" + digest + "» отсутствует или не читается."},
        {core::kLangRussian, ChangedByte,
         "Ошибка проверки измерительной библиотеки: Измерительная библиотека «" + lib +
             "» повреждена или подменена: её контрольная сумма MD5 "},
    };
    for (const Case& c : cases) {
        core::SetLocalLang(core::kKeyZelvo, c.lang);
        QFile::remove(digest);
        QByteArray bytes = good;
        if (c.damage == FifoDigest) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(digest).constData(), 0600), 0);
        } else {
            QFile d(digest);
            ASSERT_TRUE(d.open(QIODevice::WriteOnly));
            d.write(goodDigest);
            d.close();
            const qsizetype at = bytes.indexOf("Gaugix measuring library");
            ASSERT_GE(at, 0);
            bytes[at] = 'g';
        }
        QFile out(lib);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        QProcess* p = Start({}, true, {"LD_LIBRARY_PATH=" + prog_});
        const int code = Finish(p);
        if (code == -1 && c.damage == FifoDigest)
            ::close(::open(QFile::encodeName(digest).constData(), O_WRONLY | O_NONBLOCK));
        EXPECT_EQ(code, 1);
        const QString errors = Errors(p);
        EXPECT_TRUE(errors.contains(c.expected)) << errors.toStdString();
        if (c.lang == core::kLangRussian) {
            // Nothing English but the file names, the digest's name and its hex digits.
            QString rest = errors;
            rest.remove("Zelvo41: ").remove(digest).remove(lib).remove("MD5");
            rest.remove(QRegularExpression("[0-9a-f]{32}"));
            EXPECT_FALSE(rest.contains(QRegularExpression("[A-Za-z]"))) << rest.toStdString();
        }
    }
    core::SetLocalLang(core::kKeyZelvo, core::kLangEnglish);
}

TEST_F(Instances, WatchdogMemoryCutShortUnderARunningInstance) {
    QProcess* p = Start({"1"});
    ASSERT_TRUE(WaitSockets(1));
    const int fd = ::shm_open(platform::WatchdogShm::MemoryName().toLatin1().constData(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100), 0);
    ::close(fd);
    EXPECT_EQ(Stop(p), 0);  // not killed by SIGBUS
    EXPECT_TRUE(TraceOf("Zelvo41Win").contains("Zelvo 41 WD memory was cut to 100 bytes"))
        << TraceOf("Zelvo41Win").toStdString();
}

TEST_F(Instances, RelativeAndNonUtf8NamesReachTheViewer) {
    QProcess* control = Start({"1"});
    ASSERT_TRUE(WaitSockets(1));
    QProcess* viewer = Start({"1"});
    ASSERT_TRUE(WaitSockets(2));
    QDir().mkpath(tmp_ + "/sub");
    MakeFile("sub/rel one.qdb");
    const QByteArray odd = "\xff\xfe odd.ZDB";
    ::close(::open((QFile::encodeName(tmp_) + "/sub/" + odd).constData(), O_WRONLY | O_CREAT, 0600));
    const pid_t third = StartRaw({"rel one.qdb", odd, "1"}, tmp_ + "/sub");
    EXPECT_EQ(FinishRaw(third), 0);
    EXPECT_EQ(Stop(viewer), 0);
    EXPECT_EQ(Stop(control), 0);
    const QString trace = TraceOf("Zelvo41Win");
    EXPECT_TRUE(trace.contains("WMCopyData: " + tmp_ + "/sub/rel one.qdb")) << trace.toStdString();
    // The trace shows each byte that is not UTF-8 as '?'.
    EXPECT_TRUE(trace.contains("WMCopyData: " + tmp_ + "/sub/?? odd.ZDB")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("Open file " + tmp_ + "/sub/?? odd.ZDB"));
}

TEST_F(Instances, AHandOffWithoutAnAnswerSaysSo) {
    QProcess* control = Start({"1"});
    ASSERT_TRUE(WaitSockets(1));
    QProcess* viewer = Start({"1"});
    ASSERT_TRUE(WaitSockets(2));
    ::kill(static_cast<pid_t>(viewer->processId()), SIGSTOP);
    const QString a = MakeFile("unanswered.qdb");
    const QString b = MakeFile("never tried.qdb");
    QProcess* third = Start({"1", a, b}, true);
    EXPECT_EQ(Finish(third, platform::kHandOffMs + 10000), 0);
    ::kill(static_cast<pid_t>(viewer->processId()), SIGCONT);
    const QString errors = Errors(third);
    EXPECT_TRUE(errors.contains("The running viewer did not answer within 10 s; the file \"" + a +
                                "\" was not handed over"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("the file \"" + b + "\" was not handed over")) << errors.toStdString();
    EXPECT_EQ(Stop(viewer), 0);
    EXPECT_EQ(Stop(control), 0);
    EXPECT_TRUE(TraceOf("Zelvo41Win").contains("did not answer within 10 s"));
}

}  // namespace
