#include "timing/gps_dlg_model.h"

#include "core/threads.h"
#include "link/conn/conn_texts.h"
#include "records/qdb_time.h"
#include "settings/names_recorder.h"
#include "timing/gps_texts.h"
#include "timing/uutv_model.h"

#include <QPointer>

#include <optional>

namespace timing {

using namespace zlink;

namespace {
TGPSPositionRoutine& PositionRoutine() {
    static TGPSPositionRoutine r;
    return r;
}
}  // namespace

void SetGPSPositionRoutine(TGPSPositionRoutine routine) { PositionRoutine() = std::move(routine); }
const TGPSPositionRoutine& GPSPositionRoutine() { return PositionRoutine(); }

QString DayText(TDays t) { return records::DateTimeToDateText(t); }

QString ClockText(TDays t) {
    const QString date = records::DateTimeToDateText(t);
    return records::DateTimeToText(t).mid(date.size() + 2);
}

TDays RecorderClock(const uint16_t* c) {
    records::TQDBTime t;
    t.Year = c[0];
    t.Month = c[1];
    t.Day = c[2];
    t.Hour = c[3];
    t.Minute = c[4];
    t.Second = c[5];
    return records::HeaderTimeToDateTime(t, 0, false);
}

TDays DaysOfDateTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime c = t.time();
    const auto days = DaysOf(d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second());
    return days ? *days + c.msec() / 86400000.0 : 0.0;
}

namespace {

constexpr int kGPSLimitMs = 20 * 60 * 1000;
constexpr int kSCDLimitMs = 10 * 60 * 1000;

void ShowNow(TClockDlgView& v, const QDateTime& now) {
    try {
        const TDays t = DaysOfDateTime(now);
        v.intDate = DayText(t);
        v.intTime = ClockText(t);
    } catch (const records::EConvertError&) {
    }
}

// Hands an answer to the dialog while it exists.
template <class M>
TRSSAnswerCallback To(M* m, void (M::*f)(int)) {
    return [p = QPointer<M>(m), f](int, int, const TRSSAnswer& a) {
        if (p)
            (p.data()->*f)(a.FAnsCode);
    };
}

// The step a dialog's posted message asks for, once the link can take the step's command (the
// state for step 0, the stop for any other); none for another message or while the link is busy.
std::optional<int> ReadyStep(QObject* dlg, const core::TWindowMessageEvent& m, int rss, uint16_t stateCmd,
                             uint16_t stopCmd) {
    if (m.Msg() != WM_TIME_DLG_STEP)
        return std::nullopt;
    const int step = int(m.WParam() & 0xFFFF);
    const uint16_t cmd = step == 0 ? stateCmd : stopCmd;
    if (WaitConnector_msg(rss, cmd, dlg, WM_TIME_DLG_STEP, m.WParam(), 0) == rsBusy)
        return std::nullopt;
    return step;
}

}  // namespace

// ---- the GPS dialog ---------------------------------------------------------------------------

TUUTVTimeDlgModel::TUUTVTimeDlgModel(int rss, TClockDlgOptions options, QObject* parent)
    : QObject(parent), onPosition(GPSPositionRoutine()), rss_(rss), opts_(std::move(options)) {
    GPSTexts();
    // No seconds pulse until the first state says otherwise: setting stays off till then.
    last_.setTimeStatus = kStNoPulse;
    timer_.setInterval(2500);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    Tick();
}

TUUTVTimeDlgModel::~TUUTVTimeDlgModel() = default;

QDateTime TUUTVTimeDlgModel::Now() const { return opts_.now ? opts_.now() : QDateTime::currentDateTime(); }

QString TUUTVTimeDlgModel::Caption() const { return GT(gtGPSDlgCaption); }

QString TUUTVTimeDlgModel::RSSTimeCaption() const { return GT(gtSSRTime) + QChar(' ') + app::DeviceNumberToStr(rss_); }

void TUUTVTimeDlgModel::Changed() {
    if (onChanged)
        onChanged();
}

QString TUUTVTimeDlgModel::LinkText(int status) const { return ConnectorStatusStr(rss_, status); }

QString TUUTVTimeDlgModel::AnswerText(int code) const {
    return code < 0 ? ConnectorStatusStr(rss_, code) : RSSErrorStr(rss_, code);
}

void TUUTVTimeDlgModel::Tick() {
    timer_.stop();
    ShowNow(view_, Now());
    if (AskRSSConnectorStatus(rss_, cUUTVTimeState) == rsOk)
        AskState();
    else
        timer_.start();  // a busy link only delays the next look
    Changed();
}

void TUUTVTimeDlgModel::AskState() {
    const TRSSStatus s = AskUUTVTimeState(rss_, To(this, &TUUTVTimeDlgModel::StateAnswer));
    if (s != rsOk) {
        view_.status = LinkText(s);
        timer_.start();
    }
}

