#include "link/rss/rss_voltage.h"

#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_texts.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <atomic>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <mutex>

namespace zlink {
namespace {


constexpr int64_t kRepeatAfterMs = 59 * 60 * 1000;  // a repeated row needs more than 59 minutes
constexpr int kRowsBeforeRepeat = 5;

std::atomic<IVoltageAlarms*> gAlarms{nullptr};
std::mutex gSettingsLock;
TVoltageSettings gSettings;
bool gSettingsSet = false;

const QDate kEpoch(1899, 12, 30);

double LocalNow() {
    const QDateTime now = QDateTime::currentDateTime();
    return double(kEpoch.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime ToQDateTime(double dt) {
    double days = std::floor(dt);
    int ms = int(std::lround((dt - days) * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        days += 1;
    }
    return QDateTime(kEpoch.addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(ms));
}

TVoltageSettings Current() {
    std::lock_guard lock(gSettingsLock);
    return gSettingsSet ? gSettings : GlobalVoltageSettings();
}

// A voltage text of the table: "%.2f" with the locale's separator.
QString VoltText(TVoltText t, double volts, QChar sep) {
    static constexpr TConnText kConn[] = {ctLowPower, ctLowPowerRepeat, ctCriticalPower, ctPowerOk};
    const QByteArray fmt = CText(kConn[t]).toUtf8();
    QString s = QString::asprintf(fmt.constData(), volts);
    if (sep != QChar('.'))
        s.replace(QChar('.'), sep);
    return s;
}

// HTTP texts always carry a decimal point, whatever the locale.
QString HttpText(QString s, QChar sep) {
    if (sep != QChar('.'))
        s.replace(sep, QChar('.'));
    return s;
}

template <class R, class F, class... A>
R CallOr(const F& f, R fallback, A&&... args) {
    return f ? f(std::forward<A>(args)...) : fallback;
}

}  // namespace

void SetVoltageAlarms(IVoltageAlarms* alarms) { gAlarms = alarms; }
IVoltageAlarms* VoltageAlarms() { return gAlarms.load(); }

TVoltageSettings GlobalVoltageSettings() {
    TVoltageSettings s;
    s.UseGroups = [] { return app::GlbDlg() && app::GlbDlg()->UseRSSGrpFlag(); };
    s.FindGroup = [](int rss, QString& name, QString& kind) {
        app::TGlbDlg* g = app::GlbDlg();
        return g && g->FindStationGroupByNumber(rss, name, nullptr, kind);
    };
    s.ASSKMinVoltage = [] { return app::GlbDlg() ? app::GlbDlg()->GetASSKMinVoltage() : 0.0; };
    s.LSSMinVoltage = [] { return app::GlbDlg() ? app::GlbDlg()->GetLSSMinVoltage() : 0.0; };
    s.VoltageNameSltr = [] { return app::GlbDlg() ? app::GlbDlg()->GrpVoltageNameSltr() : 0; };
    s.PointName = [](int rss) { return app::GlbDlg() ? app::GlbDlg()->GetPointNameByNumber(rss) : QString(); };
    s.MakeHTTPEventRequest = [](int rss, const QString& prefix, const QString& place, const QString& description,
                                const QString& value) {
        app::TGlbDlg* g = app::GlbDlg();
        return g ? g->MakeHTTPEventRequest(rss, prefix, place, description, value) : QString();
    };
    s.RecorderText = [](int rss) { return app::DeviceNumberToStr(rss); };
    s.ASSKKindText = [] { return app::GlbText(app::txtASSK); };
    s.LSSKindText = [] { return app::GlbText(app::txtLSS); };
    s.Now = LocalNow;
    const QLocale loc = QLocale::system();
    s.DateFormat = loc.dateFormat(QLocale::ShortFormat);
    QString t = loc.timeFormat(QLocale::LongFormat);
    t.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    s.TimeFormat = t.trimmed().isEmpty() ? QStringLiteral("HH:mm:ss") : t.trimmed();
    s.DecimalSeparator = loc.decimalPoint().isEmpty() ? QChar('.') : loc.decimalPoint().at(0);
    return s;
}

void SetVoltageSettings(TVoltageSettings settings) {
    std::lock_guard lock(gSettingsLock);
    gSettingsSet = bool(settings.UseGroups);
    gSettings = gSettingsSet ? std::move(settings) : TVoltageSettings{};
}

void RSSVoltageCheck(TRSSTableAbstractItem& route, int rss) {
    const double volts = route.FLastVoltage;
    if (!(volts >= 0))
        return;  // the status answer carried no voltage
    const TVoltageSettings s = Current();
    if (!CallOr(s.UseGroups, false))
        return;
    QString groupName, kind;
    if (!s.FindGroup || !s.FindGroup(rss, groupName, kind))
        return;

    double threshold = 0;
    QString prefix;
    if (!kind.isEmpty() && kind == CallOr(s.ASSKKindText, QString())) {
        threshold = CallOr(s.ASSKMinVoltage, 0.0);
        prefix = QStringLiteral("SMAC-");
    } else if (!kind.isEmpty() && kind == CallOr(s.LSSKindText, QString())) {
        threshold = CallOr(s.LSSMinVoltage, 0.0);
        prefix = QStringLiteral("SLAC-");
    } else {
        return;
    }
    if (threshold == 0)
        return;

    const double now = s.Now ? s.Now() : LocalNow();
    const QDateTime nowDt = ToQDateTime(now);
    const QString dateFmt = s.DateFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd") : s.DateFormat;
    const QString timeFmt = s.TimeFormat.isEmpty() ? QStringLiteral("HH:mm:ss") : s.TimeFormat;
    const QChar sep = s.DecimalSeparator.isNull() ? QChar('.') : s.DecimalSeparator;
    const QString rssText = CallOr(s.RecorderText, QString::number(rss), rss);
    const QString head = QStringLiteral("%1 %2: %3 -")
                             .arg(nowDt.date().toString(dateFmt), nowDt.time().toString(timeFmt), rssText);
    const QString place = CallOr(s.PointName, QString(), rss);
    IVoltageAlarms* alarms = VoltageAlarms();

    auto postHttp = [&](TVoltText text, const char* value) {
        if (!alarms || !s.MakeHTTPEventRequest)
            return;
        const QString description = head + QChar(' ') + HttpText(VoltText(text, volts, sep), sep);
        const QString msg = s.MakeHTTPEventRequest(rss, prefix, place, description, QString::fromLatin1(value));
        if (!msg.isEmpty())
            alarms->PostHTTPMessage(msg);
    };

    if (volts >= threshold) {
        // A low period is over: it posted its critical message and normally opened a line.
        if (route.FAlarmId >= 0 || route.FLowVoltCount > 0)
            postHttp(vtOk, "0");
        if (route.FAlarmId >= 0 && alarms)
            alarms->RemoveSuperAlarm(route.FAlarmId, rss);
        route.FAlarmId = -1;
        route.FLowVoltCount = 0;
        NotifyStationState(rss, "P+", true);
        return;
    }

    // One critical message per low period: at its first low reading, even when no indicator
    // line could be opened for it.
    const bool periodStarts = route.FLowVoltCount == 0 && route.FAlarmId < 0;
    const QString event = CallOr(s.VoltageNameSltr, 0) == 1 ? groupName : kind;
    bool rowAdded = false;
    QString summary;
    if (route.FLowVoltCount < kRowsBeforeRepeat) {
        route.FLowVoltTime = now;
        ++route.FLowVoltCount;
        if (alarms)
            alarms->AddAlarm(rssText, event, now, VoltText(vtLow, volts, sep), true, summary);
        rowAdded = true;
    } else if (std::llround((now - route.FLowVoltTime) * 86400000.0) > kRepeatAfterMs) {
        route.FLowVoltTime = now;
        if (alarms)
            alarms->AddAlarm(rssText, event, now, VoltText(vtLowRepeat, volts, sep), true, summary);
        rowAdded = true;
    }
    if (periodStarts)
        postHttp(vtCritical, "1");
    if (rowAdded && !summary.isEmpty() && alarms) {
        if (route.FAlarmId >= 0)
            alarms->RemoveSuperAlarm(route.FAlarmId, rss);
        route.FAlarmId = alarms->AddSuperAlarm(summary, rss);
        NotifyStationState(rss, "P-", true);
    }
}

}  // namespace zlink
