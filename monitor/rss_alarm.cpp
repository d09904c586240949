#include "monitor/rss_alarm.h"

#include "core/codepage.h"
#include "core/format.h"
#include "graphs/phys_value.h"
#include "link/conn/conn_routes.h"
#include "monitor/alarm_texts.h"
#include "records/qdb_header.h"
#include "records/qdb_time.h"
#include "records/record_settings.h"
#include "settings/names_recorder.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace monitor {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
uint64_t Get48(const uint8_t* p) {
    return Get16(p) | (static_cast<uint64_t>(Get16(p + 2)) << 16) | (static_cast<uint64_t>(Get16(p + 4)) << 32);
}

QString Text(TAlarmText t) { return AlarmText(t); }
std::string Utf8(TAlarmText t) { return AlarmText(t).toStdString(); }

double SystemNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return records::EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

}  // namespace

std::optional<TDetectionRecord> DecodeDetection(const uint8_t* params, int paramLen, int available) {
    // A short block is refused outright: reading its 16 bytes would run past the message.
    if (params == nullptr || available < kDetectionBasicSize || paramLen < kDetectionBasicSize)
        return std::nullopt;
    TDetectionRecord r;
    r.dateTime = Get32(params);
    r.signal = Get48(params + 4);
    r.noise = Get48(params + 10);
    if (paramLen == kDetectionExtendedSize && available >= kDetectionExtendedSize) {
        r.extended = true;
        r.maxAmp = static_cast<int32_t>(Get32(params + 16));
        r.channel = Get16(params + 20);
        r.ampCode = Get16(params + 22);
        r.rss = Get16(params + 24);
    }
    return r;
}

QString EventKindText(int kind) {
    static constexpr TAlarmText kKinds[] = {atKindEmpty,       atKindForced,    atKindDetect, atKindTimer,
                                            atKindCalibration, atKindSysParams, atKindBackup, atKindBaudrate};
    if (kind >= 0 && kind < static_cast<int>(std::size(kKinds)))
        return Text(kKinds[kind]);
    return QString::fromStdString(core::Format(Utf8(atKindUnknown).c_str(), kind));
}

QString AlarmDateTimeText(double dt) {
    records::TDateTimeFields f;
    if (!records::DecodeDateTime(dt, f))
        return QString();
    const records::TRecordFormats fmt = records::GetRecordFormats();
    return QDate(f.Year, f.Month, f.Day).toString(fmt.ShortDate) + ' ' +
           QTime(f.Hour, f.Minute, f.Second).toString(fmt.LongTime);
}

TRSSAlarmModel::TRSSAlarmModel(TAlarmEnv env) : env_(std::move(env)) {}

double TRSSAlarmModel::Now() const { return env_.Now ? env_.Now() : SystemNow(); }

void TRSSAlarmModel::Trace(const QString& line) const {
    if (env_.Trace)
        env_.Trace(line);
}

void TRSSAlarmModel::AddLogEvent(const QString& text, bool show) {
    if (events_.size() >= kEventLogCap)
        events_.removeLast();
    events_.prepend(AlarmDateTimeText(Now()) + QStringLiteral(": ") + text);
    eventSelection_ = std::clamp(eventSelection_ + 1, 0, static_cast<int>(events_.size()) - 1);
    if (show)
        ShowAlarmWindow(false, false);
    if (view_.Changed)
        view_.Changed();
}

void TRSSAlarmModel::AddAlarm(const QString& station, const QString& event, double time, const QString& params,
                              bool beep, QString& summary) {
    TAlarmRow row;
    row.time = AlarmDateTimeText(time);
    if (row.time.isEmpty())
        row.time = AlarmDateTimeText(Now());
    row.station = station;
    row.event = event;
    row.params = params;
    summary = station + QStringLiteral(": ") + event + QStringLiteral(": ") + params;
    alarms_.push_front(row);
    ++added_;
    WriteAlarmFile(row);
    if (beep) {
        ShowAlarmWindow(false, true);
        Alert();
    }
    if (view_.Changed)
        view_.Changed();
}

void TRSSAlarmModel::ShowAlarmWindow(bool force, bool alarmPage) {
    if (!force && !RestoreOnAlarm)
        return;
    if (view_.ShowAlarmWindow)
        view_.ShowAlarmWindow(force, alarmPage);
}

void TRSSAlarmModel::Alert() {
    if (view_.Beep)
        view_.Beep();
    acknowledged_ = false;
    timerOn_ = true;
    if (view_.Changed)
        view_.Changed();
}

QString TRSSAlarmModel::AlarmTabCaption() const {
    const QString base = Text(atAlarmsTab);
    return AlarmTexts().IsRussian() ? QStringLiteral("%1 (%2)").arg(base).arg(alarms_.size()) : base;
}

