#include "graphs/record_viewer.h"

#include "records/mseed_file.h"

#include "core/dlg_forms.h"
#include "core/progress_forms.h"
#include "core/watchdog_link.h"
#include "gaugix/gaugix.h"
#include "graphs/analysis_dialogs.h"
#include "graphs/analysis_texts.h"
#include "graphs/fir_dialog_rules.h"
#include "graphs/graph_dialogs.h"
#include "graphs/spectrogram_window.h"
#include "graphs/viewer_tools.h"
#include "graphs/graph_texts.h"
#include "graphs/tool_icons.h"
#include "records/qdb_time.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace graphs {

namespace {

std::function<void(const QString&)>& ErrorHandler() {
    static std::function<void(const QString&)> h;
    return h;
}

void ShowError(const QString& message) {
    if (ErrorHandler())
        ErrorHandler()(message);
    else
        QMessageBox::critical(nullptr, QString(), message);
}

void ShowWarning(QWidget* parent, const QString& message) {
    if (ErrorHandler())
        ErrorHandler()(message);
    else
        QMessageBox::warning(parent, QString(), message);
}

int64_t MaxPoints() { return app::GlbDlg() ? app::GlbDlg()->GetMaxGraphPointCount() : 8192; }

}  // namespace

void SetViewerErrorHandler(std::function<void(const QString&)> handler) { ErrorHandler() = std::move(handler); }

// ---- navigator ----

TNavigatorBox::TNavigatorBox(TGraphControlPanel* panel) : QWidget(panel), panel_(panel) {
    setFixedHeight(24);
    setMouseTracking(true);
}

void TNavigatorBox::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (!panel_->NavigatorBtn->isChecked() || !rect().contains(pos) || pos.y() <= 1 || pos.y() >= height() - 1) {
        QToolTip::hideText();
        return;
    }
    const int64_t sample = NavigatorSample(pos.x(), width(), panel_->Geometry().sampleCount);
    QString text;
    try {
        text = records::HeaderTimeToText(panel_->GetHeader().StartTime, static_cast<double>(sample) / panel_->Rate(),
                                         panel_->IsZDBTime());
    } catch (const std::exception&) {
        return;
    }
    QToolTip::showText(mapToGlobal(QPoint(pos.x(), height())), text, this);
}

void TNavigatorBox::leaveEvent(QEvent*) { QToolTip::hideText(); }

void TNavigatorBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const auto& bitmaps = panel_->NavigatorBitmaps();
    const int active = panel_->Viewer() ? panel_->Viewer()->ActiveGraphIndex() : 0;
    if (active >= 0 && active < static_cast<int>(bitmaps.size())) p.drawImage(rect(), bitmaps[static_cast<size_t>(active)]);
    const TNavigatorRect r = NavigatorRect(panel_->BlockPosition(), panel_->PositionCount(), width());
    p.setPen(Qt::red);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.left, 0, r.right - r.left - 1, height() - 1);
}

void TNavigatorBox::mousePressEvent(QMouseEvent* e) {
    const int64_t target = NavigatorTarget(e->position().toPoint().x(), panel_->PositionCount(), width());
    if (target == panel_->BlockPosition()) return;
    const core::TSuspendWD watchdog;
    panel_->GoToPosition(target);
}

// ---- control panel ----

