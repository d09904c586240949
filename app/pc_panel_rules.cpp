#include "app/pc_panel_rules.h"

#include "app/main_texts.h"
#include "core/format.h"
#include "platform/paths.h"
#include "records/header_text.h"
#include "records/qdb_time.h"
#include "records/zdb_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <exception>
#include <unistd.h>

namespace app {

// ---- names ----

bool HasExtension(const QString& name, const char* ext) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String(ext), Qt::CaseInsensitive) == 0;
}

bool IsPCRecordFile(const QString& name) {
    return HasExtension(name, "qdb") || HasExtension(name, "zdb") || HasExtension(name, "cdb");
}

bool HasPCHeaderKind(const QString& name) { return IsPCRecordFile(name) || HasExtension(name, "mseed"); }

bool IsZdbKind(const QString& name) { return HasExtension(name, "zdb") || HasExtension(name, "cdb"); }

// ---- the filter ----

std::vector<TPCFilterEntry> ParseFilterText(const QString& text) {
    std::vector<TPCFilterEntry> out;
    const QStringList parts = text.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out.push_back({parts[i], parts[i + 1]});
    return out;
}

bool MatchesMask(const QString& name, const QString& mask) {
    if (mask.isEmpty() || mask == QLatin1String("*.*") || mask == QLatin1String("*"))
        return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

QString MountPointOf(const QString& folder, const QStringList& mounts) {
    const QString f = QDir::cleanPath(folder);
    QString best;
    for (const QString& m0 : mounts) {
        const QString m = QDir::cleanPath(m0);
        const bool inside = f == m || (m == QLatin1String("/") && f.startsWith(QLatin1Char('/'))) ||
                            f.startsWith(m + QLatin1Char('/'));
        if (inside && m.size() > best.size())
            best = m;
    }
    return best;
}

// ---- list items ----

bool PassesTimeFreq(int tag, const records::TQDBHeader& h) {
    if (tag <= 0)
        return true;
    if (tag > 16)
        return false;
    return h.RecordKind == 0 && ((h.TFInterval >> (tag - 1)) & 1u) != 0;
}

namespace {

// The size of a file opened for reading; "???" when it cannot be opened. Only a regular file
// is opened, and without waiting: a FIFO in the folder would hold a blocking open until some
// writer came, and a device may do anything on open.
QString OpenedSizeText(const QString& path) {
    const int fd = platform::OpenRegularFileForReading(QFile::encodeName(path));
    if (fd < 0)
        return QStringLiteral("???");
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("???");
    }
    return QString::number(f.size());
}

}  // namespace

TPCListItem ReadPCListItem(const QString& folder, const QString& name, int tag, bool* keep, QString* error) {
    TPCListItem item;
    item.name = name;
    if (keep)
        *keep = true;
    const QString path = QDir(folder).filePath(name);
    if (!HasPCHeaderKind(name)) {
        item.sizeText = OpenedSizeText(path);
        return item;
    }
    try {
        records::TQDBHeader h;
        const int64_t size = records::ReadFileHeader(path, h);
        if (!QFileInfo(path).isFile())
            throw std::runtime_error("file not found");
        // Only record files are filtered by the interval: a miniSEED file is listed as it is.
        if (keep && IsPCRecordFile(name) && !PassesTimeFreq(tag, h))
            *keep = false;
        QStringList lines;
        records::HeaderToShortStrings(h, &lines, IsZdbKind(name));
        item.timeText = lines.value(0);
        item.lengthText = lines.value(1);
        item.sizeText = QString::number(size);
        item.header = h;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        item.sizeText = OpenedSizeText(path);
    } catch (...) {
        if (error)
            *error = QStringLiteral("unknown error");
        item.sizeText = OpenedSizeText(path);
    }
    return item;
}

bool ShowsListingProgress(int count) { return count > 100; }

bool IsListingProgressIndex(int index, int count) { return ShowsListingProgress(count) && index % 100 == 0; }

QString ListingProgressText(const QString& name, int index, int count) {
    return QString::fromStdString(core::Format(MainTexts().Utf8(txPCListingProgress), name.toUtf8().constData(),
                                               index, count));
}

// ---- enabling rules ----

