// The program as a user starts it, with no settings file yet, inside the test's namespace:
// a simulated recorder calls it over TCP, announces itself and sends keepalives; the program
// answers them and opens the recorder's page.
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"

#include "records/qdb_header.h"
#include "tests/records/record_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The program's trace folder: the per-user state folder the test's environment names.
QString TraceDir() { return QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/Zelvo41"; }

QString TraceOf(const QString& folder) {
    QString all;
    for (const QString& f : QDir(folder).entryList({"Zelvo41Win_*.log"}, QDir::Files, QDir::Name)) {
        QFile in(folder + "/" + f);
        if (in.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(in.readAll());
    }
    return all;
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A copy of the program beside its library in the test's folder; its trace starts anew.
QString CopyProgram(const QString& tmp) {
    QDir(TraceDir()).removeRecursively();
    const QString prog = tmp + "/prog";
    QDir().mkpath(prog);
    QFile::copy(QStringLiteral(ZELVO41_EXE), prog + "/zelvo41");
    QFile(prog + "/zelvo41").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString libDir = QFileInfo(QStringLiteral(ZELVO41_EXE)).absolutePath() + "/../lib";
    for (const QString& f : QDir(libDir).entryList({"libGaugix.so*"}))
        QFile::copy(libDir + "/" + f, prog + "/" + f);
    return prog;
}

// Starts the program from the test's folder with the given arguments.
void Launch(QProcess& program, const QString& tmp, const QString& prog, const QStringList& args) {
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setWorkingDirectory(tmp);
    program.start(prog + "/zelvo41", args);
    ASSERT_TRUE(program.waitForStarted(5000));
}

// The recorder's drives 0 and 3, with one file on drive 3.
void AddDrivesWithFile(simrec::SimCommandSet& set, const std::string& name, const QByteArray& data) {
    set.Drives().AddDrive(0, 4096, 1000);
    set.Drives().AddDrive(3, 8192, 1000);
    QFile f(QString::fromStdString((set.Drives().DrivePath(3) / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// The sensor question of every download waits for a hand; these operators have turned it off.
void SkipSensorQuestion() {
    QSettings ini(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini", QSettings::IniFormat);
    ini.setValue("Data/UseVelAksSensors", "0");
}

// Where the page says it copies the recorder's announced record to.
void WaitForCopy(int rss, QString& local) {
    const QRegularExpression copied(QStringLiteral("RSS %1: copy to (\\S+)").arg(rss));
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto m = copied.match(TraceOf(TraceDir()));
            if (m.hasMatch())
                local = m.captured(1);
            return m.hasMatch();
        },
        30000))
        << TraceOf(TraceDir()).toStdString();
}

// Ends the program as a session's end does; it must close normally.
void Terminate(QProcess& program) {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(ProgramCallIn, AcceptsAnswersKeepalivesAndOpensThePage) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP"));
    const QString prog = CopyProgram(tmp);
    ASSERT_TRUE(QFile::exists(prog + "/zelvo41"));
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko").entryList(QDir::Files).isEmpty());

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));

    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(rec.SendKeepalive());
    EXPECT_TRUE(rec.WaitKeepaliveReply(10000));
    ASSERT_TRUE(rec.SendKeepalive());
    EXPECT_TRUE(WaitFor([&] { return rec.KeepaliveReplies() >= 2; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains("TZelvo41Form.CreatePage: страница РСС 21"); }, 10000))
        << TraceOf(TraceDir()).toStdString();
    rec.Drop();
    // The dropped connection reaches the page.
    EXPECT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains("РСС 21, сокет команд не соединен"); }, 10000));

    ASSERT_NO_FATAL_FAILURE(Terminate(p));
    EXPECT_TRUE(TraceOf(TraceDir()).contains("TZelvo41Form.FormDestroy exits normal"));
}