TGraphControlPanel::TGraphControlPanel(const QString& fileName) : fileName_(fileName) {
    setObjectName(QStringLiteral("GraphControlPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The reader comes from the file's own extension, never from the rest of the path.
    kind_ = records::RecordFileKindOf(fileName);
    const uint16_t mode = records::fmOpenRead | records::fmShareDenyWrite;
    switch (kind_) {
    case records::TRecordFileKind::Zdb:
    case records::TRecordFileKind::Cdb: file_ = std::make_unique<records::TZDBFile>(fileName, mode); break;
    case records::TRecordFileKind::Qdb: file_ = std::make_unique<records::TQDBFile>(fileName, mode); break;
    case records::TRecordFileKind::MiniSeed: file_ = std::make_unique<records::TMiniSeedFile>(fileName, mode); break;
    default:
        throw records::EWrongFileFormat(records::TFormatFault::WrongHeader, fileName);
    }
    const records::TQDBHeader& h = file_->Header();
    rate_ = QDBRealDiscrFreq(h.DiscrFreq);
    if (!std::isfinite(rate_) || !(rate_ > 0)) rate_ = 1;
    if (app::GlbDlg()) app::GlbDlg()->LimitFilterFreqs(rate_);
    geometry_ = ComputeBlockGeometry(std::max<int64_t>(h.Length, 0), MaxPoints());
    const int channels = std::min<int>(h.ChannelCount, static_cast<int>(records::kMaxChannels));
    for (int c = 0; c < channels; ++c)
        arrays_.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(geometry_.blockLength)));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    v->addWidget(ToolBar);
    navigator_ = new TNavigatorBox(this);
    navigator_->setObjectName(QStringLiteral("Navigator"));
    navigator_->hide();
    v->addWidget(navigator_);
    // Each button shows its picture and is named by its hint.
    auto add = [&](TToolIcon icon, TViewerText hint, bool check) {
        QAction* a = ToolBar->addAction(ToolIcon(icon), ViewerText(hint));
        a->setToolTip(ViewerText(hint));
        a->setCheckable(check);
        return a;
    };
    PredBlockBtn = add(TToolIcon::PredBlock, vtPredBlock, false);
    NextBlockBtn = add(TToolIcon::NextBlock, vtNextBlock, false);
    RealTimeBtn = add(TToolIcon::RealTime, vtRealTime, true);
    UseSensorBtn = add(TToolIcon::UseSensors, vtUseSensors, true);
    SpectrBtn = add(TToolIcon::Spectrum, vtSpectrum, false);
    SaveBlockBtn = add(TToolIcon::SaveBlock, vtSaveFragment, false);
    FilterBtn = add(TToolIcon::Filter, vtFilter, true);
    SubMidBtn = add(TToolIcon::SubtractMean, vtSubMid, true);
    NavigatorBtn = add(TToolIcon::Navigator, vtNavigator, true);
    NavigatorAmpBtn = add(TToolIcon::CustomNavigator, vtCustomNavigator, true);
    GotoBtn = add(TToolIcon::GoTo, vtGoTo, false);
    SpectrogramBtn = add(TToolIcon::Spectrogram, vtSpectrogram, false);
    SpectrRangeBtn = add(TToolIcon::SpectrumRange, vtSpectrum, false);
    SaveRangeBtn = add(TToolIcon::SaveRange, vtSaveFragment, false);
    // The filter's choice among the stored filters hangs under its button.
    auto* filterMenu = new QMenu(this);
    auto* filterGroup = new QActionGroup(filterMenu);
    for (int i = 0; i < app::kMaxStoredFilters; ++i) {
        QAction* item = filterMenu->addAction(QString());
        item->setCheckable(true);
        filterGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] {
            const core::TSuspendWD watchdog;
            SetFilterIndex(i);
        });
    }
    connect(filterMenu, &QMenu::aboutToShow, this, [this, filterMenu] {
        const app::TGlbDlg* g = app::GlbDlg();
        const int count = g ? g->GetFilterCount() : 0;
        filterIndex_ = std::clamp(filterIndex_, 0, std::max(count - 1, 0));
        const QList<QAction*> items = filterMenu->actions();
        for (int i = 0; i < items.size(); ++i) {
            items[i]->setVisible(i < count);
            if (i < count) items[i]->setText(g->GetFilter(i).Name);
            items[i]->setChecked(i == filterIndex_);
        }
    });
    if (auto* b = qobject_cast<QToolButton*>(ToolBar->widgetForAction(FilterBtn))) {
        b->setMenu(filterMenu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    if (kind_ == records::TRecordFileKind::MiniSeed) SaveBlockBtn->setStatusTip(QString());
    PredBlockBtn->setEnabled(false);
    if (!geometry_.MultiBlock()) {
        NextBlockBtn->setEnabled(false);
        NavigatorBtn->setEnabled(false);
        NavigatorAmpBtn->setEnabled(false);
        GotoBtn->setEnabled(false);
    }
    const bool sensors = file_->HasSensorChannels(true);
    UseSensorBtn->setEnabled(sensors);
    UseSensorBtn->setChecked(sensors);
    // Every tool is a long operation for the watchdog.
    connect(PredBlockBtn, &QAction::triggered, this, [this] {
        const core::TSuspendWD watchdog;
        Step(-1);
    });
    connect(NextBlockBtn, &QAction::triggered, this, [this] {
        const core::TSuspendWD watchdog;
        Step(1);
    });
    connect(UseSensorBtn, &QAction::toggled, this, [this] {
        const core::TSuspendWD watchdog;
        Refresh();
        ShowNotices();
    });
    connect(GotoBtn, &QAction::triggered, this, [this] {
        const core::TSuspendWD watchdog;
        GoToClicked();
    });
    connect(RealTimeBtn, &QAction::toggled, this, [this](bool on) {
        const core::TSuspendWD watchdog;
        if (viewer_) viewer_->SetRealTime(on);
    });
    connect(NavigatorBtn, &QAction::toggled, this, [this](bool on) { NavigatorToggled(NavigatorBtn, on); });
    connect(NavigatorAmpBtn, &QAction::toggled, this, [this](bool on) { NavigatorToggled(NavigatorAmpBtn, on); });
    connect(SpectrBtn, &QAction::triggered, this, [this] { SpectrumClicked(false); });
    connect(SpectrRangeBtn, &QAction::triggered, this, [this] { SpectrumClicked(true); });
    connect(SaveBlockBtn, &QAction::triggered, this, [this] { SaveClicked(false); });
    connect(SaveRangeBtn, &QAction::triggered, this, [this] { SaveClicked(true); });
    // Switching the filter or the mean on or off reads the block again and applies what is
    // on, so a filter never runs over an already filtered block.
    for (QAction* a : {FilterBtn, SubMidBtn})
        connect(a, &QAction::toggled, this, [this] {
            const core::TSuspendWD watchdog;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            Refresh();
            QApplication::restoreOverrideCursor();
        });
    connect(SpectrogramBtn, &QAction::triggered, this, [this] {
        const core::TSuspendWD watchdog;
        try {
            ShowSpectrogram(*file_, IsZDBTime(), SensorUnitsActive(), viewer_);
        } catch (const std::exception& e) {
            ShowError(QString::fromStdString(e.what()));
        }
    });
    ReadBlock(0);
}

void TGraphControlPanel::Refresh() {
    ReadBlock(BlockStart());
    ApplyTools();
    if (viewer_) viewer_->RedrawAll();
}

void TGraphControlPanel::ApplyTools() {
    if (SubMidBtn->isChecked()) {
        std::vector<core::TArr_r_d*> ptrs;
        for (auto& a : arrays_) ptrs.push_back(a.get());
        RemoveMeans(ptrs, blockMean_, blockDeviation_);
    }
    if (FilterBtn->isChecked()) RunFilter();
}

void TGraphControlPanel::SetFilterIndex(int index) {
    filterIndex_ = std::max(index, 0);
    if (FilterBtn->isChecked()) Refresh();
}

void TGraphControlPanel::RunFilter() {
    app::TGlbDlg* g = app::GlbDlg();
    if (!g || arrays_.empty()) return;
    g->LimitFilterFreqs(rate_);
    const int count = g->GetFilterCount();
    if (count < 1) return;
    filterIndex_ = std::clamp(filterIndex_, 0, count - 1);
    const app::TFilterParams f = g->GetFilter(filterIndex_);
    core::TArr_r_d taps;
    if (!taps.DesignFIR(ToFIRParams(f))) return;
    std::vector<core::TArr_r_d*> ptrs;
    for (auto& a : arrays_) ptrs.push_back(a.get());
    TFilterBlock block;
    block.blockStart = BlockStart();
    block.recordLength = geometry_.sampleCount;
    block.halfLength = f.Length;
    block.repairLeading = geometry_.MultiBlock() && position_ > 0;
    block.repairTrailing = geometry_.MultiBlock() && position_ < geometry_.positionCount - 1;
    block.means = SubMidBtn->isChecked() ? &blockMean_ : nullptr;
    const bool sensors = SensorUnitsActive();
    FilterWithEndRepair(ptrs, taps, block, [this, sensors](int64_t first, std::vector<core::TArr_r_d*>& margins) {
        std::vector<core::TArray*> m(margins.begin(), margins.end());
        file_->ReadChannels(m, sensors, first);
    });
}

bool TGraphControlPanel::ChooseRange(bool range, int64_t& start, int64_t& n, double& startSec) {
    if (!viewer_) return false;
    const TAxisModel& x = viewer_->AxisX()->Model();
    const int64_t lo = static_cast<int64_t>(std::nearbyint(x.FullMin() * rate_));
    const int64_t hi = static_cast<int64_t>(std::nearbyint(x.FullMax() * rate_));
    int64_t s = lo, e = hi;
    double step = (x.FullMax() - x.FullMin()) / std::max<int64_t>(geometry_.blockLength, 1);
    if (range) {
        s = static_cast<int64_t>(std::nearbyint(x.VisibleMin() * rate_));
        e = static_cast<int64_t>(std::nearbyint(x.VisibleMax() * rate_));
        if (e <= s) return false;
        step = (x.VisibleMax() - x.VisibleMin()) / static_cast<double>(e - s);
    }
    const bool chosen = RangeChooser ? RangeChooser(lo, hi, step, s, e)
                                     : SelectBlock(lo, hi, step, ToolText(ttSec), s, e, viewer_);
    if (!chosen) return false;
    startSec = static_cast<double>(s) * step;
    start = std::max<int64_t>(s - BlockStart(), 0);
    const int64_t stop = std::min<int64_t>(e - BlockStart(), geometry_.blockLength);
    n = stop - start;
    return n > 0;
}

QString TGraphControlPanel::SaveFragmentTo(const QString& fileName, int64_t start, int64_t n, double startSec) {
    const int64_t max = MaxPoints();
    if (n > max) return QString::asprintf(ToolText(ttTooLargeBlock).toUtf8().constData(), static_cast<int>(max));
    std::vector<const core::TArray*> ptrs;
    for (auto& a : arrays_) ptrs.push_back(a.get());
    try {
        SaveFragment(fileName, FragmentHeader(GetHeader(), IsZDBTime(), startSec, n), ptrs, start, n,
                     SensorUnitsActive());
    } catch (const std::exception& e) {
        return QString::asprintf(ToolText(ttSaveFailed).toUtf8().constData(), fileName.toUtf8().constData(), e.what());
    }
    return QString();
}

void TGraphControlPanel::SaveClicked(bool range) {
    const core::TSuspendWD watchdog;
    int64_t start = 0, n = 0;
    double startSec = 0;
    if (!ChooseRange(range, start, n, startSec)) return;
    QString name;
    if (SaveNameChooser) {
        name = SaveNameChooser();
    } else {
        app::TGlbDlg* g = app::GlbDlg();
        QFileDialog dlg(viewer_, QString(), g ? g->GetCurrentFolder() : QString(),
                        g ? QtFileFilter(g->GetOpenDialogFilter()) : QString());
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("qdb"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) name = dlg.selectedFiles().first();
    }
    if (name.isEmpty()) return;
    const QString error = SaveFragmentTo(name, start, n, startSec);
    if (!error.isEmpty()) ShowError(error);
}

std::vector<TGraphForm*> TGraphControlPanel::SpectrumWindows() const {
    std::vector<TGraphForm*> out;
    for (const auto& w : spectra_)
        if (w) out.push_back(w.data());
    return out;
}

void TGraphControlPanel::SpectrumClicked(bool range) {
    const core::TSuspendWD watchdog;
    int64_t start = 0, n = 0;
    double startSec = 0;
    if (!ChooseRange(range, start, n, startSec) || !viewer_) return;
    const int64_t max = MaxPoints();
    if (n > max) {
        ShowError(QString::asprintf(ToolText(ttTooLargeBlock).toUtf8().constData(), static_cast<int>(max)));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const app::TGlbDlg* g = app::GlbDlg();
    const uint8_t code = g ? g->SpectrWindType() : 0;
    const core::TWindowParams wp = g ? g->SpectrWindParams() : core::TWindowParams{};
    const double gain = g ? g->SpectrWindowGain() : 1.0;
    // The settings' representation of spectra (dB unless set otherwise).
    const int specStyle = g ? std::clamp<int>(g->SpectrScale().GraphType, 0, gsCount - 1) : static_cast<int>(gsAbsDB);
    TGraphFormArgs a;
    a.caption = ToolText(ttSpectrumCaption) + QFileInfo(fileName_).fileName();
    a.flags = gfTable | gfMayClose | gfOwnsData;
    a.units << ToolText(ttHz);
    const records::TQDBHeader& h = GetHeader();
    for (int j = 0; j < viewer_->GetGraphCount(); ++j) {
        const int c = ChannelNumber(j);
        if (c < 0 || c >= static_cast<int>(arrays_.size())) continue;
        core::TArrayPtr s = BlockSpectrum(*arrays_[static_cast<size_t>(c)], start, n, code, wp, gain);
        if (!s) continue;
        double top = 1;
        try {
            top = records::GetChannelTopLimit(SensorUnitsActive(), h, c);
        } catch (const std::exception&) {
            try {
                top = records::GetChannelTopLimit(false, h, c);
            } catch (const std::exception&) {
                top = 1;
            }
        }
        a.references.push_back(std::isfinite(top) && top > 0 ? 20 * std::log10(top) : 0.0);
        a.data.push_back(s.release());
        a.styles.push_back(StyleBit(specStyle));
        a.titles << viewer_->GetColumnTitle(j);
        a.units << QString();
    }
    a.ranges = {0, rate_ / 2};
    // Spectra over the period: X is lg of each bin's frequency, from the decade of the first
    // bin to the decade above half the rate; the axis runs backwards and labels periods.
    const bool asTime = g && g->GetSpectrAsTime() && !a.data.empty();
    if (asTime) {
        const size_t bins = a.data.front()->GetCount();
        const double df = rate_ / 2 / static_cast<double>(std::max<size_t>(bins, 1));
        auto* x = new core::TArr_r_d(bins);
        for (size_t i = 0; i < bins; ++i) x->SetRe(i, std::log10((static_cast<double>(i) + 1) * df));
        a.xData = x;
        a.ranges = {std::floor(std::log10(2 * df)), std::floor(std::log10(rate_ / 2)) + 1};
    }
    // Outside dB every spectrum shares one Y scale: 0 to the largest magnitude (squared for
    // the squared representation).
    if (specStyle != gsAbsDB && specStyle != gsFaze && specStyle != gsRe_Im && !a.data.empty()) {
        double y = 0;
        for (const core::TArray* d : a.data) y = std::max(y, d->MaxAbs());
        if (specStyle == gsAbsSqr) y *= y;
        if (!(y > 0) || !std::isfinite(y)) y = 1;
        for (size_t i = 0; i < a.data.size(); ++i) {
            a.ranges.push_back(0);
            a.ranges.push_back(y);
        }
    }
    QApplication::restoreOverrideCursor();
    if (a.data.empty()) return;
    try {
        auto* w = new TGraphForm(nullptr, a);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowIcon(viewer_->windowIcon());
        if (asTime) {
            w->AxisX()->SetMode(true, true, ToolText(ttSec), false);
            TAxisX* axis = w->AxisX();
            axis->SetLabelFormatter([axis](int, double x) {
                // A period of 1 / 10^x in seconds; 10^x in Hz while the axis shows frequency.
                return axis->Model().PeriodMode() ? QString::number(1 / std::pow(10.0, x), 'g', 3)
                                                  : QString::number(std::pow(10.0, x), 'g', 3);
            });
        }
        if (g) {
            const app::TScaleParams sp = g->SpectrScale();
            w->SetGraphsStyle(sp.LineStyle, sp.Fill, QColor::fromRgb(static_cast<QRgb>(sp.FillColor)));
        }
        spectra_.emplace_back(w);
        w->show();
    } catch (...) {
        for (core::TArray* d : a.data) delete d;
        delete a.xData;
        throw;
    }
}

TGraphControlPanel::~TGraphControlPanel() {
    // The spectrum windows go with their viewer.
    for (auto& w : spectra_)
        if (w) w->close();
}

bool TGraphControlPanel::SensorUnitsActive() const {
    return UseSensorBtn->isChecked() && kind_ != records::TRecordFileKind::MiniSeed;
}

void TGraphControlPanel::ReadBlock(int64_t start) {
    std::vector<core::TArray*> ptrs;
    for (auto& a : arrays_) ptrs.push_back(a.get());
    physical_ = ptrs.empty() ? 0 : file_->ReadChannels(ptrs, SensorUnitsActive(), start);
    // The statistics of every change of the X range come from these, not from the samples
    // (a short block's from a pass over it).
    if (geometry_.blockLength >= kSummaryMinSamples)
        TTraceSummary::BuildAll(summaries_, std::vector<const core::TArray*>(ptrs.begin(), ptrs.end()));
    else
        summaries_.clear();
}

const TTraceSummary* TGraphControlPanel::Summary(const core::TArray* array) const {
    for (const TTraceSummary& s : summaries_)
        if (s.For(array)) return &s;
    return nullptr;
}

void TGraphControlPanel::GoToPosition(int64_t position) {
    position_ = std::clamp<int64_t>(position, 0, geometry_.positionCount - 1);
    ReadBlock(BlockStart());
    ApplyTools();
    NextBlockBtn->setEnabled(position_ < geometry_.positionCount - 1);
    PredBlockBtn->setEnabled(position_ > 0);
    navigator_->update();
    if (viewer_) {
        double lo, hi;
        BlockTimeRange(BlockStart(), geometry_.blockLength, rate_, lo, hi);
        viewer_->AxisX()->SetRange(true, lo, hi);
        viewer_->RedrawAll();
        viewer_->AmplitudeStatistic();
    }
    ShowNotices();
}

void TGraphControlPanel::Step(int delta) { GoToPosition(position_ + delta); }

int TGraphControlPanel::ChannelNumber(int graph) const {
    const uint16_t absent = records::GetChannelMask(file_->Header());
    int j = 0;
    for (int n = 0; n < static_cast<int>(records::kMaxChannels); ++n) {
        if (absent >> n & 1) continue;
        if (j++ == graph) return n;
    }
    return graph;
}

QString TGraphControlPanel::ChannelName(int graph) const {
    // The file's own name of the channel where it has one; the settings' otherwise.
    if (const auto* m = dynamic_cast<const records::TMiniSeedFile*>(file_.get())) {
        const QString letter = records::MiniSeedChannelLetter(*m, graph);
        if (!letter.isEmpty()) return letter;
    }
    const int n = ChannelNumber(graph);
    return app::GlbDlg() ? app::GlbDlg()->GetChannelName(n) : QString::number(n + 1);
}

void TGraphControlPanel::ShowNotices() {
    auto* m = dynamic_cast<records::TMiniSeedFile*>(file_.get());
    if (!m) return;
    const QStringList notices = m->TakeNotices();
    if (!notices.isEmpty()) ShowWarning(viewer_ ? static_cast<QWidget*>(viewer_) : this, notices.join(QLatin1Char('\n')));
}

double TGraphControlPanel::LeftEdgeTime() const {
    double left = 0;
    if (viewer_ && viewer_->GetGraphCount() > 0)
        left = viewer_->AxisX()->Model().PixelToValue(0, viewer_->GetGraphBox(0)->width(), viewer_->AxisX()->width());
    return records::HeaderTimeToDateTime(GetHeader().StartTime, left, IsZDBTime());
}

void TGraphControlPanel::GoToClicked() {
    try {
        double target = LeftEdgeTime();
        const double start = records::HeaderTimeToDateTime(GetHeader().StartTime, 0, IsZDBTime());
        if (!ExecuteQDBGoDlg(geometry_.sampleCount, rate_, start, target, viewer_)) return;
        GoToTime(target);
    } catch (const std::exception& e) {
        // A header whose start forms no moment, or a block that cannot be read.
        ShowError(QString::fromStdString(e.what()));
    }
}

void TGraphControlPanel::GoToTime(double target) {
    if (!viewer_) return;
    // Each pass moves by whole blocks toward the moment; it ends once the moment lies less
    // than a block from the left edge, or at the first or last block when it lies beyond
    // them (behind the last block, or outside the record).
    for (int pass = 0; pass < 64; ++pass) {
        const TAxisModel& x = viewer_->AxisX()->Model();
        const double left = x.PixelToValue(0, viewer_->GetGraphBox(0)->width(), viewer_->AxisX()->width());
        const double d = (target - LeftEdgeTime()) * 86400000.0;  // milliseconds
        const double samples = std::nearbyint(rate_ * 0.001 * d);
        const int64_t q = std::isfinite(samples) && std::fabs(samples) < 9e15
                              ? 2 * (static_cast<int64_t>(samples) / std::max<int64_t>(geometry_.blockLength, 1))
                              : 0;
        const int64_t next = std::clamp<int64_t>(position_ + q, 0, geometry_.positionCount - 1);
        if (q == 0 || next == position_) {
            viewer_->AxisX()->ShowCursorAt(std::clamp(left + d / 1000, x.VisibleMin(), x.VisibleMax()));
            return;
        }
        GoToPosition(next);
    }
}

namespace {

// A progress panel in the loader window for one pass over the record; the pass checks its
// Cancel between blocks and lets the window's events (the Cancel click among them) run.
class TNavigatorProgress {
public:
    TNavigatorProgress(const QString& caption, int64_t steps)
        : form_(new core::TProgressForm(QPoint(), caption, steps + 1, core::ShowLoaderForm())) {}
    ~TNavigatorProgress() { delete form_.data(); }
    TNavigatorProgress(const TNavigatorProgress&) = delete;
    TNavigatorProgress& operator=(const TNavigatorProgress&) = delete;
    void Step() {
        if (form_) form_->StepIt();
        QCoreApplication::processEvents();
        // A panel the loader window let go of counts as cancelled.
        if (!form_ || form_->CancelFlag() != 0)
            throw core::ECancelOperation(ViewerText(vtOperationCanceled).toStdString());
    }

private:
    QPointer<core::TProgressForm> form_;
};

}  // namespace

QString TGraphControlPanel::NavigatorCaption(TViewerText text, const std::vector<size_t>& channels) const {
    auto title = [this](size_t c) {
        return viewer_ ? viewer_->GetColumnTitle(static_cast<int>(c)) : QString::number(c + 1);
    };
    QString who = channels.empty() ? QString() : title(channels.front());
    if (channels.size() > 1) who += QStringLiteral(" .. ") + title(channels.back());
    return QString(ViewerText(text)).replace(QStringLiteral("%s"), who);
}

void TGraphControlPanel::BuildNavigator(const std::vector<size_t>& channels, const std::vector<double>& scales) {
    const int w = std::max(1, navigator_->width()), h = std::max(2, navigator_->height());
    const int64_t n = geometry_.sampleCount;
    const size_t count = arrays_.size();
    if (bitmaps_.size() != count) bitmaps_.resize(count);
    if (channels.empty()) return;
    const bool sensors = SensorUnitsActive();
    // The statistics belong to the units they were taken in.
    if (statsSensors_ != sensors) {
        chMin_.assign(count, 0);
        chMax_.assign(count, 0);
        statsSensors_ = sensors;
    }
    chMin_.resize(count, 0);
    chMax_.resize(count, 0);
    chMean_.resize(count, 0);
    // Every channel to build in one pass over the file per stage: first the whole-record
    // extremes and means of those not known yet, then the pictures.
    const int64_t block = std::max<int64_t>(geometry_.blockLength, 1);
    const int64_t steps = n > 0 ? (n + block - 1) / block : 0;
    std::vector<std::unique_ptr<core::TArr_r_d>> buf;
    std::vector<core::TArray*> ptrs;
    for (size_t c = 0; c < count; ++c) {
        buf.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(block)));
        ptrs.push_back(buf.back().get());
    }
    std::vector<size_t> unknown;
    for (size_t c : channels)
        if (chMin_[c] == chMax_[c]) unknown.push_back(c);
    if (!unknown.empty() && n > 0) {
        TNavigatorProgress progress(NavigatorCaption(vtLookForMinMax, unknown), steps);
        std::vector<double> lo(count, std::numeric_limits<double>::infinity()), hi(count, -lo[0]), sum(count, 0);
        for (int64_t s = 0; s < n; s += block) {
            const int64_t k = std::min(block, n - s);
            file_->ReadChannels(ptrs, sensors, s);
            for (size_t c : unknown)
                for (int64_t i = 0; i < k; ++i) {
                    const double v = buf[c]->GetRe(static_cast<size_t>(i));
                    if (!std::isfinite(v)) continue;
                    lo[c] = std::min(lo[c], v);
                    hi[c] = std::max(hi[c], v);
                    sum[c] += v;
                }
            progress.Step();
        }
        for (size_t c : unknown) {
            if (!(lo[c] <= hi[c])) lo[c] = hi[c] = 0;
            chMin_[c] = lo[c];
            chMax_[c] = hi[c];
            chMean_[c] = sum[c] / static_cast<double>(n);
        }
    }
    std::vector<double> lo(count), hi(count), offset(count, 0);
    for (size_t c : channels) {
        lo[c] = chMin_[c];
        hi[c] = chMax_[c];
        if (lo[c] == hi[c]) {
            lo[c] -= 1;
            hi[c] += 1;
        }
        if (lo[c] * hi[c] < 0) offset[c] = chMean_[c];
    }
    // Per column the smallest and largest row, joined column to column: the polyline.
    std::vector<std::vector<int>> top(count), bottom(count);
    for (size_t c : channels) {
        top[c].assign(static_cast<size_t>(w) + 1, std::numeric_limits<int>::max());
        bottom[c].assign(static_cast<size_t>(w) + 1, std::numeric_limits<int>::min());
    }
    if (n > 0) {
        TNavigatorProgress progress(NavigatorCaption(vtMakePicture, channels), steps);
        for (int64_t s = 0; s < n; s += block) {
            const int64_t k = std::min(block, n - s);
            file_->ReadChannels(ptrs, sensors, s);
            for (size_t c : channels) {
                const double scale = c < scales.size() && scales[c] != 0 ? scales[c] : 1.0;
                for (int64_t i = 0; i < k; ++i) {
                    const double v = buf[c]->GetRe(static_cast<size_t>(i));
                    if (!std::isfinite(v)) continue;
                    const int x = static_cast<int>(std::nearbyint(static_cast<double>(s + i) * w / static_cast<double>(n)));
                    const int y = NavigatorRow(v, lo[c], hi[c], offset[c], scale, h);
                    top[c][static_cast<size_t>(x)] = std::min(top[c][static_cast<size_t>(x)], y);
                    bottom[c][static_cast<size_t>(x)] = std::max(bottom[c][static_cast<size_t>(x)], y);
                }
            }
            progress.Step();
        }
    }
    // Only a finished picture takes a channel's place: a cancelled build leaves the
    // channels it was making missing, never half drawn.
    for (size_t c : channels) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(Qt::black);
        int prev = -1;
        for (int x = 0; x <= w; ++x) {
            if (top[c][static_cast<size_t>(x)] > bottom[c][static_cast<size_t>(x)]) continue;
            p.drawLine(x, top[c][static_cast<size_t>(x)], x, bottom[c][static_cast<size_t>(x)]);
            if (prev >= 0) p.drawLine(prev, bottom[c][static_cast<size_t>(prev)], x, top[c][static_cast<size_t>(x)]);
            prev = x;
        }
        p.end();
        bitmaps_[c] = img;
    }
}

