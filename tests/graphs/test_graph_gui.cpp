// The graph box's picture, the multi-graph window, its dialogs and the record viewer,
// offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>
#include <memory>
#include <random>

#include "graphs/trace_summary.h"
#include "tests/records/settings_scope.h"

#include "core/progress_forms.h"
#include "core/watchdog_link.h"
#include "graphs/axis_widgets.h"
#include "graphs/graph_dialogs.h"
#include "graphs/graph_form.h"
#include "graphs/graph_styles.h"
#include "graphs/record_viewer.h"
#include "records/qdb_header.h"
#include "records/qdb_time.h"
#include "records/mseed_file.h"
#include "records/zdb_file.h"
#include "graphs/graph_texts.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"
#include "tests/support/modal_answer.h"

using namespace graphs;

namespace {

class AppEnv : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "test_graphs_gui";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        GraphTexts().Select(core::kLangEnglish);
        ViewerTexts().Select(core::kLangEnglish);
        app::GlbTexts().Select(core::kLangEnglish);
    }
};
[[maybe_unused]] ::testing::Environment* const kAppEnv = ::testing::AddGlobalTestEnvironment(new AppEnv);

bool Black(const QImage& img, int x, int y) { return img.pixel(x, y) == qRgb(0, 0, 0); }
int BlackCount(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += Black(img, x, y);
    return n;
}

std::unique_ptr<core::TArr_r_d> Array(std::initializer_list<double> v) {
    auto a = std::make_unique<core::TArr_r_d>(v.size());
    size_t i = 0;
    for (double x : v) a->SetRe(i++, x);
    return a;
}

TPlotFrame Frame(const core::TArray& a, int w, int h, double ylo, double yhi) {
    TPlotFrame f;
    f.data = &a;
    f.width = w;
    f.height = h;
    f.xFullMax = f.xhi = static_cast<double>(a.GetCount());
    f.ylo = ylo;
    f.yhi = yhi;
    return f;
}

}  // namespace

TEST(Render, KnownArrayPixels) {
    // Five samples over 50 x 21 pixels, Y range (-1, 1): sample i at x = 10 i, value v at
    // row round((1 - v) * 10.5); vertical lines (style 1) from the baseline at row 10.
    auto a = Array({1, -1, 0.5, 0, -0.5});
    QImage img(50, 21, QImage::Format_RGB32);
    RenderPlot(img, Frame(*a, 50, 21, -1, 1), 1, false, Qt::gray, nullptr);
    for (int x = 0; x < 50; ++x) EXPECT_TRUE(Black(img, x, 10)) << x;  // baseline
    // Sample 0 (value 1, row 0) and sample 1 (value -1, row 21: clipped at the bottom).
    for (int y = 0; y <= 10; ++y) EXPECT_TRUE(Black(img, 0, y)) << y;
    for (int y = 10; y < 21; ++y) EXPECT_TRUE(Black(img, 10, y)) << y;
    for (int y = 5; y <= 10; ++y) EXPECT_TRUE(Black(img, 20, y)) << y;  // 0.5: row 5
    EXPECT_FALSE(Black(img, 20, 4));
    EXPECT_FALSE(Black(img, 5, 3));
    for (int y = 10; y <= 16; ++y) EXPECT_TRUE(Black(img, 40, y)) << y;  // -0.5: row 16
    EXPECT_FALSE(Black(img, 40, 17));

    // Reversed X axis: sample i at x = 50 - 10 i.
    TPlotFrame f = Frame(*a, 50, 21, -1, 1);
    f.reversed = true;
    QImage rev(50, 21, QImage::Format_RGB32);
    RenderPlot(rev, f, 1, false, Qt::gray, nullptr);
    for (int y = 5; y <= 10; ++y) EXPECT_TRUE(Black(rev, 30, y)) << y;
    for (int y = 10; y <= 16; ++y) EXPECT_TRUE(Black(rev, 10, y)) << y;
    EXPECT_FALSE(Black(rev, 20, 5));
    EXPECT_FALSE(Black(rev, 10, 5));
    // The mirror image of the unreversed picture (pixel x maps to 50 - x).
    for (int y = 0; y < 21; ++y)
        for (int x = 1; x < 50; ++x) EXPECT_EQ(Black(img, x, y), Black(rev, 50 - x, y)) << x << "," << y;
}

TEST(Render, ColumnsDrawTheFullPolyline) {
    // A dense trace drawn per column, with and without block extremes, gives the picture
    // of the canvas drawing every segment of the polyline.
    const int n = 50000, w = 300, h = 120;
    core::TArr_r_d a(n);
    std::mt19937 gen(3);
    std::normal_distribution<double> d(0, 0.3);
    for (int i = 0; i < n; ++i) a.SetRe(i, d(gen) + std::sin(i / 3000.0));
    TPlotFrame f = Frame(a, w, h, -2, 2);
    f.xlo = 777;
    f.xhi = 41234;
    for (bool reversed : {false, true}) {
        f.reversed = reversed;
        QImage ref(w, h, QImage::Format_RGB32);
        ref.fill(Qt::white);
        {
            QPainter p(&ref);
            p.setPen(QPen(Qt::black, 0));
            const TPlotCoords c = MakeCoords(f);
            auto px = [&](int64_t i) { return reversed ? w - SampleColumn(f, c, i) : SampleColumn(f, c, i); };
            p.drawLine(0, c.baseline, w, c.baseline);
            const int x0 = px(c.first), y0 = ValueRow(f, c, a.GetRe(static_cast<size_t>(c.first)));
            p.drawLine(reversed ? w : 0, y0, x0, y0);
            for (int64_t i = c.first + 1; i < c.last; ++i)
                p.drawLine(px(i - 1), ValueRow(f, c, a.GetRe(static_cast<size_t>(i - 1))), px(i),
                           ValueRow(f, c, a.GetRe(static_cast<size_t>(i))));
        }
        QImage plain(w, h, QImage::Format_RGB32), fast(w, h, QImage::Format_RGB32);
        RenderPlot(plain, f, 0, false, Qt::gray, nullptr);
        TBlockSummary s;
        s.Build(&a, gsReal, 0);
        RenderPlot(fast, f, 0, false, Qt::gray, &s);
        EXPECT_EQ(plain, ref) << reversed;
        EXPECT_EQ(fast, ref) << reversed;
        EXPECT_GT(BlackCount(ref), w);
    }
}

