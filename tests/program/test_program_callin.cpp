// The program as a user starts it, with no settings file yet, inside the test's namespace:
// a simulated recorder calls it over TCP, announces itself and sends keepalives; the program
// answers them and opens the recorder's page.
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"

#include "records/qdb_header.h"
#include "tests/records/record_fixture.h"
#include "tests/support/program_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace {

using testsupport::Launch;
using testsupport::Terminate;
using testsupport::WaitFor;

QString TraceOf(const QString& folder) { return testsupport::ProgramTrace(folder); }
QString CopyProgram(const QString& tmp) { return testsupport::CopyProgram(tmp, QStringLiteral(ZELVO41_EXE)); }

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
    EXPECT_TRUE(WaitFor([&] { return TraceOf(prog).contains("TZelvo41Form.CreatePage: страница РСС 21"); }, 10000))
        << TraceOf(prog).toStdString();
    rec.Drop();
    // The dropped connection reaches the page.
    EXPECT_TRUE(WaitFor([&] { return TraceOf(prog).contains("РСС 21, сокет команд не соединен"); }, 10000));

    ASSERT_NO_FATAL_FAILURE(Terminate(p));
    EXPECT_TRUE(TraceOf(prog).contains("TZelvo41Form.FormDestroy exits normal"));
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
    set.Drives().AddDrive(0, 4096, 1000);
    set.Drives().AddDrive(3, 8192, 1000);
    const auto d3 = set.Drives().DrivePath(3);
    std::filesystem::create_directories(d3 / "DATA");
    {
        QFile f(QString::fromStdString((d3 / "A1.ZDB").string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    simrec::SimRecorderTcp rec("10.0.0.7", 22);
    simrec::SimTcpCommandServer server(rec, set);

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    EXPECT_TRUE(WaitFor([&] { return set.Executed(0x12) >= 1; }, 20000)) << TraceOf(prog).toStdString();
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
    EXPECT_TRUE(WaitFor([&] { return TraceOf(prog).contains("RSS 22: 2 names listed"); }, 10000));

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

    // The sensor question of every download waits for a hand; this operator has turned it off.
    {
        QSettings ini(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini", QSettings::IniFormat);
        ini.setValue("Data/UseVelAksSensors", "0");
    }
    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", 23);
    set.Drives().AddDrive(0, 4096, 1000);
    set.Drives().AddDrive(3, 8192, 1000);
    {
        QFile f(QString::fromStdString((set.Drives().DrivePath(3) / "R1.ZDB").string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record);
    }
    simrec::SimRecorderTcp rec("10.0.0.8", 23);
    simrec::SimTcpCommandServer server(rec, set);

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(Launch(p, tmp, prog, {"1"}));
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(WaitFor([&] { return TraceOf(prog).contains("RSS 23: 1 names listed"); }, 20000))
        << TraceOf(prog).toStdString();

    // The recorder announces the record; the page fetches it and copies it to the PC folder.
    ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(23, 3, "", "R1.ZDB", uint32_t(record.size()))));
    const QRegularExpression copied("RSS 23: copy to (\\S+)");
    QString local;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto m = copied.match(TraceOf(prog));
            if (m.hasMatch())
                local = m.captured(1);
            return m.hasMatch();
        },
        30000))
        << TraceOf(prog).toStdString();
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

    // The operator opens the downloaded record.
    QProcess viewer;
    ASSERT_NO_FATAL_FAILURE(Launch(viewer, tmp, prog, {"1", local}));
    EXPECT_TRUE(WaitFor([&] { return TraceOf(prog).contains("ShowFileGraph: " + local + " opened in the viewer"); }, 20000))
        << TraceOf(prog).toStdString();

    for (QProcess* q : {&viewer, &p})
        ASSERT_NO_FATAL_FAILURE(Terminate(*q));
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
    {
        QSettings ini(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini", QSettings::IniFormat);
        ini.setValue("Data/UseVelAksSensors", "0");
    }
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
        set.Drives().AddDrive(0, 4096, 1000);
        set.Drives().AddDrive(3, 8192, 1000);
        const int size = 64 * 1024;
        {
            QFile f(QString::fromStdString((set.Drives().DrivePath(3) / "B1.DAT").string()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'b'));
        }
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
            ASSERT_TRUE(WaitFor([&] { return TraceOf(prog).contains("RSS 25: 1 names listed"); }, 20000))
                << TraceOf(prog).toStdString();
            ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(number, 3, "", "B1.DAT", uint32_t(size))));
            ASSERT_TRUE(WaitFor([&] { return server.BytesStreamed() > 4096; }, 20000)) << TraceOf(prog).toStdString();
        } else {
            // The page's first command has gone out and waits for its answer.
            ASSERT_TRUE(WaitFor([&] { return server.Served(0x46) >= 1; }, 20000)) << TraceOf(prog).toStdString();
        }
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(5000)) << TraceOf(prog).toStdString();
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QString trace = TraceOf(prog);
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
        // The settings were saved by the normal end.
        EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini"));
    }
}

}  // namespace