bool TGraphControlPanel::NavigatorComplete() const {
    if (bitmaps_.size() != arrays_.size()) return false;
    return std::none_of(bitmaps_.begin(), bitmaps_.end(), [](const QImage& i) { return i.isNull(); });
}

void TGraphControlPanel::ShowStrip(bool on) {
    // The panel is as tall as the toolbar, and the strip when it shows: the window's
    // layout gives the graphs what is left (and takes it back) at once.
    navigator_->setVisible(on);
    updateGeometry();
    if (parentWidget()) parentWidget()->updateGeometry();
    if (viewer_ && viewer_->centralWidget() && viewer_->centralWidget()->layout())
        viewer_->centralWidget()->layout()->activate();
}

void TGraphControlPanel::NavigatorToggled(QAction* button, bool down) {
    QAction* other = button == NavigatorBtn ? NavigatorAmpBtn : NavigatorBtn;
    if (!down) {
        if (!other->isChecked()) ShowStrip(false);
        return;
    }
    const core::TSuspendWD watchdog;
    if (other->isChecked()) {
        const QSignalBlocker b(other);
        other->setChecked(false);
    }
    ShowStrip(true);
    const size_t count = arrays_.size();
    bool all;
    if (button != lastNavigator_) {
        all = true;
    } else if (button == NavigatorBtn || !NavigatorComplete()) {
        all = false;
    } else {
        all = QMessageBox::question(this, QString(), ViewerText(vtRebuildNavigator), QMessageBox::Yes | QMessageBox::No) ==
              QMessageBox::Yes;
    }
    std::vector<size_t> channels;
    for (size_t c = 0; c < count; ++c)
        if (all || c >= bitmaps_.size() || bitmaps_[c].isNull()) channels.push_back(c);
    if (button == NavigatorBtn) navigatorScale_ = 1.0;
    std::vector<double> scales(count, navigatorScale_);
    if (button == NavigatorAmpBtn) {
        bool ask = true;
        for (size_t c : channels) {
            if (ask) {
                QString value = QString::asprintf("%4.1f", navigatorScale_ * 100);
                const QString name = ChannelName(static_cast<int>(c));
                const int r = core::InputQueryMR(QString(ViewerText(vtNavigatorScaleCaption)).replace(QStringLiteral("%s"), name),
                                                 ViewerText(vtNavigatorScalePrompt), value);
                if (r == core::mrCancel) {
                    navigatorScale_ = 1.0;
                    ask = false;
                } else {
                    bool ok = false;
                    const double v = value.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
                    navigatorScale_ = ok && std::isfinite(v) && v != 0 ? v / 100 : 1.0;
                    if (r == core::mrAll) ask = false;
                }
            }
            scales[c] = navigatorScale_;
        }
    }
    // The progress panels let the window's events run: the tools wait until the build ends,
    // so that no step or second build runs in the middle of this one.
    struct TToolsOff {
        TGraphControlPanel* p;
        explicit TToolsOff(TGraphControlPanel* panel) : p(panel) {
            p->setEnabled(false);
            p->building_ = true;
        }
        ~TToolsOff() {
            p->building_ = false;
            p->setEnabled(true);
        }
    };
    try {
        const TToolsOff off(this);
        BuildNavigator(channels, scales);
    } catch (const std::exception& e) {
        // Failed or cancelled: the button comes up and the strip goes.
        {
            const QSignalBlocker b(button);
            button->setChecked(false);
        }
        ShowStrip(false);
        ShowError(QString::fromStdString(e.what()));
        ShowNotices();
        return;
    }
    lastNavigator_ = button;
    navigator_->update();
    ShowNotices();
}