QString TRSSAlarmModel::EventTabCaption() const {
    const QString base = Text(atEventsTab);
    return AlarmTexts().IsRussian() ? QStringLiteral("%1 (%2)").arg(base).arg(events_.size()) : base;
}

void TRSSAlarmModel::RemoveAlarms(std::vector<int> rows) {
    std::sort(rows.rbegin(), rows.rend());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows)
        if (r >= 0 && r < static_cast<int>(alarms_.size()))
            alarms_.erase(alarms_.begin() + r);
    if (view_.Changed)
        view_.Changed();
}

void TRSSAlarmModel::ClearAlarms() {
    alarms_.clear();
    if (view_.Changed)
        view_.Changed();
}

void TRSSAlarmModel::ClearEvents() {
    events_.clear();
    eventSelection_ = -1;
    if (view_.Changed)
        view_.Changed();
}

void TRSSAlarmModel::Tick(bool windowVisible, bool windowActive) {
    phase_ = (phase_ + 1) & 1;
    alarmIcon_ = phase_ == 1;
    // The blinking ends on the first plain icon after the user has seen the window.
    if (!alarmIcon_ && acknowledged_)
        timerOn_ = false;
    if (!acknowledged_ && !windowVisible && !windowActive)
        ShowAlarmWindow(false, true);
}

QString TRSSAlarmModel::AlarmFileName() const {
    const QDate today = QDate::currentDate();
    QString folder = env_.LogFolder ? env_.LogFolder() : QString();
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    return folder + QString::asprintf("%4.4d-%2.2d-%2.2d.log", today.year(), today.month(), today.day());
}

void TRSSAlarmModel::WriteAlarmFile(const TAlarmRow& row) {
    if (!SaveEvents)
        return;
    const QString name = AlarmFileName();
    QFile f(name);
    const bool append = AppendFile && f.exists();
    const QString line = row.time + '\t' + row.station + '\t' + row.event + '\t' + row.params + QStringLiteral("\r\n");
    const QByteArray bytes = core::Encode8Bit(line);
    if (!f.open(append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate)) ||
        f.write(bytes) != bytes.size()) {
        Trace(QStringLiteral("TRSSAlarmForm.WriteAlarmFile: cannot write %1: %2").arg(name, f.errorString()));
    }
}

void TRSSAlarmModel::DetectHandler(int rss, const zlink::TRSSMessage& msg) {
    const int received = std::max(0, msg.len - 6);
    const int paramLen = msg.ParamLen();
    HandleDetection(rss, msg.Params(), paramLen, std::min(paramLen, received));
}

