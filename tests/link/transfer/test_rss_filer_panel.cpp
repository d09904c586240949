// The transfer's panel in the loader window's progress sheet (offscreen), with a download
// from the simulated recorder over UDP.
#include "tests/link/transfer/transfer_fixture.h"

#include "core/progress_forms.h"
#include "link/transfer/rss_filer_panel.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

using namespace transfertest;

namespace {

class FilerPanel : public RssTransfer {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "zelvo-filer-panel-test";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        RssTransfer::SetUp();
        InstallFilerPanelForms();
    }
    void TearDown() override {
        SetFilerPanelMaker({});
        RssTransfer::TearDown();
        core::FreeLoaderForm();
    }
};

TEST_F(FilerPanel, DownloadShowsItsPanelInTheLoaderSheet) {
    StartUdp();
    const Bytes content = Pattern(20 * 512 + 3, 4);
    WriteFile(Remote("P.BIN"), content);
    const fs::path dst = local / "p.bin";
    // The panel is there while the file comes in.
    int seen = 0;
    QString caption, value;
    Result r;
    ASSERT_EQ(ReadFileFromRSS(QPoint(), rss, 0, "P.BIN", QString::fromStdString(dst.string()), "first", "second",
                              r.Cb()),
              zlink::rsOk);
    ASSERT_NE(started, nullptr);
    core::TProgressForm* form = FilerPanelForm(started->Panel());
    ASSERT_NE(form, nullptr);
    core::TLoaderForm* loader = core::LoaderForm();
    ASSERT_NE(loader, nullptr);
    seen = loader->PanelCount();
    EXPECT_EQ(form->parentWidget(), loader->ProgressSheet);
    caption = form->windowTitle();
    ASSERT_TRUE(PumpEvents([&] { return r.calls > 0 || started->Panel().Position() >= 10; }, 10000));
    value = form->ProgressValueLbl->text();
    // The bar was sized from the open answer: 20 whole blocks.
    EXPECT_EQ(form->ProgressIndicator->maximum(), 20);
    ASSERT_TRUE(Finish(r, 0));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(caption, "Read P.BIN from 17://RAM (first second)");
    EXPECT_TRUE(value.startsWith("Byte: ")) << value.toStdString();
    EXPECT_EQ(r.Code(), 0);
    EXPECT_EQ(ReadFile(dst), content);
    // The panel leaves the sheet with its transfer.
    EXPECT_EQ(loader->PanelCount(), 0);
}

}  // namespace
