// The HTTP alarm notifications and the IP cameras against a real HTTP server on loopback:
// answers 200, 500, hanging, closing; pictures good and corrupt, slow and missing.
#include "monitor/analyser_queue.h"
#include "monitor/http_alarm.h"
#include "monitor/ip_camera.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"
#include "settings/settings_groups.h"
#include "tests/peers/http/http_peer.h"
#include "tests/records/record_fixture.h"
#include "gaugix/gaugix.h"
#include "records/zdb_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace monitor;
using peers::THttpPeer;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

class Http : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        WatchTexts().Select(core::kLangEnglish);
    }
    void SetUp() override { ASSERT_TRUE(peer.Listen()); }

    TAlarmHttpSender::TOptions Fast() {
        TAlarmHttpSender::TOptions o;
        o.timeoutMs = 400;
        o.retryMs = 0;
        return o;
    }
    static bool WaitIdle(TAlarmHttpSender& s, int ms = 5000) {
        return QTest::qWaitFor([&] { return !s.Busy(); }, ms);
    }
    QString Msg(const QString& tail) const { return "http://" + peer.Base() + "/" + tail; }

    THttpPeer peer;
};

quint16 ClosedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

TEST_F(Http, UnreachableServerKeepsEveryMessage) {
    TAlarmHttpSender s(Fast());
    QStringList shown;
    QObject::connect(&s, &TAlarmHttpSender::Shown, [&](const QString& l) { shown << l; });
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.Post(base + "monitoring?Name=SMCO-" + QString::number(i)));
    ASSERT_TRUE(WaitIdle(s));
    EXPECT_EQ(s.Queue().size(), 3);
    // Each sending showed every message then its error.
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(shown.count(base + "monitoring?Name=SMCO-" + QString::number(i)), 1);
    EXPECT_GE(shown.filter("refused", Qt::CaseInsensitive).size(), 3);
}

TEST_F(Http, SuccessSendsUtf8BodyToTheRoot) {
    TAlarmHttpSender s(Fast());
    const QString text = app::MakeHTTPEventRequest({Msg("monitoring?Name=SMCO-&Value=&Description=&Place=")}, "101",
                                                   "SMCO-", QString::fromUtf8("Пункт 1"),
                                                   QString::fromUtf8("Связь потеряна & Value=9"), "1");
    ASSERT_FALSE(text.isEmpty());
    ASSERT_TRUE(s.Post(text));
    ASSERT_TRUE(WaitIdle(s));
    EXPECT_TRUE(s.Queue().isEmpty());
    ASSERT_EQ(peer.Requests().size(), 1);
    const peers::THttpRequest& r = peer.Requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/");
    EXPECT_EQ(r.body, text.toUtf8());
    // The inserted values cannot bring in another key.
    EXPECT_EQ(QString::fromUtf8(r.body).count("Value="), 1);
    EXPECT_TRUE(r.body.contains("Name=SMCO-101&Value=1&Description=%D0%A1"));
    EXPECT_TRUE(r.body.endsWith("Place=%D0%9F%D1%83%D0%BD%D0%BA%D1%82%201"));

    // Cyrillic in the text itself goes out as UTF-8 as well.
    const QString raw = Msg(QString::fromUtf8("monitoring?Description=Тревога"));
    ASSERT_TRUE(s.Post(raw));
    ASSERT_TRUE(WaitIdle(s));
    ASSERT_EQ(peer.Requests().size(), 2);
    EXPECT_EQ(peer.Requests()[1].body, raw.toUtf8());
}

TEST_F(Http, FailuresStayQueuedInOrder) {
    struct Case {
        THttpPeer::Reply reply;
        const char* shows;
    };
    for (const Case& c : {Case{THttpPeer::Reply::ServerError, "Internal Server Error"},
                          Case{THttpPeer::Reply::Hang, "time-out"}, Case{THttpPeer::Reply::Close, ""}}) {
        peer.SetDefault({c.reply, "no", "text/plain"});
        TAlarmHttpSender s(Fast());
        QStringList shown;
        QObject::connect(&s, &TAlarmHttpSender::Shown, [&](const QString& l) { shown << l; });
        ASSERT_TRUE(s.Post(Msg("a")));
        ASSERT_TRUE(s.Post(Msg("b")));
        ASSERT_TRUE(WaitIdle(s));
        EXPECT_EQ(s.Queue(), QStringList({Msg("a"), Msg("b")})) << c.shows;
        EXPECT_FALSE(shown.filter(c.shows, Qt::CaseInsensitive).isEmpty()) << shown.join('|').toStdString();
    }
}

