#include "pages/sync_start.h"

#include "core/format.h"
#include "core/lang.h"
#include "core/threads.h"
#include "link/conn/conn_texts.h"

#include <QEventLoop>
#include <QPointer>

#include <mutex>

namespace pages {

using namespace zlink;

namespace {

enum TSyncText : size_t {
    stCaption, stStartStop, stStatus, stClose, stSentOK, stSendError, stAskStatus, stAskError, stGetError, stRunError,
    stSSRError, stStarted, stNotStarted, stStopped, stNotStopped, stStartedIn, stStoppedIn,
    SyncTextCount
};

constexpr core::TTextPair kTexts[SyncTextCount] = {
    {"Синхронный запуск/останов", "Synchronous start"},
    {"Старт/Стоп", "Start/Stop"},
    {"Статус", "Status"},
    {"Закрыть", "Close"},
    {"Синхронный запуск/останов отправлен.", "Synchronous start/stop OK."},
    {"Ошибка отправки синхронного запуска/останова. Нажмите СТАРТ снова.",
     "Send synchronous start/stop ERROR. Click START again."},
    {"Запрос состояния РСС %s.", "Ask status from SSR %s."},
    {"Ошибка запроса состояния: %s. Нажмите СТАТУС снова.", "Ask status error: %s. Click STATUS again."},
    {"Ошибка чтения состояния: %s. Нажмите СТАТУС снова.", "Get status error: %s. Click STATUS again."},
    {"Ошибка запуска: %s. Нажмите СТАРТ/СТОП снова.", "Run error: %s. Click START/STOP again."},
    {"Ошибка РСС: %s. Нажмите СТАРТ/СТОП снова.", "SSR error: %s. Click START/STOP again."},
    {"РСС %s: приложение \"%s\" запущено.", "SSR %s: application \"%s\" started."},
    {"РСС %s: приложение не запущено.", "SSR %s: application not started."},
    {"РСС %s: приложение остановлено.", "SSR %s: application stoped."},
    {"РСС %s: приложение не остановлено.", "SSR %s: application not stoped."},
    {"Приложение запущено в %d РСС", "Application started in %d SSR"},
    {"Приложение остановлено в %d РСС", "Application stoped in %d SSR"},
};

}  // namespace

core::TTextTable& SyncStartTexts() {
    static core::TTextTable table("SyncStartDlg", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

namespace {

core::TTextTable& Texts() { return SyncStartTexts(); }
const char* U(TSyncText t) { return Texts().Utf8(t); }
QString F(TSyncText t, const QString& a) {
    return QString::fromStdString(core::Format(U(t), a.toStdString().c_str()));
}
QString F(TSyncText t, const QString& a, const QString& b) {
    return QString::fromStdString(core::Format(U(t), a.toStdString().c_str(), b.toStdString().c_str()));
}

TSyncStart* gOpen = nullptr;
TSyncStartShower gShower;
QString gLastClosing;

constexpr int kStartStep = 0, kStatusStep = 1;

// The failure text of an answer that came back with an error, the router's (below zero) or
// the recorder's (above); empty for an answer that went through.
QString AnswerError(int rss, int code, TSyncText routerText, TSyncText rssText) {
    if (code < 0)
        return F(routerText, RouterErrorStr(rss, code));
    if (code > 0)
        return F(rssText, RSSErrorStr(rss, code));
    return {};
}

// An answer for the run's handler, dropped once the run is over.
TRSSAnswerCallback ToRun(TSyncStart* run, void (TSyncStart::*handler)(int, int, const TRSSAnswer&)) {
    return [self = QPointer<TSyncStart>(run), handler](int rss, int cmd, const TRSSAnswer& a) {
        if (self)
            (self->*handler)(rss, cmd, a);
    };
}

}  // namespace

bool SyncStartRunning() { return gOpen != nullptr; }

QString LastSyncStartClosing() { return gLastClosing; }

void SetSyncStartShower(TSyncStartShower shower) { gShower = std::move(shower); }

TSyncStart::TSyncStart(std::vector<TSyncStartItem> items, bool start, QObject* parent)
    : QObject(parent), items_(std::move(items)), start_(start) {
    Texts();
}

TSyncStart::~TSyncStart() = default;

QString TSyncStart::Caption() const { return Texts().Text(stCaption); }
QString TSyncStart::StartText() const { return Texts().Text(stStartStop); }
QString TSyncStart::StatusButtonText() const { return Texts().Text(stStatus); }
QString TSyncStart::CloseText() const { return Texts().Text(stClose); }

void TSyncStart::Changed() {
    if (onChanged)
        onChanged();
}

void TSyncStart::Post(int step) { core::PostWindowMessage(QPointer<QObject>(this), WM_SYNC_STEP, uintptr_t(step), 0); }

bool TSyncStart::event(QEvent* e) {
    if (e->type() == core::TWindowMessageEvent::EventType()) {
        const auto* m = static_cast<core::TWindowMessageEvent*>(e);
        if (m->Msg() != WM_SYNC_STEP || count_ >= items_.size())
            return true;
        const int step = int(m->WParam() & 0xFFFF);
        // Each step waits for its recorder's link the way every multi-step operation does.
        const int cmd = step == kStartStep ? cStartApp : cAppStatus;
        bool gaveUp = false;
        if (WaitConnector_msg(items_[count_].rss, cmd, this, WM_SYNC_STEP, m->WParam(), 0, false, &gaveUp) == rsBusy &&
            !gaveUp)
            return true;
        if (step == kStartStep)
            StartStep();
        else if (step == kStatusStep)
            StatusStep();
        return true;
    }
    return QObject::event(e);
}

void TSyncStart::Fail(const QString& text, bool startButton) {
    status_ = text;
    (startButton ? startEnabled_ : statusEnabled_) = true;
    stopped_ = true;
    Changed();
}

bool TSyncStart::NextRecorder(int step) {
    ++count_;
    ++progressPos_;
    if (count_ >= items_.size())
        return false;
    Changed();
    Post(step);
    return true;
}

void TSyncStart::StartPass() {
    count_ = 0;
    confirmed_ = 0;
    finished_ = false;
    stopped_ = false;
    progressMax_ = int(items_.size());
    progressPos_ = 0;
    progressVisible_ = true;
    Changed();
    Post(kStartStep);
}

void TSyncStart::AskStatusAgain() {
    stopped_ = false;
    Post(kStatusStep);
}

void TSyncStart::StartStep() {
    const TSyncStartItem& it = items_[count_];
    const TRSSStatus s = AskRSSStartApp(it.rss, start_ ? it.app : 0, it.paramDrive, it.dataDrive, nullptr,
                                        ToRun(this, &TSyncStart::StartAnswer));
    if (s != rsOk)
        return Fail(Texts().Text(stSendError), true);
    status_ = Texts().Text(stSentOK);
    startEnabled_ = false;
    Changed();
}

void TSyncStart::StartAnswer(int rss, int cmd, const TRSSAnswer& ans) {
    if (count_ >= items_.size())
        return;
    if (const QString e = AnswerError(rss, ans.FAnsCode, stRunError, stSSRError); !e.isEmpty())
        return Fail(e, true);
    if (const TRSSStatus r = GetRSSStartApp(rss); r != rsOk)
        return Fail(F(stRunError, ConnectorStatusStr(rss, r)), true);
    const TSyncStartItem& it = items_[count_];
    if (it.onStart)
        it.onStart(rss, cmd, ans);
    if (NextRecorder(kStartStep))
        return;
    count_ = 0;
    progressPos_ = 0;
    progressMax_ = int(items_.size());
    progressVisible_ = true;
    Changed();
    Post(kStatusStep);
}

void TSyncStart::StatusStep() {
    const TSyncStartItem& it = items_[count_];
    const TRSSStatus s = AskRSSAppStatus(it.rss, ToRun(this, &TSyncStart::StatusAnswer));
    if (s != rsOk)
        return Fail(F(stAskError, ConnectorStatusStr(it.rss, s)), false);
    status_ = F(stAskStatus, RecorderText(it.rss));
    statusEnabled_ = false;
    Changed();
}

void TSyncStart::StatusAnswer(int rss, int cmd, const TRSSAnswer& ans) {
    if (count_ >= items_.size())
        return;
    if (const QString e = AnswerError(rss, ans.FAnsCode, stGetError, stGetError); !e.isEmpty())
        return Fail(e, false);
    std::array<uint8_t, 64> b{};
    if (const TRSSStatus r = GetRSSAppStatus(rss, b.data()); r != rsOk)
        return Fail(F(stGetError, ConnectorStatusStr(rss, r)), false);
    const int type = b[0];
    const QString text = RecorderText(rss);
    if (start_)
        status_ = type != 0 ? F(stStarted, text, RSSAppTypeStr(type)) : F(stNotStarted, text);
    else
        status_ = type != 0 ? F(stNotStopped, text) : F(stStopped, text);
    // The closing message counts only the recorders whose status confirmed the command.
    if ((type != 0) == start_)
        ++confirmed_;
    const TSyncStartItem& it = items_[count_];
    if (it.onStatus)
        it.onStatus(rss, cmd, ans);
    if (NextRecorder(kStatusStep))
        return;
    progressVisible_ = false;
    finished_ = true;
    Changed();
    const QString closing =
        QString::fromStdString(core::Format(U(start_ ? stStartedIn : stStoppedIn), confirmed_));
    gLastClosing = closing;
    if (onMessage)
        onMessage(closing);
}

void ShowSyncStartDlg(std::vector<TSyncStartItem> items, bool start) {
    std::erase_if(items, [](const TSyncStartItem& it) { return it.rss <= 0; });
    if (items.empty() || gOpen)
        return;
    TSyncStart run(std::move(items), start);
    gOpen = &run;
    if (gShower) {
        gShower(run);
    } else {
        QEventLoop loop;
        run.onChanged = [&] {
            if (run.Finished() || run.Stopped())
                loop.quit();
        };
        run.StartPass();
        loop.exec();
    }
    gOpen = nullptr;
}

}  // namespace pages
