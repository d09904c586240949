#include "graphs/multi_record_view.h"

#include "core/watchdog_link.h"
#include "gaugix/gaugix.h"
#include "graphs/analysis_texts.h"
#include "graphs/fir_dialog_rules.h"
#include "graphs/graph_texts.h"
#include "graphs/tool_icons.h"
#include "graphs/viewer_tools.h"
#include "records/qdb_time.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace graphs {

namespace {

int64_t MaxPoints() { return app::GlbDlg() ? app::GlbDlg()->GetMaxGraphPointCount() : 8192; }

QString ChannelTitle(int n) {
    const QString name = app::GlbDlg() ? app::GlbDlg()->GetChannelName(n) : QString::number(n + 1);
    return QString(ViewerText(vtChannelTitle)).replace(QStringLiteral("%d"), QString::number(n + 1)).replace(QStringLiteral("%s"), name);
}

}  // namespace

TStringsPanel::TStringsPanel(const std::vector<TStringsFile>& files) : files_(files) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const uint16_t mode = records::fmOpenRead | records::fmShareDenyWrite;
    for (const TStringsFile& f : files_) {
        const QString lower = f.path.toLower();
        // miniSEED is not offered here; ZDB and CDB by their names, QDB for the rest.
        if (lower.contains(QStringLiteral(".zdb")) || lower.contains(QStringLiteral(".cdb")))
            open_.push_back(std::make_unique<records::TZDBFile>(f.path, mode));
        else
            open_.push_back(std::make_unique<records::TQDBFile>(f.path, mode));
        const records::TQDBHeader& h = open_.back()->Header();
        const bool ticks = open_.back()->Layout() == records::TRecordLayout::Zdb;
        TTimelineRecord r;
        r.key = f.key;
        r.start = records::HeaderTimeToDateTime(h.StartTime, 0, ticks);
        r.rate = QDBRealDiscrFreq(h.DiscrFreq);
        r.samples = std::max<int32_t>(h.Length, 0);
        r.channels = std::min<int>(h.ChannelCount, static_cast<int>(records::kMaxChannels));
        records_.push_back(r);
    }
    QString error;
    if (!BuildTimeline(records_, timeline_, error)) throw std::runtime_error(error.toStdString());
    if (app::GlbDlg()) app::GlbDlg()->LimitFilterFreqs(timeline_.maxRate);
    geometry_ = ComputeBlockGeometry(timeline_.length, MaxPoints());
    for (int r = 0; r < timeline_.rowCount; ++r)
        rows_.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(geometry_.blockLength)));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(this);
    v->addWidget(ToolBar);
    auto add = [&](TToolIcon icon, TViewerText hint, bool check) {
        QAction* a = ToolBar->addAction(ToolIcon(icon), ViewerText(hint));
        a->setToolTip(ViewerText(hint));
        a->setCheckable(check);
        return a;
    };
    PredBlockBtn = add(TToolIcon::PredBlock, vtPredBlock, false);
    NextBlockBtn = add(TToolIcon::NextBlock, vtNextBlock, false);
    FilterBtn = add(TToolIcon::Filter, vtFilter, true);
    SubMidBtn = add(TToolIcon::SubtractMean, vtSubMid, true);
    connect(PredBlockBtn, &QAction::triggered, this, [this] {
        const core::TSuspendWD watchdog;
        GoToPosition(position_ - 1);
    });
    connect(NextBlockBtn, &QAction::triggered, this, [this] {
        const core::TSuspendWD watchdog;
        GoToPosition(position_ + 1);
    });
    for (QAction* a : {FilterBtn, SubMidBtn})
        connect(a, &QAction::toggled, this, [this] {
            const core::TSuspendWD watchdog;
            Refresh();
        });
    GoToPosition(0);
}

TStringsPanel::~TStringsPanel() = default;

QStringList TStringsPanel::RowTitles() const {
    QStringList titles;
    for (const TTimelineGroup& g : timeline_.groups) {
        const QString group = files_[g.records.front()].text;
        for (int r = 0; r < g.rows; ++r)
            titles << (group.isEmpty() ? ChannelTitle(r) : QString::asprintf(ToolText(ttGroupTitle).toUtf8().constData(),
                                                                              group.toUtf8().constData(),
                                                                              ChannelTitle(r).toUtf8().constData()));
    }
    return titles;
}

void TStringsPanel::Read(int64_t first, const std::vector<double*>& rows, std::vector<double>* means) {
    ReadTimelineBlock(records_, timeline_, first, static_cast<int64_t>(rows.empty() ? 0 : rows_[0]->GetCount()),
                      [this](size_t r, int c, int64_t from, int64_t count, double* out) {
                          core::TArr_r_d a(static_cast<size_t>(count));
                          open_[r]->ReadChannel(&a, c, false, from);
                          std::copy(static_cast<const double*>(a.Data()), static_cast<const double*>(a.Data()) + count, out);
                      },
                      rows);
    if (!means) return;
    // The mean of a row: the running blend of its records' whole-record channel means.
    means->assign(rows.size(), 0.0);
    for (const TTimelineGroup& g : timeline_.groups) {
        int place = 0;
        for (size_t idx : g.records) {
            ++place;
            // Whole-record means are read once and kept.
            if (recordMeans_.size() != records_.size()) recordMeans_.resize(records_.size());
            std::vector<double>& rm = recordMeans_[idx];
            if (rm.empty())
                for (int c = 0; c < records_[idx].channels; ++c) {
                    core::TArr_r_d whole(static_cast<size_t>(records_[idx].samples));
                    open_[idx]->ReadChannel(&whole, c, false, 0);
                    rm.push_back(whole.GetCount() ? whole.Mean(0, whole.GetCount()) : 0.0);
                }
            for (int c = 0; c < records_[idx].channels; ++c) {
                const double m = rm[static_cast<size_t>(c)];
                double& row = (*means)[static_cast<size_t>(g.firstRow + c)];
                row = m / place + row * (place - 1) / place;
            }
        }
    }
}

