#include "settings/settings_glb.h"

#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "core/trace.h"
#include "platform/filetypes.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace app {

namespace {

std::atomic<TGlbDlg*> g_dlg{nullptr};
std::mutex g_hookMutex;
std::function<void(const QString&)> g_arpClear;
std::function<void(const QString&)> g_folderError;
QString g_programFolderOverride;
std::function<bool(TGlbDlg&)> g_dialogRoutine;
std::function<void(const QString&)> g_backupRoutine;
std::function<void(const QString&, bool)> g_autoConvertRoutine;

template <class F>
F Hook(const F& f) {
    std::lock_guard lock(g_hookMutex);
    return f;
}

const QString sData = QStringLiteral("Data");
const QString sCOM = QStringLiteral("COM");
const QString sExt = QStringLiteral("Extensions");
const QString sChan = QStringLiteral("Channels");
const QString sGraph = QStringLiteral("Graph");
const QString sSpectr = QStringLiteral("Spectr");
const QString sWind = QStringLiteral("Wind");
const QString sWindParam = QStringLiteral("Wind\\Param");
const QString sFilterList = QStringLiteral("FilterList");
const QString kDefaultStationAddress = QStringLiteral("10.0.0.200");

QString WithDelimiter(QString f) {
    if (!f.isEmpty() && !f.endsWith('/'))
        f += '/';
    return f;
}

int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

QString RealText(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
QString BoolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// A stored real in either decimal form; def when missing or no number. A text that is no
// number is traced and the load goes on with the default.
double ReadReal(const platform::RegistryKey& k, const QString& s, const QString& i, double def) {
    const double v = k.ReadFloat(s, i, std::nan(""));
    if (!std::isnan(v))
        return v;
    if (k.ValueExists(s, i))
        core::DebugWriteLn(core::DebugFile(), 1,
                           "TGlbDlg: \"" + s.toStdString() + "\\" + i.toStdString() + "\" = \"" +
                               k.ReadString(s, i, QString()).toStdString() + "\" is no number, " +
                               std::to_string(def) + " used");
    return def;
}

// Entries of a list section by the index in their names ("Ext3", "Channel7"); other value
// names are ignored. Holes stay empty.
QStringList ReadIndexedList(const platform::RegistryKey& k, const QString& section, const QString& prefix) {
    QStringList out;
    for (const QString& name : k.ReadSection(section)) {
        if (!name.startsWith(prefix))
            continue;
        bool ok = false;
        const int i = name.mid(prefix.size()).toInt(&ok);
        if (!ok || i < 0 || i > 4095 || QString::number(i) != name.mid(prefix.size()))
            continue;
        while (out.size() <= i)
            out << QString();
        out[i] = k.ReadString(section, name, QString());
    }
    return out;
}

// The four window parameters by name; a value that is no number takes badNumber. Read by
// name rather than by how many values the section holds, so a section that got only its
// changed values written back still reads right.
void ReadParams(const platform::RegistryKey& k, const QString& section, TWindowParams& p, double badNumber) {
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("Param") + QString::number(i);
        if (k.ValueExists(section, name))
            p[static_cast<size_t>(i)] = ReadReal(k, section, name, badNumber);
    }
}

QString FolderOrDefault(const platform::RegistryKey& k, const QString& ident, const QString& def) {
    const QString f = k.ReadString(sData, ident, QString());
    if (!f.isEmpty() && QFileInfo(f).isDir())
        return WithDelimiter(QDir::cleanPath(f));
    return def;
}

void ReportFolderError(const QString& folder) {
    const QString text = GlbText(txtFolderNotCreated).replace(QStringLiteral("%s"), folder);
    core::DebugWriteLn(core::DebugFile(), 1, "TGlbDlg: " + text.toStdString());
    std::function<void(const QString&)> h;
    {
        std::lock_guard lock(g_hookMutex);
        h = g_folderError;
    }
    if (h)
        h(text);
}

QString FilterSection(int i) { return sFilterList + QStringLiteral("\\Filter") + QString::number(i); }

}  // namespace

bool IsDottedIPv4(const QString& text) {
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p)
            if (c < '0' || c > '9')
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

void SetProgramFolderOverride(const QString& folder) {
    std::lock_guard lock(g_hookMutex);
    g_programFolderOverride = folder;
}

QString TGlbDlg::DefaultFolder() {
    {
        std::lock_guard lock(g_hookMutex);
        if (!g_programFolderOverride.isEmpty())
            return WithDelimiter(g_programFolderOverride);
    }
    // The program's folder is an installation, not a place for data: a first start must
    // not list, and so offer to delete, the program's own files, nor write beside them.
    return platform::UserDataHome() + QStringLiteral("/Zelvo41/");
}

