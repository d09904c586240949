#pragma once
// The multi-record time-line view: several records on one time axis sampled at the highest
// rate among them, records of one watching point on the same rows. Steps in half blocks,
// removes the rows' means and filters with the settings' filter (ends repaired from the
// neighbouring samples of the time-line).

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

#include "core/arr_classes.h"
#include "graphs/graph_form.h"
#include "graphs/multi_record_rules.h"
#include "graphs/viewer_rules.h"
#include "records/zdb_file.h"

class QAction;
class QToolBar;

namespace graphs {

// One listed record: its file, and the watching point's key and name (0 and empty when the
// list entry has no catalogue description).
struct TStringsFile {
    QString path;
    uint32_t key = 0;
    QString text;
};

class TStringsPanel : public QWidget {
    Q_OBJECT
public:
    // Opens every record (EWrongFileFormat for one that fails its check) and lays out the
    // time-line; std::runtime_error for an empty list or a record without a rate.
    explicit TStringsPanel(const std::vector<TStringsFile>& files);
    ~TStringsPanel() override;

    const TTimeline& Timeline() const { return timeline_; }
    const TBlockGeometry& Geometry() const { return geometry_; }
    int64_t BlockPosition() const { return position_; }
    int64_t BlockStart() const { return geometry_.BlockStart(position_); }
    const std::vector<std::unique_ptr<core::TArr_r_d>>& Rows() const { return rows_; }
    QStringList RowTitles() const;
    void GoToPosition(int64_t position);
    // The position whose block holds the moment (TDateTime), clamped to the blocks.
    void GoToTime(double time);
    void Refresh();
    void SetViewer(TGraphForm* v) { viewer_ = v; }

    QToolBar* ToolBar;
    QAction *PredBlockBtn, *NextBlockBtn, *FilterBtn, *SubMidBtn;

private:
    void Read(int64_t first, const std::vector<double*>& rows, std::vector<double>* means);
    std::vector<TStringsFile> files_;
    std::vector<std::unique_ptr<records::TZDBFile>> open_;
    std::vector<TTimelineRecord> records_;
    TTimeline timeline_;
    TBlockGeometry geometry_;
    int64_t position_ = 0;
    std::vector<std::unique_ptr<core::TArr_r_d>> rows_;
    std::vector<double> means_;
    std::vector<std::vector<double>> recordMeans_;
    QPointer<TGraphForm> viewer_;
};

// The view at the requested time (not before the first start, at most half a block before
// the last end); none after an error box for a record of wrong format or an unusable list.
QWidget* ShowStringsGraph(const QString& caption, const std::vector<TStringsFile>& files, double time);

}  // namespace graphs
