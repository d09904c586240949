#include "app/pcdb_edit_rules.h"

#include "catalogue/catalogue_texts.h"
#include "core/format.h"
#include "platform/drive_info.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace app {

using namespace catalogue;

namespace {

QString WithSlash(QString p) {
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

TPCDBEditModel::TPCDBEditModel(TPCDatabase& db, bool live) : db_(db), live_(live) {
    if (live_) {
        snapshot_ = db_.SnapshotEdits();
        db_.StopWatcher();
    }
    for (const TPointEntry& p : db_.Points())
        pointRows_.push_back({QString::number(p.desc.Number), p.name});
    pointRows_.push_back({});
    EnterFilesPage();
    for (const auto& r : db_.Roots()) {
        TRootGridRow row;
        row.marker = RootHasChanges(*r.desc) ? QStringLiteral("!") : QString();
        row.path = r.path;
        row.bits = r.desc->Flags();
        row.typeText = DriveTypeText(r.desc->DriveType);
        row.serialText = SerialHex(r.desc->SerialNum);
        row.description = db_.GetDriveDescription(r.desc->SerialNum);
        rootRows_.push_back(row);
    }
    if (rootRows_.empty())
        rootRows_.push_back({});
    int first = 0;
    if (live_)
        for (size_t i = 0; i < rootRows_.size(); ++i)
            if (!rootRows_[i].marker.isEmpty()) {
                first = static_cast<int>(i);
                break;
            }
    SelectRoot(first, false);
}

TPCDBEditModel::~TPCDBEditModel() {
    if (live_)
        db_.StartWatcher();
}

bool TPCDBEditModel::RootHasChanges(const TFolderDescription& f) const {
    if (f.Files)
        for (const auto& e : *f.Files)
            if (e.desc->Changed)
                return true;
    if (f.SubFolders)
        for (const auto& e : *f.SubFolders)
            if (e.desc && RootHasChanges(*e.desc))
                return true;
    return false;
}

// ---- points ----

void TPCDBEditModel::SetPointCell(int row, int column, const QString& text) {
    if (row < 0 || row >= static_cast<int>(pointRows_.size()))
        return;
    (column == 0 ? pointRows_[row].number : pointRows_[row].name) = text;
    if (row == static_cast<int>(pointRows_.size()) - 1)
        pointRows_.push_back({});
}

bool TPCDBEditModel::CanLeavePointsPage() const {
    for (size_t i = 0; i + 1 < pointRows_.size(); ++i) {
        bool ok = false;
        pointRows_[i].number.trimmed().toInt(&ok);
        if (!ok || pointRows_[i].name.isEmpty())
            return false;
    }
    return true;
}

void TPCDBEditModel::EnterFilesPage() {
    const QString kept = selectedPoint_ >= 0 && selectedPoint_ < static_cast<int>(selector_.size())
                             ? selector_[selectedPoint_].name
                             : QString();
    selector_.clear();
    selectedPoint_ = -1;
    std::vector<TPointRow> points;
    for (const TPointsGridRow& r : pointRows_) {
        if (r.name.isEmpty())
            continue;
        bool ok = false;
        const int n = r.number.trimmed().toInt(&ok);
        selector_.push_back({r.name, ok ? n : -1});
        points.push_back({r.name, ok ? n : -1});
        if (!kept.isEmpty() && r.name == kept)
            selectedPoint_ = static_cast<int>(selector_.size()) - 1;
    }
    db_.SetPoints(points);
    RefreshFileTexts();
}

bool TPCDBEditModel::SyncPoints() {
    if (live_)
        return true;  // the points page is not shown
    if (!CanLeavePointsPage())
        return false;
    EnterFilesPage();
    return true;
}

// ---- roots ----

bool TPCDBEditModel::CanAddRoot() const {
    int rows = 0;
    for (const TRootGridRow& r : rootRows_)
        rows += r.path.isEmpty() ? 0 : 1;
    return !live_ && rows < kMaxRoots;
}

bool TPCDBEditModel::AddRoot(const QString& folder) {
    if (!CanAddRoot() || folder.isEmpty())
        return false;
    const QString path = WithSlash(folder);
    const TDriveFacts facts = db_.ReadDriveFacts(path);
    const QString type = DriveTypeText(facts.type), serial = SerialHex(facts.serial);
    for (const TRootGridRow& r : rootRows_)
        if (!r.path.isEmpty() && r.typeText == type && r.serialText == serial && FoldersNest(r.path, path))
            return false;
    TRootGridRow row{QStringLiteral("?"), path, 0, type, serial, db_.GetDriveDescription(facts.serial)};
    if (rootRows_.size() == 1 && rootRows_[0].path.isEmpty())
        rootRows_[0] = row;
    else
        rootRows_.push_back(row);
    SelectRoot(static_cast<int>(rootRows_.size()) - 1, false);
    return true;
}

void TPCDBEditModel::DeleteRoots(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rootRows_.size() == 1) {
        if (!rows.empty())
            rootRows_[0] = {};
    } else {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (*it >= 0 && *it < static_cast<int>(rootRows_.size()))
                rootRows_.erase(rootRows_.begin() + *it);
        if (rootRows_.empty())
            rootRows_.push_back({});
    }
    SelectRoot(0, false);
}

void TPCDBEditModel::SelectRoot(int row, bool fromClick) {
    if (row < 0 || row >= static_cast<int>(rootRows_.size()))
        row = rootRows_.empty() ? -1 : 0;
    selectedRoot_ = row;
    if (row < 0)
        return;
    TRootGridRow& r = rootRows_[row];
    options_.useSubdir = (r.bits & rfUseSubdir) != 0;
    options_.useZdb = (r.bits & rfUseZDB) != 0;
    const int type = DriveTypeFromText(r.typeText);
    if (type == platform::dtFixed || type == platform::dtRamDisk) {
        options_.noMonitoring = (r.bits & rfMonitor) == 0;
        options_.noMonitoringEnabled = true;
    } else {
        // Only fixed and RAM disks are watched: the box shows that, and its bit follows.
        options_.noMonitoring = true;
        options_.noMonitoringEnabled = false;
        r.bits &= ~rfMonitor;
    }
    FillFiles(!fromClick);
}

void TPCDBEditModel::SetUseSubdir(bool on) {
    options_.useSubdir = on;
    if (selectedRoot_ >= 0)
        rootRows_[selectedRoot_].bits = on ? rootRows_[selectedRoot_].bits | rfUseSubdir
                                           : rootRows_[selectedRoot_].bits & ~rfUseSubdir;
}

void TPCDBEditModel::SetNoMonitoring(bool on) {
    if (!options_.noMonitoringEnabled)
        return;
    options_.noMonitoring = on;
    if (selectedRoot_ >= 0)
        rootRows_[selectedRoot_].bits = on ? rootRows_[selectedRoot_].bits & ~rfMonitor
                                           : rootRows_[selectedRoot_].bits | rfMonitor;
}

void TPCDBEditModel::SetUseZdb(bool on) {
    options_.useZdb = on;
    if (selectedRoot_ >= 0)
        rootRows_[selectedRoot_].bits = on ? rootRows_[selectedRoot_].bits | rfUseZDB
                                           : rootRows_[selectedRoot_].bits & ~rfUseZDB;
}

int32_t TPCDBEditModel::RowSerial(int row) const {
    try {
        return SerialFromHex(rootRows_.at(static_cast<size_t>(row)).serialText);
    } catch (const std::exception&) {
        return -1;
    }
}

QString TPCDBEditModel::Build(bool all) {
    if (live_)
        return QString();
    std::vector<TRootRow> rows;
    QStringList serials;
    for (const TRootGridRow& r : rootRows_) {
        rows.push_back({r.path, r.bits});
        serials << (r.path.isEmpty() ? QStringLiteral("ffffffff") : r.serialText);
    }
    std::vector<TPointRow> points;
    for (const TSelectorItem& s : selector_)
        points.push_back({s.name, s.number});
    const int index = all ? -1 : selectedRoot_;
    try {
        db_.Rebuild(points, rows, index, serials);
    } catch (const ECatalogueError& e) {
        return QString::fromUtf8(e.what());
    }
    for (int i = 0; i < static_cast<int>(rootRows_.size()); ++i)
        if (all || i == index)
            rootRows_[i].marker.clear();
    SelectRoot(selectedRoot_, false);
    return QString();
}

// ---- files ----

TFileGridRow TPCDBEditModel::RowOf(int index, const TFileRef& f) const {
    TFileGridRow row;
    row.number = QString::number(index + 1);
    row.path = f.path;
    row.desc = f.desc;
    const TFileDescription& d = *f.desc;
    row.headerPoint = d.Bad ? QStringLiteral("X") : d.Missing ? QStringLiteral("-") : QString::number(d.HeaderPointNum());
    row.dbPoint = d.PointName;
    row.excluded = d.Excluded;
    row.bold = live_ && d.Changed;
    return row;
}

void TPCDBEditModel::FillFiles(bool force) {
    fileRows_.clear();
    selectedFiles_.clear();
    filesCollected_ = false;
    filesGeneration_ = db_.Generation();
    if (selectedRoot_ < 0 || rootRows_[selectedRoot_].path.isEmpty())
        return;
    const TRootGridRow& r = rootRows_[selectedRoot_];
    const TFileRefs* list = nullptr;
    try {
        list = db_.GetFolderFiles(r.path, r.serialText, force);
    } catch (const ECatalogueError&) {
        list = nullptr;
    }
    filesGeneration_ = db_.Generation();
    if (!list)
        return;  // not in the catalogue yet: "File list is not collected"
    filesCollected_ = true;
    for (size_t i = 0; i < list->size(); ++i)
        fileRows_.push_back(RowOf(static_cast<int>(i), (*list)[i]));
    if (!fileRows_.empty()) {
        selectedFiles_ = {0};
        SelectorFromFiles();
    }
}

void TPCDBEditModel::RefreshFileTexts() {
    if (filesGeneration_ != db_.Generation()) {
        FillFiles(true);
        return;
    }
    for (size_t i = 0; i < fileRows_.size(); ++i)
        if (fileRows_[i].desc)
            fileRows_[i] = RowOf(static_cast<int>(i), {fileRows_[i].path, fileRows_[i].desc});
}

void TPCDBEditModel::SelectorFromFiles() {
    std::set<int32_t> numbers;
    for (int i : selectedFiles_)
        if (i >= 0 && i < static_cast<int>(fileRows_.size()) && fileRows_[i].desc)
            numbers.insert(fileRows_[i].desc->PointNum);
    selectedPoint_ = -1;
    if (numbers.size() != 1)
        return;
    for (size_t i = 0; i < selector_.size(); ++i)
        if (selector_[i].number == *numbers.begin()) {
            selectedPoint_ = static_cast<int>(i);
            break;
        }
}

void TPCDBEditModel::SelectFiles(std::vector<int> rows) {
    RefreshFileTexts();
    selectedFiles_.clear();
    for (int r : rows)
        if (r >= 0 && r < static_cast<int>(fileRows_.size()))
            selectedFiles_.push_back(r);
    SelectorFromFiles();
}

void TPCDBEditModel::Apply() {
    RefreshFileTexts();
    if (selectedPoint_ < 0 || selectedPoint_ >= static_cast<int>(selector_.size()))
        return;
    const TSelectorItem& p = selector_[selectedPoint_];
    for (int i : selectedFiles_)
        if (TFileDescription* d = fileRows_[i].desc) {
            d->PointNum = p.number;
            d->PointName = p.name;
        }
    RefreshFileTexts();
}

void TPCDBEditModel::ApplyByHeaders() {
    RefreshFileTexts();
    for (int i : selectedFiles_) {
        TFileDescription* d = fileRows_[i].desc;
        if (!d)
            continue;
        const TSelectorItem* hit = nullptr;
        for (const TSelectorItem& s : selector_)
            if (s.number == d->HeaderPointNum()) {
                hit = &s;
                break;
            }
        d->PointNum = hit ? hit->number : -1;
        d->PointName = hit ? hit->name : QString();
    }
    RefreshFileTexts();
}

void TPCDBEditModel::ApplyPointItem(const QString& caption) {
    QString name = caption;
    name.remove(QLatin1Char('&'));
    for (size_t i = 0; i < selector_.size(); ++i)
        if (selector_[i].name == name) {
            selectedPoint_ = static_cast<int>(i);
            Apply();
            return;
        }
}

bool TPCDBEditModel::FirstSelectedUsed() const {
    if (selectedFiles_.empty() || !fileRows_[selectedFiles_.front()].desc)
        return false;
    return !fileRows_[selectedFiles_.front()].desc->Excluded;
}

void TPCDBEditModel::SetFilesUsed(bool used) {
    RefreshFileTexts();
    for (int i : selectedFiles_)
        if (TFileDescription* d = fileRows_[i].desc)
            d->Excluded = !used;
    RefreshFileTexts();
}

// ---- drive descriptions ----

void TPCDBEditModel::DescribeDrives(const TAskDescription& ask) {
    std::vector<TDriveEntry> entries;
    for (const TRootGridRow& r : rootRows_) {
        if (r.path.isEmpty())
            continue;
        const size_t before = entries.size();
        db_.GetDriveList(r.path, entries, true);
        if (entries.size() == before)  // a root not built yet: its row says what it is on
            entries.push_back({r.typeText + QLatin1Char(' ') + platform::DriveRootOf(r.path),
                               RowSerial(static_cast<int>(&r - rootRows_.data()))});
    }
    std::vector<TDriveEntry> unique;
    for (const TDriveEntry& e : entries)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const TDriveEntry& u) { return u.text == e.text && u.serial == e.serial; }))
            unique.push_back(e);
    const int32_t selected = selectedRoot_ >= 0 && !rootRows_[selectedRoot_].path.isEmpty() ? RowSerial(selectedRoot_) : 0;
    const bool haveSelected = selectedRoot_ >= 0 && !rootRows_[selectedRoot_].path.isEmpty();
    std::vector<TDriveDescription> result;
    for (const TDriveEntry& e : unique) {
        QString text = db_.GetDriveDescription(e.serial);
        if (haveSelected && e.serial == selected && ask) {
            const QString prompt = QString::fromStdString(core::Format(
                CatalogueTexts().Utf8(ctDescPrompt), e.text.toUtf8().constData(), static_cast<uint32_t>(e.serial)));
            if (const auto answer = ask(prompt, text))
                text = *answer;
        }
        result.push_back({text, e.serial});
    }
    db_.DriveDescriptions() = result;
    for (size_t i = 0; i < rootRows_.size(); ++i)
        if (!rootRows_[i].path.isEmpty())
            rootRows_[i].description = db_.GetDriveDescription(RowSerial(static_cast<int>(i)));
}