TGlbDlg::TGlbDlg(TSettingsVariant variant) : TGlbDlg(variant, GetAppRegistryKey()) {}

TGlbDlg::TGlbDlg(TSettingsVariant variant, const QString& registryKey) : variant_(variant), key_(registryKey) {
    Reload();
}

TGlbDlg::~TGlbDlg() {
    if (g_dlg.load() == this)
        SetGlbDlg(nullptr);
    QString error;
    if (!Save(&error) && !error.isEmpty())
        core::DebugWriteLn(core::DebugFile(), 1, "TGlbDlg: settings not saved: " + error.toStdString());
}

void TGlbDlg::Reload() {
    std::lock_guard lock(mutex_);
    LoadLocked();
}

void TGlbDlg::LoadLocked() {
    const bool companion = variant_ == TSettingsVariant::Companion;
    platform::RegistryKey k(key_);
    TGlbValues v;
    const QString def = DefaultFolder();

    v.DataFolder = FolderOrDefault(k, QStringLiteral("Folder"), def);
    v.CacheFolder = FolderOrDefault(k, QStringLiteral("CacheFolder"), def);
    v.CurrentFolder = FolderOrDefault(k, QStringLiteral("CurrentFolder"), v.DataFolder);
    v.UseCache = k.ReadBool(sData, QStringLiteral("UseCache"), false);
    v.UseVelAksSensors = k.ReadBool(sData, QStringLiteral("UseVelAksSensors"), true);
    if (companion) {
        v.BackupFolder = def;
        v.MaxGraphPointCount = Clamp(k.ReadInteger(sData, QStringLiteral("MaxGraphPointCount"), 8192), 8192, 2097152);
        v.UseStrm = k.ReadBool(sData, QStringLiteral("UseStrm"), false);
        v.ZDBAutoConvert = k.ReadBool(sData, QStringLiteral("ZDBAutoConvert"), true) ? 1 : 0;
    } else {
        v.BackupFolder = FolderOrDefault(k, QStringLiteral("BackupFolder"), def);
        v.SubFolder = Clamp(k.ReadInteger(sData, QStringLiteral("SubFolder"), 0), 0, 2);
        v.Overwrite = Clamp(k.ReadInteger(sData, QStringLiteral("Overwrite"), 0), 0, 2);
        v.SpectrAsTime = k.ReadBool(sData, QStringLiteral("SpectrAsTime"), false);
        v.MaxGraphPointCount =
            Clamp(k.ReadInteger(sData, QStringLiteral("MaxGraphPointCount"), 8192), 8192, 33554432);
        v.FragmentLength = Clamp(k.ReadInteger(sData, QStringLiteral("FragmentLength"), 1440), 1, 1440);
        v.ZDBAutoConvert = Clamp(k.ReadInteger(sData, QStringLiteral("ZDBAutoConvert"), 0), 0, 4);
        v.FixedMult = Clamp(k.ReadInteger(sData, QStringLiteral("FixedMult"), 0), 0, 3);
        v.IntegratorCutFreq = Clamp(k.ReadInteger(sData, QStringLiteral("IntegratorCutFreq"), 10), 1, 100);
        v.UseStrm = false;  // the streaming box is forced off
    }

    const int count = Clamp(k.ReadInteger(sCOM, QStringLiteral("UDP_DEV_COUNT"), 1), 1, companion ? 8 : 256);
    v.Stations.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        TStationRow& r = v.Stations[static_cast<size_t>(i)];
        r.number = k.ReadString(sCOM, QStringLiteral("UDP_DEV_NUM") + n, QString::number(i + 1));
        r.address = k.ReadString(sCOM, QStringLiteral("UDP_DEV_ADDR") + n, QStringLiteral("10.0.0.") + QString::number(200 + i));
        if (companion)
            r.phone = k.ReadString(sCOM, QStringLiteral("PHONE") + n, QString());
    }
    if (!companion) {
        v.UUTVAutoUse = k.ReadBool(sCOM, QStringLiteral("UUTVAutoUse"), false);
        v.UUTVNum = Clamp(k.ReadInteger(sCOM, QStringLiteral("UUTVNum"), 0), 0, 65535);
        v.UUTVAddr = k.ReadString(sCOM, QStringLiteral("UUTVAddr"), QStringLiteral("10.0.0.197"));
        v.UUTVInterval = Clamp(k.ReadInteger(sCOM, QStringLiteral("UUTVInterval"), 1), 1, 24);
    }

    // Whole sections: entry i is the value "Ext" + i; other names leave holes.
    if (k.ReadSection(sExt).isEmpty()) {
        v.Extensions = {QStringLiteral("*.qdb")};
    } else {
        for (const QString& e : ReadIndexedList(k, sExt, QStringLiteral("Ext")))
            if (!e.isEmpty())
                v.Extensions << e;
        v.Extensions.sort();
    }
    v.Channels = ReadIndexedList(k, sChan, QStringLiteral("Channel"));

    v.GraphScale.LineStyle = static_cast<uint8_t>(k.ReadInteger(sGraph, QStringLiteral("LineStyle"), 0));
    v.GraphScale.Fill = k.ReadBool(sGraph, QStringLiteral("Fill"), false);
    v.GraphScale.FillColor = static_cast<uint32_t>(k.ReadInteger(sGraph, QStringLiteral("FillColor"), 0));
    v.GraphScale.GraphType = 0;
    v.GraphScale.AfterColor = 1;
    v.SpectrScale.LineStyle = static_cast<uint8_t>(k.ReadInteger(sSpectr, QStringLiteral("LineStyle"), 0));
    v.SpectrScale.Fill = k.ReadBool(sSpectr, QStringLiteral("Fill"), false);
    v.SpectrScale.FillColor = static_cast<uint32_t>(k.ReadInteger(sSpectr, QStringLiteral("FillColor"), 0));
    const int gs = k.ReadInteger(sSpectr, QStringLiteral("GraphStyle"), 4);
    v.SpectrScale.GraphType = static_cast<uint8_t>(gs >= 2 && gs <= 4 ? gs : 4);
    v.SpectrScale.AfterColor = 1;

    v.WindType = static_cast<uint8_t>(k.ReadInteger(sWind, QStringLiteral("WindType"), 0));
    ReadParams(k, sWindParam, v.WindParams, 0.0);

    auto readFilter = [&](const QString& sec, TFilterParams& f, const QString& defName, bool named) {
        if (named) {
            f.Name = k.ReadString(sec, QStringLiteral("FilterName"), defName);
            if (f.Name.isEmpty())
                f.Name = defName;
        }
        f.SampleRate = 100.0;
        f.Length = Clamp(k.ReadInteger(sec, QStringLiteral("FilterLength"), 64), 8, 1024);
        f.BandCount = Clamp(k.ReadInteger(sec, QStringLiteral("FilterCount"), 1), 1, kMaxFilterBands);
        f.WindType = static_cast<uint8_t>(k.ReadInteger(sec, QStringLiteral("WindType"), 0));
        const QString ws = sec + QStringLiteral("\\Wind");
        ReadParams(k, ws, f.WindParams, 1.0);
        for (int b = 0; b < f.BandCount; ++b) {
            const QString bs = sec + QStringLiteral("\\FilterParams") + QString::number(b);
            TFilterBand& band = f.Bands[static_cast<size_t>(b)];
            band.LoFreq = ReadReal(k, bs, QStringLiteral("FilterLoFreq"), 1.0);
            band.HiFreq = ReadReal(k, bs, QStringLiteral("FilterHiFreq"), 2.0);
            band.Amp = ReadReal(k, bs, QStringLiteral("FilterAmp"), 1.0);
        }
    };
    if (companion) {
        v.FilterCount = 1;
        v.Filters[0].Name = QStringLiteral("Filter0");
        readFilter(QStringLiteral("Filter"), v.Filters[0], v.Filters[0].Name, false);
    } else {
        v.FilterCount = Clamp(k.ReadInteger(sFilterList, QStringLiteral("FilterListCount"), 1), 1, kMaxStoredFilters);
        for (int i = 0; i < v.FilterCount; ++i)
            readFilter(FilterSection(i), v.Filters[static_cast<size_t>(i)], QStringLiteral("Filter") + QString::number(i),
                       true);
    }

    values_ = std::move(v);
    windowGain_ = ComputeWindowGain(values_.WindType, values_.WindParams);
}

