#include "app/main_rules.h"

#include "app/page_interfaces.h"
#include "settings/names_recorder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace app {

// ---- layout ----

TRSSFileColumns& RSSFileColumnWidths() {
    static TRSSFileColumns widths;
    return widths;
}

namespace {
// One axis of the on-screen rule.
void ClampAxis(int& pos, int& size, int screen) {
    if (size < screen) {
        pos = screen - size;
    } else {
        pos = 0;
        size = screen;
    }
}
}  // namespace

TWindowRect ClampWindowToScreen(TWindowRect r, int screenWidth, int screenHeight) {
    const bool off = r.left < 0 || r.top < 0 || r.left + r.width > screenWidth || r.top + r.height > screenHeight;
    if (!off)
        return r;
    if (r.left < 0 || r.left + r.width > screenWidth)
        ClampAxis(r.left, r.width, screenWidth);
    if (r.top < 0 || r.top + r.height > screenHeight)
        ClampAxis(r.top, r.height, screenHeight);
    return r;
}

int ClampPCPanelWidth(int stored, int clientWidth) { return std::max(50, std::min(stored, clientWidth - 50)); }

int ClampPanelHeight(int stored, int clientHeight) { return std::max(50, std::min(stored, clientHeight - 50)); }

int DefaultPanelHeight(int clientHeight, int toolBar, int splitter, int gridRows, int rowHeight) {
    const int below = clientHeight - toolBar - splitter - gridRows * (rowHeight + 2);
    return std::max(clientHeight / 2, below);
}

int ClampDiskPanelWidth(int stored, int pcClientWidth) { return std::max(30, std::min(stored, pcClientWidth / 2)); }

bool SplitterAccepts(int newSize, int parentSize, int minSize) {
    return newSize > minSize && parentSize - newSize > minSize;
}

// ---- recorder menus ----

bool ConnectableSelectorText(const QString& text) {
    if (text.isEmpty())
        return true;
    return IsValidDeviceNumber(StrToDeviceNumber(text));
}

bool PageInDirectMode(int rss, int selectedApp, bool runDown) {
    return rss == kDeviceSCD || (selectedApp == 12 && runDown);
}

TRSSMenuEnabled RSSMenuState(const TRSSPanelState& s) {
    TRSSMenuEnabled e;
    const bool page = s.pageCount > 0;
    const bool idle = page && s.pageIdle;
    e.connect = ConnectableSelectorText(s.selectorText);
    e.connectAll = e.connect || s.selectorItems > 0;
    e.disconnect = page;
    e.autoconnect06 = true;
    e.autoconnect41 = !s.addressPollRunning;
    e.parameters = idle && s.pageHasSystemCfg;
    e.backup = idle && s.pageDriveCount >= 2 && !s.pageDirectMode;
    e.autoload = s.selectorItems > 0;
    e.timeSetup = idle;
    e.gpsTime = idle;
    e.uutv = true;
    e.directView = idle && !s.pageDirectMode;
    e.directRecord = e.directView;
    e.recordMode = idle;
    e.recordModeChecked = page && s.pageRecordMode;
    e.reset = idle;
    e.clearDrive = idle && s.pageDriveCount > 0;
    e.cacheDriveList = e.clearDrive;
    e.cacheFileList = e.cacheDriveList;
    e.cacheFile = e.cacheDriveList;
    e.cacheAll = true;
    e.router = s.hasConnWindow;
    e.routerChecked = s.hasConnWindow && s.connWindowVisible;
    e.recordModeHides = page && s.pageRecordMode;
    return e;
}

bool IsOpenableRecorderFile(const QString& name, bool knownHeader, bool pageMarksRecord) {
    const QString ext = QFileInfo(name).suffix().toLower();
    if ((ext == QLatin1String("zdb") || ext == QLatin1String("cdb")) && knownHeader)
        return true;
    return ext == QLatin1String("cfg") || ext == QLatin1String("log") || pageMarksRecord;
}

TFileCommands FileCommandState(const TFileSelection& s) {
    TFileCommands c;
    const bool possible = s.pageCount > 0 && (s.itemGiven || (s.pageHasFiles && s.pageIdle));
    if (!possible)
        return c;  // all off, grid emptied
    c.copy = s.pcPanelVisible;
    c.del = true;
    if (!s.itemGiven) {
        c.changed = false;
        return c;
    }
    c.open = s.itemOpenable;
    c.showHeader = s.itemOpenable && s.itemHasHeader;
    return c;
}

// ---- status bar ----

TStatusColour LinkQualityColour(bool hasConnWindow, int quality) {
    if (!hasConnWindow)
        return TStatusColour::Normal;
    if (quality < 60)
        return TStatusColour::Red;
    if (quality < 90)
        return TStatusColour::Yellow;
    return TStatusColour::Normal;
}

TStatusColour ExceptionColour(uint32_t count) { return count ? TStatusColour::Yellow : TStatusColour::Normal; }

// ---- the address poll ----

void TAddressPoll::Start() {
    replyTime_ = 0;
    waitTicks_ = 0;
}

TAddressPoll::TAction TAddressPoll::Tick(double nowMs) {
    if (replyTime_ == 0) {
        if (++waitTicks_ >= kNoReplyTicks) {
            waitTicks_ = 0;
            return TAction::NoReply;
        }
        return TAction::None;
    }
    if (replyTime_ > 0 && nowMs - replyTime_ > 1000)
        return TAction::Collected;
    return TAction::None;
}

// ---- announced files ----

QString AnnouncedPath(const QString& recorderText, const QString& driveText, const QString& dir, const QString& file) {
    QString s = QStringLiteral("%1://%2/").arg(recorderText, driveText);
    if (!dir.isEmpty())
        s += dir + QLatin1Char('/');
    return s + file;
}

QString AnnouncedLabel(const QString& path, const QDateTime& when, const QString& sourceWord) {
    if (!when.isValid())
        return path;
    const QLocale loc;
    const QString text = loc.toString(when.date(), QLocale::ShortFormat) + QStringLiteral("  ") +
                         loc.toString(when.time(), QLocale::LongFormat);
    return path + QStringLiteral(" (%1 %2)").arg(text, sourceWord);
}

// ---- the folder monitor ----

std::vector<TListedFile> ListFolder(const QString& folder, const QString& mask) {
    std::vector<TListedFile> out;
    QDir d(folder);
    QStringList filters;
    if (!mask.isEmpty() && mask != QLatin1String("*.*"))
        filters << mask;
    d.setNameFilters(filters);
    d.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    d.setSorting(QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : d.entryInfoList())
        out.push_back({fi.fileName(), fi.size(), fi.lastModified().toMSecsSinceEpoch()});
    return out;
}

bool ListsDiffer(const std::vector<TListedFile>& a, const std::vector<TListedFile>& b) {
    if (a.size() != b.size())
        return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name.compare(b[i].name, Qt::CaseInsensitive) != 0 || a[i].size != b[i].size ||
            a[i].mtimeMs != b[i].mtimeMs)
            return true;
    return false;
}

// ---- folders ----

QString SafePathComponent(const QString& name) {
    QString out;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F)
            out += QLatin1Char('_');
        else
            out += c;
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    if (out.isEmpty() || out == QLatin1String(".."))
        return QString();
    return out;
}

}  // namespace app
