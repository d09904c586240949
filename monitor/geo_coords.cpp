#include "monitor/geo_coords.h"

#include "monitor/watch_texts.h"
#include "platform/registry.h"

#include <QLocale>

#include <cmath>

namespace monitor {

namespace {

double Number(QString s) {
    s = s.trimmed();
    s.replace(',', '.');
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

const QString kSection = QStringLiteral("Groups");

}  // namespace

double ParseCoordinate(const QString& text) {
    QString s = text.trimmed();
    const QString local = QLocale().decimalPoint();
    if (local != QStringLiteral("."))
        s.replace(local, QStringLiteral("."));
    s.replace('`', '\'');
    const qsizetype d = s.indexOf('.') + 1;  // counted from 1, 0 when absent
    const qsizetype q = s.indexOf('\'') + 1;
    QString deg, min, sec;
    if (q == 1) {
        sec = s.mid(1);
    } else if (q > 1 && d < q) {
        if (d > 1)
            deg = s.left(d - 1);
        min = d > 0 ? s.mid(d, q - 1 - d) : s.left(q - 1);
    } else if (q > 1 && d > q) {
        deg = s.left(q - 1);
    }
    if (q > 0)
        sec = s.mid(q);
    if (q == 0) {
        if (d == 0)
            deg = s;
        else if (d == 1)
            min = s.mid(1);
        else {
            deg = s.left(d - 1);
            min = s.mid(d);
        }
    }
    const double m = Number(min) / 60.0 + Number(sec) / 3600.0;
    const double g = Number(deg);
    // The text writes the sign once, on the degrees; it belongs to the whole angle.
    return deg.trimmed().startsWith('-') ? g - m : g + m;
}

QString FormatCoordinate(double degrees) {
    const bool neg = degrees < 0;
    double a = std::fabs(degrees);
    int d = static_cast<int>(a);
    a = (a - d) * 60.0;
    int m = static_cast<int>(a);
    double s = (a - m) * 60.0;
    // Seconds that would print as 60.000 carry into the minutes.
    if (std::round(s * 1000.0) >= 60000.0) {
        s = 0;
        if (++m == 60) {
            m = 0;
            ++d;
        }
    }
    QString degText = QString::asprintf("%3d", neg ? -d : d);
    if (neg && d == 0)
        degText = QStringLiteral(" -0");
    return degText + QString::asprintf(".%2.2d'%5.3f", m, s);
}

QString TCheckup::State() const {
    switch (kind) {
    case Incorrect: return QStringLiteral("E?");
    case Expired: return QStringLiteral("E-");
    case Soon: return QStringLiteral("E!");
    case Fine: return QStringLiteral("E+");
    }
    return QString();
}

QDateTime ParseGeoDate(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime v = QDateTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid())
            return v;
    }
    return QDateTime();
}

QString FormatGeoTime(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

TCheckup EvaluateCheckup(const QString& lastDate, const QString& periodText, const QDateTime& now) {
    TCheckup c;
    const QDateTime last = ParseGeoDate(lastDate);
    bool ok = false;
    const int period = periodText.trimmed().toInt(&ok);
    if (!last.isValid() || !ok)
        return c;
    const qint64 days = last.secsTo(now) / 86400;
    if (days >= period)
        c.kind = TCheckup::Expired;
    else if (days >= std::lround(0.8 * period)) {
        c.kind = TCheckup::Soon;
        c.daysLeft = static_cast<int>(period - days);
    } else
        c.kind = TCheckup::Fine;
    return c;
}

QString JoinGeoFields(const TGeoRow& row) {
    QStringList out;
    for (int c = 1; c < gcColumnCount; ++c) {
        QString f = row[static_cast<size_t>(c)];
        if (f.contains(' ') || f.contains('#') || f.contains('"'))
            f = '"' + f.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + '"';
        out << f;
    }
    return out.join('#');
}

void SplitGeoFields(const QString& text, TGeoRow& row) {
    QStringList fields;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cur += '"';
                ++i;
            } else if (ch == '"')
                quoted = false;
            else
                cur += ch;
        } else if (ch == '"')
            quoted = true;
        else if (ch == '#') {
            fields << cur;
            cur.clear();
        } else
            cur += ch;
    }
    fields << cur;
    for (int c = 1; c < gcColumnCount && c - 1 < fields.size(); ++c)
        row[static_cast<size_t>(c)] = fields[c - 1];
    row[gcSpare].clear();
}

QDateTime TGeoTable::Now() const { return env_.Now ? env_.Now() : QDateTime::currentDateTime(); }

void TGeoTable::Fill(const QStringList& recorders, const QStringList& points, const platform::RegistryKey* reg,
                     bool temporary) {
    if (recorders.isEmpty())
        return;
    if (reg)
        AcceptAuto = reg->ReadBool(kSection, QStringLiteral("AcceptAutoCoord"), false);
    std::vector<TGeoRow>& rows = Rows(temporary);
    rows.clear();
    for (qsizetype i = 0; i < recorders.size(); ++i) {
        TGeoRow r;
        r[gcRecorder] = recorders[i];
        if (i > 0 && reg) {
            const QString v = reg->ReadString(kSection, QStringLiteral("CoordList_") + recorders[i], QString());
            if (!v.isEmpty())
                SplitGeoFields(v, r);
        }
        if (i > 0)
            r[gcPoint] = !temporary && i < points.size() ? points[i] : QString();
        rows.push_back(r);
    }
}