// The page the program opens for the calling recorder refreshes itself: system parameters,
// drives, the last drive's size and its files, with nobody touching it.
TEST(ProgramCallIn, ThePageListsTheRecordersFiles) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/list";
    QDir().mkpath(tmp);
    const QString prog = CopyProgram(tmp);
    ASSERT_TRUE(QFile::exists(prog + "/zelvo41"));

    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", 22);
    ASSERT_NO_FATAL_FAILURE(AddDrivesWithFile(set, "A1.ZDB", QByteArray(1000, 'x')));
    std::filesystem::create_directories(set.Drives().DrivePath(3) / "DATA");
    simrec::SimRecorderTcp rec("10.0.0.7", 22);
    simrec::SimTcpCommandServer server(rec, set);

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    EXPECT_TRUE(WaitFor([&] { return set.Executed(0x12) >= 1; }, 20000)) << TraceOf(TraceDir()).toStdString();
    std::vector<uint16_t> cmds;
    for (const auto& c : set.History())
        cmds.push_back(c.cmd);
    const std::vector<uint16_t> chain{0x46, 0x1D, 0x1B, 0x12};
    EXPECT_TRUE(std::search(cmds.begin(), cmds.end(), chain.begin(), chain.end()) != cmds.end());
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), uint16_t(0xFFFF)), 0);
    // The drive of the listing is the last one.
    for (const auto& c : set.History()) {
        if (c.cmd == 0x12) {
            EXPECT_EQ(c.word0, 3);
        }
    }
    EXPECT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains("RSS 22: 2 names listed"); }, 10000));

    ASSERT_NO_FATAL_FAILURE(Terminate(p));
}

// The main road: the recorder calls in, its page lists its files, the recorder announces a
// record, the page downloads it over the data connection into the PC folder, and the record
// opened from there (a second start of the program with the file, as from a file manager)
// shows in the record viewer. Each step is seen in the programs' traces.
TEST(ProgramCallIn, DownloadsARecordAndOpensItInTheViewer) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/road";
    QDir().mkpath(tmp);
    const QString prog = CopyProgram(tmp);
    ASSERT_TRUE(QFile::exists(prog + "/zelvo41"));

    // A record of two 32-bit channels, 100 samples, version 5.7, without sensors.
    records::TQDBHeader h = rectest::MakeHeader(2, 2, 100);
    h.StationNum = 23;
    QByteArray record(512 + 2 * 100 * 4, '\0');
    records::EncodeHeader(h, reinterpret_cast<uint8_t*>(record.data()));
    for (int i = 512; i < record.size(); ++i)
        record[i] = char(i * 7);

    // Finished records are copied to the backup folder.
    SkipSensorQuestion();
    const QString backup = tmp + "/backup/";
    QDir().mkpath(backup);
    QSettings(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini", QSettings::IniFormat)
        .setValue("Data/BackupFolder", backup);
    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", 23);
    ASSERT_NO_FATAL_FAILURE(AddDrivesWithFile(set, "R1.ZDB", record));
    simrec::SimRecorderTcp rec("10.0.0.8", 23);
    simrec::SimTcpCommandServer server(rec, set);

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains("RSS 23: 1 names listed"); }, 20000))
        << TraceOf(TraceDir()).toStdString();

    // The recorder announces the record; the page fetches it and copies it to the PC folder.
    ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(23, 3, "", "R1.ZDB", uint32_t(record.size()))));
    QString local;
    ASSERT_NO_FATAL_FAILURE(WaitForCopy(23, local));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(local).size() == record.size(); }, 10000)) << local.toStdString();
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        // The samples as on the recorder; the header as the recorder wrote it (no sensor
        // answer was asked for without the sensor setting).
        EXPECT_EQ(got.mid(512), record.mid(512));
        EXPECT_EQ(got.left(256), record.left(256));
    }
    // The backup copier has the finished record too, with the same bytes.
    QString copy;
    EXPECT_TRUE(WaitFor(
        [&] {
            QDirIterator it(backup, {QFileInfo(local).fileName()}, QDir::Files, QDirIterator::Subdirectories);
            copy = it.hasNext() ? it.next() : QString();
            return !copy.isEmpty() && QFileInfo(copy).size() == record.size();
        },
        10000))
        << TraceOf(TraceDir()).toStdString();
    if (!copy.isEmpty()) {
        QFile a(local), b(copy);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
    }

    // The operator opens the downloaded record.
    QProcess viewer;
    ASSERT_NO_FATAL_FAILURE(Launch(viewer, tmp, prog, {"1", local}));
    EXPECT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains("ShowFileGraph: " + local + " opened in the viewer"); }, 20000))
        << TraceOf(TraceDir()).toStdString();

    for (QProcess* q : {&viewer, &p})
        ASSERT_NO_FATAL_FAILURE(Terminate(*q));
}

}  // namespace