void TRSSAlarmModel::HandleDetection(int rss, const uint8_t* params, int paramLen, int available) {
    const std::optional<TDetectionRecord> rec = DecodeDetection(params, paramLen, available);
    if (!rec) {
        Trace(QStringLiteral("TRSSAlarmForm.DetectHandler: SSR %1: event parameters of %2 bytes (%3 received) ignored")
                  .arg(rss)
                  .arg(paramLen)
                  .arg(available));
        return;
    }
    if (static_cast<int>(alarms_.size()) >= kDetectRowCap)
        alarms_.pop_back();

    // Only a relay speaks for other recorders; anyone else naming another number is noted, not
    // believed.
    int station = rss;
    if (rec->extended && rec->rss != rss) {
        if (env_.IsRelay && env_.IsRelay(rss, rec->rss))
            station = rec->rss;
        else
            Trace(QStringLiteral("TRSSAlarmForm.DetectHandler: SSR %1 sent an event naming SSR %2; kept as %1")
                      .arg(rss)
                      .arg(rec->rss));
    }

    const bool useGroups = env_.UseGroups && env_.UseGroups();
    const TRSSGroup* group = useGroups && env_.FindGroup ? env_.FindGroup(station) : nullptr;

    double time = 0;
    QString paramText;
    bool dateOk = true;
    try {
        time = records::FileDateToHeaderDateTime(rec->dateTime, false);
    } catch (const records::EConvertError&) {
        dateOk = false;
    }
    if (!dateOk) {
        paramText = QString::fromStdString(core::Format(Utf8(atDateError).c_str(), station, rec->dateTime));
        AddLogEvent(paramText, false);
        time = Now();
    } else {
        if (rec->signal == 0 || rec->noise == 0)
            paramText = QStringLiteral("???");
        else
            paramText = QString::fromStdString(core::Format(
                Utf8(atSignalNoise).c_str(),
                10.0 * std::log10(static_cast<double>(rec->signal) / static_cast<double>(rec->noise))));
        if (rec->extended) {
            records::TQDBHeader h{};
            records::SetHeaderIdText(h, 5, 0);
            h.StationNum = static_cast<uint16_t>(station);
            h.Att = rec->ampCode;
            h.Mul = 1;
            h.ChannelCount = 3;
            h.DataType = 2;
            std::array<double, 3> k{};
            std::array<int, 3> types{};
            if (group) {
                if (const TGroupRow* row = group->Member(app::DeviceNumberToStr(station))) {
                    for (int i = 0; i < 3; ++i) {
                        k[i] = ParseGroupNumber((*row)[gfK1 + i]).value_or(0.0);
                        types[i] = FactorUnitKind((*row)[gfK1 + i]);
                        h.SenScales[i] = static_cast<float>(k[i]);
                        h.SenWord = static_cast<uint16_t>(h.SenWord | (types[i] << (2 * i)));
                    }
                }
            }
            const int channel = std::clamp<int>(rec->channel, 0, 7);
            bool converted = false;
            const double converter = records::GetChannelAmpFactor(true, h, channel, converted);
            double amax = rec->maxAmp * converter;
            const double raw = amax;
            QString unit;
            if (converted) {
                const int sensorType = (h.SenWord >> (2 * channel)) & 3;
                graphs::FormatPhysValue(sensorType, 0, amax, env_.FixedMult ? env_.FixedMult() : 0, amax, unit);
            }
            paramText += QString::asprintf(", Amax=%2.4f", amax);
            if (!unit.isEmpty())
                paramText += ' ' + unit;
            Trace(QString::asprintf("TRSSAlarmForm.DetectHandler: ATT1=%d, ATT2=%d, ST1=%d, ST2=%d, ST3=%d, Channel=%d, "
                                    "K1=%2.2e, K2=%2.2e, K3=%2.2e, Converter=%2.2e, maxAmp=%d, Result=%2.2e",
                                    h.Att, h.Mul, types[0], types[1], types[2], channel, k[0], k[1], k[2], converter,
                                    rec->maxAmp, raw));
        }
    }

    QString summary;
    AddAlarm(app::DeviceNumberToStr(station), EventKindText(2), time, paramText, false, summary);

    if (dateOk && group) {
        const QString recText = app::DeviceNumberToStr(station);
        if (group->IsASSK()) {
            AddLogEvent(QString::fromStdString(core::Format(Utf8(atASSKDetect).c_str(), recText.toStdString().c_str(),
                                                            group->name.toStdString().c_str())),
                        true);
            if (!(env_.DirectRecvExists && env_.DirectRecvExists()) && env_.StartASSKDownload)
                env_.StartASSKDownload(station, time);
        } else {
            LSSRule(station, params, rec->extended ? kDetectionExtendedSize : kDetectionBasicSize);
        }
    }
    ShowAlarmWindow(false, true);
    Alert();
}

void TRSSAlarmModel::LSSRule(int rss, const uint8_t* record, int size) {
    TLSSSlot slot;
    slot.rss = rss;
    std::copy(record, record + size, slot.record.begin());
    const auto free = std::find_if(slots_.begin(), slots_.end(), [](const TLSSSlot& s) { return s.rss == 0; });
    if (free != slots_.end()) {
        // The detection that fills the last free slot is stored without evaluation.
        *free = slot;
        return;
    }
    std::move(slots_.begin() + 1, slots_.end(), slots_.begin());
    slots_.back() = slot;

    auto timeOf = [&](const TLSSSlot& s, TAlarmText errorText) {
        const uint32_t raw = Get32(s.record.data());
        try {
            return records::FileDateToHeaderDateTime(raw, false);
        } catch (const records::EConvertError&) {
            AddLogEvent(QString::fromStdString(core::Format(Utf8(errorText).c_str(), rss, raw)), false);
            return Now();
        }
    };
    const double t1 = timeOf(slots_.front(), atLSS1DateError);
    const double t4 = timeOf(slots_.back(), atLSS2DateError);
    const double span = std::fabs(t4 - t1) * 86400.0;
    const TRSSGroup* group = env_.FindGroup ? env_.FindGroup(rss) : nullptr;
    if (!group || span > group->params.LSSTimeInterval)
        return;
    QStringList stations;
    for (const TLSSSlot& s : slots_)
        stations << app::DeviceNumberToStr(s.rss);
    records::TDateTimeFields f;
    records::DecodeDateTime(t4, f);
    const records::TRecordFormats fmt = records::GetRecordFormats();
    const QString date = QDate(f.Year, f.Month, f.Day).toString(fmt.ShortDate);
    const QString clock = QTime(f.Hour, f.Minute, f.Second).toString(fmt.LongTime);
    const QString text = QString::fromStdString(
        core::Format(Utf8(atLSSAlarm).c_str(), date.toStdString().c_str(), clock.toStdString().c_str(),
                     QString::number(static_cast<long long>(std::nearbyint(span))).toStdString().c_str()));
    QString summary;
    AddAlarm(stations.join(','), text, t4, QString(), false, summary);
}

}  // namespace monitor