TGlbDlg::TStore TGlbDlg::Render(const TGlbValues& v) const {
    const bool companion = variant_ == TSettingsVariant::Companion;
    TStore s;
    auto& d = s[sData];
    d[QStringLiteral("Folder")] = v.DataFolder;
    d[QStringLiteral("CacheFolder")] = v.CacheFolder;
    d[QStringLiteral("CurrentFolder")] = v.CurrentFolder;
    d[QStringLiteral("UseCache")] = BoolText(v.UseCache);
    d[QStringLiteral("MaxGraphPointCount")] = QString::number(v.MaxGraphPointCount);
    d[QStringLiteral("UseVelAksSensors")] = BoolText(v.UseVelAksSensors);
    d[QStringLiteral("UseStrm")] = BoolText(companion ? v.UseStrm : false);
    if (companion) {
        d[QStringLiteral("ZDBAutoConvert")] = BoolText(v.ZDBAutoConvert != 0);
    } else {
        d[QStringLiteral("BackupFolder")] = v.BackupFolder;
        d[QStringLiteral("SubFolder")] = QString::number(v.SubFolder);
        d[QStringLiteral("Overwrite")] = QString::number(v.Overwrite);
        d[QStringLiteral("SpectrAsTime")] = BoolText(v.SpectrAsTime);
        d[QStringLiteral("FragmentLength")] = QString::number(v.FragmentLength);
        d[QStringLiteral("ZDBAutoConvert")] = QString::number(v.ZDBAutoConvert);
        d[QStringLiteral("FixedMult")] = QString::number(v.FixedMult);
        d[QStringLiteral("IntegratorCutFreq")] = QString::number(v.IntegratorCutFreq);
    }
    auto& c = s[sCOM];
    c[QStringLiteral("UDP_DEV_COUNT")] = QString::number(v.Stations.size());
    for (size_t i = 0; i < v.Stations.size(); ++i) {
        const QString n = QString::number(i);
        c[QStringLiteral("UDP_DEV_NUM") + n] = v.Stations[i].number;
        c[QStringLiteral("UDP_DEV_ADDR") + n] = v.Stations[i].address;
        if (companion)
            c[QStringLiteral("PHONE") + n] = v.Stations[i].phone;
    }
    if (!companion) {
        c[QStringLiteral("UUTVAutoUse")] = BoolText(v.UUTVAutoUse);
        c[QStringLiteral("UUTVNum")] = QString::number(v.UUTVNum);
        c[QStringLiteral("UUTVAddr")] = v.UUTVAddr;
        c[QStringLiteral("UUTVInterval")] = QString::number(v.UUTVInterval);
    }
    auto& e = s[sExt];
    for (int i = 0; i < v.Extensions.size(); ++i)
        e[QStringLiteral("Ext") + QString::number(i)] = v.Extensions[i];
    auto& ch = s[sChan];
    for (int i = 0; i < v.Channels.size(); ++i)
        ch[QStringLiteral("Channel") + QString::number(i)] = v.Channels[i];
    auto scale = [&](const QString& sec, const TScaleParams& p) {
        auto& g = s[sec];
        g[QStringLiteral("LineStyle")] = QString::number(p.LineStyle);
        g[QStringLiteral("Fill")] = BoolText(p.Fill);
        g[QStringLiteral("FillColor")] = QString::number(static_cast<int32_t>(p.FillColor));
    };
    scale(sGraph, v.GraphScale);
    scale(sSpectr, v.SpectrScale);
    s[sSpectr][QStringLiteral("GraphStyle")] = QString::number(v.SpectrScale.GraphType);
    s[sWind][QStringLiteral("WindType")] = QString::number(v.WindType);
    for (int i = 0; i < 4; ++i)
        s[sWindParam][QStringLiteral("Param") + QString::number(i)] = RealText(v.WindParams[static_cast<size_t>(i)]);

    auto filter = [&](const QString& sec, const TFilterParams& f, bool named) {
        auto& fs = s[sec];
        if (named)
            fs[QStringLiteral("FilterName")] = f.Name;
        fs[QStringLiteral("FilterLength")] = QString::number(f.Length);
        fs[QStringLiteral("FilterCount")] = QString::number(f.BandCount);
        fs[QStringLiteral("WindType")] = QString::number(f.WindType);
        for (int i = 0; i < 4; ++i)
            s[sec + QStringLiteral("\\Wind")][QStringLiteral("Param") + QString::number(i)] =
                RealText(f.WindParams[static_cast<size_t>(i)]);
        for (int b = 0; b < f.BandCount && b < kMaxFilterBands; ++b) {
            auto& bs = s[sec + QStringLiteral("\\FilterParams") + QString::number(b)];
            const TFilterBand& band = f.Bands[static_cast<size_t>(b)];
            bs[QStringLiteral("FilterLoFreq")] = RealText(band.LoFreq);
            bs[QStringLiteral("FilterHiFreq")] = RealText(band.HiFreq);
            bs[QStringLiteral("FilterAmp")] = RealText(band.Amp);
        }
    };
    if (companion) {
        filter(QStringLiteral("Filter"), v.Filters[0], false);
    } else {
        s[sFilterList][QStringLiteral("FilterListCount")] = QString::number(v.FilterCount);
        for (int i = 0; i < v.FilterCount && i < kMaxStoredFilters; ++i)
            filter(FilterSection(i), v.Filters[static_cast<size_t>(i)], true);
    }
    return s;
}