TEST(Render, StraightIntoTheImageAsTheCanvasDraws) {
    // The strokes set straight into a 32-bit image (vertical lines, marks) give the picture
    // the canvas draws into an image it paints alone, in every line style, filled or not,
    // with strokes that leave the box at both edges.
    const int n = 30000, w = 211, h = 67;
    core::TArr_r_d a(n);
    std::mt19937 gen(5);
    std::normal_distribution<double> d(0, 0.6);
    for (int i = 0; i < n; ++i) a.SetRe(i, d(gen) + std::sin(i / 2500.0) * 1.2);
    TPlotFrame f = Frame(a, w, h, -1.5, 1.5);
    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    for (int style = 0; style < kLineStyleCount; ++style)
        for (bool fill : {false, true}) {
            QImage direct(w, h, QImage::Format_RGB32), canvas(w, h, QImage::Format_ARGB32_Premultiplied);
            RenderPlot(direct, f, style, fill, Qt::gray, &s);
            RenderPlot(canvas, f, style, fill, Qt::gray, &s);
            EXPECT_EQ(direct, canvas.convertToFormat(QImage::Format_RGB32)) << style << " " << fill;
        }
}

TEST(Render, ZeroSizeAndNonFinite) {
    auto a = Array({std::nan(""), std::numeric_limits<double>::infinity(), 0.5});
    QImage img(20, 10, QImage::Format_RGB32);
    TPlotFrame f = Frame(*a, 20, 10, -1, 1);
    f.yhi = f.ylo;  // zero span: nothing but white
    RenderPlot(img, f, 0, true, Qt::gray, nullptr);
    EXPECT_EQ(BlackCount(img), 0);
    f = Frame(*a, 20, 10, -1, 1);
    RenderPlot(img, f, 0, false, Qt::gray, nullptr);
    EXPECT_GT(BlackCount(img), 0);  // the finite sample and the baseline still show
}

namespace {

TGraphFormArgs TwoArrays(core::TArray* a, core::TArray* b, int flags) {
    TGraphFormArgs args;
    args.data = {a, b};
    args.styles = {StyleBit(gsReal), static_cast<TGraphStyle>(StyleBit(gsAbs) | StyleBit(gsAbsDB))};
    args.titles = {QStringLiteral("first"), QStringLiteral("second")};
    args.units = {QStringLiteral("s"), QStringLiteral("V"), QStringLiteral("W")};
    args.flags = flags;
    return args;
}

}  // namespace

TEST(GraphForm, PanelsOwnershipAndErrors) {
    auto* a = Array({1, 2, 3, 4, 5}).release();
    auto* b = Array({-1, 0, 1, 2, 3}).release();
    {
        TGraphForm form(nullptr, TwoArrays(a, b, gfOwnsData | gfHidden | gfTable));
        ASSERT_EQ(form.GetGraphCount(), 3);
        EXPECT_FALSE(form.GetGraphBox(0)->OwnsData() == false);
        EXPECT_TRUE(form.GetGraphBox(1)->OwnsData());   // the second array's first panel
        EXPECT_FALSE(form.GetGraphBox(2)->OwnsData());  // its second does not
        EXPECT_EQ(form.GetGraphBox(2)->Style(), gsAbsDB);
        EXPECT_EQ(form.GetColumnTitle(-2), QStringLiteral("Number"));
        EXPECT_EQ(form.GetColumnTitle(1), QStringLiteral("second, W (|Z|:)"));
        EXPECT_EQ(form.ActiveGraphIndex(), 2);
        EXPECT_TRUE(form.CommandAction(4)->isEnabled());
        EXPECT_FALSE(form.ProcessingMenuAction()->isVisible());
    }  // the arrays are freed with the window (leak checks of the sanitizer tree)

    core::TArr_r_d x(5), y(4);
    TGraphFormArgs bad;
    EXPECT_THROW(TGraphForm(nullptr, bad), std::invalid_argument);
    bad.data = {&x, &y};
    EXPECT_THROW(TGraphForm(nullptr, bad), std::invalid_argument);
    core::TArr_r_d shortX(3);
    bad.data = {&x};
    bad.xData = &shortX;
    EXPECT_THROW(TGraphForm(nullptr, bad), std::invalid_argument);
}

TEST(GraphForm, CommandsTableAndExports) {
    core::TArr_r_d a(100), b(100);
    for (int i = 0; i < 100; ++i) {
        a.SetRe(i, i % 10);
        b.SetRe(i, -(i % 7));
    }
    TGraphFormArgs args;
    args.data = {&a, &b};
    args.styles = {StyleBit(gsReal), StyleBit(gsReal)};
    args.ranges = {0, 10};
    args.flags = gfTable | gfMayClose | gfProcessing | gfHidden;
    TGraphForm form(nullptr, args);
    form.resize(800, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TAxisX* x = form.AxisX();
    // "Move left" at the full minimum leaves the X axis as it is.
    form.ScaleBox()->setCurrentIndex(1);  // 25
    x->SetVisibleRange(false, 0, 5);
    form.Command(13);
    EXPECT_EQ(x->VisibleMin(), 0);
    EXPECT_EQ(x->VisibleMax(), 5);
    form.Command(14);
    EXPECT_DOUBLE_EQ(x->VisibleMin(), 1.25);
    // Normalize X.
    form.Command(2);
    EXPECT_FALSE(x->Model().Zoomed());
    // MIN-MAX along Y over the visible X range, all graphs.
    form.Command(6);
    EXPECT_EQ(form.GetAxisY(0)->VisibleMin(), 0);
    EXPECT_EQ(form.GetAxisY(0)->VisibleMax(), 9);
    EXPECT_EQ(form.GetAxisY(1)->VisibleMin(), -6);

    // The table view and its copy; a selection past the last row stops at it.
    form.SetTableView(true);
    EXPECT_TRUE(form.Grid()->isVisible());
    QTableView* grid = form.Grid();
    grid->selectionModel()->select(QItemSelection(grid->model()->index(99, 0), grid->model()->index(100, 3)),
                                   QItemSelectionModel::Select);
    const QString text = form.CopySelection();
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("98\t")));
    form.SetTableView(false);

    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("v.dat"));
    ASSERT_TRUE(form.SaveData(dat, false));
    QFile f(dat);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 101);
    x->SetVisibleRange(false, 2, 3);
    ASSERT_TRUE(form.SaveData(dat, true));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 11);  // header and samples 20..29

    // Printing goes to a PDF file.
    const QString pdf = dir.filePath(QStringLiteral("g.pdf"));
    ASSERT_TRUE(form.PrintToPdf(pdf));
    QFile p(pdf);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_TRUE(p.read(5) == "%PDF-");
    EXPECT_GT(p.size(), 1000);

    // Total power of the values 0, 1, 2 of the first graph over [0, 3): 5; spectrum.
    EXPECT_TRUE(form.TotalPower(0, 3).contains(QStringLiteral(":      5")));
    std::unique_ptr<TGraphForm> spectrum(form.Spectrum(0, 64));
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(spectrum->GetGraphCount(), 2);
    EXPECT_EQ(spectrum->GetGraphBox(0)->Style(), gsAbsDB);
    EXPECT_EQ(spectrum->SampleCount(0), 32);
    EXPECT_TRUE(spectrum->windowTitle().endsWith(QStringLiteral(": spectrums")));
}

