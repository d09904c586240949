#include "settings/settings_groups.h"

#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"

#include <QUrl>

#include <algorithm>
#include <utility>

namespace app {

TGroupHit FindGroupOf(const TGroupLayerState& s, const QString& recorderText) {
    if (!s.use || recorderText.isEmpty())
        return {};
    for (const TGroupPageState& g : s.groups)
        for (const TGroupMemberRow& r : g.rows)
            if (r[0] == recorderText)
                return {&g, &r};
    return {};
}

namespace {

// Where the number at the start of a cleaned text ends (0 when there is none).
int NumberLength(const QString& s) {
    int i = 0;
    const int n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    int digits = 0;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when digits follow it.
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        int j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-'))
            ++j;
        int e = 0;
        while (j < n && s[j].isDigit() && s[j].unicode() < 128) {
            ++j;
            ++e;
        }
        if (e > 0)
            i = j;
    }
    return i;
}

QString Cleaned(const QString& field) {
    QString s;
    for (QChar c : field)
        if (!c.isSpace())
            s += c == ',' ? QChar('.') : c;
    return s;
}

}  // namespace

std::optional<double> ParseGroupNumber(const QString& field) {
    const QString s = Cleaned(field);
    const int len = NumberLength(s);
    if (len == 0)
        return std::nullopt;
    bool ok = false;
    const double v = s.left(len).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

int FactorUnitKind(const QString& field) {
    const QString s = Cleaned(field);
    const QString unit = s.mid(NumberLength(s));
    const QString volt = GlbText(txtVolt);
    if (unit == volt + '/' + Cleaned(GlbText(txtMetrePerSec)))
        return 1;
    if (unit == volt + '/' + Cleaned(GlbText(txtMetrePerSec2)))
        return 2;
    return 0;
}

QString MakeHTTPEventRequest(const QStringList& list, const QString& recorderText, const QString& prefix,
                             const QString& place, const QString& description, const QString& value) {
    if (prefix.isEmpty())
        return QString();
    const auto entry = std::find_if(list.begin(), list.end(), [&](const QString& e) { return e.contains(prefix); });
    if (entry == list.end())
        return QString();
    auto encoded = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    QString text = *entry + encoded(place);
    // Every position is taken from the entry as it stands; inserting from the rightmost one
    // leaves the others where they were, whatever order the entry names its keys in.
    std::vector<std::pair<qsizetype, QString>> inserts;
    auto behind = [&](const QString& key, const QString& v) {
        const qsizetype at = entry->indexOf(key);
        if (at >= 0)
            inserts.emplace_back(at + key.size(), encoded(v));
    };
    behind(QStringLiteral("Description="), description);
    behind(QStringLiteral("Value="), value);
    behind(QStringLiteral("Name=") + prefix, recorderText);
    std::stable_sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [at, v] : inserts)
        text.insert(at, v);
    return text;
}

}  // namespace app

// ---- the settings' group accessors ---------------------------------------------------------

namespace app {

namespace {

int LastDigitRun(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && !(text[end - 1].isDigit() && text[end - 1].unicode() < 128))
        --end;
    qsizetype start = end;
    while (start > 0 && text[start - 1].isDigit() && text[start - 1].unicode() < 128)
        --start;
    bool ok = false;
    const int v = text.mid(start, end - start).toInt(&ok);
    return ok ? v : 0;
}

}  // namespace

void TGlbDlg::SetGroupLayer(TGroupLayerState state) {
    std::lock_guard lock(mutex_);
    groups_ = std::move(state);
    ++groupsGeneration_;
}

TGroupLayerState TGlbDlg::GroupLayer() const {
    std::lock_guard lock(mutex_);
    return groups_;
}

uint64_t TGlbDlg::GroupLayerGeneration() const {
    std::lock_guard lock(mutex_);
    return groupsGeneration_;
}

bool TGlbDlg::UseRSSGrpFlag() const {
    std::lock_guard lock(mutex_);
    return groups_.use;
}

int TGlbDlg::GrpVoltageNameSltr() const {
    std::lock_guard lock(mutex_);
    return groups_.use ? groups_.voltageNameSltr : 0;
}

bool TGlbDlg::FindStationGroup(const QString& recorder, QString& groupName, TGroupParamArray* params,
                               QString& kind) const {
    std::lock_guard lock(mutex_);
    groupName.clear();
    kind.clear();
    const TGroupHit hit = FindGroupOf(groups_, recorder);
    if (!hit.group)
        return false;
    groupName = hit.group->name;
    kind = GlbText(hit.group->IsASSK() ? txtASSK : txtLSS);
    if (params)
        *params = hit.group->params;
    return true;
}

bool TGlbDlg::FindStationGroupByNumber(int recorder, QString& groupName, TGroupParamArray* params,
                                       QString& kind) const {
    return FindStationGroup(DeviceNumberToStr(recorder), groupName, params, kind);
}

#define ZELVO_GROUP_PARAM(Name, index, fallback)                                  \
    int TGlbDlg::Name(const QString& recorder) const {                           \
        std::lock_guard lock(mutex_);                                            \
        const TGroupHit hit = FindGroupOf(groups_, recorder);                    \
        return hit.group ? hit.group->params[index] : (fallback);                \
    }                                                                            \
    int TGlbDlg::Name##ByNumber(int recorder) const { return Name(DeviceNumberToStr(recorder)); }
ZELVO_GROUP_PARAM(GetPreHistory, gpPreHistory, 1)
ZELVO_GROUP_PARAM(GetPostHistory, gpPostHistory, 1)
ZELVO_GROUP_PARAM(GetMK104Time, gpMK104Time, 60)
#undef ZELVO_GROUP_PARAM

