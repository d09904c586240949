#pragma once
// The catalogue's timeline without its window: the shown time span and its pixels, one band
// of bars per watching point, the time cursor and the two zoom marks, zoom and pan, the
// files under the cursor, the header of one of them, the "insert disks" question and what a
// change report of the catalogue leads to. The catalogue sheet of the main window's PC panel
// (timeline_view.h) is a thin form over it.
//
// Nothing here divides by a span or a width of zero, and a time far outside the view
// becomes a pixel just outside the graph, never an integer overflow.

#include "catalogue/pc_database.h"
#include "core/lang.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace app {

enum TimelineText : size_t {
    tlDatabase,
    tlOpenHint,
    tlSetupHint,
    tlZoomIn,
    tlZoomOut,
    tlLeft,
    tlRight,
    tlFilter,
    tlInsertDisks,
    tlDiskLine,
    TimelineTextCount
};
core::TTextTable& TimelineTexts();
QString TimelineTextOf(TimelineText t);

constexpr int kBandHeight = 12;

// A bar to fill: columns [x1, x2), rows [y1, y2).
struct TTimelineBar {
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int band = 0;
};

enum class TChangeAction { None, StartTimer, OpenEditor };

class TTimelineModel {
public:
    // The catalogue (or none) and its span as the view.
    void SetCatalogue(catalogue::TPCDatabase* db);
    catalogue::TPCDatabase* Catalogue() const { return db_; }

    void SetWidth(int width) { width_ = width; }
    int Width() const { return width_; }

    double ViewStart = 0, ViewStop = 0;
    // A span that can be drawn: finite, longer than zero, on a graph of some width.
    bool ViewValid() const;

    double TimeAtX(int x) const;
    // Rounded; clamped to a pixel or two outside the graph.
    int XAtTime(double t) const;

    // "dd/mm/yyyy hh:nn:ss" with the locale's date separator, or "???".
    static QString FormatTime(double t);
    static bool ParseTime(const QString& text, double& t);
    static QChar DateSeparator();
    // The cursor field's input mask.
    static QString CursorMask();

    // 12 pixels per point less one; 0 without points.
    int GraphHeight() const;
    // Band colours by point index modulo 14, as 0xRRGGBB.
    static uint32_t BandColour(int index);
    // The bars of every point's usable files, point by point; a file shorter than a pixel
    // gets one.
    std::vector<TTimelineBar> Bars();
    // The separator line under each band.
    std::vector<int> SeparatorRows() const;

    // ---- cursor and marks ----
    int CursorX = 0, LeftMarkX = 0, RightMarkX = 0;
    QString CursorText;  // the cursor field
    // Left button down or moved with it held.
    void MoveCursor(int x);
    // A time typed into the field; false (nothing moves) when it is no time.
    bool TypeCursorTime(const QString& text);
    // Right button: down moves the left mark, moving moves the right one, and a release
    // right of the left mark zooms to the marks (true then).
    void RightDown(int x);
    void RightMove(int x);
    bool RightUp(int x);

    // ---- zoom and pan: a quarter of the span ----
    void ZoomIn();
    void ZoomOut();
    void PanLeft();
    void PanRight();
    // After a change of span: the marks at the edges, the cursor's time for its pixel, the
    // list rebuilt.
    void Refresh();

    // ---- the files under the cursor ----
    // Rebuilt from the cursor field's time; an invalid time leaves the list as it is.
    void ListUnderCursor();
    // The list (rebuilt when the catalogue freed files since).
    const catalogue::TFileRefs& Listed();
    QStringList ListedPaths();
    // The header lines of a row; empty for a missing or bad file.
    QStringList HeaderLines(int row);
    bool CanOpen(int row);
    // The question before opening the listed files when some are missing, "" when none
    // is; the files that can be opened.
    QString InsertDisksQuestion();
    QStringList OpenableFiles();

    // ---- change reports ----
    static TChangeAction OnChange(bool pageShown, int changedFiles, const QString& rootPath, const QString& pointName);

private:
    double Scale() const;
    int Pixel(double t) const;
    int64_t WidePixel(double t) const;

    catalogue::TPCDatabase* db_ = nullptr;
    int width_ = 0;
    catalogue::TFileRefs listed_;
    uint64_t listedGeneration_ = 0;
    bool listedFromTime_ = false;
    double listedTime_ = 0;
};

}  // namespace app