namespace {

// The leftovers of a run that was killed: a settings save cut short (the old file's second
// name, its read-back copy and the settings reader's lock file) and a download cut short (its
// temporary, preallocated to the whole file) go at the next start; what belongs to a process
// that still runs stays.
TEST(ProgramCallIn, AStartRemovesWhatAKilledRunLeftBehind) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/leftovers";
    const QString cur = tmp + "/cur/";
    QDir().mkpath(cur);
    const QString prog = CopyProgram(tmp);
    const QString ini = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("Data/CurrentFolder", cur);
        s.setValue("Data/Folder", cur);
    }
    // A process that is gone: its number names what it left.
    const pid_t gone = ::fork();
    if (gone == 0) {
        QLockFile lock(ini + ".lock");
        lock.lock();
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    ASSERT_TRUE(QFileInfo::exists(ini + ".lock"));
    const QString keep = ini + ".keep" + QString::number(gone), check = ini + ".check" + QString::number(gone) + "-0";
    const QString liveKeep = ini + ".keep" + QString::number(::getpid());
    for (const QString& f : {keep, check, liveKeep})
        ASSERT_EQ(::link(QFile::encodeName(ini).constData(), QFile::encodeName(f).constData()), 0);
    const QString stale = cur + ".RSS17-A0000001.ZDB.tmp.Ab12Cd.part", busy = cur + ".B.ZDB.Zz99Yy.part";
    for (const QString& f : {stale, busy}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(1 << 20));
    }
    // A download still running holds its temporary locked.
    const int held = ::open(QFile::encodeName(busy).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(stale); }, 20000)) << TraceOf(TraceDir()).toStdString();
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(keep) && !QFileInfo::exists(check); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(ini + ".lock"));
    EXPECT_TRUE(QFileInfo::exists(liveKeep));
    EXPECT_TRUE(QFileInfo::exists(busy));
    EXPECT_TRUE(QFileInfo::exists(ini));
    ASSERT_NO_FATAL_FAILURE(Terminate(p));
    ::close(held);
}