// ---- the viewer ----

namespace {

TGraphFormArgs ViewerArgs(TGraphControlPanel* panel, const QString& caption) {
    TGraphFormArgs a;
    a.caption = caption;
    a.flags = gfTable | gfMayClose | gfExtraEdit;
    a.controlPanels = {panel};
    a.units << app::GlbText(app::txtSec);
    // miniSEED samples are what the file holds, in no unit the viewer could name.
    for (int i = 0; i < 8; ++i) a.units << (panel->IsMiniSeed() ? QString() : app::GlbText(app::txtMicroVolt));
    const int style = std::clamp(app::GlbDlg() ? app::GlbDlg()->GraphScale().GraphType : 0, 0, gsCount - 1);
    for (const auto& arr : panel->Arrays()) {
        a.data.push_back(arr.get());
        a.styles.push_back(StyleBit(style));
    }
    double lo, hi;
    BlockTimeRange(0, panel->BlockLength(), panel->Rate(), lo, hi);
    a.ranges = {lo, hi};
    // Each graph's first Y range from the block's summary, not from a pass over its samples.
    for (const auto& arr : panel->Arrays()) {
        const TTraceSummary* s = panel->Summary(arr.get());
        if (!s || !SummaryInitialRange(*s, static_cast<int64_t>(arr->GetCount()), style, 0, lo, hi))
            InitialStyleRange(arr.get(), style, 0, lo, hi);
        a.ranges.push_back(lo);
        a.ranges.push_back(hi);
    }
    return a;
}

}  // namespace

