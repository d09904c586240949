#include "app/timeline_rules.h"

#include "core/format.h"
#include "records/header_text.h"
#include "records/qdb_time.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace app {

using namespace catalogue;

namespace {

constexpr core::TTextPair kTexts[TimelineTextCount] = {
    {"База данных", "Database"},
    {"Открыть базу данных", "Open database"},
    {"Настроить базу данных", "Setup database"},
    {"Увеличить", "Zoom in"},
    {"Уменьшить", "Zoom out"},
    {"Влево", "Left"},
    {"Вправо", "Right"},
    {"База данных РСС (*.rdb)|*.rdb", "SSR database (*.rdb)|*.rdb"},
    {"Необходимо установить диски:", "Please insert disks:"},
    {"%s S/N 0x%8.8x (%s)", "%s S/N 0x%8.8x (%s)"},
};

constexpr uint32_t kBandColours[14] = {0x00FFFF, 0x0000FF, 0xFF00FF, 0x808080, 0x008000, 0x00FF00, 0x800000,
                                       0x000080, 0x808000, 0x800080, 0xFF0000, 0xC0C0C0, 0x008080, 0xFFFF00};

bool FileThere(const QString& path) {
    const QFileInfo i(path);
    return i.exists() && i.isFile();
}

}  // namespace