TEST(GraphForm, StatisticsAndNoTable) {
    auto a = Array({9, 1, 2, 3, 4, 5, 9});
    TGraphFormArgs args;
    args.data = {a.get()};
    args.styles = {StyleBit(gsReal)};
    args.ranges = {0, 7};
    args.flags = gfHidden;
    TGraphForm form(nullptr, args);
    EXPECT_FALSE(form.GridAction()->isEnabled());
    form.SetTableView(true);
    EXPECT_FALSE(form.TableView());
    // Samples 1..5 visible: RMS sqrt(10/4) = 1.58.
    form.AxisX()->SetVisibleRange(false, 1, 5);
    const QString stats = form.GetPanel(0)->StatisticsText();
    EXPECT_TRUE(stats.contains(QStringLiteral("RMS: 1.58"))) << stats.toStdString();
    EXPECT_FALSE(form.CommandAction(4)->isEnabled());  // one graph only
}

TEST(Dialogs, Scale) {
    TScaleRecord r;
    r.XMin = 1;
    r.XMax = 2;
    r.GraphType = 3;
    r.Page = 1;
    TCustomScale view(QStringLiteral("g"), r);
    EXPECT_EQ(view.Pages->currentIndex(), 1);
    EXPECT_EQ(view.GraphStyleSltr->checkedId(), 2);
    EXPECT_EQ(view.GraphAbsSltr->checkedId(), 1);
    view.accept();
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_EQ(view.Record().GraphType, 3);
    EXPECT_EQ(view.Record().XMin, 1);
    EXPECT_EQ(view.Record().XMax, 2);

    r.Page = 0;
    TCustomScale scale(QStringLiteral("g"), r);
    scale.XMinValueStr->setText(QStringLiteral("nan"));
    scale.accept();
    EXPECT_NE(scale.result(), QDialog::Accepted);
    EXPECT_FALSE(scale.Error().isEmpty());
    scale.XMinValueStr->setText(QStringLiteral("3"));
    scale.XMaxValueStr->setText(QStringLiteral("3"));
    scale.accept();
    EXPECT_EQ(scale.result(), QDialog::Accepted);
    // Equal limits are widened when they are applied.
    auto a = Array({1, 2, 3});
    TGraphFormArgs args;
    args.data = {a.get()};
    args.styles = {StyleBit(gsReal)};
    args.flags = gfHidden;
    TGraphForm form(nullptr, args);
    form.ApplyScale(scale.Record(), 0);
    EXPECT_LT(form.AxisX()->VisibleMin(), form.AxisX()->VisibleMax());
}

TEST(Dialogs, BlockChannelsGoTo) {
    TSelBlockDlg block(0, 5000, 0.01, QStringLiteral("s"), 7, 7);
    block.accept();
    EXPECT_NE(block.result(), QDialog::Accepted);
    block.StartBlockStr->setValue(1000);
    EXPECT_EQ(block.StartValueLbl->text(), QStringLiteral("    10 s"));
    block.StopBlockStr->setValue(2000);
    block.accept();
    EXPECT_EQ(block.result(), QDialog::Accepted);

    TQDBChannelSelectorWin ch(3, 0xFF, false);
    EXPECT_EQ(ch.Mask(), 0x07);
    EXPECT_TRUE(ch.CancelBtn->isHidden());
    EXPECT_TRUE(ch.ChannelFlag[3]->isHidden());

    const double start = 45000.5;
    TQDBGoDlg go(1000, 100, start, start);
    go.GoToMaskStr->setText(QString());
    go.accept();
    EXPECT_NE(go.result(), QDialog::Accepted);
    EXPECT_FALSE(go.Error().isEmpty());
    EXPECT_FALSE(go.ErrorLbl->isHidden());
    go.GoToMaskStr->setText(QStringLiteral("15.03.2024 10:20:30.500"));
    go.accept();
    EXPECT_EQ(go.result(), QDialog::Accepted);
    EXPECT_NE(go.Time(), start);
}

// ---- the record viewer over real files ----