bool TGlbDlg::ValidateForSave(const TGlbValues& v, QString* error) const {
    if (variant_ != TSettingsVariant::Companion)
        return true;
    for (const TStationRow& r : v.Stations) {
        bool ok = false;
        r.number.trimmed().toInt(&ok);
        if (!ok) {
            if (error)
                *error = GlbText(txtBadStationNumber).replace(QStringLiteral("%s"), r.number);
            return false;
        }
    }
    if (!QFileInfo(v.DataFolder).isDir()) {
        if (error)
            *error = GlbText(txtFolderNotExists);
        return false;
    }
    return true;
}

bool TGlbDlg::Save(QString* error) {
    std::lock_guard lock(mutex_);
    return SaveLocked(error);
}

bool TGlbDlg::SaveLocked(QString* error) {
    if (!ValidateForSave(values_, error))
        return false;
    // Every value is written, changed or not: a reader that finds a value missing takes its
    // own default, and the companion program's default of "ZDBAutoConvert" is not ours.
    const TStore now = Render(values_);
    platform::RegistryKey k(key_);
    for (const auto& [section, values] : now) {
        // Lists are written whole: erased first, then every entry in order.
        if (section == sExt || section == sChan)
            k.EraseSection(section);
        for (const auto& [ident, text] : values)
            k.WriteString(section, ident, text);
    }
    const bool flushed = k.Flush();
    if (!flushed && error)
        *error = QStringLiteral("cannot write ") + k.FileName();
    return flushed;
}