core::TTextTable& TimelineTexts() {
    static core::TTextTable table("PCDBSheet", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString TimelineTextOf(TimelineText t) { return TimelineTexts().Text(t); }

void TTimelineModel::SetCatalogue(TPCDatabase* db) {
    db_ = db;
    listed_.clear();
    listedFromTime_ = false;
    if (db_) {
        ViewStart = db_->FirstStart;
        ViewStop = db_->LastStop;
    } else {
        ViewStart = ViewStop = 0;
    }
}

bool TTimelineModel::ViewValid() const {
    const double span = ViewStop - ViewStart;
    return width_ > 0 && std::isfinite(ViewStart) && std::isfinite(ViewStop) && std::isfinite(span) && span > 0;
}

double TTimelineModel::Scale() const { return ViewValid() ? width_ / (ViewStop - ViewStart) : 0; }

double TTimelineModel::TimeAtX(int x) const {
    if (!ViewValid())
        return ViewStart;
    return ViewStart + (ViewStop - ViewStart) * x / width_;
}

int TTimelineModel::Pixel(double t) const {
    if (!ViewValid())
        return 0;
    double v = (t - ViewStart) * Scale();
    if (std::isnan(v))
        v = -2;
    v = std::clamp(v, -2.0, static_cast<double>(width_) + 2);
    return static_cast<int>(std::lround(v));
}

int TTimelineModel::XAtTime(double t) const { return Pixel(t); }

// For comparisons: a time outside the view keeps its distance (within what an int64 holds).
int64_t TTimelineModel::WidePixel(double t) const {
    if (!ViewValid())
        return 0;
    double v = (t - ViewStart) * Scale();
    if (std::isnan(v))
        v = -1e15;
    return std::llround(std::clamp(v, -1e15, 1e15));
}

QChar TTimelineModel::DateSeparator() {
    // The first of the usual separators in the locale's short date ("d MMM yyyy" of the C
    // locale has none: '/').
    for (const QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            return c;
    return QLatin1Char('/');
}

QString TTimelineModel::CursorMask() {
    const QString s(DateSeparator());
    return QStringLiteral("99") + s + QStringLiteral("99") + s + QStringLiteral("9999 99:99:99;_");
}

QString TTimelineModel::FormatTime(double t) {
    records::TDateTimeFields f;
    if (!std::isfinite(t) || !records::DecodeDateTime(t, f))
        return QStringLiteral("???");
    const char s = DateSeparator().toLatin1();
    return QString::fromStdString(
        core::Format("%02d%c%02d%c%04d %02d:%02d:%02d", f.Day, s, f.Month, s, f.Year, f.Hour, f.Minute, f.Second));
}

bool TTimelineModel::ParseTime(const QString& text, double& t) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})\\D(\\d{1,2})\\D(\\d{4})\\s+(\\d{1,2}):(\\d{1,2}):(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    try {
        t = records::EncodeDateTime(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt(),
                                    m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0);
    } catch (const records::EConvertError&) {
        return false;
    }
    return true;
}

int TTimelineModel::GraphHeight() const {
    const int points = db_ ? static_cast<int>(db_->Points().size()) : 0;
    return points > 0 ? kBandHeight * points - 1 : 0;
}

uint32_t TTimelineModel::BandColour(int index) { return kBandColours[((index % 14) + 14) % 14]; }

std::vector<TTimelineBar> TTimelineModel::Bars() {
    std::vector<TTimelineBar> bars;
    if (!db_ || !ViewValid())
        return bars;
    const auto& points = db_->Points();
    for (size_t i = 0; i < points.size(); ++i) {
        const TFileRefs* files = db_->GetPointFiles(points[i].name, false);
        if (!files)
            continue;
        const int y = kBandHeight * static_cast<int>(i);
        for (const TFileRef& f : *files) {
            int x1 = Pixel(f.desc->StartTime), x2 = Pixel(f.desc->StopTime);
            if (x2 < x1)
                std::swap(x1, x2);
            if (x1 == x2) {
                if (x1 >= width_)
                    --x1;
                else
                    ++x2;
            }
            bars.push_back({x1, x2, y, y + kBandHeight - 1, static_cast<int>(i)});
        }
    }
    return bars;
}

std::vector<int> TTimelineModel::SeparatorRows() const {
    std::vector<int> rows;
    const int points = db_ ? static_cast<int>(db_->Points().size()) : 0;
    for (int i = 0; i < points; ++i)
        rows.push_back(kBandHeight * i + kBandHeight - 1);
    return rows;
}

// ---- cursor and marks ----

void TTimelineModel::MoveCursor(int x) {
    double t = 0;
    if (!ParseTime(CursorText, t) || Pixel(t) != x) {
        const QString text = FormatTime(TimeAtX(x));
        CursorText = text == QLatin1String("???") ? QString() : text;
    }
    CursorX = x;
}

bool TTimelineModel::TypeCursorTime(const QString& text) {
    double t = 0;
    if (!ParseTime(text, t))
        return false;
    CursorText = text;
    MoveCursor(Pixel(t));
    ListUnderCursor();
    return true;
}

void TTimelineModel::RightDown(int x) {
    if (x < RightMarkX - 1)
        LeftMarkX = x;
}

void TTimelineModel::RightMove(int x) {
    if (x > LeftMarkX + 1)
        RightMarkX = x;
}

bool TTimelineModel::RightUp(int x) {
    if (x <= LeftMarkX + 1)
        return false;
    RightMarkX = x;
    if (!ViewValid())
        return false;
    const double start = TimeAtX(LeftMarkX), stop = TimeAtX(RightMarkX);
    ViewStart = start;
    ViewStop = stop;
    Refresh();
    return true;
}

// ---- zoom and pan ----

namespace {
bool SpanUsable(double a, double b) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(b - a) && b > a; }
}  // namespace

void TTimelineModel::ZoomIn() {
    if (!SpanUsable(ViewStart, ViewStop))
        return;
    const double d = (ViewStop - ViewStart) * 0.25;
    ViewStart += d;
    ViewStop -= d;
    Refresh();
}

void TTimelineModel::ZoomOut() {
    if (!SpanUsable(ViewStart, ViewStop))
        return;
    const double d = (ViewStop - ViewStart) * 0.25;
    ViewStart -= d;
    ViewStop += d;
    Refresh();
}

void TTimelineModel::PanLeft() {
    if (!SpanUsable(ViewStart, ViewStop))
        return;
    const double d = (ViewStop - ViewStart) * 0.25;
    ViewStart -= d;
    ViewStop -= d;
    Refresh();
}

void TTimelineModel::PanRight() {
    if (!SpanUsable(ViewStart, ViewStop))
        return;
    const double d = (ViewStop - ViewStart) * 0.25;
    ViewStart += d;
    ViewStop += d;
    Refresh();
}

void TTimelineModel::Refresh() {
    LeftMarkX = 0;
    RightMarkX = std::max(0, width_ - 1);
    const QString text = db_ ? FormatTime(TimeAtX(CursorX)) : QString();
    CursorText = text == QLatin1String("???") ? QString() : text;
    ListUnderCursor();
}