void TUUTVTimeDlgModel::StateAnswer(int code) {
    if (code != 0) {
        view_.status = AnswerText(code);
        timer_.start();
        return Changed();
    }
    view_.status.clear();
    std::array<uint8_t, 46> record{};
    TGPSTimeState s;
    if (GetUUTVTimeState(rss_, record) != rsOk || !DecodeGPSTimeState(record.data(), record.size(), s)) {
        timer_.start();
        return Changed();
    }
    last_ = s;
    try {
        const records::TDateTime d = RecorderClock(s.clock.data());
        view_.rssDate = DayText(d);
        view_.rssTime = ClockText(d);
    } catch (const records::EConvertError&) {
        view_.rssDate = view_.rssTime = QStringLiteral("???");
    }
    view_.gpsStatus = GPSStatusStr(s.state);
    view_.gpsError = GPSErrorStr(s.errors);
    view_.setStatus = GPSSetTimeStatusStr(s.setTimeStatus);
    const bool fixed = (s.state & 0x0F) == 0 && s.state != 0xFF;
    if (pending_ == 0) {
        view_.setEnabled = fixed && !(s.setTimeStatus & kStNoPulse);
        view_.checkEnabled = view_.setEnabled;
    }
    if (s.state == 0xFF) {
        view_.extDate = GT(gtUnknownDate);
        view_.extTime = GT(gtUnknownTime);
        view_.coord = GT(gtUnknownPosition);
    } else {
        if (!fixed) {
            view_.coord = GT(gtUnknownPosition);
        } else {
            view_.coord = FormatGPSPosition(s.latitude, s.longitude, s.height, true);
            if (onPosition)
                onPosition(rss_, s.latitude, s.longitude, s.height);
        }
        const auto t = GPSTimeToDays(s, s.Utc());
        try {
            if (!t)
                throw records::EConvertError("GPS time");
            view_.extDate = DayText(*t);
            view_.extTime = ClockText(*t);
        } catch (const records::EConvertError&) {
            view_.extDate = view_.extTime = QStringLiteral("???");
        }
    }
    const bool running = s.setTimeStatus & (kStSetting | kStChecking);
    if (firstAnswer_) {
        firstAnswer_ = false;
        if (running) {
            // The recorder is setting or checking already: that operation is shown as pending.
            start_ = Now();
            view_.setEnabled = view_.checkEnabled = false;
            pending_ = (s.setTimeStatus & kStChecking) ? 2 : 1;
            view_.cancelEnabled = true;
            view_.okEnabled = false;
        }
    }
    if (!app::IsValidDeviceNumber(rss_))
        view_.setEnabled = false;
    if (pending_ != 0) {
        if (running) {
            view_.error.clear();
            const int limit = opts_.limitMs >= 0 ? opts_.limitMs : kGPSLimitMs;
            if (start_.isValid() && start_.msecsTo(Now()) > limit)
                core::PostWindowMessage(QPointer<QObject>(this), WM_TIME_DLG_STEP, 1, 0);
        } else {
            const bool check = pending_ == 2;
            if (check) {
                const int ms = records::Ticks1024ToMs(int(int32_t(s.clockErrorTicks)));
                view_.error = QStringLiteral("%1 %2").arg(ms).arg(GT(gtMsec));
            }
            pending_ = 0;
            const QString word = GT(check ? gtCheckWord : gtSetWord);
            timer_.start();
            Changed();
            if (onInfo)
                onInfo(word + GT(gtGPSDone));
            ResetOperation();
            return;
        }
    }
    timer_.start();
    Changed();
}

void TUUTVTimeDlgModel::SetClick(bool check) {
    if (!check)
        view_.checkEnabled = false;
    view_.status = GT(check ? gtChecking : gtSetting);
    const TRSSStatus s = check ? AskUUTVCheckTime(rss_, To(this, &TUUTVTimeDlgModel::OpAnswer))
                               : AskUUTVSetTime(rss_, To(this, &TUUTVTimeDlgModel::OpAnswer));
    if (s != rsOk) {
        view_.status = LinkText(s);
        if (!check)
            view_.checkEnabled = view_.setEnabled;
        return Changed();
    }
    pending_ = check ? 2 : 1;
    view_.checkEnabled = view_.setEnabled = view_.okEnabled = false;
    view_.cancelEnabled = true;
    Changed();
}

void TUUTVTimeDlgModel::OpAnswer(int code) {
    TRSSStatus r = rsOk;
    if (code == 0)
        r = pending_ == 2 ? GetUUTVCheckTime(rss_) : GetUUTVSetTime(rss_);
    if (code != 0 || r != rsOk) {
        const QString text = code != 0 ? AnswerText(code) : LinkText(r);
        if (onError)
            onError(text);
        return ResetOperation();
    }
    result_ = true;
    start_ = Now();
    timer_.start();
    Changed();
}