TGlbValues TGlbDlg::Values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool TGlbDlg::Apply(const TGlbValues& values, QString* error) {
    std::lock_guard lock(mutex_);
    TGlbValues v = values;
    v.DataFolder = WithDelimiter(v.DataFolder);
    v.CacheFolder = WithDelimiter(v.CacheFolder);
    v.BackupFolder = WithDelimiter(v.BackupFolder);
    v.CurrentFolder = WithDelimiter(v.CurrentFolder);
    if (v.Stations.empty())
        v.Stations.push_back({QStringLiteral("1"), kDefaultStationAddress, QString()});
    v.FilterCount = Clamp(v.FilterCount, 1, kMaxStoredFilters);
    if (!ValidateForSave(v, error))
        return false;
    values_ = std::move(v);
    windowGain_ = ComputeWindowGain(values_.WindType, values_.WindParams);
    return SaveLocked(error);
}

QString TGlbDlg::ForceFolder(const QString& folder) const {
    const QString f = WithDelimiter(folder);
    if (!f.isEmpty() && !QFileInfo(f).isDir() && !QDir().mkpath(f))
        ReportFolderError(f);
    return f;
}

QString TGlbDlg::DataFolderLocked() const {
    return values_.DataFolder.isEmpty() ? DefaultFolder() : values_.DataFolder;
}

QString TGlbDlg::GetDataFolder() {
    QString folder;
    {
        std::lock_guard lock(mutex_);
        folder = DataFolderLocked();
    }
    // Created outside the lock: a failure report may show a window.
    return ForceFolder(folder);
}

QString TGlbDlg::GetCacheFolder() {
    QString folder;
    {
        std::lock_guard lock(mutex_);
        folder = values_.CacheFolder.isEmpty() ? DefaultFolder() : values_.CacheFolder;
    }
    // Created outside the lock: a failure report may show a window.
    return ForceFolder(folder);
}

QString TGlbDlg::GetBackupFolder() {
    QString folder;
    {
        std::lock_guard lock(mutex_);
        folder = values_.BackupFolder.isEmpty() ? DefaultFolder() : values_.BackupFolder;
    }
    // Created outside the lock: a failure report may show a window.
    return ForceFolder(folder);
}

QString TGlbDlg::GetLogFolder() {
    QString folder;
    {
        std::lock_guard lock(mutex_);
        folder = DataFolderLocked() + QStringLiteral("Log");
    }
    // Created outside the lock: a failure report may show a window.
    return ForceFolder(folder);
}

QString TGlbDlg::GetCameraFolder() {
    QString folder;
    {
        std::lock_guard lock(mutex_);
        folder = DataFolderLocked() + QStringLiteral("Cam");
    }
    // Created outside the lock: a failure report may show a window.
    return ForceFolder(folder);
}

QString TGlbDlg::GetMapFolder() {
    QString folder;
    {
        std::lock_guard lock(mutex_);
        folder = DataFolderLocked() + QStringLiteral("Map");
    }
    // Created outside the lock: a failure report may show a window.
    return ForceFolder(folder);
}

QString TGlbDlg::GetCurrentFolder(const QString& folder) {
    QString data;
    {
        std::lock_guard lock(mutex_);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            values_.CurrentFolder = WithDelimiter(QDir::cleanPath(folder));
        if (!values_.CurrentFolder.isEmpty() && QFileInfo(values_.CurrentFolder).isDir())
            return WithDelimiter(values_.CurrentFolder);
        data = DataFolderLocked();
    }
    // The data folder of a first start does not exist yet: it is made on this first use.
    // Created outside the lock: a failure report may show a window.
    return ForceFolder(data);
}