TQDBGraphForm::TQDBGraphForm(TGraphControlPanel* panel, const QString& caption)
    : TGraphForm(nullptr, ViewerArgs(panel, caption)), panel_(panel) {
    panel_->SetViewer(this);
    for (int j = 0; j < GetGraphCount() && j < static_cast<int>(panel_->Arrays().size()); ++j) {
        const int n = panel_->ChannelNumber(j);
        SetGraphTitle(j, QString(ViewerText(vtChannelTitle))
                             .replace(QStringLiteral("%d"), QString::number(n + 1))
                             .replace(QStringLiteral("%s"), panel_->ChannelName(j)));
        // miniSEED values carry no unit: their axes show plain numbers.
        if (panel_->IsMiniSeed()) continue;
        const int channel = j;
        TAxisY* axis = GetAxisY(j);
        axis->SetLabelFormatter([this, channel, axis](int kind, double x) {
            TYLabelEnv env;
            env.sensorUnits = panel_->SensorUnitsActive() && panel_->PhysicalUnits(channel);
            env.sensorType = records::GetChannelSensorType(panel_->File(), channel, false, true);
            env.integration = panel_->GetHeader().Processing;
            env.fixedMult = app::GlbDlg() ? app::GlbDlg()->GetFixedMultIndex() : 0;
            const int style = axis->Boxes().empty() ? 0 : axis->Boxes().front()->Style();
            return FormatYLabel(style, kind, x, env);
        });
    }
    if (app::GlbDlg()) {
        const app::TScaleParams s = app::GlbDlg()->GraphScale();
        SetGraphsStyle(s.LineStyle, s.Fill, QColor::fromRgb(static_cast<QRgb>(s.FillColor)));
    }
    AxisX()->OnAxisChanged = [this](TAxis*, bool final) {
        if (final && !AxisX()->Dragging()) AmplitudeStatistic();
    };
    OnActiveGraph = [this](TGraphPanel*) {
        if (panel_) panel_->NavigatorBox()->update();
    };
    if (app::GlbDlg()) SetSaveFolder(app::GlbDlg()->GetCurrentFolder());
    // The stored filter in use, edited in place; with the filter on, the block is read
    // again and filtered with the edited filter.
    if (panel_->isVisibleTo(this) && EditMenu()) {
        QAction* filter = EditMenu()->addAction(ViewerText(vtFilterParameters));
        filter->setObjectName(QStringLiteral("FilterParamsItem"));
        filter->setEnabled(app::GlbDlg() != nullptr);
        connect(filter, &QAction::triggered, this, [this] {
            app::TGlbDlg* g = app::GlbDlg();
            if (!g || g->GetFilterCount() < 1) return;
            const core::TSuspendWD watchdog;
            const int index = std::clamp(panel_->FilterIndex(), 0, g->GetFilterCount() - 1);
            g->LimitFilterFreqs(panel_->Rate());
            app::TFilterParams f = g->GetFilter(index);
            if (!ExecuteFilterDlg(f, app::AllowedWindowSet(), this)) return;
            g->SetFilter(index, f);
            if (panel_->FilterBtn->isChecked()) panel_->Refresh();
        });
    }
    if (EditMenu()) {
        channelsItem_ = EditMenu()->addAction(ViewerText(vtSelectChannels));
        channelsItem_->setObjectName(QStringLiteral("ChannelsItem"));
        channelsItem_->setEnabled(GetGraphCount() > 1);
        connect(channelsItem_, &QAction::triggered, this, [this] { SelectChannels(); });
    }
    SetBusyHandler([](bool done) { done ? core::ResumeWD() : core::SuspendWD(); });
    FitHeight();
    AmplitudeStatistic();
}