namespace {

inline int32_t Sample(int64_t i, int ch) { return static_cast<int32_t>((i * 13 + ch * 1000) % 20000) - 10000; }

records::TQDBHeader Header(int channels, int32_t length, uint16_t mask) {
    records::TQDBHeader h;
    records::SetHeaderIdText(h, 5, 7);
    h.StartTime = {24, 3, 15, 10, 20, 30, 0};
    h.DiscrFreq = 100;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = static_cast<uint16_t>(channels);
    h.Length = length;
    h.DataType = 2;
    h.ChannelAtt.fill(100);
    h.ChannelMask = mask;
    return h;
}

void WriteZdb(const QString& path, int channels, int32_t length, uint16_t mask = 0) {
    QByteArray b(512 + static_cast<qsizetype>(channels) * length * 4, '\0');
    records::EncodeHeader(Header(channels, length, mask), reinterpret_cast<uint8_t*>(b.data()));
    for (int64_t i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c) {
            const uint32_t v = static_cast<uint32_t>(Sample(i, c));
            for (int k = 0; k < 4; ++k) b[static_cast<qsizetype>(512 + (i * channels + c) * 4 + k)] = static_cast<char>(v >> (8 * k));
        }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

void WriteQdb(const QString& path, int channels, int32_t length) {
    QByteArray b(256 + static_cast<qsizetype>(channels) * (4 + length * 4), '\0');
    records::EncodeHeader(Header(channels, length, 0), reinterpret_cast<uint8_t*>(b.data()));
    for (int c = 0; c < channels; ++c)
        for (int64_t i = 0; i < length; ++i) {
            const uint32_t v = static_cast<uint32_t>(Sample(i, c));
            for (int k = 0; k < 4; ++k) b[static_cast<qsizetype>(256 + c * (4 + length * 4) + 4 + i * 4 + k)] = static_cast<char>(v >> (8 * k));
        }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// The value the record reader gives for one sample (the reader's own factor).
double Expected(const QString& path, int channel, int64_t sample) {
    records::TZDBFile f(path, records::fmOpenRead);
    core::TArr_r_d one(1);
    f.ReadChannel(&one, channel, false, sample);
    return one.GetRe(0);
}

}  // namespace

TEST(Viewer, BlocksStepsAndTail) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.zdb"));
    WriteZdb(path, 3, 100000);
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    TGraphControlPanel* p = v->Panel();
    EXPECT_EQ(p->PositionCount(), 25);
    EXPECT_EQ(p->BlockLength(), 7692);
    EXPECT_EQ(v->GetGraphCount(), 3);
    EXPECT_FALSE(p->PredBlockBtn->isEnabled());
    EXPECT_TRUE(p->NextBlockBtn->isEnabled());
    EXPECT_EQ(v->windowTitle(), path);
    EXPECT_EQ(v->GetPanel(1)->Title(), QStringLiteral("Channel 2: 2"));
    // Every channel of the block is the reader's.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p->Arrays()[static_cast<size_t>(c)]->GetRe(5), Expected(path, c, 5));
    p->NextBlockBtn->trigger();
    EXPECT_EQ(p->BlockStart(), 3846);
    EXPECT_DOUBLE_EQ(v->AxisX()->Model().FullMin(), 38.46);
    EXPECT_EQ(p->Arrays()[2]->GetRe(0), Expected(path, 2, 3846));
    EXPECT_TRUE(p->PredBlockBtn->isEnabled());
    // The last position ends at the record's last sample.
    p->GoToPosition(24);
    EXPECT_FALSE(p->NextBlockBtn->isEnabled());
    EXPECT_EQ(p->BlockStart() + p->BlockLength(), 100000);
    EXPECT_DOUBLE_EQ(v->AxisX()->Model().FullMax(), 1000.0);
    EXPECT_EQ(p->Arrays()[1]->GetRe(7691), Expected(path, 1, 99999));
    // The navigator strip: one picture per channel.
    p->NavigatorBtn->trigger();
    EXPECT_FALSE(p->NavigatorBox()->isHidden());
    EXPECT_EQ(p->NavigatorBitmaps().size(), 3u);
    // A click in the middle of the strip moves to the middle position.
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    const int nw = p->NavigatorBox()->width();
    ASSERT_GT(nw, 100);
    QTest::mouseClick(p->NavigatorBox(), Qt::LeftButton, {}, QPoint(nw / 2, 5));
    EXPECT_GE(p->BlockPosition(), 11);
    EXPECT_LE(p->BlockPosition(), 13);
    EXPECT_EQ(p->Arrays()[0]->GetRe(0), Expected(path, 0, p->BlockStart()));
    // The Y read-out carries the unit.
    EXPECT_TRUE(v->GetAxisY(0)->Model().FormatValue(1, 5).endsWith(QStringLiteral("microV")));
}

TEST(Viewer, ShortRecordTitlesAndReaders) {
    QTemporaryDir dir;
    // Two present channels; the second of three is absent.
    const QString path = dir.filePath(QStringLiteral("short.cdb"));
    WriteZdb(path, 2, 500, 0x02);
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    TGraphControlPanel* p = v->Panel();
    EXPECT_EQ(p->PositionCount(), 1);
    for (QAction* a : {p->NextBlockBtn, p->PredBlockBtn, p->NavigatorBtn, p->NavigatorAmpBtn, p->GotoBtn})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(p->NavigatorBitmaps().empty());
    EXPECT_EQ(v->GetPanel(0)->Title(), QStringLiteral("Channel 1: 1"));
    EXPECT_EQ(v->GetPanel(1)->Title(), QStringLiteral("Channel 3: 3"));
    // The table's column titles carry the unit of the Y read-out and the representation.
    EXPECT_EQ(v->GetColumnTitle(1), QStringLiteral("Channel 3: 3, microV (RE:)"));
    EXPECT_EQ(v->GetColumnTitle(-1), QString::fromUtf8("Values \u0425, sec"));
    // "Real time": read-outs and table values as the moment of the sample (1/1024 s
    // fractions in a CDB header); scale labels stay numbers.
    p->RealTimeBtn->trigger();
    const records::TQDBHeader& h = p->GetHeader();
    EXPECT_EQ(v->AxisX()->Model().FormatValue(1, 2.5), records::HeaderTimeToText(h.StartTime, 2.5, true));
    EXPECT_EQ(v->AxisX()->Model().FormatValue(0, 2.5), QStringLiteral("2.5"));
    p->RealTimeBtn->trigger();
    EXPECT_EQ(v->AxisX()->Model().FormatValue(1, 2.5), QStringLiteral("2.5 sec"));

    // A QDB file in a folder whose name holds ".zdb" is read as QDB.
    QDir(dir.path()).mkdir(QStringLiteral("x.zdb"));
    const QString qdb = dir.filePath(QStringLiteral("x.zdb/rec.qdb"));
    WriteQdb(qdb, 2, 300);
    std::unique_ptr<QWidget> q(ShowFileGraph(qdb));
    auto* qv = qobject_cast<TQDBGraphForm*>(q.get());
    ASSERT_TRUE(qv);
    records::TQDBFile check(qdb, records::fmOpenRead);
    core::TArr_r_d one(1);
    check.ReadChannel(&one, 1, false, 299);
    EXPECT_EQ(qv->Panel()->Arrays()[1]->GetRe(299), one.GetRe(0));

    // A file of wrong format: the error box, no window.
    QString shown;
    SetViewerErrorHandler([&](const QString& m) { shown = m; });
    const QString bad = dir.filePath(QStringLiteral("bad.zdb"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(700, 'x'));
    f.close();
    EXPECT_EQ(ShowFileGraph(bad), nullptr);
    EXPECT_FALSE(shown.isEmpty());
    shown.clear();
    EXPECT_EQ(ShowFileGraph(dir.filePath(QStringLiteral("rec.mseed"))), nullptr);
    EXPECT_FALSE(shown.isEmpty());
    SetViewerErrorHandler(nullptr);
    EXPECT_THROW(CreateQDBGraphForm(path, path, 1), std::invalid_argument);

    // The command line opens the files that exist.
    const auto opened = OpenRecordFiles({QStringLiteral("RunAsViewer"), path, dir.filePath(QStringLiteral("none.zdb"))});
    ASSERT_EQ(opened.size(), 1u);
    delete opened.front();
}

TEST(Viewer, DestructionNotice) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zdb"));
    WriteZdb(path, 1, 100);
    QString caption;
    int calls = 0;
    SetGraphWindowDestroyedHandler([&](QWidget*, const QString& c) {
        caption = c;
        ++calls;
    });
    QWidget* w = ShowFileGraph(path);
    ASSERT_TRUE(w);
    w->close();  // the viewer may close and frees itself
    QTRY_COMPARE(calls, 1);
    EXPECT_EQ(caption, path);
    SetGraphWindowDestroyedHandler(nullptr);
}

TEST(GraphForm, FitOverNoFiniteSampleKeepsTheAxis) {
    // MIN-MAX along Y over samples that hold no number: the axis stays as it was, never
    // (1.7e308, -1.7e308).
    auto a = Array({std::nan(""), std::nan(""), std::nan("")});
    TGraphFormArgs args;
    args.data = {a.get()};
    args.styles = {StyleBit(gsReal)};
    args.ranges = {0, 3, -5, 5};
    args.flags = gfHidden;
    TGraphForm form(nullptr, args);
    form.Command(6);
    EXPECT_EQ(form.GetAxisY(0)->VisibleMin(), -5);
    EXPECT_EQ(form.GetAxisY(0)->VisibleMax(), 5);
    // And the fast step of a dragged axis over it paints nothing but the baseline (at the
    // size the window's layout gives the box).
    TGraphBox* box = form.GetGraphBox(0);
    box->SetFast(true);
    form.centralWidget()->layout()->activate();
    ASSERT_GT(box->width(), 0);
    ASSERT_GT(box->height(), 0);
    QImage img(box->size(), QImage::Format_RGB32);
    box->render(&img);
    EXPECT_GT(BlackCount(img), 0);
}

namespace {

std::vector<core::TProgressForm*> ProgressPanels() {
    if (!core::LoaderForm()) return {};
    const auto list = core::LoaderForm()->ProgressSheet->findChildren<core::TProgressForm*>();
    return {list.begin(), list.end()};
}

// Watches the loader window while the navigator builds: the captions of the panels that
// showed, and, when asked, a press of Cancel on the first panel that shows.
struct PanelWatch {
    QStringList captions;
    bool toolsUsable = false;  // a viewer tool could be used while a panel showed
    bool closed = false;       // the window closed while a panel showed
    QTimer timer;
    explicit PanelWatch(bool cancel, QWidget* tools = nullptr, QWidget* window = nullptr) {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, cancel, tools, window] {
            for (core::TProgressForm* f : ProgressPanels()) {
                if (tools && tools->isEnabled()) toolsUsable = true;
                if (window && window->close()) closed = true;
                if (!captions.contains(f->State().Caption())) captions << f->State().Caption();
                if (cancel) f->CancelBtn->click();
            }
        });
        timer.start();
    }
};

}  // namespace