bool TGlbDlg::GetMK104TimeFlag(const QString& recorder) const {
    std::lock_guard lock(mutex_);
    const TGroupHit hit = FindGroupOf(groups_, recorder);
    return hit.group && hit.group->params[gpMK104TimeUse] != 0;
}

bool TGlbDlg::GetMK104TimeFlagByNumber(int recorder) const { return GetMK104TimeFlag(DeviceNumberToStr(recorder)); }

double TGlbDlg::GetASSKMinVoltage() const {
    std::lock_guard lock(mutex_);
    return groups_.use ? groups_.asskMinVoltage : 0.0;
}

double TGlbDlg::GetLSSMinVoltage() const {
    std::lock_guard lock(mutex_);
    return groups_.use ? groups_.lssMinVoltage : 0.0;
}

namespace {

bool StationParams(const TGroupLayerState& s, int recorder, bool assk, bool& key, double& k1, double& k2, double& k3,
                   double& p1, double& p2, double& p3) {
    key = false;
    k1 = k2 = k3 = p1 = p2 = p3 = 0;
    const TGroupHit hit = FindGroupOf(s, DeviceNumberToStr(recorder));
    if (!hit.group || hit.group->IsASSK() != assk)
        return false;
    const TGroupMemberRow& r = *hit.row;
    key = r[1] == QStringLiteral("*");
    double* out[6] = {&k1, &k2, &k3, &p1, &p2, &p3};
    for (int i = 0; i < 6; ++i) {
        double v = ParseGroupNumber(r[static_cast<size_t>(2 + i)]).value_or(-1.0);
        if (v > 0)
            v *= 1000.0;
        *out[i] = v;
    }
    return true;
}

}  // namespace

bool TGlbDlg::GetASSKStationParams(int recorder, bool& key, double& k1, double& k2, double& k3, double& p1,
                                   double& p2, double& p3) const {
    std::lock_guard lock(mutex_);
    return StationParams(groups_, recorder, true, key, k1, k2, k3, p1, p2, p3);
}

bool TGlbDlg::GetLSSStationParams(int recorder, bool& key, double& k1, double& k2, double& k3, double& p1,
                                  double& p2, double& p3) const {
    std::lock_guard lock(mutex_);
    return StationParams(groups_, recorder, false, key, k1, k2, k3, p1, p2, p3);
}

void TGlbDlg::GetCoefUnits(const QString& recorder, int32_t units[8]) const {
    std::fill(units, units + 8, 0);
    std::lock_guard lock(mutex_);
    const TGroupHit hit = FindGroupOf(groups_, recorder);
    if (!hit.row)
        return;
    for (int i = 0; i < 3; ++i)
        units[i] = FactorUnitKind((*hit.row)[static_cast<size_t>(2 + i)]);
}

void TGlbDlg::GetCoefUnitsByNumber(int recorder, int32_t units[8]) const {
    GetCoefUnits(DeviceNumberToStr(recorder), units);
}

uint32_t TGlbDlg::GetStationItemData(int recorder) const {
    std::lock_guard lock(mutex_);
    if (!groups_.use || groups_.groups.empty())
        return 0;
    const QString text = DeviceNumberToStr(recorder);
    for (const TGroupMemberRow& r : groups_.groups.front().rows)
        if (r[0] == text) {
            bool ok = false;
            const QString c = r[10].trimmed();
            const qulonglong v = c.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? c.mid(2).toULongLong(&ok, 16)
                                                                                          : c.toULongLong(&ok, 10);
            return ok ? static_cast<uint32_t>(v) : 0;
        }
    return 0;
}

bool TGlbDlg::IsKeyStation(int recorder) const {
    std::lock_guard lock(mutex_);
    const TGroupHit hit = FindGroupOf(groups_, DeviceNumberToStr(recorder));
    return hit.group && hit.group->IsASSK() && (*hit.row)[1] == QStringLiteral("*");
}

int TGlbDlg::CountKeyStations(const QString& groupName) const {
    std::lock_guard lock(mutex_);
    if (!groups_.use)
        return 0;
    for (const TGroupPageState& g : groups_.groups)
        if (g.name == groupName)
            return static_cast<int>(
                std::count_if(g.rows.begin(), g.rows.end(), [](const TGroupMemberRow& r) { return r[1] == "*"; }));
    return 0;
}

QString TGlbDlg::GetPointName(const QString& recorder) const {
    std::lock_guard lock(mutex_);
    const TGroupHit hit = FindGroupOf(groups_, recorder);
    return hit.row ? (*hit.row)[8] : QString();
}

QString TGlbDlg::GetPointNameByNumber(int recorder) const { return GetPointName(DeviceNumberToStr(recorder)); }

int TGlbDlg::GetPointNumber(const QString& recorder) const { return LastDigitRun(GetPointName(recorder)); }

int TGlbDlg::GetPointNumberByNumber(int recorder) const { return GetPointNumber(DeviceNumberToStr(recorder)); }

bool TGlbDlg::GetAutoTimeFlag(const QString& recorder) const {
    std::lock_guard lock(mutex_);
    const TGroupHit hit = FindGroupOf(groups_, recorder);
    return hit.row && (*hit.row)[9] == QStringLiteral("1");
}

bool TGlbDlg::GetAutoTimeFlagByNumber(int recorder) const { return GetAutoTimeFlag(DeviceNumberToStr(recorder)); }

QString TGlbDlg::MakeHTTPEventRequest(int recorder, const QString& prefix, const QString& place,
                                      const QString& description, const QString& value) const {
    QStringList list;
    {
        std::lock_guard lock(mutex_);
        if (!groups_.use)
            return QString();
        list = groups_.httpList;
    }
    return app::MakeHTTPEventRequest(list, DeviceNumberToStr(recorder), prefix, place, description, value);
}

}  // namespace app