void TQDBGraphForm::FitHeight() {
    // The layout first, so that the scroll box and what it scrolls have their sizes.
    if (QLayout* l = centralWidget() ? centralWidget()->layout() : nullptr) l->activate();
    LayoutPanels();
    const int client = GraphArea()->viewport()->height(), range = GraphAreaRange();
    if (client >= range) return;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const int screenHeight = s->geometry().height();
    const int h = std::min(screenHeight, range + height() - client + 4);
    move(0, (screenHeight - h) / 2);
    resize(width(), h);
}

TQDBGraphForm::~TQDBGraphForm() = default;

void TQDBGraphForm::SelectChannels() {
    const int count = std::min(GetGraphCount(), 8);
    uint8_t mask = 0;
    QStringList names;
    for (int j = 0; j < count; ++j) {
        if (IsGraphVisible(j)) mask |= static_cast<uint8_t>(1u << j);
        names << panel_->ChannelName(j);
    }
    if (!SelectQDBChannels(count, mask, true, this, names)) return;
    if (mask == 0) mask = 1;  // no channel at all: the first one
    for (int j = 0; j < count; ++j) SetGraphVisible(j, (mask >> j & 1) != 0);
    // The navigator shows the active graph: a hidden one gives way to the first shown.
    if (!IsGraphVisible(ActiveGraphIndex()))
        for (int j = 0; j < count; ++j)
            if (IsGraphVisible(j)) {
                ActivatePanel(GetPanel(j));
                break;
            }
    LayoutPanels();
    RedrawAll();
}