TEST(Viewer, NavigatorProgressCancelAndRebuild) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nav.zdb"));
    WriteZdb(path, 3, 100000);  // 14 blocks of 7692 samples per pass over the record
    QStringList errors;
    SetViewerErrorHandler([&](const QString& m) { errors << m; });
    int flag = -1;
    QStringList notes;
    core::TWatchdogLink link;
    link.setWatchFlag = [&](bool watch) { flag = watch ? -1 : 0; };
    link.notify = [&](const QString& n) { notes << n; };
    core::SetWatchdogLink(link);
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    TGraphControlPanel* p = v->Panel();
    EXPECT_FALSE(notes.isEmpty()) << "the opening is a long operation";
    EXPECT_EQ(core::SuspendWDCount(), 0);
    EXPECT_EQ(flag, -1);
    const QString all = QStringLiteral("Channel 1: 1, microV (RE:) .. Channel 3: 3, microV (RE:)");

    // Cancelled in the first stage: the button comes up, the strip goes, nothing is kept.
    {
        PanelWatch watch(true);
        notes.clear();
        p->NavigatorBtn->trigger();
        EXPECT_EQ(watch.captions, QStringList({all + QStringLiteral(": look for min and max")}));
    }
    EXPECT_FALSE(p->NavigatorBtn->isChecked());
    EXPECT_TRUE(p->NavigatorBox()->isHidden());
    EXPECT_TRUE(p->isEnabled()) << "the tools come back after a cancel";
    EXPECT_EQ(errors, QStringList({QStringLiteral("Operation canceled")}));
    EXPECT_FALSE(p->NavigatorComplete());
    for (const QImage& i : p->NavigatorBitmaps()) EXPECT_TRUE(i.isNull());
    EXPECT_TRUE(ProgressPanels().empty()) << "the panels go with the build";
    EXPECT_EQ(core::SuspendWDCount(), 0);
    EXPECT_EQ(flag, -1);
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_TRUE(notes.first().endsWith(QStringLiteral(" - Suspend WD (1)"))) << notes.join("|").toStdString();
    EXPECT_TRUE(notes.last().endsWith(QStringLiteral(" - Resume WD")));

    // Built: both stages with their panels, every channel drawn; the tools wait meanwhile.
    {
        PanelWatch watch(false, p, v);
        p->NavigatorBtn->trigger();
        EXPECT_FALSE(watch.toolsUsable);
        EXPECT_FALSE(watch.closed) << "the window stays while the navigator builds";
        EXPECT_EQ(watch.captions,
                  QStringList({all + QStringLiteral(": look for min and max"), all + QStringLiteral(": make picture")}));
    }
    EXPECT_TRUE(p->NavigatorBtn->isChecked());
    EXPECT_TRUE(p->isEnabled());
    EXPECT_FALSE(p->NavigatorBox()->isHidden());
    ASSERT_TRUE(p->NavigatorComplete());
    const QImage first = p->NavigatorBitmaps()[0];
    int black = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) black += first.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_GE(black, first.width()) << "a trace across the strip";

    // Up and down again: the pictures are kept, nothing is read.
    {
        PanelWatch watch(false);
        p->NavigatorBtn->trigger();
        EXPECT_TRUE(p->NavigatorBox()->isHidden());
        p->NavigatorBtn->trigger();
        EXPECT_TRUE(watch.captions.isEmpty());
    }
    EXPECT_EQ(p->NavigatorBitmaps()[0], first);

    // The custom navigator: another button rebuilds all, the extremes already known; 50 %
    // with All for every channel.
    {
        PanelWatch watch(false);
        testsupport::WhenModal([](QWidget* m) {
            m->findChild<QLineEdit*>(QStringLiteral("InputStr"))->setText(QStringLiteral("50"));
            m->findChild<QPushButton*>(QStringLiteral("AllBtn"))->click();
        });
        p->NavigatorAmpBtn->trigger();
        EXPECT_EQ(watch.captions, QStringList({all + QStringLiteral(": make picture")}));
    }
    EXPECT_FALSE(p->NavigatorBtn->isChecked());
    EXPECT_TRUE(p->NavigatorAmpBtn->isChecked());
    EXPECT_DOUBLE_EQ(p->NavigatorScale(), 0.5);
    ASSERT_TRUE(p->NavigatorComplete());
    EXPECT_NE(p->NavigatorBitmaps()[0], first);
    // Pressed again with every picture there: asked first; No keeps them.
    p->NavigatorAmpBtn->trigger();
    {
        PanelWatch watch(false);
        QString asked;
        testsupport::WhenModal([&asked](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            ASSERT_TRUE(box);
            asked = box->text();
            box->button(QMessageBox::No)->click();
        });
        p->NavigatorAmpBtn->trigger();
        EXPECT_EQ(asked, QStringLiteral("Do you want to rebuild navigator?"));
        EXPECT_TRUE(watch.captions.isEmpty());
    }
    EXPECT_TRUE(p->NavigatorAmpBtn->isChecked());
    EXPECT_EQ(errors.size(), 1);
    core::SetWatchdogLink({});
    SetViewerErrorHandler(nullptr);
}