QString TGlbDlg::GetOpenDialogFilter() const {
    std::lock_guard lock(mutex_);
    QString f;
    for (const QString& m : values_.Extensions)
        f += GlbText(txtDataFilter) + '(' + m + QStringLiteral(")|") + m + '|';
    f += GlbText(txtAllFiles) + QStringLiteral("*.*)|*.*");
    return f;
}

void TGlbDlg::GetStationNumbers(QStringList& list) const {
    std::lock_guard lock(mutex_);
    list.clear();
    for (const TStationRow& r : StaticRows())
        list << r.number;
}

int TGlbDlg::GetStaticStationCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(StaticRows().size());
}

int TGlbDlg::GetStationCount() const {
    std::lock_guard lock(mutex_);
    const int n = static_cast<int>(StaticRows().size());
    if (!dynamic_.empty() && !dynamic_.front().number.isEmpty())
        return n + static_cast<int>(dynamic_.size());
    return n;
}

int TGlbDlg::GetStationNumberByRow(int row) const {
    std::lock_guard lock(mutex_);
    const int n = static_cast<int>(StaticRows().size());
    QString text;
    if (row >= 0 && row < n)
        text = StaticRows()[static_cast<size_t>(row)].number;
    else if (row >= n && row - n < static_cast<int>(dynamic_.size()))
        text = dynamic_[static_cast<size_t>(row - n)].number;
    else
        return 0;
    const int v = StrToDeviceNumber(text);
    return v < 0 ? 0 : v;
}

QString TGlbDlg::GetStationAddressByRow(int row) const {
    std::lock_guard lock(mutex_);
    const int n = static_cast<int>(StaticRows().size());
    QString a;
    if (row >= 0 && row < n)
        a = StaticRows()[static_cast<size_t>(row)].address;
    else if (row >= n && row - n < static_cast<int>(dynamic_.size()))
        a = dynamic_[static_cast<size_t>(row - n)].address;
    return a.isEmpty() ? kDefaultStationAddress : a;
}

QString TGlbDlg::FindAddressLocked(int number) const {
    // The time unit and the external device are found under their names as well as under
    // their decimal numbers.
    const QString dec = QString::number(number);
    const bool special = number == kDeviceSCD || number == kDeviceSD;
    auto matches = [&](const QString& text) {
        if (text == dec)
            return true;
        return special && StrToDeviceNumber(text) == number;
    };
    for (const auto* table : {&dynamic_, &values_.Stations})
        for (const TStationRow& r : *table)
            if (matches(r.number))
                return r.address.isEmpty() ? kDefaultStationAddress : r.address;
    return QString();
}

QString TGlbDlg::GetStationAddress(int number) const {
    std::lock_guard lock(mutex_);
    if (number == 0)
        return QStringLiteral("255.255.255.255");
    const QString hit = FindAddressLocked(number);
    if (!hit.isEmpty())
        return hit;
    if (variant_ == TSettingsVariant::Companion)
        return kDefaultStationAddress;
    if (number == values_.UUTVNum)
        return values_.UUTVAddr;
    return QString();
}

int TGlbDlg::GetStationByAddress(const QString& address) const {
    std::lock_guard lock(mutex_);
    if (address.isEmpty() || address == QLatin1String("255.255.255.255"))
        return 0;
    for (const auto* table : {&dynamic_, &values_.Stations})
        for (const TStationRow& r : *table)
            if (r.address == address) {
                const int v = StrToDeviceNumber(r.number);
                return v < 0 ? 0 : v;
            }
    return 0;
}

bool TGlbDlg::IsConfiguredStation(int number) const {
    std::lock_guard lock(mutex_);
    const QString dec = QString::number(number);
    const bool special = number == kDeviceSCD || number == kDeviceSD;
    for (const TStationRow& r : values_.Stations)
        if (r.number == dec || (special && StrToDeviceNumber(r.number) == number))
            return true;
    return false;
}

QString TGlbDlg::GetStationPhone(int number) const {
    std::lock_guard lock(mutex_);
    const QString dec = QString::number(number);
    for (const TStationRow& r : values_.Stations)
        if (r.number == dec || StrToDeviceNumber(r.number) == number)
            return r.phone;
    return values_.Stations.empty() ? QString() : values_.Stations.front().phone;
}