void TQDBGraphForm::closeEvent(QCloseEvent* e) {
    if (panel_ && panel_->Building()) {
        e->ignore();
        return;
    }
    TGraphForm::closeEvent(e);
}

void TQDBGraphForm::SetRealTime(bool on) {
    if (!on) {
        AxisX()->SetLabelFormatter(nullptr);
    } else {
        AxisX()->SetLabelFormatter([this](int kind, double x) {
            if (kind != kLabelCursor && kind != kLabelTable) return FormatAxisNumber(kind, x);
            try {
                return records::HeaderTimeToText(panel_->GetHeader().StartTime, x, panel_->IsZDBTime());
            } catch (const std::exception&) {
                return FormatAxisNumber(kind, x);
            }
        });
    }
    RedrawAll();
}

void TQDBGraphForm::AmplitudeStatistic() {
    for (int g = 0; g < GetGraphCount(); ++g) {
        TGraphBox* b = GetGraphBox(g);
        const core::TArray* d = b->Data();
        if (d->Kind() != core::TElementKind::RealDouble && d->Kind() != core::TElementKind::RealSingle) continue;
        int64_t first, last;
        b->VisibleIndexRange(first, last, AxisX()->VisibleMin(), AxisX()->VisibleMax());
        double m;
        if (!AmplitudeDeviation(*d, panel_ ? panel_->Summary(d) : nullptr, first, last, m)) continue;
        const TAxisModel& y = GetAxisY(g)->Model();
        if (y.HasLabelFormatter()) GetPanel(g)->SetExtraText(0, y.FormatValue(kLabelCursor, m));
    }
}