// A recorder that answers its first listing with a frame of 3,512 data bytes, more than any
// answer may carry (entries as a recorder lists them, zeros in their spare bytes). The
// program drops it with a trace line; the unanswered listing runs out, the page asks again
// and lists the files, and it fetches the record the recorder then announces.
TEST(ProgramCallIn, AnOversizedAnswerLeavesThePageWorking) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/oversized";
    QDir().mkpath(tmp);
    const QString prog = CopyProgram(tmp);
    SkipSensorQuestion();
    records::TQDBHeader h = rectest::MakeHeader(2, 2, 100);
    h.StationNum = 24;
    QByteArray record(512 + 2 * 100 * 4, '\0');
    records::EncodeHeader(h, reinterpret_cast<uint8_t*>(record.data()));
    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", 24);
    ASSERT_NO_FATAL_FAILURE(AddDrivesWithFile(set, "R1.ZDB", record));
    simrec::SimRecorderTcp rec("10.0.0.9", 24);
    simrec::SimTcpCommandServer server(rec, set);
    std::atomic<int> oversized{1};
    server.SetHook([&](uint16_t code, const std::vector<uint8_t>&) -> std::optional<simrec::SimAnswer> {
        if (code != 0x12 || oversized.fetch_sub(1) <= 0)
            return std::nullopt;
        simrec::SimAnswer a;
        a.code = 31;
        for (int i = 0; a.data.size() < 3512; ++i) {
            std::vector<uint8_t> e(32, 0);
            const std::string n = "F" + std::to_string(1000000 + i) + "ZDB";
            std::copy(n.begin(), n.end(), e.begin());
            e[11] = 0x20;
            e[29] = 0x02;
            a.data.insert(a.data.end(), e.begin(), e.end());
        }
        a.data.resize(3512);
        return a;
    });

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    // The busy route is given up after 30 s, and the question about it answers itself in 10.
    ASSERT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains("RSS 24: 1 names listed"); }, 90000))
        << TraceOf(TraceDir()).toStdString();
    const QString trace = TraceOf(TraceDir());
    EXPECT_TRUE(trace.contains(QString::fromUtf8("с 3512 байт данных длиннее допустимого (512) отброшен")));
    // Nothing of its data was taken for a message.
    EXPECT_FALSE(trace.contains("DoZeroMsg"));
    EXPECT_GE(server.Served(0x12), 2);

    ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(24, 3, "", "R1.ZDB", uint32_t(record.size()))));
    QString local;
    ASSERT_NO_FATAL_FAILURE(WaitForCopy(24, local));
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(local).size() == record.size(); }, 10000)) << local.toStdString();
    ASSERT_NO_FATAL_FAILURE(Terminate(p));
}

// Every file under the folder, recursively, whose name ends with the suffix.
QStringList FilesEndingWith(const QString& folder, const QString& suffix) {
    QStringList out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder.toStdString(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && QString::fromStdString(it->path().filename().string()).endsWith(suffix))
            out << QString::fromStdString(it->path().string());
    return out;
}

// A session's end (SIGTERM) while the program waits for the recorder: once with the page's
// first command unanswered, once in the middle of a slow download. The program ends within
// 5 s either way, normally, and the download leaves neither its temporary nor a partial copy.
TEST(ProgramCallIn, EndsBySignalWhileWaiting) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SkipSensorQuestion();
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "a download running" : "a page waiting");
        const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + (download ? "/sigdl" : "/sigwait");
        QDir().mkpath(tmp + "/data");
        {
            QSettings ini(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini",
                          QSettings::IniFormat);
            ini.setValue("Data/Folder", tmp + "/data/");
            ini.setValue("Data/CurrentFolder", tmp + "/data/");
        }
        const QString prog = CopyProgram(tmp);
        const uint16_t number = download ? 25 : 24;
        simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", number);
        const int size = 64 * 1024;
        ASSERT_NO_FATAL_FAILURE(AddDrivesWithFile(set, "B1.DAT", QByteArray(size, 'b')));
        simrec::SimRecorderTcp rec(download ? "10.0.0.11" : "10.0.0.10", number);
        simrec::SimTcpCommandServer server(rec, set);
        server.SetSilent(!download);
        simrec::StreamFaults slow;
        slow.chunk = 512;
        slow.chunkPauseMs = 100;  // 13 s for the file
        server.SetStreamFaults(slow);

        QProcess p;
        ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
        EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
        ASSERT_TRUE(rec.Announce());
        if (download) {
            ASSERT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains("RSS 25: 1 names listed"); }, 20000))
                << TraceOf(TraceDir()).toStdString();
            ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(number, 3, "", "B1.DAT", uint32_t(size))));
            ASSERT_TRUE(WaitFor([&] { return server.BytesStreamed() > 4096; }, 20000)) << TraceOf(TraceDir()).toStdString();
        } else {
            // The page's first command has gone out and waits for its answer.
            ASSERT_TRUE(WaitFor([&] { return server.Served(0x46) >= 1; }, 20000)) << TraceOf(TraceDir()).toStdString();
        }
        const QString ini = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini";
        const QDateTime saved = QFileInfo(ini).lastModified();
        QThread::msleep(20);
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(5000)) << TraceOf(TraceDir()).toStdString();
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QString trace = TraceOf(TraceDir());
        EXPECT_TRUE(trace.contains("TZelvo41Form.EndBySignal")) << trace.toStdString();
        EXPECT_TRUE(trace.contains("TZelvo41Form.FormDestroy exits normal"));
        if (download) {
            EXPECT_LT(server.BytesStreamed(), size);
            // The test's per-user folders (HOME and the XDG ones) lie side by side.
            const QString root = QFileInfo(QString::fromLocal8Bit(qgetenv("HOME"))).absolutePath();
            EXPECT_EQ(FilesEndingWith(root, ".part") + FilesEndingWith(tmp, ".part"), QStringList());
            // Nothing of the record reached the PC folder.
            EXPECT_EQ(QDir(tmp + "/data").entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        // The normal end saved the settings (the window's layout among them).
        EXPECT_GT(QFileInfo(ini).lastModified(), saved);
    }
}

