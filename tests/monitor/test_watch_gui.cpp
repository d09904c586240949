// The group layer end to end in the program's own windows: a low supply reading of a group
// member reaches a real HTTP server as its "SMAC-" message, opens a line in the alarm
// indicator, and the station stands on the map of the coordinates table. With ZELVO_SHOT_DIR
// set the windows are also saved as pictures there.
#include "core/lang.h"
#include "link/conn/conn_routes.h"
#include "link/rss/rss_voltage.h"
#include "monitor/alarm_indicator_form.h"
#include "monitor/camera_form.h"
#include "monitor/geo_form.h"
#include "monitor/map_form.h"
#include "monitor/rss_alarm_form.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"
#include "tests/peers/http/http_peer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace monitor;

namespace {

void Shot(QWidget* w, const char* name) {
    const QByteArray dir = qgetenv("ZELVO_SHOT_DIR");
    if (dir.isEmpty())
        return;
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + QString::fromLatin1(name) + ".png");
}

TEST(GroupLayer, LowSupplyReachesServerIndicatorAndMap) {
    static int argc = 1;
    static char arg0[] = "test_monitor_watch_gui";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    app::GlbTexts().Select(core::kLangEnglish);
    WatchTexts().Select(core::kLangEnglish);

    peers::THttpPeer peer;
    ASSERT_TRUE(peer.Listen());
    app::TGlbDlg dlg;
    app::SetGlbDlg(&dlg);
    app::TGroupLayerState s;
    s.use = true;
    s.asskMinVoltage = 11.0;
    app::TGroupPageState g;
    g.name = "North";
    for (const char* rec : {"101", "102", "103"}) {
        app::TGroupMemberRow row;
        row[0] = rec;
        row[8] = QStringLiteral("PN") + rec;
        g.rows.push_back(row);
    }
    s.groups.push_back(g);
    s.httpList << "http://" + peer.Base() + "/monitoring?Name=SMAC-&Value=&Description=&Place=";
    dlg.SetGroupLayer(s);
    InstallAlarmServices();
    TRSSAlarmForm* alarms = CreateRSSAlarmForm();

    zlink::TRSSTableAbstractItem route(false);
    route.FLastVoltage = 9.5;
    zlink::RSSVoltageCheck(route, 101);

    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.Requests().size() == 1; }, 5000));
    const QString body = QString::fromUtf8(peer.Requests()[0].body);
    EXPECT_TRUE(body.contains("/monitoring?Name=SMAC-101&Value=1&Description=")) << body.toStdString();
    EXPECT_TRUE(body.endsWith("Place=PN101")) << body.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alarms->HttpSender().Queue().isEmpty(); }, 5000));
    EXPECT_TRUE(alarms->Pages()->isTabVisible(2));
    EXPECT_GE(alarms->HTTPList()->count(), 2);  // the message and the server's answer

    TRSSAlarmIndicator* ind = RSSAlarmIndicator();
    ASSERT_TRUE(ind);
    ASSERT_EQ(ind->Model().Lines().size(), 1u);
    EXPECT_TRUE(ind->isVisible());
    EXPECT_EQ(ind->List()->count(), 1);

    // The stations on a map: coordinates in the table, a base map with one child area.
    QTemporaryDir dir;
    const QString base = dir.path() + "/56.00'00#37.00'00#55.00'00#39.00'00.jpg";
    {
        QFile f(base);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(peers::MakeJpeg(480, 320, 120, 170, 110));
    }
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/56.00'00#37.00'00#55.00'00#39.00'00"));
    {
        QFile f(dir.path() + "/56.00'00#37.00'00#55.00'00#39.00'00/55.50'00#37.20'00#55.30'00#37.60'00.jpg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(peers::MakeJpeg(200, 160, 200, 190, 150));
    }
    TRSSGeoForm* geo = ShowGeoForm();
    ASSERT_EQ(geo->Table().Rows().size(), 4u);
    const char* coords[3][2] = {{"55.40'00", "37.30'00"}, {"55.40'02", "37.30'05"}, {"55.15'00", "38.40'00"}};
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_TRUE(geo->Table().Edit(false, r + 1, 1, coords[r][0]));
        EXPECT_TRUE(geo->Table().Edit(false, r + 1, 2, coords[r][1]));
    }
    geo->ShowTable();
    TRSSMapForm* map = GetRSSMapForm();
    ASSERT_TRUE(map->LoadBaseMap(base));
    map->resize(720, 520);
    map->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map));
    QTest::qWait(100);
    const auto& markers = map->Markers();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].count, 2);  // 101 and 102 lie a few pixels apart
    EXPECT_EQ(markers[1].drawnBy, 0);
    EXPECT_EQ(markers[2].count, 1);
    ASSERT_EQ(map->Current()->Children().size(), 1u);

    Shot(map, "map");
    Shot(ind, "indicator");
    alarms->Pages()->setCurrentIndex(2);
    alarms->show();
    QTest::qWait(50);
    Shot(alarms, "http-page");
    Shot(geo, "coordinates");

    // The reading back above the threshold clears the line and hides the indicator.
    route.FLastVoltage = 12.5;
    zlink::RSSVoltageCheck(route, 101);
    EXPECT_TRUE(ind->Model().Lines().empty());
    EXPECT_FALSE(ind->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.Requests().size() == 2; }, 5000));
    EXPECT_TRUE(QString::fromUtf8(peer.Requests().value(1).body).contains("Name=SMAC-101&Value=0"));

    FreeRSSMapForm();
    FreeRSSGeoForm();
    FreeRSSAlarmIndicator();
    FreeRSSAlarmForm();
    app::SetGlbDlg(nullptr);
}

TEST(Cameras, RefreshFetchesAndShowsThePicture) {
    static int argc = 1;
    static char arg0[] = "test_monitor_watch_gui";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    WatchTexts().Select(core::kLangEnglish);
    peers::THttpPeer camera;
    ASSERT_TRUE(camera.Listen());
    camera.SetRule("/image", {peers::THttpPeer::Reply::Ok, peers::MakeJpeg(320, 240, 60, 110, 190), "image/jpeg"});
    app::TGlbDlg dlg;
    app::SetGlbDlg(&dlg);
    {
        platform::RegistryKey reg(app::GetAppRegistryKey());
        reg.WriteInteger("Camera", "Count", 1);
        reg.WriteString("Camera", "URL0", "http://viewer:s3cret@" + camera.Base() + "/image?res=full");
        reg.Flush();
    }
    ASSERT_EQ(ShowCameraList(1, true), 0);
    TRSSCameraForm* page = RSSCameraListForm()->Page(0);
    page->Scheduler(true);  // the refresh button: no recorder pages, so a picture on schedule
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Status2()->text() == "Sucsess"; }, 5000))
        << page->Status2()->text().toStdString();
    EXPECT_FALSE(page->Image()->pixmap().isNull());
    ASSERT_EQ(camera.Requests().size(), 1);
    EXPECT_EQ(camera.Requests()[0].headers.value("authorization"), QByteArray());  // no challenge was made
    QTest::qWait(50);
    Shot(RSSCameraListForm(), "camera");
    FreeRSSCameraListForm();
    app::SetGlbDlg(nullptr);
}

}  // namespace