TEST(Viewer, HeightFitsTheGraphs) {
    QTemporaryDir dir;
    const QString many = dir.filePath(QStringLiteral("eight.zdb")), two = dir.filePath(QStringLiteral("two.zdb"));
    WriteZdb(many, 8, 500);
    WriteZdb(two, 2, 500);
    // Two graphs fit the window: it stays where the graph window puts it.
    std::unique_ptr<QWidget> w2(ShowFileGraph(two));
    auto* v2 = qobject_cast<TQDBGraphForm*>(w2.get());
    ASSERT_TRUE(v2);
    const QRect avail = v2->screen()->availableGeometry();
    EXPECT_EQ(v2->geometry(), QRect(avail.left(), avail.top() + 40, avail.width(), std::max(400, avail.height() - 80)));
    // Eight graphs of at least 100 pixels do not fit: as tall as the screen, at its top
    // left, the width kept.
    const int screenHeight = v2->screen()->geometry().height();
    ASSERT_LE(screenHeight, 8 * 100) << "the test wants a screen no taller than eight graphs";
    std::unique_ptr<QWidget> w8(ShowFileGraph(many));
    auto* v8 = qobject_cast<TQDBGraphForm*>(w8.get());
    ASSERT_TRUE(v8);
    EXPECT_EQ(v8->height(), screenHeight);
    EXPECT_EQ(v8->width(), avail.width());
    EXPECT_EQ(v8->pos(), QPoint(0, 0));
    EXPECT_GT(v8->GraphArea()->viewport()->height(), v2->GraphArea()->viewport()->height());
}

TEST(Viewer, SaveFolderAndFilterItem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.zdb"));
    WriteZdb(path, 1, 100);
    app::TGlbDlg settings;
    app::SetGlbDlg(&settings);
    // The remembered folder of the settings: where the save dialog starts.
    const QString folder = settings.GetCurrentFolder(dir.path());
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->SaveFolder(), folder);
    EXPECT_TRUE(QFileInfo(v->SaveFolder()).isDir());
    // The Edit menu carries the filter's parameters item of the viewer tools.
    QAction* filter = nullptr;
    for (QAction* a : v->EditMenu()->actions())
        if (a->objectName() == QStringLiteral("FilterParamsItem")) filter = a;
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->text(), QStringLiteral("Filter parameters"));
    EXPECT_TRUE(filter->isEnabled());
    w.reset();
    app::SetGlbDlg(nullptr);
}

TEST(Viewer, LongBlockReadOutFromTheBlockSummaries) {
    // A record read whole into one block long enough to be summarised: the first Y ranges
    // and the amplitude read-out at opening and after each change of the X range are those
    // of the plain pass over the block's samples.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("whole.zdb"));
    WriteZdb(path, 3, 100000);
    const rectest::SettingsScope scope([](app::TGlbValues& v) { v.MaxGraphPointCount = 200000; });
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    TGraphControlPanel* p = v->Panel();
    ASSERT_EQ(p->PositionCount(), 1);
    ASSERT_EQ(p->BlockLength(), 100000);
    auto check = [&](const char* when) {
        for (int g = 0; g < 3; ++g) {
            const core::TArray& a = *p->Arrays()[static_cast<size_t>(g)];
            ASSERT_TRUE(p->Summary(&a)) << when;
            int64_t first, last;
            v->GetGraphBox(g)->VisibleIndexRange(first, last, v->AxisX()->VisibleMin(), v->AxisX()->VisibleMax());
            double m = 0;
            ASSERT_TRUE(AmplitudeDeviationPlain(a, first, last, m));
            EXPECT_EQ(v->GetPanel(g)->ExtraText(0), v->GetAxisY(g)->Model().FormatValue(kLabelCursor, m)) << when << " " << g;
        }
    };
    for (int g = 0; g < 3; ++g) {
        double lo, hi;
        InitialStyleRange(p->Arrays()[static_cast<size_t>(g)].get(), v->GetGraphBox(g)->Style(), 0, lo, hi);
        FixRange(lo, hi);
        EXPECT_EQ(v->GetAxisY(g)->Model().FullMin(), lo) << g;
        EXPECT_EQ(v->GetAxisY(g)->Model().FullMax(), hi) << g;
    }
    check("opening");
    v->AxisX()->SetVisibleRange(true, 123.4, 567.8);
    check("zoomed");
    v->AxisX()->SetVisibleRange(true, 0.01, 0.02);
    check("one block");
}

// ---- what users met in the windows ----

namespace {

// The graphs' geometry: every shown panel inside the scroll box's viewport.
int LastShownBottom(TGraphForm& form) {
    int bottom = 0;
    for (int i = 0; i < form.GetGraphCount(); ++i)
        if (form.IsGraphVisible(i)) bottom = std::max(bottom, form.GetPanel(i)->geometry().bottom() + 1);
    return bottom;
}

// The text of the widest scale label the axis paints at its present range and height.
int WidestLabel(TAxisY* axis) {
    const TAxisModel& m = axis->Model();
    TTicks t;
    int w = 0;
    if (ComputeTicks(m.VisibleMin(), m.VisibleMax(), axis->height(), 20, t))
        for (double v : t.Majors()) w = std::max(w, QFontMetrics(axis->font()).horizontalAdvance(m.FormatValue(0, v)));
    return w;
}

}  // namespace