// Twenty recorders of the station table call in at once over TCP, each with files of its
// own: each gets its own page (none twice, and configured numbers are not held to the bound
// of strangers' pages), and every page lists that recorder's files.
TEST(ProgramCallIn, TwentyRecordersEachGetTheirPageAndList) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/twenty";
    QDir().mkpath(tmp);
    const QString prog = CopyProgram(tmp);
    constexpr int kCount = 20;
    {
        QSettings ini(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini", QSettings::IniFormat);
        ini.setValue("COM/UDP_DEV_COUNT", kCount);
        for (int i = 0; i < kCount; ++i) {
            ini.setValue("COM/UDP_DEV_NUM" + QString::number(i), QString::number(101 + i));
            ini.setValue("COM/UDP_DEV_ADDR" + QString::number(i), "10.0.0." + QString::number(30 + i));
        }
    }
    std::vector<std::unique_ptr<simrec::SimCommandSet>> sets;
    std::vector<std::unique_ptr<simrec::SimRecorderTcp>> recs;
    std::vector<std::unique_ptr<simrec::SimTcpCommandServer>> servers;
    for (int i = 0; i < kCount; ++i) {
        const uint16_t number = uint16_t(101 + i);
        sets.push_back(std::make_unique<simrec::SimCommandSet>(
            std::filesystem::path(tmp.toStdString()) / ("rec" + std::to_string(number)), number));
        sets.back()->Drives().AddDrive(0, 4096, 1000);
        sets.back()->Drives().AddDrive(3, 8192, 1000);
        // Recorder i holds i % 3 + 1 files.
        for (int f = 0; f <= i % 3; ++f) {
            QFile out(QString::fromStdString((sets.back()->Drives().DrivePath(3) / ("F" + std::to_string(f) + ".DAT")).string()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(100 + f, 'x'));
        }
        recs.push_back(std::make_unique<simrec::SimRecorderTcp>("10.0.0." + std::to_string(30 + i), number));
        servers.push_back(std::make_unique<simrec::SimTcpCommandServer>(*recs.back(), *sets.back()));
    }
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
    for (auto& r : recs) {
        ASSERT_TRUE(WaitFor([&] { return r->Connect("10.0.0.1"); }, 15000)) << "no listening command port";
        ASSERT_TRUE(r->Announce());
    }
    for (int i = 0; i < kCount; ++i) {
        const QString listed = QStringLiteral("RSS %1: %2 names listed").arg(101 + i).arg(i % 3 + 1);
        EXPECT_TRUE(WaitFor([&] { return TraceOf(TraceDir()).contains(listed); }, 60000)) << listed.toStdString();
    }
    const QString trace = TraceOf(TraceDir());
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(trace.count(QStringLiteral("TZelvo41Form.CreatePage: страница РСС %1\r\n").arg(101 + i)), 1) << 101 + i;
    for (auto& r : recs) {
        ASSERT_TRUE(r->SendKeepalive());
        EXPECT_TRUE(r->WaitKeepaliveReply(10000));
    }
    ASSERT_NO_FATAL_FAILURE(Terminate(p));
}

}  // namespace