void TUUTVTimeDlgModel::CancelClick() {
    TerminateRSSConnector(rss_, false);
    const TRSSStatus s = AskUUTVStopTime(rss_, To(this, &TUUTVTimeDlgModel::StopAnswer));
    if (s != rsOk) {
        view_.status = LinkText(s);
        Changed();
    }
}

void TUUTVTimeDlgModel::StopAnswer(int code) {
    TRSSStatus r = rsOk;
    if (code == 0)
        r = GetUUTVStopTime(rss_);
    if ((code != 0 || r != rsOk) && onError)
        onError(code != 0 ? AnswerText(code) : LinkText(r));
    ResetOperation();
}

void TUUTVTimeDlgModel::ResetOperation() {
    view_.status.clear();
    pending_ = 0;
    view_.setEnabled = (last_.state & 0x0F) == 0 && last_.state != 0xFF && !(last_.setTimeStatus & kStNoPulse) &&
                       app::IsValidDeviceNumber(rss_);
    view_.checkEnabled = view_.setEnabled;
    view_.okEnabled = true;
    view_.cancelEnabled = false;
    timer_.start();
    Changed();
}

bool TUUTVTimeDlgModel::event(QEvent* e) {
    if (e->type() != core::TWindowMessageEvent::EventType())
        return QObject::event(e);
    const auto step = ReadyStep(this, *static_cast<core::TWindowMessageEvent*>(e), rss_, cUUTVTimeState, cUUTVStopTime);
    if (!step)
        return true;
    if (*step == 0)
        AskState();
    else
        CancelClick();
    return true;
}

bool TUUTVTimeDlgModel::CloseQuery() {
    stopOnClose_ = true;
    if (pending_ == 0)
        return true;
    const int answer = onAsk ? onAsk(GT(gtStopQuestion)) : 1;
    if (answer == 0)
        return false;
    stopOnClose_ = answer == 1;
    return true;
}

void TUUTVTimeDlgModel::Close() {
    timer_.stop();
    TerminateRSSConnector(rss_, false);
    if (stopOnClose_)
        AskUUTVStopTime(rss_, {});
}

// ---- the SCD dialog ------------------------------------------------------------------------

TBPTVTimeDlgModel::TBPTVTimeDlgModel(TClockDlgOptions options, QObject* parent)
    : QObject(parent), opts_(std::move(options)) {
    GPSTexts();
    view_.setEnabled = true;
    timer_.setInterval(GetRSSWaitInterval(kBPTVNumber));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    Tick();
}

TBPTVTimeDlgModel::~TBPTVTimeDlgModel() { TerminateRSSConnector(kBPTVNumber, false); }

QDateTime TBPTVTimeDlgModel::Now() const { return opts_.now ? opts_.now() : QDateTime::currentDateTime(); }

QString TBPTVTimeDlgModel::Caption() const { return GT(gtSCDCaption); }

void TBPTVTimeDlgModel::Changed() {
    if (onChanged)
        onChanged();
}

void TBPTVTimeDlgModel::Tick() {
    timer_.stop();
    ShowNow(view_, Now());
    if (AskRSSConnectorStatus(kBPTVNumber, cStatus) == rsOk) {
        const TRSSStatus s = AskRSSTime(kBPTVNumber, [p = QPointer<TBPTVTimeDlgModel>(this)](int, int, const TRSSAnswer& a) {
            if (p)
                p->TimeAnswer(a.FAnsCode);
        });
        if (s != rsOk) {
            view_.status = ConnectorStatusStr(kBPTVNumber, s);
            timer_.start();
        }
    } else {
        timer_.start();  // a busy link only delays the next look
    }
    Changed();
}

void TBPTVTimeDlgModel::TimeAnswer(int code) {
    if (code != 0) {
        view_.status = code < 0 ? ConnectorStatusStr(kBPTVNumber, code) : RSSErrorStr(kBPTVNumber, code);
    } else {
        std::array<uint16_t, 8> c{};
        if (GetRSSTime(kBPTVNumber, c) == rsOk) {
            try {
                const records::TDateTime d = RecorderClock(c.data());
                view_.extDate = DayText(d);
                view_.extTime = ClockText(d);
            } catch (const records::EConvertError&) {
            }
        }
    }
    core::PostWindowMessage(QPointer<QObject>(this), WM_TIME_DLG_STEP, 0, 0);
    Changed();
}