TQDBGraphForm* CreateQDBGraphForm(const QString& fileName, const QString& caption, int kind) {
    if (kind != 0) throw std::invalid_argument(ViewerText(vtUnknownFileType).toStdString());
    const core::TSuspendWD watchdog;
    QPointer<TGraphControlPanel> panel = new TGraphControlPanel(fileName);
    try {
        auto* form = new TQDBGraphForm(panel, caption);
        form->setAttribute(Qt::WA_DeleteOnClose);
        panel->ShowNotices();
        return form;
    } catch (...) {
        delete panel.data();  // null when the half-built window took it down with itself
        throw;
    }
}

QWidget* ShowFileGraphEx(const QString& fileName, const QString& caption, int kind) {
    try {
        return CreateQDBGraphForm(fileName, caption, kind);
    } catch (const records::EWrongFileFormat& e) {
        ShowError(e.Message());
        return nullptr;
    } catch (const records::EFilerError& e) {
        // A file that cannot be opened or read gets the same box: the callers (the command
        // line, a hand-off, a file list) must not see the error escape into their loop.
        ShowError(QString::fromStdString(e.what()));
        return nullptr;
    }
}

QWidget* ShowFileGraph(const QString& fileName) { return ShowFileGraphEx(fileName, fileName, 0); }

std::vector<QWidget*> OpenRecordFiles(const QStringList& arguments) {
    std::vector<QWidget*> windows;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    for (const QString& a : arguments) {
        const QFileInfo info(a);
        if (!info.exists() || !info.isFile() || info.canonicalFilePath() == program) continue;
        if (QWidget* w = ShowFileGraph(info.absoluteFilePath())) windows.push_back(w);
    }
    return windows;
}

}  // namespace graphs