TEST_F(Http, TextWithoutPathIsNeverSent) {
    TAlarmHttpSender s(Fast());
    QStringList shown;
    QObject::connect(&s, &TAlarmHttpSender::Shown, [&](const QString& l) { shown << l; });
    const QString bad = "http://" + peer.Base();
    for (const QString& t : {bad, QString("file:///etc/passwd"), QString("no address")})
        ASSERT_TRUE(s.Post(t));
    ASSERT_TRUE(s.Post(Msg("ok")));
    ASSERT_TRUE(WaitIdle(s));
    EXPECT_EQ(s.Queue(), QStringList({bad, "file:///etc/passwd", "no address"}));
    ASSERT_EQ(peer.Requests().size(), 1);
    EXPECT_EQ(peer.Requests()[0].body, Msg("ok").toUtf8());
    EXPECT_GE(shown.count(bad), 2);  // shown at every sending
    EXPECT_FALSE(s.RetryPending());   // nothing in the queue could ever go out
}

TEST_F(Http, RetryTimerSendsWithoutANewMessage) {
    peer.SetDefault({THttpPeer::Reply::ServerError, "busy", "text/plain"});
    auto o = Fast();
    o.retryMs = 150;
    TAlarmHttpSender s(o);
    ASSERT_TRUE(s.Post(Msg("retry")));
    ASSERT_TRUE(WaitIdle(s));
    EXPECT_EQ(s.Queue().size(), 1);
    EXPECT_TRUE(s.RetryPending());
    peer.SetDefault({THttpPeer::Reply::Ok, "OK", "text/plain"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.Queue().isEmpty(); }, 5000));
}

TEST_F(Http, GroupsOffQueuesNothing) {
    TAlarmHttpSender s(Fast());
    bool groups = false;
    s.Enabled = [&] { return groups; };
    EXPECT_FALSE(s.Post(Msg("x")));
    EXPECT_TRUE(s.Queue().isEmpty());
    groups = true;
    EXPECT_FALSE(s.Post(QString()));
    EXPECT_TRUE(s.Post(Msg("x")));
    ASSERT_TRUE(WaitIdle(s));
    EXPECT_EQ(peer.Requests().size(), 1);
}

TEST_F(Http, BoundedQueueDropsTheOldest) {
    auto o = Fast();
    o.maxQueue = 3;
    TAlarmHttpSender s(o);
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
    for (int i = 0; i < 5; ++i)
        s.Post(base + QString::number(i));
    ASSERT_TRUE(WaitIdle(s));
    EXPECT_EQ(s.Queue(), QStringList({base + "2", base + "3", base + "4"}));
}

TEST(HttpText, CredentialsMaskedAndTargets) {
    EXPECT_EQ(MaskUrlCredentials("http://admin:secret@10.0.0.5/image?x=1"), "http://***@10.0.0.5/image?x=1");
    EXPECT_EQ(MaskUrlCredentials("http://10.0.0.5/a@b"), "http://10.0.0.5/a@b");
    EXPECT_EQ(MaskUrlCredentials("https://u@h:81"), "https://***@h:81");
    EXPECT_EQ(HttpAlarmTarget("http://h:80/monitoring?Name=x/y"), "http://h:80/");
    EXPECT_EQ(HttpAlarmTarget("https://h/x"), "https://h/");
    EXPECT_EQ(HttpAlarmTarget("http://h"), "");
    EXPECT_EQ(HttpAlarmTarget("ftp://h/x"), "");
    EXPECT_EQ(HttpAlarmTarget("http:///x"), "");
}

// ---- cameras -------------------------------------------------------------------------------

class Camera : public Http {
protected:
    void SetUp() override {
        Http::SetUp();
        good = peers::MakeJpeg(40, 30, 10, 120, 200);
        peer.SetRule("/image", {THttpPeer::Reply::Ok, good, "image/jpeg"});
        peer.SetRule("/text", {THttpPeer::Reply::Ok, "<html>login</html>", "text/html"});
        peer.SetRule("/missing", {THttpPeer::Reply::NotFound, "no", "text/plain"});
        peer.SetRule("/slow", {THttpPeer::Reply::Hang, "", "text/plain"});
        peer.SetRule("/big", {THttpPeer::Reply::Ok, QByteArray("\xFF\xD8\xFF", 3) + QByteArray(4096, 'x'), "image/jpeg"});
    }
    QDateTime now = QDateTime(QDate(2026, 7, 1), QTime(12, 0, 0));
    QByteArray good;
};