TEST(GraphForm, ToolButtonsHavePicturesAndNames) {
    auto a = Array({1, 2, 3});
    auto b = Array({3, 2, 1});
    TGraphFormArgs args;
    args.data = {a.get(), b.get()};
    args.styles = {StyleBit(gsReal), StyleBit(gsReal)};
    args.flags = gfTable | gfHidden;
    TGraphForm form(nullptr, args);
    int buttons = 0;
    for (QAction* act : form.ToolBar()->actions()) {
        if (qobject_cast<QWidgetAction*>(act)) continue;  // the scale box and the X read-out
        ++buttons;
        EXPECT_FALSE(act->icon().isNull()) << act->toolTip().toStdString();
        EXPECT_FALSE(act->toolTip().isEmpty());
        // The table switch keeps the menu item's text; the others are named by their hints.
        if (act != form.GridAction()) {
            EXPECT_EQ(act->text(), act->toolTip());
        }
    }
    EXPECT_EQ(buttons, 19);
    EXPECT_EQ(form.CommandAction(5)->toolTip(), QStringLiteral("Active graph - MIN-MAX, othes according to active graph"));
}

TEST(GraphForm, TableSwitchTextAndPopupMenu) {
    core::TArr_r_d a(4);
    for (int i = 0; i < 4; ++i) a.SetRe(i, i * 10);
    TGraphFormArgs args;
    args.data = {&a};
    args.styles = {StyleBit(gsReal)};
    args.flags = gfTable | gfMayClose;
    TGraphForm form(nullptr, args);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The Edit menu's item reads "Grid" from the start, not what its button once showed.
    EXPECT_EQ(form.GridAction()->text(), QStringLiteral("Grid"));
    EXPECT_TRUE(form.EditMenu()->actions().contains(form.GridAction()));
    form.GridAction()->trigger();
    ASSERT_TRUE(form.TableView());
    EXPECT_EQ(form.GridAction()->text(), QStringLiteral("Graph "));

    // The table's popup: select all, copy, copy all, graph.
    QMenu* menu = form.GridMenu();
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* act : menu->actions()) items << act->text();
    EXPECT_EQ(items, QStringList({"Select all", "Copy", "Copy all", "Graph "}));
    const QPoint at(10, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, form.Grid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.Grid()->viewport(), &click);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    menu->actions()[0]->trigger();  // select all
    menu->actions()[1]->trigger();  // copy: the header row and the four samples
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 5);
    QApplication::clipboard()->clear();
    menu->actions()[2]->trigger();  // copy all
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 5);
    menu->actions()[3]->trigger();  // back to the graphs
    EXPECT_FALSE(form.TableView());
    EXPECT_EQ(form.GridAction()->text(), QStringLiteral("Grid"));
}

TEST(GraphForm, YAxesAreAsWideAsTheirWidestLabel) {
    core::TArr_r_d small(100), big(100);
    for (int i = 0; i < 100; ++i) {
        small.SetRe(i, std::sin(i / 5.0));
        big.SetRe(i, 340000.0 * std::sin(i / 7.0));
    }
    TGraphFormArgs args;
    args.data = {&small, &big};
    args.styles = {StyleBit(gsReal), StyleBit(gsReal)};
    args.ranges = {0, 100, -1, 1, -360000, 360000};
    args.flags = gfMayClose;
    TGraphForm form(nullptr, args);
    form.resize(900, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    auto fits = [&](const char* when) {
        TAxisY* wide = form.GetAxisY(1);
        EXPECT_GE(wide->width(), 4 + WidestLabel(wide)) << when;
        // Both boxes end where the one X axis ends.
        EXPECT_EQ(form.GetAxisY(0)->width(), wide->width()) << when;
        EXPECT_EQ(form.GetGraphBox(0)->width(), form.GetGraphBox(1)->width()) << when;
        EXPECT_EQ(form.AxisX()->width(), form.GetGraphBox(0)->width()) << when;
    };
    fits("at opening");
    EXPECT_GT(form.GetAxisY(1)->width(), 45);
    // A range whose labels are longer still widens the axes again.
    form.GetAxisY(1)->SetVisibleRange(true, -3400000, -3300000);
    QApplication::processEvents();
    fits("after zooming");
}

TEST(Dialogs, ScaleDialogTakesEnterAndMovesBothAxes) {
    core::TArr_r_d a(7500);
    for (int i = 0; i < 7500; ++i) a.SetRe(i, 18000 * std::sin(i / 40.0));
    TGraphFormArgs args;
    args.data = {&a};
    args.styles = {StyleBit(gsReal)};
    args.ranges = {262.5, 337.5, -18000, 18000};
    args.flags = gfMayClose;
    TGraphForm form(nullptr, args);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    testsupport::WhenModal<TCustomScale>([](TCustomScale* d) {
        auto type = [](QLineEdit* e, const char* text) {
            e->setFocus();
            e->selectAll();
            QTest::keyClicks(e, QString::fromLatin1(text));
        };
        type(d->XMaxValueStr, "320");
        type(d->YMaxValueStr, "5000");
        type(d->YMinValueStr, "-5000");
        QTest::keyClick(d->YMinValueStr, Qt::Key_Return);
        // A dialog that ignores the key would stay open: it goes after a while, unchanged.
        QTimer::singleShot(500, d, &QDialog::reject);
    });
    form.ScaleDialog(0);
    EXPECT_EQ(form.AxisX()->VisibleMin(), 262.5);
    EXPECT_EQ(form.AxisX()->VisibleMax(), 320);
    EXPECT_EQ(form.GetAxisY(0)->VisibleMin(), -5000);
    EXPECT_EQ(form.GetAxisY(0)->VisibleMax(), 5000);
}

TEST(Viewer, ToolButtonsHavePicturesAndNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.zdb"));
    WriteZdb(path, 1, 100);
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    const QList<QAction*> actions = v->Panel()->ToolBar->actions();
    ASSERT_EQ(actions.size(), 14);
    for (QAction* act : actions) {
        EXPECT_FALSE(act->icon().isNull()) << act->toolTip().toStdString();
        EXPECT_FALSE(act->toolTip().isEmpty());
        EXPECT_EQ(act->text(), act->toolTip());
    }
    EXPECT_EQ(v->Panel()->GotoBtn->toolTip(), QStringLiteral("Go to"));
}

TEST(Viewer, NavigatorStripLeavesRoomForEveryGraph) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.zdb"));
    WriteZdb(path, 3, 100000);
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    QApplication::processEvents();
    const int before = v->GraphArea()->viewport()->height();
    ASSERT_LE(LastShownBottom(*v), before);
    v->Panel()->NavigatorBtn->trigger();
    ASSERT_FALSE(v->Panel()->NavigatorBox()->isHidden());
    QApplication::processEvents();
    const int after = v->GraphArea()->viewport()->height();

    EXPECT_LT(after, before) << "the strip takes room from the graphs";
    EXPECT_LE(LastShownBottom(*v), after) << "the last graph lies under the strip's edge";
    v->Panel()->NavigatorBtn->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->GraphArea()->viewport()->height(), before);
    EXPECT_LE(LastShownBottom(*v), before);
    EXPECT_GT(LastShownBottom(*v), before - 10) << "and the graphs take it back";
}

