#include "monitor/rss_groups.h"

#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "settings/settings_groups.h"

#include <algorithm>

namespace monitor {

const std::array<TGroupParamRange, 8> kGroupParamRanges = {{
    {"LSSTimeInterval", &TRSSGroupParams::LSSTimeInterval, 1, 3600},
    {"ASSKCriticalCount", &TRSSGroupParams::ASSKCriticalCount, 1, 10},
    {"ASSKPreHistory", &TRSSGroupParams::ASSKPreHistory, 1, 120},
    {"ASSKPostHistory", &TRSSGroupParams::ASSKPostHistory, 1, 600},
    {"ASSKAlarmThr", &TRSSGroupParams::ASSKAlarmThr, 1, 12},
    {"ASSKCrashThr", &TRSSGroupParams::ASSKCrashThr, 1, 12},
    {"ASSKMK104Thr", &TRSSGroupParams::ASSKMK104Thr, 1, 12},
    {"ASSKMK104Time", &TRSSGroupParams::ASSKMK104Time, 1, 1440},
}};

namespace {

const QString kSection = QStringLiteral("Groups");
const QString kNoColor = QStringLiteral("0x00000000");

// Splits at the separator outside double quotes. With unquote a quoted field loses its quotes
// and a doubled quote inside it stands for one (rows keep theirs for the split into fields);
// white space around a field is not part of it.
QStringList SplitQuoted(const QString& text, QChar sep, bool unquote) {
    QStringList out;
    QString cur;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cur += unquote ? QStringLiteral("\"") : QStringLiteral("\"\"");
                    ++i;
                } else {
                    quoted = false;
                    if (!unquote)
                        cur += c;
                }
            } else {
                cur += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
            if (!unquote)
                cur += c;
        } else if (c == sep) {
            out << cur.trimmed();
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any || !cur.isEmpty())
        out << cur.trimmed();
    return out;
}

}  // namespace

std::vector<TGroupRow> ParseGroupList(const QString& text) {
    std::vector<TGroupRow> rows;
    for (const QString& rowText : SplitQuoted(text, '#', false)) {
        if (rowText.trimmed().isEmpty())
            continue;
        const QStringList fields = SplitQuoted(rowText, ';', true);
        if (fields.isEmpty())
            continue;
        TGroupRow row;
        for (int i = 0; i < kGroupRowFields && i < fields.size(); ++i)
            row[i] = fields[i];
        if (row[gfColor].isEmpty())
            row[gfColor] = kNoColor;
        rows.push_back(std::move(row));
    }
    return rows;
}

uint32_t GroupRowColor(const TGroupRow& row) {
    const QString t = row[gfColor].trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith('$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(v);
}

std::optional<double> ParseGroupNumber(const QString& field) { return app::ParseGroupNumber(field); }

int FactorUnitKind(const QString& field) { return app::FactorUnitKind(field); }

QString TRSSGroup::KindText() const { return app::GlbText(IsASSK() ? app::txtASSK : app::txtLSS); }

const TGroupRow* TRSSGroup::Member(const QString& recorderText) const {
    for (const TGroupRow& r : rows)
        if (r[gfRecorder] == recorderText)
            return &r;
    return nullptr;
}

TRSSGroup LoadGroup(int index, const QString& name) {
    platform::RegistryKey key(app::GetAppRegistryKey());
    const QString n = QString::number(index);
    TRSSGroup g;
    g.name = name;
    g.index = index;
    g.rows = ParseGroupList(key.ReadString(kSection, QStringLiteral("GroupList") + n, QString()));
    g.params.ASSK = key.ReadBool(kSection, QStringLiteral("ASSK") + n, true) ? -1 : 0;
    for (const TGroupParamRange& r : kGroupParamRanges)
        g.params.*r.field = std::clamp(key.ReadInteger(kSection, QString::fromLatin1(r.value) + n, r.lo), r.lo, r.hi);
    g.params.ASSKMK104TimeUse = key.ReadBool(kSection, QStringLiteral("ASSKMK104TimeUse") + n, false) ? -1 : 0;
    return g;
}

const TRSSGroup* TRSSGroupSet::FindByRecorderText(const QString& recorderText) const {
    for (const TRSSGroup& g : groups_)
        if (g.Member(recorderText))
            return &g;
    return nullptr;
}

const TRSSGroup* TRSSGroupSet::FindByNumber(int rss) const { return FindByRecorderText(app::DeviceNumberToStr(rss)); }

}  // namespace monitor