void TGlbDlg::SetDynamicStations(const std::vector<QStringList>& rows) {
    std::lock_guard lock(mutex_);
    dynamic_.clear();
    for (const QStringList& r : rows) {
        if (r.size() < 5 || r[4] != QLatin1String("+"))
            continue;
        // Addresses come from the recorders: only dotted IPv4 texts are taken.
        if (!IsDottedIPv4(r[1].trimmed())) {
            core::DebugWriteLn(core::DebugFile(), 1, "TGlbDlg: address poll row ignored, bad address \"" +
                                                         r[1].toStdString() + "\"");
            continue;
        }
        dynamic_.push_back({r[0], r[1].trimmed(), QString()});
    }
}

void TGlbDlg::SetDynamicStationAddress(int number, const QString& address) {
    const QString a = address.trimmed();
    if (a.isEmpty() || !IsValidDeviceNumber(number))
        return;
    if (!IsDottedIPv4(a)) {
        core::DebugWriteLn(core::DebugFile(), 1,
                           "TGlbDlg: recorder " + std::to_string(number) + " reported a bad address \"" +
                               address.toStdString() + "\"");
        return;
    }
    std::lock_guard lock(mutex_);
    const QString text = DeviceNumberToStr(number);
    for (TStationRow& r : dynamic_)
        if (r.number == text) {
            r.address = a;
            return;
        }
    if (!dynamic_.empty() && dynamic_.back().number.isEmpty())
        dynamic_.back() = {text, a, QString()};
    else
        dynamic_.push_back({text, a, QString()});
}

void TGlbDlg::ClearDynamicStations() {
    std::lock_guard lock(mutex_);
    dynamic_.assign(1, TStationRow{});
}

std::vector<TStationRow> TGlbDlg::DynamicStations() const {
    std::lock_guard lock(mutex_);
    return dynamic_;
}

QString TGlbDlg::GetChannelName(int channel) const {
    std::lock_guard lock(mutex_);
    if (channel >= 0 && channel < values_.Channels.size())
        return values_.Channels[channel];
    return QString::number(channel + 1);
}

int TGlbDlg::GetMaxGraphPointCount() const { std::lock_guard l(mutex_); return values_.MaxGraphPointCount; }
int TGlbDlg::GetFixedMultIndex() const { std::lock_guard l(mutex_); return values_.FixedMult; }
double TGlbDlg::GetIntegratorCutFreq() const { std::lock_guard l(mutex_); return values_.IntegratorCutFreq * 0.01; }
bool TGlbDlg::GetSpectrAsTime() const { std::lock_guard l(mutex_); return values_.SpectrAsTime; }
bool TGlbDlg::UseCacheFlag() const { std::lock_guard l(mutex_); return values_.UseCache; }
bool TGlbDlg::UseStreaming() const {
    std::lock_guard l(mutex_);
    return variant_ == TSettingsVariant::Companion && values_.UseStrm;
}
bool TGlbDlg::UseSensors(const QString&) const { return UseVelAksSensorsFlag(); }
bool TGlbDlg::UseSensorsByNumber(int) const { return UseVelAksSensorsFlag(); }
bool TGlbDlg::UseVelAksSensorsFlag() const { std::lock_guard l(mutex_); return values_.UseVelAksSensors; }
int TGlbDlg::DataSubdirSltr() const { std::lock_guard l(mutex_); return values_.SubFolder; }
int TGlbDlg::DataOverwriteSltr() const { std::lock_guard l(mutex_); return values_.Overwrite; }
int TGlbDlg::FragmentLength() const { std::lock_guard l(mutex_); return values_.FragmentLength; }
int TGlbDlg::ZDBAutoConvert() const { std::lock_guard l(mutex_); return values_.ZDBAutoConvert; }
TScaleParams TGlbDlg::GraphScale() const { std::lock_guard l(mutex_); return values_.GraphScale; }
TScaleParams TGlbDlg::SpectrScale() const { std::lock_guard l(mutex_); return values_.SpectrScale; }
uint8_t TGlbDlg::SpectrWindType() const { std::lock_guard l(mutex_); return values_.WindType; }
TWindowParams TGlbDlg::SpectrWindParams() const { std::lock_guard l(mutex_); return values_.WindParams; }
double TGlbDlg::SpectrWindowGain() const { std::lock_guard l(mutex_); return windowGain_; }
int TGlbDlg::GetFilterCount() const { std::lock_guard l(mutex_); return values_.FilterCount; }
TFilterArray TGlbDlg::GetFilters() const { std::lock_guard l(mutex_); return values_.Filters; }
bool TGlbDlg::UUTVAutoUse() const { std::lock_guard l(mutex_); return values_.UUTVAutoUse; }
int TGlbDlg::UUTVNum() const { std::lock_guard l(mutex_); return values_.UUTVNum; }
QString TGlbDlg::UUTVAddr() const { std::lock_guard l(mutex_); return values_.UUTVAddr; }
int TGlbDlg::UUTVInterval() const { std::lock_guard l(mutex_); return values_.UUTVInterval; }