bool TBPTVTimeDlgModel::event(QEvent* e) {
    if (e->type() != core::TWindowMessageEvent::EventType())
        return QObject::event(e);
    const auto step = ReadyStep(this, *static_cast<core::TWindowMessageEvent*>(e), kBPTVNumber, cTimeState, cStopTime);
    if (!step)
        return true;
    if (*step == 0) {
        const TRSSStatus s = AskBPTVTimeState([p = QPointer<TBPTVTimeDlgModel>(this)](int, int, const TRSSAnswer& a) {
            if (p)
                p->StateAnswer(a.FAnsCode);
        });
        if (s != rsOk) {
            view_.status = ConnectorStatusStr(kBPTVNumber, s);
            timer_.start();
            Changed();
        }
    } else {
        CancelClick();
    }
    return true;
}

void TBPTVTimeDlgModel::StateAnswer(int code) {
    if (code != 0) {
        view_.status = code < 0 ? ConnectorStatusStr(kBPTVNumber, code) : RSSErrorStr(kBPTVNumber, code);
        timer_.start();
        return Changed();
    }
    uint8_t rec[8] = {};
    const TRSSStatus r = GetBPTVTimeState(rec);
    const auto st = r == rsOk ? DecodeSCDState(rec, sizeof rec) : std::nullopt;
    if (!st) {
        view_.status = ConnectorStatusStr(kBPTVNumber, r);
        timer_.start();
        return Changed();
    }
    view_.gpsStatus = GPSStatusStr(uint8_t(st->state));
    view_.gpsError = GPSErrorStr(uint8_t(st->errors));
    if (pending_ != 0) {
        if (st->finished != 0) {
            const bool check = pending_ == 2;
            if (check)
                view_.error = QStringLiteral("%1 %2").arg(st->clockErrorMs).arg(GT(gtMsec));
            else
                checkAllowed_ = true;
            pending_ = 0;
            Changed();
            if (onInfo)
                onInfo(GT(check ? gtCheckWord : gtSetWord) + GT(gtSCDDone));
            // The unit is told to stop.
            core::PostWindowMessage(QPointer<QObject>(this), WM_TIME_DLG_STEP, 1, 0);
        } else {
            view_.error.clear();
            const int limit = opts_.limitMs >= 0 ? opts_.limitMs : kSCDLimitMs;
            if (start_.isValid() && start_.msecsTo(Now()) > limit)
                core::PostWindowMessage(QPointer<QObject>(this), WM_TIME_DLG_STEP, 1, 0);
        }
    }
    timer_.start();
    Changed();
}

void TBPTVTimeDlgModel::SetClick(bool check) {
    if (!check) {
        view_.checkEnabled = false;
        checkAllowed_ = false;
    }
    view_.status = GT(check ? gtChecking : gtSetting);
    const TRSSStatus s = AskBPTVSetTime(check ? 2 : 1, [p = QPointer<TBPTVTimeDlgModel>(this)](int, int, const TRSSAnswer& a) {
        if (p)
            p->OpAnswer(a.FAnsCode);
    });
    if (s != rsOk) {
        view_.status = ConnectorStatusStr(kBPTVNumber, s);
        return Changed();
    }
    pending_ = check ? 2 : 1;
    view_.checkEnabled = view_.setEnabled = view_.okEnabled = false;
    view_.cancelEnabled = true;
    Changed();
}

void TBPTVTimeDlgModel::OpAnswer(int code) {
    TRSSStatus r = rsOk;
    if (code == 0)
        r = GetBPTVSetTime();
    if (code != 0 || r != rsOk) {
        if (onError)
            onError(code != 0 ? (code < 0 ? ConnectorStatusStr(kBPTVNumber, code) : RSSErrorStr(kBPTVNumber, code))
                              : ConnectorStatusStr(kBPTVNumber, r));
        return Reset();
    }
    start_ = Now();
    Changed();
}

void TBPTVTimeDlgModel::CancelClick() {
    TerminateRSSConnector(kBPTVNumber, false);
    const TRSSStatus s = AskBPTVStopTime([p = QPointer<TBPTVTimeDlgModel>(this)](int, int, const TRSSAnswer& a) {
        if (p)
            p->StopAnswer(a.FAnsCode);
    });
    if (s != rsOk) {
        view_.status = ConnectorStatusStr(kBPTVNumber, s);
        Changed();
    }
}

void TBPTVTimeDlgModel::StopAnswer(int code) {
    TRSSStatus r = rsOk;
    if (code == 0)
        r = GetBPTVStopTime();
    if ((code != 0 || r != rsOk) && onError)
        onError(code != 0 ? (code < 0 ? ConnectorStatusStr(kBPTVNumber, code) : RSSErrorStr(kBPTVNumber, code))
                          : ConnectorStatusStr(kBPTVNumber, r));
    Reset();
}

void TBPTVTimeDlgModel::Reset() {
    view_.status.clear();
    pending_ = 0;
    view_.setEnabled = true;
    view_.checkEnabled = checkAllowed_;
    view_.okEnabled = true;
    view_.cancelEnabled = false;
    timer_.start();
    Changed();
}

}  // namespace timing