TEST(Viewer, GoToMovesToTheBlockOfTheMoment) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("go.zdb"));
    WriteZdb(path, 2, 100000);  // 100 Hz from 15.03.2024 10:20:30 (ticks 0): 25 positions of 7692
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    TGraphControlPanel* p = v->Panel();
    ASSERT_TRUE(p->GotoBtn->isEnabled());
    QString shown;
    testsupport::WhenModal<TQDBGoDlg>([&shown](TQDBGoDlg* d) {
        shown = d->GoToMaskStr->text();
        d->GoToMaskStr->setText(QStringLiteral("15.03.2024 10:30:30.000"));  // 600 s in
        d->accept();
    });
    p->GotoBtn->trigger();
    EXPECT_EQ(shown, QStringLiteral("15.03.2024 10:20:30.000")) << "the dialog starts at the left edge";
    // 60000 samples: 2 x (60000 div 7692) = 14 positions on; the block from 538.44 s holds it.
    EXPECT_EQ(p->BlockPosition(), 14);
    const TAxisModel& x = v->AxisX()->Model();
    const double cursor = x.PixelToValue(x.CursorPos(), v->GetGraphBox(0)->width(), v->AxisX()->width());
    EXPECT_NEAR(cursor, 600.0, (x.VisibleMax() - x.VisibleMin()) / v->GetGraphBox(0)->width() + 1e-9);
    // A moment behind the record ends at its last block.
    testsupport::WhenModal<TQDBGoDlg>([](TQDBGoDlg* d) {
        d->GoToMaskStr->setText(QStringLiteral("16.03.2024 00:00:00.000"));
        d->accept();
    });
    p->GotoBtn->trigger();
    EXPECT_EQ(p->BlockPosition(), 24);
}

TEST(Viewer, ChannelChoiceHidesAndShowsGraphs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ch.zdb"));
    WriteZdb(path, 3, 500, 0x02);  // channels 1, 3 and 4 (the second one absent)
    std::unique_ptr<QWidget> w(ShowFileGraph(path));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    ASSERT_TRUE(v->ChannelsItem());
    ASSERT_TRUE(v->EditMenu()->actions().contains(v->ChannelsItem()));
    QStringList boxes;
    testsupport::WhenModal<TQDBChannelSelectorWin>([&boxes](TQDBChannelSelectorWin* d) {
        for (QCheckBox* c : d->ChannelFlag)
            if (!c->isHidden()) boxes << c->text();
        d->ChannelFlag[1]->setChecked(false);
        d->OKBtn->click();
    });
    v->ChannelsItem()->trigger();
    EXPECT_EQ(boxes, QStringList({"1", "3", "4"})) << "each box names its graph's channel";
    EXPECT_TRUE(v->IsGraphVisible(0));
    EXPECT_FALSE(v->IsGraphVisible(1));
    EXPECT_TRUE(v->IsGraphVisible(2));
    QApplication::processEvents();
    EXPECT_LE(LastShownBottom(*v), v->GraphArea()->viewport()->height());
    EXPECT_EQ(v->GetPanel(2)->geometry().top(), v->GetPanel(0)->height()) << "the shown graphs close up";
    // None left checked: the first channel stays.
    testsupport::WhenModal<TQDBChannelSelectorWin>([](TQDBChannelSelectorWin* d) {
        for (QCheckBox* c : d->ChannelFlag) c->setChecked(false);
        d->OKBtn->click();
    });
    v->ChannelsItem()->trigger();
    EXPECT_EQ(v->GetVisibleGraphCount(), 1);
    EXPECT_TRUE(v->IsGraphVisible(0));
    EXPECT_EQ(v->ActiveGraphIndex(), 0);
}

TEST(Viewer, MiniSeedShowsWhatTheFileSays) {
    QTemporaryDir dir;
    const QString qdb = dir.filePath(QStringLiteral("src.qdb")), mseed = dir.filePath(QStringLiteral("rec.mseed"));
    WriteQdb(qdb, 3, 300);
    ASSERT_TRUE(records::ConvertToMiniSeedFloat(qdb, mseed).ok);
    QStringList told;
    SetViewerErrorHandler([&](const QString& m) { told << m; });
    std::unique_ptr<QWidget> w(ShowFileGraph(mseed));
    auto* v = qobject_cast<TQDBGraphForm*>(w.get());
    ASSERT_TRUE(v);
    // The channel codes' orientation letters the file carries, and no unit.
    EXPECT_EQ(v->GetPanel(0)->Title(), QStringLiteral("Channel 1: Z"));
    EXPECT_EQ(v->GetPanel(1)->Title(), QStringLiteral("Channel 2: N"));
    EXPECT_EQ(v->GetPanel(2)->Title(), QStringLiteral("Channel 3: E"));
    EXPECT_EQ(v->GetColumnTitle(0), QStringLiteral("Channel 1: Z (RE:)"));
    EXPECT_FALSE(v->GetAxisY(0)->Model().FormatValue(1, 5).contains(QStringLiteral("V")));
    EXPECT_FALSE(v->GetAxisY(0)->Model().HasLabelFormatter());
    EXPECT_TRUE(told.isEmpty());
    w.reset();

    // The same file cut inside its last record: the whole records open, and the viewer
    // says which record it left out.
    QFile f(mseed);
    ASSERT_TRUE(f.resize(f.size() - 100));
    w.reset(ShowFileGraph(mseed));
    ASSERT_TRUE(w);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(mseed + QStringLiteral(": the record at offset ") +
                                   QString::number(f.size() + 100 - 512)))
        << told[0].toStdString();
    SetViewerErrorHandler(nullptr);
}
