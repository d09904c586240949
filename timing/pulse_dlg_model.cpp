#include "timing/pulse_dlg_model.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/conn/conn_texts.h"
#include "records/qdb_time.h"
#include "settings/names_recorder.h"
#include "timing/gps_dlg_model.h"

#include <QPointer>

#include <mutex>

namespace timing {

using namespace zlink;

namespace {

enum TPulseText : size_t {
    ptCaption, ptTimeToSet, ptDate, ptTime, ptOnCurrent, ptSSRTime, ptSet, ptCheck, ptBreak, ptClose, ptGetTimeOK,
    ptSetSSRTime, ptSetDone, ptCheckQuestion, ptSendCheck, ptWaitPulse, ptCheckError, ptErrorMs, ptCheckDone,
    ptCancelSet, ptCancelSetBox, ptCancelCheck, ptCancelCheckBox, ptBadDate, ptBadTime, PulseTextCount
};

constexpr core::TTextPair kTexts[PulseTextCount] = {
    {"Поверка по минутному импульсу", "Checking with minute pulse"},
    {"Время для установки", "Time to set"},
    {"Дата", "Date"},
    {"Время", "Time"},
    {"По текущему", "On current"},
    {"Время РСС", "SSR time"},
    {"Установить", "Set"},
    {"Поверить", "Check"},
    {"Прервать", "Break"},
    {"Закрыть", "Close"},
    {"Время РСС получено", "Get SSR time OK"},
    {"Установка времени РСС", "Set SSR time"},
    {"Установка времени по минутному импульсу успешно завершена", "Set time with minute pulse successfully done"},
    {"Во время поверки по минутному импульсу связь с РСС невозможна. Если поверка не удастся, РСС нужно "
     "перезапустить. Выполнить поверку?",
     "Can't communicate with SSR when check time with minute pulse. You mast reset SSR if checking not success. "
     "Make checking?"},
    {"Отправка команды \"Поверка\" в РСС", "Send \"Check\" command to SSR"},
    {"Ожидание минутного импульса", "Wait for minute pulse"},
    {"Ошибка при поверке времени по минутному импульсу. Перезапустите РСС кнопкой \"Сброс\"",
     "Error when checking time with minute pulse. You mast reset SSR with \"Reset\" button"},
    {"Уход: %d мсек", "Error: %d msec"},
    {"Поверка по минутному импульсу успешно завершена", "Check with minute pulse successfully done"},
    {"Отмена установки времени", "Cancel set time"},
    {"Установка времени по минутному импульсу отменена оператором или минутный импульс не пришел за 10 мин",
     "Set time with minute pulse canceled by operator or no minute pulse while wait 10 min"},
    {"Отмена поверки времени", "Cancel check time"},
    {"Поверка времени по минутному импульсу отменена оператором. Перезапустите РСС кнопкой \"Сброс\"",
     "Check time with minute pulse canceled by operator. You mast reset SSR with \"Reset\" button"},
    {"'%s' - неверная дата", "'%s' is not a valid date"},
    {"'%s' - неверное время", "'%s' is not a valid time"},
};

core::TTextTable& Texts() {
    static core::TTextTable table("RSSExtTime", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}
QString PT(TPulseText t) { return Texts().Text(t); }

constexpr int kSetLimitMs = 10 * 60 * 1000;

int TraceLevel() {
    static const bool on = [] {
        const bool given = core::IsCmdLineParam(QStringLiteral("1"));
        if (given)
            core::OpenDebugFile("RSSExtTime");
        return given;
    }();
    return on ? 1 : -1;
}

template <class F>
TRSSAnswerCallback To(TTimeDlgModel* m, F f) {
    return [p = QPointer<TTimeDlgModel>(m), f](int, int, const TRSSAnswer& a) {
        if (p)
            f(p.data(), a.FAnsCode);
    };
}

}  // namespace

QString PulseDateText(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yy")); }
QString PulseTimeText(const QTime& t) { return t.toString(QStringLiteral("hh:mm")); }

std::optional<QDate> ParsePulseDate(const QString& text) {
    QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yy"));
    if (!d.isValid())
        return std::nullopt;
    // Two-digit years are this century's, as the recorders count them.
    if (d.year() < 2000)
        d = d.addYears(100);
    return d;
}

std::optional<QTime> ParsePulseTime(const QString& text) {
    const QTime t = QTime::fromString(text.trimmed(), QStringLiteral("hh:mm"));
    if (!t.isValid())
        return std::nullopt;
    return t;
}

TTimeDlgModel::TTimeDlgModel(int rss, TPulseDlgOptions options, QObject* parent)
    : QObject(parent), rss_(rss), opts_(std::move(options)) {
    Texts();
    timer_.setInterval(GetRSSWaitInterval(rss_));
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    const QDateTime n = Now().addSecs(60);
    date_ = PulseDateText(n.date());
    time_ = PulseTimeText(n.time());
    Tick();
    StartTimer();
}

TTimeDlgModel::~TTimeDlgModel() = default;

QDateTime TTimeDlgModel::Now() const { return opts_.now ? opts_.now() : QDateTime::currentDateTime(); }

QString TTimeDlgModel::Caption() const { return PT(ptCaption); }
QString TTimeDlgModel::CaptionOf(TCaption c) const {
    static constexpr TPulseText kTexts[6] = {ptTimeToSet, ptOnCurrent, ptSet, ptCheck, ptBreak, ptClose};
    return PT(kTexts[c]);
}

QString TTimeDlgModel::GroupCaption() const { return PT(ptSSRTime) + QChar(' ') + app::DeviceNumberToStr(rss_); }

void TTimeDlgModel::Changed() {
    if (onChanged)
        onChanged();
}

void TTimeDlgModel::Trace(const QString& step, int result) const {
    core::DebugWriteLn(core::DebugFile(), TraceLevel(),
                       core::Format("TTimeDlg.%s (0x%8.8x, РСС %d): %d", step.toUtf8().constData(),
                                    unsigned(reinterpret_cast<uintptr_t>(this)), rss_, result));
}

QString TTimeDlgModel::AnswerText(int code) const {
    return code < 0 ? ConnectorStatusStr(rss_, code) : RSSErrorStr(rss_, code);
}

void TTimeDlgModel::StartTimer() {
    timerOn_ = true;
    if (opts_.timer)
        timer_.start();
}

void TTimeDlgModel::StopTimer() {
    timerOn_ = false;
    timer_.stop();
}

void TTimeDlgModel::Buttons(bool set, bool check, bool ok, bool cancel) {
    setEnabled_ = set;
    checkEnabled_ = check;
    okEnabled_ = ok;
    cancelEnabled_ = cancel;
}

void TTimeDlgModel::Reset() {
    op_ = toIdle;
    Buttons(true, true, true, false);
}

void TTimeDlgModel::Tick() {
    try {
        const TDays t = DaysOfDateTime(Now());
        intDate_ = DayText(t);
        intTime_ = ClockText(t);
    } catch (const records::EConvertError&) {
    }
    switch (op_) {
        case toIdle:
            if (AskRSSConnectorStatus(rss_, cStatus) == rsOk) {
                const TRSSStatus s = AskRSSTime(rss_, To(this, [](TTimeDlgModel* m, int c) { m->TimeAnswer(c); }));
                Trace(QStringLiteral("IntTimerTick"), s);
            }
            break;
        case toSet: {
            const TRSSStatus s = AskRSSTimeState(rss_, To(this, [](TTimeDlgModel* m, int c) { m->StateAnswer(c); }));
            if (s != rsOk)
                status_ = ConnectorStatusStr(rss_, s);
            break;
        }
        case toSetQueued: DoSet(); break;
        case toCheckQueued: DoCheck(); break;
        default: break;
    }
    Changed();
}

void TTimeDlgModel::TimeAnswer(int code) {
    if (code != 0) {
        status_ = AnswerText(code);
        return Changed();
    }
    std::array<uint16_t, 8> c{};
    if (GetRSSTime(rss_, c) != rsOk)
        return Changed();
    try {
        records::TQDBTime t;
        t.Year = c[0];
        t.Month = c[1];
        t.Day = c[2];
        t.Hour = c[3];
        t.Minute = c[4];
        t.Second = c[5];
        const records::TDateTime d = records::HeaderTimeToDateTime(t, 0, false);
        const QString date = DayText(d), time = ClockText(d);
        extDate_ = date;
        extTime_ = time;
        status_ = PT(ptGetTimeOK);
    } catch (const records::EConvertError&) {
        // A clock that forms no date changes nothing on screen.
    }
    Changed();
}

void TTimeDlgModel::SetNowClick() {
    const QDateTime n = Now().addSecs(60);
    date_ = PulseDateText(n.date());
    time_ = PulseTimeText(n.time());
    Changed();
}

void TTimeDlgModel::SetClick() {
    if (op_ == toIdle || op_ == toSetQueued)
        DoSet();
}

void TTimeDlgModel::DoSet() {
    const auto d = ParsePulseDate(date_);
    const auto t = ParsePulseTime(time_);
    if (!d || !t) {
        if (op_ == toSetQueued)
            Reset();
        if (onError)
            onError(QString::fromStdString(core::Format(Texts().Utf8(d ? ptBadTime : ptBadDate),
                                                        (d ? time_ : date_).toUtf8().constData())));
        return Changed();
    }
    TRSSClock c;
    c.year = uint16_t(d->year());
    c.month = uint16_t(d->month());
    c.day = uint16_t(d->day());
    c.hour = uint16_t(t->hour());
    c.minute = uint16_t(t->minute());
    c.second = 0;
    const TRSSStatus s = AskRSSSetTime(rss_, SetTimeWords(c), To(this, [](TTimeDlgModel* m, int code) { m->SetAnswer(code); }));
    Trace(QStringLiteral("SetTimeBtnClick"), s);
    if (s == rsBusy) {
        // The timer sends it again; Break stays there to give up.
        op_ = toSetQueued;
        Buttons(false, false, false, true);
    } else if (s != rsOk) {
        status_ = ConnectorStatusStr(rss_, s);
    } else {
        op_ = toSet;
        status_ = PT(ptSetSSRTime);
        Buttons(false, false, false, true);
    }
    Changed();
}

void TTimeDlgModel::SetAnswer(int code) {
    if (op_ != toSet)
        return;
    TRSSStatus r = rsOk;
    if (code == 0)
        r = GetRSSSetTime(rss_);
    if (code != 0 || r != rsOk) {
        Reset();
        Changed();
        if (onError)
            onError(code != 0 ? AnswerText(code) : ConnectorStatusStr(rss_, r));
        return;
    }
    result_ = true;
    start_ = Now();
    Changed();
}

void TTimeDlgModel::StateAnswer(int code) {
    if (op_ != toSet)
        return;
    if (code != 0 && code != kAnsNoMinutePulse) {
        Reset();
        status_ = AnswerText(code);
        return Changed();
    }
    bool waiting = false;
    const TRSSStatus r = GetRSSTimeState(rss_, waiting);
    if (r != rsOk && !waiting) {
        status_ = ConnectorStatusStr(rss_, r);
        return Changed();
    }
    if (waiting) {
        status_ = RSSErrorStr(rss_, kAnsNoMinutePulse);
        Changed();
        if (start_.isValid() && start_.msecsTo(Now()) > kSetLimitMs)
            CancelClick();
        return;
    }
    Reset();
    Changed();
    if (onInfo)
        onInfo(PT(ptSetDone));
}

void TTimeDlgModel::CheckClick() {
    if (op_ != toIdle)
        return;
    if (onConfirm && !onConfirm(PT(ptCheckQuestion)))
        return;
    DoCheck();
}

void TTimeDlgModel::DoCheck() {
    const auto t = ParsePulseTime(time_);
    if (!t) {
        if (op_ == toCheckQueued)
            Reset();
        if (onError)
            onError(QString::fromStdString(core::Format(Texts().Utf8(ptBadTime), time_.toUtf8().constData())));
        return Changed();
    }
    const TRSSStatus s = AskRSSCheckTime(rss_, req::CheckTimeValue(uint16_t(t->hour()), uint16_t(t->minute())),
                                         To(this, [](TTimeDlgModel* m, int code) { m->CheckAnswer(code); }));
    Trace(QStringLiteral("CheckTimeBtnClick"), s);
    if (s == rsBusy) {
        op_ = toCheckQueued;
        Buttons(false, false, false, true);
    } else if (s != rsOk) {
        status_ = ConnectorStatusStr(rss_, s);
    } else {
        op_ = toCheck;
        StopTimer();
        status_ = PT(ptSendCheck);
        Buttons(false, false, false, true);
        status_ = PT(ptWaitPulse);
    }
    Changed();
}

void TTimeDlgModel::CheckAnswer(int code) {
    if (op_ != toCheck)
        return;
    uint32_t ticks = 0;
    TRSSStatus r = rsOk;
    if (code == 0)
        r = GetRSSCheckTime(rss_, ticks);
    if (code != 0 || r != rsOk) {
        Reset();
        StartTimer();
        Changed();
        // A check the operator broke off shows nothing more.
        if (code != -1 && onError)
            onError(PT(ptCheckError));
        return;
    }
    result_ = true;
    error_ = QString::fromStdString(core::Format(Texts().Utf8(ptErrorMs), records::Ticks1024ToMs(int(int32_t(ticks)))));
    Reset();
    StartTimer();
    Changed();
    if (onInfo)
        onInfo(PT(ptCheckDone) + QStringLiteral(": ") + error_);
}

void TTimeDlgModel::CancelClick() {
    StopTimer();
    QString box;
    const int op = op_;
    if (op == toSet) {
        status_ = PT(ptCancelSet);
        box = PT(ptCancelSetBox);
    } else if (op == toCheck) {
        status_ = PT(ptCancelCheck);
        box = PT(ptCancelCheckBox);
    } else {
        status_.clear();
    }
    Trace(QStringLiteral("CancelBtnClick"), op);
    TerminateRSSConnector(rss_, false);
    if (op == toCheck && op_ == toCheck) {
        // The check's wait was ended: the dialog is free again even if no callback follows.
        Reset();
        StartTimer();
    } else if (op == toSetQueued || op == toCheckQueued || op == toIdle) {
        // A queued request is given up; the clock is read again.
        Reset();
        StartTimer();
    }
    Changed();
    if (!box.isEmpty() && onError)
        onError(box);
    if (op == toSet)
        core::PostWindowMessage(QPointer<QObject>(this), WM_TIME_DLG_STEP, 0, 0);
}

bool TTimeDlgModel::event(QEvent* e) {
    if (e->type() != core::TWindowMessageEvent::EventType())
        return QObject::event(e);
    const auto* m = static_cast<core::TWindowMessageEvent*>(e);
    if (m->Msg() != WM_TIME_DLG_STEP)
        return true;
    if (WaitConnector_msg(rss_, cStopTime, this, WM_TIME_DLG_STEP, m->WParam(), 0) == rsBusy)
        return true;
    if ((m->WParam() & 0xFFFF) == 0) {
        Trace(QStringLiteral("CancelWaitMinPulse"), 0);
        const TRSSStatus s = AskRSSStopTime(rss_, To(this, [](TTimeDlgModel* mm, int code) { mm->StopAnswer(code); }));
        if (s != rsOk)
            status_ = ConnectorStatusStr(rss_, s);
        else
            cancelEnabled_ = false;
        Changed();
    }
    return true;
}

void TTimeDlgModel::StopAnswer(int code) {
    op_ = toIdle;
    TRSSStatus r = rsOk;
    if (code == 0)
        r = GetRSSStopTime(rss_);
    Buttons(true, true, true, false);
    StartTimer();
    Changed();
    if ((code != 0 || r != rsOk) && onError)
        onError(code != 0 ? AnswerText(code) : ConnectorStatusStr(rss_, r));
}

void TTimeDlgModel::Close() {
    StopTimer();
    TerminateRSSConnector(rss_, false);
}

}  // namespace timing