TEST_F(Camera, ByQueryScheduleUnderAFakeClock) {
    QTemporaryDir dir;
    TCameraSchedule sched;
    sched.cfg.power = cpByQuery;
    sched.cfg.period = 10;
    sched.cfg.hours.fill(false);
    sched.cfg.hours[12] = true;
    sched.cfg.useScheduler = true;
    auto at = [](int h, int m, int s) { return QDateTime(QDate(2026, 7, 1), QTime(h, m, s)); };

    EXPECT_FALSE(sched.Run(at(11, 58, 0), false, true, true).switchOn);
    TCameraStep s = sched.Run(at(11, 59, 0), false, true, true);
    EXPECT_TRUE(s.switchOn);
    EXPECT_EQ(s.status1, "Camera ON");
    EXPECT_EQ(sched.tag, 1);
    s = sched.Run(at(11, 59, 30), false, true, true);
    EXPECT_FALSE(s.switchOn || s.switchOff || s.shoot);
    s = sched.Run(at(12, 0, 0), false, true, true);
    ASSERT_TRUE(s.shoot);
    EXPECT_FALSE(sched.Run(at(12, 0, 1), false, true, true).shoot);  // once per due minute

    TCameraReader reader(0, dir.path());
    reader.Now = [&] { return at(12, 0, 2); };
    QSignalSpy done(&reader, &TCameraReader::finished);
    reader.Fetch(Msg("image?res=full"));
    ASSERT_TRUE(done.wait(5000));
    EXPECT_TRUE(done[0][0].toBool()) << done[0][2].toString().toStdString();
    const QString file = done[0][1].toString();
    EXPECT_EQ(file, dir.path() + "/Camera/2026-07-01_12-00-02_00001.jpg");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), good);
    s = sched.PictureHandled(true);
    EXPECT_TRUE(s.switchOff);
    EXPECT_EQ(sched.tag, 0);

    // The next due minute is caught even when the tick lands on second 1.
    EXPECT_TRUE(sched.Run(at(12, 9, 0), false, true, true).switchOn);
    EXPECT_TRUE(sched.Run(at(12, 10, 1), false, true, true).shoot);
    EXPECT_FALSE(sched.Run(at(12, 10, 2), false, true, true).shoot);
}

TEST_F(Camera, WithoutARecorderPagePicturesStillComeOnSchedule) {
    TCameraSchedule sched;
    sched.cfg.power = cpByHours;
    sched.cfg.period = 15;
    sched.cfg.useScheduler = true;
    auto at = [](int m, int s) { return QDateTime(QDate(2026, 7, 1), QTime(8, m, s)); };
    TCameraStep s = sched.Run(at(14, 0), false, true, false);
    EXPECT_FALSE(s.shoot || s.switchOn);
    EXPECT_TRUE(s.trace.contains("can't use camera control"));
    s = sched.Run(at(15, 0), false, true, false);
    EXPECT_TRUE(s.shoot);
    EXPECT_FALSE(s.switchOn);
    s = sched.Run(at(30, 5), false, false, false);  // no pages at all
    EXPECT_TRUE(s.shoot);
    EXPECT_TRUE(s.trace.contains("not use camera control"));
    // "Always OFF" with no page can do nothing; with a page it switches off.
    sched.cfg.power = cpAlwaysOff;
    s = sched.Run(at(45, 0), false, true, false);
    EXPECT_FALSE(s.shoot || s.switchOff);
    EXPECT_TRUE(sched.Run(at(45, 0), true, true, true).switchOff);
    // Scheduler off: nothing unless forced.
    sched.cfg.useScheduler = false;
    sched.cfg.power = cpAlwaysOn;
    EXPECT_FALSE(sched.Run(at(0, 0), false, true, true).switchOn);
    EXPECT_TRUE(sched.Run(at(1, 0), true, true, true).switchOn);
}