void TStringsPanel::Refresh() {
    std::vector<double*> rows;
    for (auto& r : rows_) rows.push_back(static_cast<double*>(r->Data()));
    const bool mean = SubMidBtn->isChecked();
    Read(BlockStart(), rows, mean ? &means_ : nullptr);
    if (mean)
        for (size_t r = 0; r < rows_.size(); ++r) rows_[r]->AddScalar(-means_[r]);
    if (FilterBtn->isChecked() && app::GlbDlg() && app::GlbDlg()->GetFilterCount() > 0) {
        const app::TFilterParams f = app::GlbDlg()->GetFilter(0);
        core::TArr_r_d taps;
        if (taps.DesignFIR(ToFIRParams(f))) {
            std::vector<core::TArr_r_d*> ptrs;
            for (auto& r : rows_) ptrs.push_back(r.get());
            TFilterBlock b{BlockStart(), timeline_.length, f.Length, geometry_.MultiBlock() && position_ > 0,
                           geometry_.MultiBlock() && position_ < geometry_.positionCount - 1, mean ? &means_ : nullptr};
            FilterWithEndRepair(ptrs, taps, b, [this](int64_t first, std::vector<core::TArr_r_d*>& m) {
                std::vector<double*> rows;
                for (auto* a : m) rows.push_back(static_cast<double*>(a->Data()));
                // A margin is a block of its own length on the time-line.
                ReadTimelineBlock(records_, timeline_, first, static_cast<int64_t>(m.empty() ? 0 : m[0]->GetCount()),
                                  [this](size_t r, int c, int64_t from, int64_t count, double* out) {
                                      core::TArr_r_d a(static_cast<size_t>(count));
                                      open_[r]->ReadChannel(&a, c, false, from);
                                      std::copy(static_cast<const double*>(a.Data()),
                                                static_cast<const double*>(a.Data()) + count, out);
                                  },
                                  rows);
            });
        }
    }
    if (viewer_) viewer_->RedrawAll();
}

void TStringsPanel::GoToPosition(int64_t position) {
    position_ = std::clamp<int64_t>(position, 0, geometry_.positionCount - 1);
    Refresh();
    PredBlockBtn->setEnabled(position_ > 0);
    NextBlockBtn->setEnabled(position_ < geometry_.positionCount - 1);
    if (viewer_) {
        double lo, hi;
        BlockTimeRange(BlockStart(), geometry_.blockLength, timeline_.maxRate, lo, hi);
        viewer_->AxisX()->SetRange(true, lo, hi);
        viewer_->RedrawAll();
    }
}

void TStringsPanel::GoToTime(double time) {
    const double target = TimelineOpenTime(timeline_, time, geometry_.blockLength);
    const int64_t sample = static_cast<int64_t>(std::nearbyint((target - timeline_.firstStart) * 86400.0 * timeline_.maxRate));
    // Positions start every half block: the last one whose block starts at or before it.
    const int64_t half = std::max<int64_t>(geometry_.blockLength / 2, 1);
    GoToPosition(std::clamp<int64_t>(sample / half, 0, geometry_.positionCount - 1));
}

QWidget* ShowStringsGraph(const QString& caption, const std::vector<TStringsFile>& files, double time) {
    const core::TSuspendWD watchdog;
    TStringsPanel* panel = nullptr;
    try {
        panel = new TStringsPanel(files);
    } catch (const records::EWrongFileFormat& e) {
        if (!QApplication::platformName().startsWith(QStringLiteral("offscreen")))
            QMessageBox::critical(nullptr, QString(), e.Message());
        return nullptr;
    } catch (const std::runtime_error& e) {
        if (!QApplication::platformName().startsWith(QStringLiteral("offscreen")))
            QMessageBox::critical(nullptr, QString(), QString::fromStdString(e.what()));
        return nullptr;
    }
    TGraphFormArgs a;
    a.caption = caption;
    a.flags = gfTable | gfMayClose;
    a.controlPanels = {panel};
    a.units << ToolText(ttSec);
    for (const auto& r : panel->Rows()) {
        a.data.push_back(r.get());
        a.styles.push_back(StyleBit(gsReal));
        a.units << app::GlbText(app::txtMicroVolt);
    }
    a.titles = panel->RowTitles();
    double lo, hi;
    BlockTimeRange(0, panel->Geometry().blockLength, panel->Timeline().maxRate, lo, hi);
    a.ranges = {lo, hi};
    TGraphForm* form = nullptr;
    try {
        form = new TGraphForm(nullptr, a);
    } catch (...) {
        delete panel;
        throw;
    }
    form->setAttribute(Qt::WA_DeleteOnClose);
    // Found among the graph windows by this name and the caption, as the viewers are.
    form->setObjectName(QStringLiteral("TQDBGraphForm"));
    panel->SetViewer(form);
    for (int i = 0; i < form->GetGraphCount() && i < a.titles.size(); ++i) form->SetGraphTitle(i, a.titles[i]);
    panel->GoToTime(time);
    form->show();
    return form;
}

}  // namespace graphs