void TGlbDlg::SetSpectrWindow(uint8_t code, const TWindowParams& params) {
    std::lock_guard lock(mutex_);
    values_.WindType = code;
    values_.WindParams = params;
    windowGain_ = ComputeWindowGain(code, params);
}

TFilterParams TGlbDlg::GetFilter(int index) const {
    std::lock_guard lock(mutex_);
    return values_.Filters[static_cast<size_t>(std::clamp(index, 0, kMaxStoredFilters - 1))];
}

void TGlbDlg::SetFilter(int index, const TFilterParams& filter) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= values_.FilterCount)
        return;
    TFilterParams f = filter;
    f.Length = Clamp(f.Length, 8, 1024);
    f.BandCount = Clamp(f.BandCount, 1, kMaxFilterBands);
    values_.Filters[static_cast<size_t>(index)] = f;
}

bool TGlbDlg::AddFilter(const QString& name) {
    std::lock_guard lock(mutex_);
    if (values_.FilterCount >= kMaxStoredFilters)
        return false;
    TFilterParams f = values_.Filters[static_cast<size_t>(values_.FilterCount - 1)];
    f.Name = name;
    values_.Filters[static_cast<size_t>(values_.FilterCount++)] = f;
    return true;
}

bool TGlbDlg::DeleteFilter(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= values_.FilterCount || values_.FilterCount <= 1)
        return false;
    for (int i = index; i + 1 < values_.FilterCount; ++i)
        values_.Filters[static_cast<size_t>(i)] = values_.Filters[static_cast<size_t>(i + 1)];
    --values_.FilterCount;
    return true;
}

void TGlbDlg::LimitFilterFreqs(double sampleRate) {
    std::lock_guard lock(mutex_);
    for (TFilterParams& f : values_.Filters) {
        f.SampleRate = sampleRate;
        for (int b = 0; b < f.BandCount && b < kMaxFilterBands; ++b) {
            TFilterBand& band = f.Bands[static_cast<size_t>(b)];
            band.HiFreq = std::min(band.HiFreq, sampleRate / 2);
            band.LoFreq = std::min(band.LoFreq, 0.9 * band.HiFreq);
        }
    }
}

TGlbDlg* GlbDlg() { return g_dlg.load(); }

void SetGlbDlg(TGlbDlg* dlg) { g_dlg.store(dlg); }

bool UseCache() {
    TGlbDlg* d = GlbDlg();
    return d && d->UseCacheFlag();
}

bool UseStreaming() {
    TGlbDlg* d = GlbDlg();
    return d && d->UseStreaming();
}

void SetARPClearRoutine(std::function<void(const QString&)> routine) {
    std::lock_guard lock(g_hookMutex);
    g_arpClear = std::move(routine);
}

void ClearStationARP(const QString& recorderText) {
    TGlbDlg* d = GlbDlg();
    if (!d)
        return;
    const QString address = d->GetStationAddress(StrToDeviceNumber(recorderText));
    std::function<void(const QString&)> clear;
    {
        std::lock_guard lock(g_hookMutex);
        clear = g_arpClear;
    }
    if (clear && IsDottedIPv4(address))
        clear(address);
}

void SetFolderErrorHandler(std::function<void(const QString&)> handler) {
    std::lock_guard lock(g_hookMutex);
    g_folderError = std::move(handler);
}

}  // namespace app

namespace app {

bool ShowSettingsDialog() {
    TGlbDlg* d = GlbDlg();
    const auto routine = Hook(g_dialogRoutine);
    return d && routine && routine(*d);
}

void SetSettingsDialogRoutine(std::function<bool(TGlbDlg&)> routine) {
    std::lock_guard lock(g_hookMutex);
    g_dialogRoutine = std::move(routine);
}

void QueueBackup(const QString& fileName) {
    const auto routine = Hook(g_backupRoutine);
    if (GlbDlg() && routine)
        routine(fileName);
}

void SetBackupRoutine(std::function<void(const QString&)> routine) {
    std::lock_guard lock(g_hookMutex);
    g_backupRoutine = std::move(routine);
}

void QueueAutoConvert(const QString& fileName, bool overwriteAll) {
    TGlbDlg* d = GlbDlg();
    if (!d || d->ZDBAutoConvert() == 0 || !QFileInfo(fileName).isFile())
        return;
    if (const auto routine = Hook(g_autoConvertRoutine))
        routine(fileName, overwriteAll);
}

void SetAutoConvertRoutine(std::function<void(const QString&, bool)> routine) {
    std::lock_guard lock(g_hookMutex);
    g_autoConvertRoutine = std::move(routine);
}

}  // namespace app