void TGeoTable::Save(platform::RegistryKey& reg) const {
    reg.WriteBool(kSection, QStringLiteral("AcceptAutoCoord"), AcceptAuto);
    for (const auto* rows : {&rows_, &tmp_})
        for (size_t i = 1; i < rows->size(); ++i) {
            const TGeoRow& r = (*rows)[i];
            if (!r[gcRecorder].isEmpty())
                reg.WriteString(kSection, QStringLiteral("CoordList_") + r[gcRecorder], JoinGeoFields(r));
        }
}

bool TGeoTable::Edit(bool temporary, size_t row, int column, const QString& text) {
    std::vector<TGeoRow>& rows = Rows(temporary);
    if (row == 0 || row >= rows.size())
        return false;
    if (column != gcLatitude && column != gcLongitude && column != gcAltitude && column != gcPoint)
        return false;
    rows[row][static_cast<size_t>(column)] = text;
    rows[row][gcCoordTime] = FormatGeoTime(Now());
    rows[row][gcSource] = QStringLiteral("M");
    return true;
}

TGeoRow* TGeoTable::FindRow(const QString& recorder) {
    for (auto* rows : {&rows_, &tmp_})
        for (size_t i = 1; i < rows->size(); ++i)
            if ((*rows)[i][gcRecorder] == recorder)
                return &(*rows)[i];
    return nullptr;
}

bool TGeoTable::AcceptAutoCoordinates(const QString& recorder, double latRad, double lonRad, double altitude) {
    if (!AcceptAuto)
        return false;
    TGeoRow* r = FindRow(recorder);
    if (!r)
        return false;
    constexpr double kDeg = 57.295779513082320876;
    (*r)[gcLatitude] = FormatCoordinate(latRad * kDeg);
    (*r)[gcLongitude] = FormatCoordinate(lonRad * kDeg);
    (*r)[gcAltitude] = QString::asprintf("%6.2f", altitude);
    (*r)[gcCoordTime] = FormatGeoTime(Now());
    (*r)[gcSource] = QStringLiteral("A");
    if (env_.RefreshMaps)
        env_.RefreshMaps();
    return true;
}

std::array<double, 3> TGeoTable::StationCoordinates(const QString& recorder) const {
    constexpr double kRad = 0.017453292519943295769;
    for (size_t i = 1; i < rows_.size(); ++i)
        if (rows_[i][gcRecorder] == recorder)
            return {ParseCoordinate(rows_[i][gcLatitude]) * kRad, ParseCoordinate(rows_[i][gcLongitude]) * kRad,
                    Number(rows_[i][gcAltitude])};
    return {0, 0, 0};
}

std::vector<TRSSMapLabel> TGeoTable::BuildMapLabels(bool temporary) const {
    std::vector<TRSSMapLabel> out;
    const std::vector<TGeoRow>& rows = Rows(temporary);
    for (size_t i = 1; i < rows.size(); ++i) {
        const TGeoRow& r = rows[i];
        if (r[gcRecorder].isEmpty())
            continue;
        TRSSMapLabel l;
        l.recorder = r[gcRecorder].trimmed().toInt();
        l.latitude = ParseCoordinate(r[gcLatitude]);
        l.longitude = ParseCoordinate(r[gcLongitude]);
        l.altitude = Number(r[gcAltitude]);
        const QByteArray p = r[gcPoint].toLocal8Bit().left(3);
        std::copy(p.begin(), p.end(), l.point.begin());
        l.checkupDate = ParseGeoDate(r[gcCheckupDate]);
        l.checkupPeriod = r[gcCheckupPeriod].trimmed().toInt();
        l.drawnBy = static_cast<int>(out.size());
        out.push_back(l);
    }
    return out;
}

void TGeoTable::CheckupTick() {
    const QDateTime now = Now();
    for (size_t i = 1; i < rows_.size(); ++i) {
        const TGeoRow& r = rows_[i];
        const QString& rec = r[gcRecorder];
        if (rec.isEmpty())
            continue;
        const TCheckup c = EvaluateCheckup(r[gcCheckupDate], r[gcCheckupPeriod], now);
        // The reminder of the pass before goes first, so a recorder never piles up lines.
        if (auto it = tags_.find(rec); it != tags_.end()) {
            if (env_.RemoveSuperAlarm && it->second >= 0)
                env_.RemoveSuperAlarm(it->second);
            tags_.erase(it);
        }
        if (c.kind == TCheckup::Incorrect || c.kind == TCheckup::Expired) {
            const QString text = rec + QStringLiteral(": ") +
                                 WatchText(c.kind == TCheckup::Incorrect ? wtCheckupBad : wtCheckupExpired);
            const int tag = env_.AddSuperAlarm ? env_.AddSuperAlarm(text) : -1;
            if (tag >= 0)
                tags_[rec] = tag;
        } else if (c.kind == TCheckup::Soon && env_.AddAlarm) {
            env_.AddAlarm(rec, QString::asprintf(WatchTexts().Utf8(wtCheckupDays), c.daysLeft));
        }
        if (env_.SetState)
            env_.SetState(rec, c.State());
    }
    if (env_.RefreshMaps)
        env_.RefreshMaps();
}

}  // namespace monitor