// ---- closing ----

QString TPCDBEditModel::Ok(bool autoUpdateHeaders) {
    try {
        db_.Save(autoUpdateHeaders);
    } catch (const ECatalogueError& e) {
        RefreshFileTexts();
        return QString::fromUtf8(e.what());
    }
    snapshot_ = db_.SnapshotEdits();  // saved: nothing to put back any more
    RefreshFileTexts();
    return QString();
}

void TPCDBEditModel::Cancel() {
    if (live_)
        db_.RestoreEdits(snapshot_);
}

// ---- sizes ----

QRect TPCDBEditModel::DialogGeometry(QSize screen) {
    QRect r(0, 0, screen.width(), screen.height());
    if (screen.width() > 800) {
        const int m = Round(0.025 * screen.width());
        r.setLeft(m);
        r.setWidth(screen.width() - 2 * m);
    }
    if (screen.height() > 600) {
        const int m = Round(0.025 * screen.height());
        r.setTop(m);
        r.setHeight(screen.height() - 2 * m);
    }
    return r;
}

std::vector<int> TPCDBEditModel::RootColumnWidths(int clientWidth, int scrollBarWidth) {
    const int u = std::max(1, Round((clientWidth - scrollBarWidth - 1) / 51.0));
    return {u, 30 * u, 5 * u, 5 * u, 10 * u};
}

std::vector<int> TPCDBEditModel::FileColumnWidths(int clientWidth, int scrollBarWidth) {
    const int v = std::max(1, Round((clientWidth - scrollBarWidth - 1) / 22.0));
    return {v, 10 * v, Round(4.5 * v), Round(6.5 * v)};
}

std::vector<int> TPCDBEditModel::PointColumnWidths(int fileClientWidth, int scrollBarWidth) {
    const int v = std::max(1, Round((fileClientWidth - scrollBarWidth - 1) / 22.0));
    return {v, 21 * v};
}

}  // namespace app
