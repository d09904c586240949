// The selector's window in the recorder mode against the simulated recorder 17 (UDP,
// 10.0.0.5) in the test's own network namespace, offscreen.

#include "app/autoloader_window.h"
#include "link/transfer/rss_filer.h"
#include "records/zdb_file.h"
#include "tests/records/record_fixture.h"
#include "tests/support/rss_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace app;
using namespace testsupport;

namespace {

Bytes Zdb(int ss) {
    records::TQDBHeader h = rectest::MakeHeader(1, 1, 250);
    h.StationNum = 17;
    h.DiscrFreq = 25;
    h.StartTime = {24, 3, 15, 10, 0, uint16_t(ss), 0};
    const auto b = rectest::HeaderFile(h, size_t(records::ZDBFileSize(1, 1, 250)));
    return Bytes(b.begin(), b.end());
}

class AutoLoaderWindowRss : public UdpRecorderTest {
protected:
    AutoLoaderWindowRss() : UdpRecorderTest({{17, "10.0.0.5"}}) {}
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_autoloader_window_rss";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void TearDown() override {
        if (udp)
            udp->Stop();
        set.reset();
        CloseLayer();
        EndLink();
    }
    std::unique_ptr<simrec::SimCommandSet> MakeSet(uint16_t rss) override {
        auto s = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        s->Drives().AddDrive(1, 4096, 1000);
        return s;
    }
};

}  // namespace

TEST_F(AutoLoaderWindowRss, ListsChoosesAndLoads) {
    ASSERT_NO_FATAL_FAILURE(StartUdp());
    const fs::path data = set->Drives().DrivePath(1) / "DATA";
    fs::create_directories(data);
    WriteFile(data / "A.ZDB", Zdb(0));
    WriteFile(data / "B.ZDB", Zdb(3));
    const QString out = QString::fromStdString((root / "out").string()) + "/";
    const QString cur = QString::fromStdString((root / "cur").string()) + "/";

    TRSSAutoLoaderForm w(TRSSAutoLoaderForm::TMode::Recorders, out);
    w.SetCurrentFolder(cur);
    w.AddRecorder("17");
    std::vector<std::pair<QString, bool>> shown;
    w.SetMessageRoutine([&](const QString& text, bool error) { shown.emplace_back(text, error); });
    std::vector<QPoint> panels;
    std::vector<QString> captions;
    zlink::SetFilerPanelMaker([&](QPoint pos, const QString& caption, int64_t max) {
        // Where the list is at that moment (the final status text may widen its column).
        EXPECT_EQ(pos, w.SelectedFileList()->mapToGlobal(QPoint(0, 0)));
        panels.push_back(pos);
        captions.push_back(caption);
        return zlink::MakeHeadlessFilerPanel(caption, max);
    });
    w.show();
    int ended = 0;
    bool ok = false;
    QObject::connect(&w, &TRSSAutoLoaderForm::RunEnded, [&](bool r) { ++ended; ok = r; });
    w.AskAllFileLists();
    // Busy: the window refuses to close and its controls are off.
    EXPECT_TRUE(w.Busy());
    w.reject();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.LoadButton()->isEnabled());
    ASSERT_TRUE(Pump([&] { return ended == 1; }, 60000));
    ASSERT_TRUE(ok);
    EXPECT_EQ(w.FileList()->topLevelItemCount(), 2);
    EXPECT_EQ(w.HeaderGrid()->item(1, 1)->text().trimmed(), QStringLiteral("17"));

    w.Criterion1()->setValue(10);
    w.Criterion2()->setValue(2);
    w.ChooseFiles();
    ASSERT_EQ(w.SelectedFileList()->count(), 2);
    EXPECT_EQ(w.SelectedFileList()->item(0)->text(), QStringLiteral("17://PCMCIA 1/DATA/A.ZDB"));
    w.LoadButton()->click();
    ASSERT_TRUE(Pump([&] { return ended == 2; }, 60000));
    ASSERT_TRUE(ok);
    EXPECT_EQ(QDir(out + "2024-03-15_10-00-00").entryList(QDir::Files, QDir::Name),
              (QStringList{"0017a.zdb", "0017b.zdb"}));
    zlink::SetFilerPanelMaker({});
    EXPECT_FALSE(w.Busy());
    // Each download's panel sits on the selected-file list; the run ends with the
    // information about the folder, and nothing went wrong on the way.
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_NE(panels[0], QPoint());
    EXPECT_TRUE(captions[0].contains("SSR")) << captions[0].toStdString();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Files copied to folder " + out);
    EXPECT_FALSE(shown[0].second);
    EXPECT_EQ(w.Status()->text(), "Files copied to folder " + out);
    w.reject();
    EXPECT_FALSE(w.isVisible());
}