TPCCommandState PCCommandState(const TPCPanelState& s) {
    TPCCommandState c;
    c.analyseVisible = s.useGroupsVisible;
    if (s.hasFocused) {
        const QString& n = s.focusedName;
        const bool record = IsPCRecordFile(n);
        c.copy = s.rssPanelVisible && s.hasActivePage && s.activePageIdle;
        c.del = true;
        c.open = record || HasExtension(n, "mseed") || HasExtension(n, "cfg");
        c.copyAll = c.copy && HasExtension(n, "cfg") && s.selectedCount == 1 && s.allPagesIdleAtRoot;
        if (s.focusedHasHeader) {
            c.convert = IsZdbKind(n);
            c.integrate = c.differentiate = c.removeMean = record;
            c.analyse = c.advanced = c.sensors = c.coords = record;
            c.fragment = record && s.selectedCount == 1;
            c.repair = false;
            c.showHeader = true;
        } else {
            c.repair = record;
        }
    }
    if (s.popupOnTree) {
        // On the tree the popup converts the folder's subtree: the file commands do not apply.
        c.convert = true;
        c.integrate = c.differentiate = c.removeMean = false;
        c.copy = c.del = c.open = false;
    }
    return c;
}

// ---- sorting ----

TPCSortKey SortKeyOf(const TPCListItem& item) {
    TPCSortKey k;
    k.caption = item.name;
    k.sizeText = item.sizeText;
    if (item.header) {
        try {
            const double t = records::HeaderTimeToDateTime(item.header->StartTime, 0, IsZdbKind(item.name));
            if (std::isfinite(t))
                k.time = t;
        } catch (...) {
            // A time that cannot be converted sorts like a missing one.
        }
        k.length = item.header->Length;
    }
    return k;
}

namespace {

template <typename T>
bool OptionalLess(const std::optional<T>& a, const std::optional<T>& b) {
    if (a && b)
        return *a < *b;
    return a.has_value() && !b.has_value();  // values before none; none equal among themselves
}

std::optional<int64_t> SizeValue(const QString& text) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

}  // namespace

bool PCItemLess(const TPCSortKey& a, const TPCSortKey& b, int column) {
    switch (column) {
    case 0: return QString::localeAwareCompare(a.caption, b.caption) < 0;
    case 1: return OptionalLess(a.time, b.time);
    case 2: return OptionalLess(a.length, b.length);
    case 3: return OptionalLess(SizeValue(a.sizeText), SizeValue(b.sizeText));
    default: return false;
    }
}

// ---- Open ----

TPCOpenAction PCOpenAction(const QString& name, bool hasHeader) {
    if (hasHeader && HasPCHeaderKind(name))
        return TPCOpenAction::Graph;
    const QString up = name.toUpper();
    const bool cfg = HasExtension(name, "cfg");
    if (cfg && up.contains(QLatin1String("SYSTEM")))
        return TPCOpenAction::ParamDialog;
    if (cfg && up.contains(QLatin1String("SENSOR")))
        return TPCOpenAction::SensorEditor;
    if (up == QLatin1String("MODEM.CFG") || HasExtension(name, "log"))
        return TPCOpenAction::TextViewer;
    return TPCOpenAction::None;
}

bool OpensInGraphWhenSeveral(const QString& name, bool hasHeader) { return hasHeader && IsPCRecordFile(name); }

// ---- Copy to all ----

TCopyToAllRun::TCopyToAllRun(std::vector<TTarget> targets, std::function<bool(const TTarget&)> start,
                             std::function<bool(int)> idle)
    : targets_(std::move(targets)), start_(std::move(start)), idle_(std::move(idle)) {}

bool TCopyToAllRun::Step() {
    if (cancelled_)
        return false;
    if (running_) {
        if (!idle_(targets_[next_ - 1].page))
            return true;
        running_ = false;
    }
    while (next_ < targets_.size()) {
        // A page busy with something else at its turn is waited for, not passed over.
        if (!idle_(targets_[next_].page))
            return true;
        const TTarget& t = targets_[next_++];
        if (start_(t)) {
            running_ = true;
            return true;
        }
    }
    return false;
}

QString CopyToAllText(const QString& file, const QString& recorder) {
    return QString::fromStdString(core::Format(MainTexts().Utf8(txPCCopyToAllText), file.toUtf8().constData(),
                                               recorder.toUtf8().constData()));
}

// ---- Delete ----

QString DeleteQuestionText(const QStringList& names) {
    constexpr int kShown = 5;
    QString text = MainTexts()[txDeleteQuestion] + QStringLiteral("\r\n");
    for (int i = 0; i < names.size() && i < kShown; ++i)
        text += QStringLiteral("\r\n") + names[i];
    if (names.size() > kShown)
        text += QStringLiteral("\r\n") +
                QString::fromStdString(core::Format(MainTexts().Utf8(txPCDeleteMore), int(names.size() - kShown)));
    text += QStringLiteral("\r\n\r\n") +
            QString::fromStdString(core::Format(MainTexts().Utf8(txPCDeleteCount), int(names.size())));
    return text;
}

QStringList DeletePCFiles(const QString& folder, const QStringList& names) {
    QStringList failed;
    const QDir d(folder);
    for (const QString& n : names) {
        const QString path = d.filePath(n);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        if (!QFile::remove(path))
            failed << n;
    }
    return failed;
}

}  // namespace app