// ---- the files under the cursor ----

void TTimelineModel::ListUnderCursor() {
    double t = 0;
    if (!db_) {
        listed_.clear();
        return;
    }
    if (!ParseTime(CursorText, t))
        return;
    listed_.clear();
    listedFromTime_ = true;
    listedTime_ = t;
    listedGeneration_ = db_->Generation();
    if (!ViewValid())
        return;
    const int64_t x = WidePixel(t);
    QSet<QString> seen;
    for (const TPointEntry& p : db_->Points()) {
        const TFileRefs* files = db_->GetPointFiles(p.name, false);
        if (!files)
            continue;
        for (const TFileRef& f : *files) {
            if (seen.contains(f.path))
                continue;
            if (WidePixel(f.desc->StartTime) - 1 <= x && x <= WidePixel(f.desc->StopTime) + 1) {
                listed_.push_back(f);
                seen.insert(f.path);
            }
        }
    }
    listedGeneration_ = db_->Generation();
}

const TFileRefs& TTimelineModel::Listed() {
    if (db_ && listedFromTime_ && listedGeneration_ != db_->Generation()) {
        // The catalogue freed descriptions since: list again at the same time.
        const QString keep = CursorText;
        CursorText = FormatTime(listedTime_);
        ListUnderCursor();
        CursorText = keep;
    }
    return listed_;
}

QStringList TTimelineModel::ListedPaths() {
    QStringList paths;
    for (const TFileRef& f : Listed())
        paths << f.path;
    return paths;
}

QStringList TTimelineModel::HeaderLines(int row) {
    const TFileRefs& l = Listed();
    if (row < 0 || row >= static_cast<int>(l.size()))
        return {};
    const TFileDescription& d = *l[row].desc;
    if (d.Bad || d.Missing)
        return {};
    QStringList lines;
    records::HeaderToStrings(records::DecodeHeader(d.Header.data()), &lines, d.FractionIs1024(), false);
    return lines;
}

bool TTimelineModel::CanOpen(int row) {
    const TFileRefs& l = Listed();
    if (row < 0 || row >= static_cast<int>(l.size()))
        return false;
    const TFileDescription& d = *l[row].desc;
    return !d.Bad && !d.Missing && FileThere(l[row].path);
}

QString TTimelineModel::InsertDisksQuestion() {
    if (!db_)
        return QString();
    std::vector<TDriveEntry> entries;
    bool missing = false;
    for (const TFileRef& f : Listed()) {
        if (!f.desc->Missing && FileThere(f.path))
            continue;
        missing = true;
        // The root that holds the file names its drive, also for a file in a sub-folder.
        const int r = db_->RootOf(f.path);
        if (r >= 0)
            db_->GetDriveList(db_->Roots()[r].path, entries, true);
    }
    if (!missing)
        return QString();
    QString text = TimelineTextOf(tlInsertDisks);
    std::vector<TDriveEntry> shown;
    for (const TDriveEntry& e : entries) {
        if (std::any_of(shown.begin(), shown.end(),
                        [&](const TDriveEntry& s) { return s.text == e.text && s.serial == e.serial; }))
            continue;
        shown.push_back(e);
        text += QLatin1Char('\n') + QString::fromStdString(core::Format(
                                       TimelineTexts().Utf8(tlDiskLine), e.text.toUtf8().constData(),
                                       static_cast<uint32_t>(e.serial), db_->GetDriveDescription(e.serial).toUtf8().constData()));
    }
    return text;
}

QStringList TTimelineModel::OpenableFiles() {
    QStringList out;
    const TFileRefs& l = Listed();
    for (int i = 0; i < static_cast<int>(l.size()); ++i)
        if (CanOpen(i))
            out << l[i].path;
    return out;
}

// ---- change reports ----

TChangeAction TTimelineModel::OnChange(bool pageShown, int changedFiles, const QString& rootPath,
                                       const QString& pointName) {
    if (!pageShown)
        return TChangeAction::None;
    if (changedFiles > 10 || (rootPath.isEmpty() && pointName.isEmpty()))
        return TChangeAction::OpenEditor;
    return TChangeAction::StartTimer;
}

}  // namespace app