TEST_F(Camera, BadAnswersNeverBecomePictures) {
    QTemporaryDir dir;
    struct Case {
        const char* path;
        const char* error;
    };
    TCameraReader::TOptions o;
    o.timeoutMs = 400;
    o.maxBytes = 2048;
    for (const Case& c : {Case{"text", "not a JPEG"}, Case{"missing", "not found"}, Case{"slow", "time-out"},
                          Case{"big", "too large"}}) {
        TCameraReader reader(4, dir.path(), o);
        reader.Now = [&] { return now; };
        QStringList trace;
        reader.Trace = [&](const QString& l) { trace << l; };
        QSignalSpy done(&reader, &TCameraReader::finished);
        reader.Fetch("http://user:pa55@" + peer.Base() + "/" + c.path);
        ASSERT_TRUE(done.wait(5000)) << c.path;
        EXPECT_FALSE(done[0][0].toBool()) << c.path;
        EXPECT_TRUE(done[0][2].toString().contains(c.error, Qt::CaseInsensitive))
            << c.path << ": " << done[0][2].toString().toStdString();
        const QString log = done[0][3].toString();
        EXPECT_EQ(log, dir.path() + "/Camera/2026-07-01_12-00-00_00005.jpg_1.log");
        EXPECT_TRUE(QFile::exists(log));
        EXPECT_FALSE(trace.join('\n').contains("pa55")) << trace.join('\n').toStdString();
        EXPECT_TRUE(trace.join('\n').contains("***@"));
    }
    EXPECT_TRUE(QDir(dir.path() + "/Camera").entryList({"*.jpg"}, QDir::Files).isEmpty());
}

TEST_F(Camera, SettingsRoundTripPrivately) {
    platform::RegistryKey reg("Software\\Varko\\ZELVO_41");
    TCameraConfig fresh;
    fresh.Load(reg, 3);
    EXPECT_EQ(fresh.url, SampleCameraUrl());
    EXPECT_EQ(fresh.SchedFlags(), QString(24, 'X'));
    EXPECT_EQ(fresh.period, 10);
    EXPECT_EQ(fresh.recorder, 1);
    reg.WriteString("Camera", "SchedFlags3", "X X");
    reg.WriteInteger("Camera", "PowerSaving3", 9);
    fresh.Load(reg, 3);
    EXPECT_EQ(fresh.SchedFlags(), "X X" + QString(21, 'X'));
    EXPECT_EQ(fresh.power, 3);
    fresh.url = "http://op:secret@10.1.1.1/image";
    fresh.Save(reg, 3);
    EXPECT_EQ((QFile::permissions(reg.FileName()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)).toInt(), 0);
    TCameraConfig back;
    back.Load(reg, 3);
    EXPECT_EQ(back.url, fresh.url);
}

// ---- record analyser queue -----------------------------------------------------------------

TEST(AnalyserQueue, OneAtATimeInOrderOnTheWorker) {
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    QTemporaryDir dir;
    auto make = [&](const QString& name, double pulse) {
        records::TQDBHeader h = rectest::MakeHeader(1, 2, 400);
        h.DiscrFreq = static_cast<uint16_t>(QDBIntDiscrFreq(100.0));
        records::TQDBFile f(dir.path() + "/" + name, records::fmCreate);
        f.WriteHeader(h);
        core::TArr_r_d a(400);
        for (size_t k = 200; k < 210; ++k)
            a.SetRe(k, pulse);
        f.WriteChannel(&a, 0, false, 400, 0, 0);
        f.WriteChannel(&a, 1, false, 400, 0, 0);
        return dir.path() + "/" + name;
    };
    const QString a = make("a.qdb", 1000), b = make("b.qdb", 500000);
    TFileAnalyserQueue q;
    QStringList order;
    std::vector<bool> oks;
    std::vector<size_t> channels;
    QObject::connect(&q, &TFileAnalyserQueue::Analysed,
                     [&](const QString& f, bool ok, const TFileIntensity& r, const QString&) {
                         order << QFileInfo(f).fileName();
                         oks.push_back(ok);
                         channels.push_back(r.channels.size());
                     });
    q.Add(a);
    q.Add(dir.path() + "/gone.qdb");
    q.Add(b);
    EXPECT_TRUE(q.Busy());
    EXPECT_EQ(q.Waiting().size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 10000));
    EXPECT_EQ(order, QStringList({"a.qdb", "gone.qdb", "b.qdb"}));
    EXPECT_EQ(oks, std::vector<bool>({true, false, true}));
    EXPECT_EQ(channels, std::vector<size_t>({2, 0, 2}));
    EXPECT_FALSE(q.Busy());
}

}  // namespace
