#include "timing/uutv_model.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/conn/conn_manager.h"
#include "link/rss/rss_command_layer.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"
#include "timing/gps_texts.h"
#include "timing/uutv_schedule.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <arpa/inet.h>
#include <mutex>

namespace timing {

namespace {

constexpr core::TTextPair kTexts[UUTVTextCount] = {
    {"Управление УУТВ", "UUTV control"},
    {"Управление РСС как УУТВ", "SSR as UUTV control"},
    {" Идентификация УУТВ ", " UUTV identification "},
    {"Номер устройства", "Device number"},
    {"IP-адрес устройства", "Device IP address"},
    {"Маска подсети:", "Subnet mask:"},
    {"Версия ПО:", "Soft vertion:"},
    {"Поиск", "Search"},
    {"Соединить", "Connect"},
    {" Состояние УУТВ ", " UUTV status "},
    {"Дата:", "Date:"},
    {"Время:", "Time:"},
    {"Статус GPS:", "GPS status:"},
    {"Время GPS:", "GPS time:"},
    {" Идентификация РСС ", " SSR identification "},
    {"Поиск РСС", "Search SSR"},
    {"Количество", "Count"},
    {"Отправить список РСС", "Send SSR list"},
    {"Установить время", "Set time"},
    {"Поверить время", "Check time"},
    {"Соединения", "Connections"},
    {"Эмуляция расписания", "Scheduler emulation"},
    {"Выход", "Exit"},
    {"Номер", "Number"},
    {"IP-адрес", "IP-address"},
    {"Статус", "Status"},
    {"Уход часов", "Error"},
    {"Н/Д", "N/A"},
    {"Поиск УУТВ...", "Look for UUTV..."},
    {"Местное время: %s", "Local time: %s"},
    {"Номер УУТВ указан неверно", "Wrong UUTV number"},
    {"Соединение с УУТВ: Ошибка отправки", "UUTV connection: send error"},
    {"Отсутствует транспорт для УУТВ", "UUTV transport missing"},
    {"Установка времени: Ошибка отправки", "Set time: send error"},
    {"Поверка времени: Ошибка отправки", "Check time: send error"},
    {"Список РСС: Ошибка отправки", "SSR list: send error"},
    {"Запрещающий статус GPS. Работа остановлена", "Prohibit GPS status. Process stoped"},
    {"РСС с номером %d в таблице нет", "No SSR %d in list"},
    {"УУТВ: Ошибка доставки", "UUTV: transport error"},
    {"УУТВ: Ошибка связи", "UUTV: connection error"},
    {"Состояние УУТВ: Ошибка отправки", "UUTV state: send error"},
    {"Поиск УУТВ: Ошибка отправки", "Look for UUTV: send error"},
    {"УУТВ не найдены", "Can't find UUTV"},
    {"Поиск РСС: Ошибка отправки", "Look for SSR: send error"},
    {"РСС не найдены", "Can't find SSR"},
    {"Установка времени по расписанию", "Scheduler sets time"},
    {"IP-адрес УУТВ указан неверно", "Wrong UUTV IP address"},
    {"Нет результата", "No result"},
    {"Нет окончательного результата от РСС %s", "No final result from SSR %s"},
    {"Не отправлено: неверный номер или IP-адрес", "Not sent: wrong number or IP address"},
    {"Время установлено", "Set time OK"},
    {"Время поверено", "Check time OK"},
    {"Установка соединения", "Connection"},
    {"Не удалось установить соединение", "No connection"},
    {"Ошибка при установке времени", "Set time error"},
    {"Ошибка при поверке времени", "Check time error"},
    {"Команда не обрабатывается", "Wrong command"},
    {"Задержка в линии слишком большая", "Line delay too long"},
    {"Неизвестный статус (0x%.4x)", "Unknown status (0x%.4x)"},
    {"мсек", "msec"},
    {"Расписание уже обрабатывается", "Scheduling is in progress"},
    {"Расписание: Поиск УУТВ невозможен", "Scheduler: Can't look for UUTV"},
    {"Поиск УУТВ невозможен", "Can't look for UUTV"},
    {"Расписание: Отправка списка РСС невозможна", "Scheduler: Can't send SSR list"},
    {"Отправка списка РСС невозможна", "Can't send SSR list"},
    {"Расписание: Установка времени невозможна", "Scheduler: Can't set time"},
    {"Установка времени невозможна", "Can't set time"},
    {"Расписание: Поверка времени невозможна", "Scheduler: Can't check time"},
    {"Поверка времени невозможна", "Can't check time"},
};

// The fixed alarm text of a GPS prohibit, in both languages.
const char* const kProhibitAlarm = "Запрещающий статус GPS. Работа остановлена";

std::mutex gSinkLock;
TTimingAlarmSink gSink;

// Parents of the controls (the form has none).
constexpr TUUTVControl kParent[UUTVControlCount] = {
    ucForm,      ucForm,      ucIdGroup,  ucIdGroup,  ucIdGroup, ucIdGroup, ucForm, ucForm, ucRSSGroup,
    ucRSSGroup,  ucRSSGroup,  ucRSSGroup, ucForm,     ucForm,    ucForm,    ucForm, ucForm,
};

uint32_t ToHost(uint32_t net) { return ntohl(net); }
uint32_t ToNet(uint32_t host) { return htonl(host); }

std::optional<int> Number(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<uint32_t> Dotted(const QString& text) { return ParseDotted(text.trimmed().toStdString()); }

QString DottedQ(uint32_t a) { return QString::fromStdString(DottedText(a)); }

}  // namespace

core::TTextTable& UUTVTexts() {
    static core::TTextTable table("UUTVMain", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString UT(TUUTVText t) { return UUTVTexts().Text(t); }

QString ResultStatusText(uint16_t code, uint16_t status) {
    const bool set = code == cAnsSetTime;
    switch (status) {
        case 0: return UT(set ? utSetOK : utCheckOK);
        case 1: return UT(utStConnection);
        case 2: return UT(utStNoConnection);
        case 3: return UT(set ? utSetError : utCheckError);
        case 4: return UT(utWrongCommand);
        case 5: return UT(utLineDelay);
        default: return QString::asprintf(UUTVTexts().Utf8(utUnknownStatus), unsigned(status));
    }
}

void SetTimingAlarmSink(TTimingAlarmSink sink) {
    std::lock_guard g(gSinkLock);
    gSink = std::move(sink);
}

void RaiseTimingAlarm(const QString& station, const QString& event, const QString& params, bool beep) {
    TTimingAlarmSink sink;
    {
        std::lock_guard g(gSinkLock);
        sink = gSink;
    }
    TimingTrace(QStringLiteral("alarm: %1: %2: %3").arg(station, event, params));
    if (sink)
        sink(station, event, params, beep);
}

void TimingTrace(const QString& line) {
    static const bool on = [] {
        const bool given = core::IsCmdLineParam(QStringLiteral("1"));
        if (given)
            core::OpenDebugFile("UUTVMain");
        return given;
    }();
    core::DebugWriteLn(core::DebugFile(), on ? 1 : -1, line.toStdString());
}

// ---- what the client's handlers hand over --------------------------------------------------

// The model as the handlers reach it: nothing once it is gone.
struct TUUTVMainModel::Alive {
    std::mutex m;
    TUUTVMainModel* model = nullptr;
    template <class F>
    void With(F&& f) {
        std::lock_guard g(m);
        if (model)
            f(*model);
    }
    void Kill() {
        std::lock_guard g(m);
        model = nullptr;
    }
};

// A copy of a received packet for the GUI thread.
struct TUUTVMainModel::Arrived {
    uint32_t from = 0;  // host order
    uint32_t port = 0;
    int words = 0;
    std::vector<uint8_t> payload;
    TMsgPhase phase = TMsgPhase::other;
    static Arrived Of(const zlink::TPacketRecord& rec) {
        Arrived a;
        a.from = ToHost(rec.peerAddr);
        a.port = rec.peerPort;
        const int n = std::max(0, std::min(rec.DataSize(), zlink::kMaxPacketSize - zlink::HeaderSize(rec.Flags())));
        a.payload.assign(rec.Payload(), rec.Payload() + n);
        // The payload is whole: the transport took only packets whose length fits.
        a.words = n / 2;
        return a;
    }
};

// ---- the model ---------------------------------------------------------------------------------

TUUTVMainModel::TUUTVMainModel(bool asDevice, TUUTVOptions options, QObject* parent)
    : QObject(parent), asDevice_(asDevice), opts_(std::move(options)), alive_(std::make_shared<Alive>()) {
    alive_->model = this;
    UUTVTexts();
    GPSTexts();
    enabled_.fill(true);
    for (TUUTVControl c : {ucSearchRSSBtn, ucSendOptions, ucSetTime, ucTestTime})
        enabled_[c] = false;
    rows_.assign(1, {QStringLiteral("1"), QStringLiteral("10.0.0.200"), QStringLiteral(" "), QStringLiteral(" ")});
    statusTimer_.setInterval(1000);
    waitTimer_.setInterval(1000);
    waitTimer_.setSingleShot(true);
    waitRSSTimer_.setInterval(2000);
    waitRSSTimer_.setSingleShot(true);
    setCheckTimer_.setInterval(1000);
    resultTimer_.setSingleShot(true);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { StatusTimerTick(); });
    connect(&waitTimer_, &QTimer::timeout, this, [this] { WaitTimerTimer(); });
    connect(&waitRSSTimer_, &QTimer::timeout, this, [this] { WaitRSSTimerTimer(); });
    connect(&setCheckTimer_, &QTimer::timeout, this, [this] { SetCheckTimerTick(false); });
    connect(&resultTimer_, &QTimer::timeout, this, [this] { ResultTimeout(); });
}

TUUTVMainModel::~TUUTVMainModel() {
    FormClose();
    alive_->Kill();
    if (zlink::TClientDescription* c = Client()) {
        c->Cancel(c->IP(), c->PeerPort());
        if (registered_)
            host_->UnregisterClient(this);
    }
    // A route that only the device's number made goes again.
    if (madeRoute_)
        zlink::TerminateRSSConnector(devNum_, true);
}

QDateTime TUUTVMainModel::Now() const { return opts_.now ? opts_.now() : QDateTime::currentDateTime(); }

void TUUTVMainModel::Trace(const QString& line) const { TimingTrace(line); }

void TUUTVMainModel::Changed() {
    if (onChanged)
        onChanged();
}

bool TUUTVMainModel::Shown(TUUTVControl c) const {
    if (!asDevice_)
        return true;
    return c != ucSearchBtn && c != ucConnectBtn && c != ucEmulateBtn && c != ucSearchRSSBtn;
}

bool TUUTVMainModel::EffectivelyEnabled(TUUTVControl c) const {
    for (TUUTVControl x = c;; x = kParent[x]) {
        if (!enabled_[x])
            return false;
        if (x == ucForm)
            return true;
    }
}

int TUUTVMainModel::Sent(uint16_t code) const {
    const auto it = sent_.find(code);
    return it == sent_.end() ? 0 : it->second;
}

bool TUUTVMainModel::ScheduleRunning() const { return schedule_ && !schedule_->Finished(); }

QString TUUTVMainModel::Row1Number() const { return rows_.empty() ? QString() : rows_.front()[0]; }

void TUUTVMainModel::Report(const QString& text, const QString& station) {
    Trace(QStringLiteral("TUUTVMainForm: ") + text);
    if (visible_) {
        if (onMessage)
            onMessage(text);
        return;
    }
    RaiseTimingAlarm(station.isEmpty() ? Row1Number() : station, UT(utSchedulerEvent), text, true);
}

// ---- creation and showing ------------------------------------------------------------------

void TUUTVMainModel::FormCreate() {
    caption_ = UT(asDevice_ ? utCaptionAsDevice : utCaption);
    rows_.assign(1, {QStringLiteral("1"), QStringLiteral("10.0.0.200"), QStringLiteral(" "), QStringLiteral(" ")});
    curAction_ = aIdle;
    devNum_ = 1;
    rssCount_ = 1;
    rssListSent_ = false;
    created_ = true;
    if (opts_.scheduleTimer)
        setCheckTimer_.start();
    conn_ = opts_.conn ? opts_.conn : zlink::RSSConnForm();
    app::TGlbDlg* glb = app::GlbDlg();
    if (!conn_ || !glb)
        return Changed();
    if (asDevice_) {
        enabled_[ucDevNumBox] = enabled_[ucIPEdit] = false;
        enabled_[ucSendOptions] = true;
        statusVisible_ = true;
        return Changed();
    }
    if (glb->UUTVNum() != 0) {
        ipText_ = glb->UUTVAddr();
        devText_ = QString::number(glb->UUTVNum());
    } else {
        devText_.clear();
        ipText_ = QStringLiteral("10.0.0.197");
    }
    numTyped_ = true;
    DevNumBoxChange();
    BindClient();
    Changed();
    if (glb->UUTVAutoUse())
        SearchBtnClick();
}

void TUUTVMainModel::FormShow() {
    if (asDevice_) {
        statusTimer_.start();
        return Changed();
    }
    if (app::TGlbDlg* glb = app::GlbDlg()) {
        if (glb->UUTVAutoUse()) {
            ipText_ = glb->UUTVAddr();
        } else {
            if (glb->UUTVNum() != 0) {
                ipText_ = glb->UUTVAddr();
                devText_ = QString::number(glb->UUTVNum());
            } else {
                devText_.clear();
                ipText_ = QStringLiteral("10.0.0.197");
            }
            numTyped_ = true;
            DevNumBoxChange();
        }
    }
    BindClient();
    if (statusTag_ == 1)
        statusTimer_.start();
    Changed();
}

void TUUTVMainModel::FormClose() {
    statusTimer_.stop();
    if (!schedule_)
        return;
    schedule_->Terminate();
    // The thread's steps run in this thread: let them, so it can see the end and return.
    while (schedule_->Running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    schedule_->WaitFor();
    schedule_.reset();
}

void TUUTVMainModel::LoadRecorders(const QStringList& names) {
    const int n = std::clamp(int(names.size()), 1, SpinMax());
    SetRSSCount(n);
    if (names.size() >= RowCount()) {
        for (int r = 1; r <= RowCount(); ++r) {
            const QString& name = names[r - 1];
            rows_[size_t(r - 1)][0] = name;
            QString ip = QStringLiteral("10.0.0.200");
            const int rss = app::StrToDeviceNumber(name);
            if (rss > 0) {
                if (zlink::TRSSAbstractTransport* t = zlink::GetRSSTransport(uint32_t(rss)))
                    if (zlink::TRoutePtr route = t->FindRSSTableItem(uint32_t(rss)); route && route->FIP != 0)
                        ip = QString::fromStdString(zlink::IPv4Text(route->FIP));
            }
            rows_[size_t(r - 1)][1] = ip;
        }
    }
    Changed();
}

void TUUTVMainModel::UseRecorderClient(zlink::TClientDescription* client, const TDevInfo& dev) {
    client_ = client;
    host_ = client ? client->Host() : nullptr;
    registered_ = false;
    devices_.assign(1, dev);
    selected_ = 0;
    devText_ = QString::number(dev.number);
    devNum_ = dev.number;
    ipText_ = DottedQ(dev.ip);
    maskText_ = DottedQ(dev.mask);
    versionText_ = QStringLiteral("%1.%2").arg(dev.major).arg(dev.minor);
    Changed();
}

zlink::TClientHandlers TUUTVMainModel::ClientHandlers() {
    std::weak_ptr<Alive> w = alive_;
    zlink::TClientHandlers h;
    h.rangeLow = 0;
    h.rangeHigh = 0xFFFF;
    h.allAddresses = true;
    h.handlers.beforeSend = [w](zlink::TUDPTransport*, bool) {
        if (auto a = w.lock())
            a->With([](TUUTVMainModel& m) { m.OnBeforeSend(); });
    };
    h.handlers.recAns = [w](zlink::TWaitPortThread*, const zlink::TPacketRecord& rec, int) {
        if (auto a = w.lock())
            a->With([&](TUUTVMainModel& m) { m.OnAnswer(rec); });
    };
    h.handlers.recMsg = [w](zlink::TMsgHandler*, bool, const zlink::TPacketRecord& rec, int) {
        if (auto a = w.lock())
            a->With([&](TUUTVMainModel& m) { m.OnMessage(rec); });
    };
    h.handlers.transp = [w](zlink::TUDPTransport*, zlink::TUDPTransport*, const zlink::TPacketRecord& rec, int) {
        if (auto a = w.lock())
            a->With([&](TUUTVMainModel& m) { m.OnReport(rec); });
    };
    return h;
}

void TUUTVMainModel::BindClient() {
    if (asDevice_)
        return;
    conn_ = opts_.conn ? opts_.conn : zlink::RSSConnForm();
    zlink::TRSSAbstractTransport* t = nullptr;
    if (conn_) {
        t = conn_->GetUDPTransportByIP(ipText_.trimmed().toStdString());
        if (!t) {
            const auto n = Number(devText_);
            if (n && *n >= 0) {
                const bool had = [&] {
                    for (int p = 1; p < conn_->PageCount(); p += 2)
                        if (auto* page = conn_->PageTransport(p); page && page->FindRSSTableItem(uint32_t(*n)))
                            return true;
                    return false;
                }();
                t = conn_->GetUDPTransport(uint32_t(*n));
                madeRoute_ = madeRoute_ || (t && !had);
            }
        }
    }
    auto* page = dynamic_cast<zlink::TRSSPageTransport*>(t);
    zlink::TUDPDebugWin* host = page ? page->Host() : nullptr;
    if (host_ && registered_ && host_.data() != host)
        host_->UnregisterClient(this);
    if (!host) {
        client_ = nullptr;
        host_ = nullptr;
        registered_ = false;
        Trace(QStringLiteral("TUUTVMainForm.BindClient: no transport"));
        return;
    }
    const zlink::TClientHandlers h = ClientHandlers();
    client_ = host->RegisterClient(this, 0, h.handlers, 0xFFFF, "UUTV");
    host_ = host;
    registered_ = client_ != nullptr;
    if (client_) {
        client_->SetAllAddresses(true);
        client_->SetPort(kUUTVPort);
    }
}

void TUUTVMainModel::SetPeer(uint32_t hostOrder) {
    if (asDevice_)
        return;
    if (zlink::TClientDescription* c = Client())
        c->SetIP(ToNet(hostOrder));
}

uint32_t TUUTVMainModel::Peer() const {
    const zlink::TClientDescription* c = Client();
    return c ? ToHost(c->IP()) : 0;
}

bool TUUTVMainModel::Send(uint16_t code, const std::vector<uint8_t>& data) {
    zlink::TClientDescription* c = Client();
    if (!c)
        return false;
    const int kind = RequestKind(code);
    // The action is the request's from now on, not only once the sender takes it: a request
    // that waits for idle must not slip in between.
    const uint8_t before = curAction_.exchange(nextAction_.load());
    bool ok;
    if (asDevice_) {
        const std::vector<uint8_t> w = WrapForRecorder(code, data);
        ok = c->SendMsg(kRecorderUUTVCommand, kind, int(w.size()), w.data(), 0);
    } else {
        ok = c->SendMsg(code, kind, int(data.size()), data.empty() ? nullptr : data.data(), 0);
    }
    if (ok)
        ++sent_[code];
    else
        curAction_.store(before);
    return ok;
}

// ---- transport threads ---------------------------------------------------------------------

void TUUTVMainModel::OnBeforeSend() { curAction_.store(nextAction_.load()); }

void TUUTVMainModel::OnAnswer(const zlink::TPacketRecord& rec) {
    const TUUTVAction action = TUUTVAction(curAction_.load());
    Arrived a = Arrived::Of(rec);
    QMetaObject::invokeMethod(this, [this, action, a = std::move(a)] { AnsRecv(action, a); }, Qt::QueuedConnection);
    if (action != aSearchRSS)
        curAction_.store(aIdle);
}

void TUUTVMainModel::OnMessage(const zlink::TPacketRecord& rec) {
    Arrived a = Arrived::Of(rec);
    const uint8_t action = curAction_.load();
    a.phase = action == aSearch ? TMsgPhase::search : action == aSearchRSS ? TMsgPhase::searchRSS : TMsgPhase::other;
    QMetaObject::invokeMethod(this, [this, a = std::move(a)] { SyncMsgReceive(a); }, Qt::QueuedConnection);
}

void TUUTVMainModel::OnReport(const zlink::TPacketRecord& rec) {
    const TUUTVAction action = TUUTVAction(curAction_.load());
    if (rec.IsFailure()) {
        QMetaObject::invokeMethod(this, [this, action] { ShowTransmitError(action); }, Qt::QueuedConnection);
    } else if (action == aSetIP) {
        QMetaObject::invokeMethod(
            this, [this] { QTimer::singleShot(100, this, [this] { NextCommand(1); }); }, Qt::QueuedConnection);
    }
}

// ---- GUI thread: answers, messages, reports ----------------------------------------------------

void TUUTVMainModel::AnsRecv(TUUTVAction action, const Arrived& a) {
    if (action != aSearchRSS && action != aSendRSSList && action != aSetTime && action != aCheckTime)
        RestoreControls();
    switch (action) {
        case aConnect: AnsRecvConnect(); break;
        case aGetIPInfo: AnsRecvIPInfo(a); break;
        case aSaveIPInfo: QTimer::singleShot(100, this, [this] { NextCommand(0); }); break;
        case aSendRSSList: rssListSent_ = true; break;
        case aGetUUTVStatus: AnsRecvStatus(a); break;
        default: break;
    }
    Changed();
}

void TUUTVMainModel::AnsRecvConnect() {
    Trace(QStringLiteral("TUUTVMainForm.AnsRecv_aConnect is executing"));
    if (selected_ >= 0 && selected_ < int(devices_.size()))
        devices_[size_t(selected_)].ip = Peer();
    EnableWithParents(ucSearchRSSBtn);
    EnableWithParents(ucSendOptions);
    statusVisible_ = true;
    if (visible_ || schedule_)
        statusTimer_.start();
    statusTag_ = 1;
}

void TUUTVMainModel::AnsRecvIPInfo(const Arrived& a) {
    Trace(QStringLiteral("TUUTVMainForm.AnsRecv_aGetIPInfo is executing"));
    const auto info = DecodeIPInfo(a.payload.data(), a.words);
    const auto typed = Dotted(ipText_);
    const bool save = info && info->result == 0 && (info->ip == kSaveAddress || (typed && *typed == kSaveAddress));
    QTimer::singleShot(100, this, [this, save] { NextCommand(save ? 2 : 0); });
}

void TUUTVMainModel::AnsRecvStatus(const Arrived& a) {
    Trace(QStringLiteral("TUUTVMainForm.AnsRecv_aGetUUTVStatus is executing. FRSSListSent=%1").arg(rssListSent_));
    UpdateTimeButtons();
    const auto s = DecodeStatus(a.payload.data(), a.words);
    if (!s)
        return;
    if (s->hasGPS) {
        labelStatus2_.colour = kColRed;
        if (s->errors != 0xFF) {
            labelStatus2_.text = (s->errors & kErrBattery) ? GT(gtBattery) : QString();
            if (s->errors > 1) {
                labelStatus_.colour = kColRed;
                if (s->errors & kErrAntenna)
                    labelStatus_.text = GT(gtAntenna);
            } else {
                if (s->state == 0) {
                    labelStatus_.colour = kColGreen;
                    UpdateTimeButtons();
                } else {
                    labelStatus_.colour = kColBlack;
                    enabled_[ucSetTime] = enabled_[ucTestTime] = false;
                }
                labelCoord_.clear();
                labelStatus_.text = GPSStateWindowStr(s->state);
                if (s->state == 0)
                    labelCoord_ = FormatGPSPosition(s->latitude, s->longitude, s->height, true);
            }
        }
        labelTime_ = QString::asprintf("%d.%.2d.%.2d %d:%.2d:%.2d", s->year, s->month, s->day, s->hour, s->minute,
                                       s->second);
    }
    if (s->hasClock) {
        rtcDate_ = QString::asprintf("%d.%.2d.%.2d", s->clockYear, s->clockMonth, s->clockDay);
        rtcTime_ = QString::asprintf("%d:%.2d:%.2d", s->clockHour, s->clockMinute, s->clockSecond);
    }
}

void TUUTVMainModel::UpdateTimeButtons() {
    if (rssListSent_) {
        EnableWithParents(ucSetTime);
        EnableWithParents(ucTestTime);
    } else {
        enabled_[ucSetTime] = enabled_[ucTestTime] = false;
    }
}

void TUUTVMainModel::ShowTransmitError(TUUTVAction action) {
    Trace(QStringLiteral("TUUTVMainForm.ShowTransmitError is executing"));
    if (action == aGetUUTVStatus) {
        labelStatus_ = {UT(utConnectionError), kColRed};
        rssListSent_ = false;
        enabled_[ucSetTime] = enabled_[ucTestTime] = false;
        if (!asDevice_)
            statusTimer_.stop();
        statusTag_ = 0;
    } else {
        if (action == aSetTime || action == aCheckTime) {
            // Nothing will come for a request the device never got.
            timeSetting_ = 0;
            pending_.clear();
            resultTimer_.stop();
        }
        Report(UT(utTransportError));
    }
    RestoreControls();
    curAction_.store(aIdle);
    Changed();
}

void TUUTVMainModel::SyncMsgReceive(const Arrived& a) {
    const TMsgDecision d =
        ClassifyMessage(a.phase, a.payload.data(), a.words, a.from, a.port, Peer(), asDevice_);
    Trace(QStringLiteral("TUUTVMainForm.MsgReceive: receive message from %1:%2").arg(DottedQ(a.from)).arg(a.port));
    switch (d.verdict) {
        case TMsgVerdict::device:
            devices_.push_back(d.dev);
            Trace(QStringLiteral("TUUTVMainForm.MsgReceive: add UUTV"));
            QTimer::singleShot(100, this, [this] { NextCommand(3); });
            break;
        case TMsgVerdict::recorder: {
            if (rssFound_)
                SetRSSCount(rssCount_ + 1);
            auto& row = rows_[size_t(rssFound_ ? RowCount() - 1 : 0)];
            row = {QString::number(d.row.number), DottedQ(d.row.addr), QStringLiteral(" "), QStringLiteral(" ")};
            rssFound_ = true;
            rssListSent_ = true;
            Trace(QStringLiteral("TUUTVMainForm.MsgReceive: add RSS"));
            break;
        }
        case TMsgVerdict::shortDevice:
            Trace(QString::fromStdString(core::Format(
                "TUUTVMainForm.MsgReceive when aSearch: wrong DataLength=%d, expected %d", a.words, kDevInfoWords)));
            break;
        case TMsgVerdict::shortRecorder:
            Trace(QString::fromStdString(core::Format("TUUTVMainForm.MsgReceive when aSearchRSS: wrong DataLength=%d, expected %d",
                                                      a.words, kRecorderReplyWords)));
            break;
        case TMsgVerdict::wrongAddress:
            Trace(QStringLiteral("TUUTVMainForm.MsgReceive: exit when wrong address %1").arg(DottedQ(a.from)));
            break;
        case TMsgVerdict::wrongPort:
            Trace(QStringLiteral("TUUTVMainForm.MsgReceive: exit when wrong port %1").arg(a.port));
            break;
        case TMsgVerdict::shortTime:
            Trace(QString::fromStdString(core::Format(
                "TUUTVMainForm.MsgReceive when process time: wrong DataLength=%d, expected %d", a.words,
                kTimeResultWords)));
            break;
        case TMsgVerdict::ignored: break;
        case TMsgVerdict::time: {
            Trace(QStringLiteral("TUUTVMainForm.MsgReceive: process UUTV status"));
            const TTimeResult& t = d.time;
            if (t.code == cAnsGPSProhibit) {
                if (visible_) {
                    if (onMessage)
                        onMessage(UT(utProhibit));
                } else {
                    RaiseTimingAlarm(Row1Number(), UT(utSchedulerEvent), QString::fromUtf8(kProhibitAlarm), true);
                }
                // The device has stopped: no further results come for this run.
                if (timeSetting_ > 0) {
                    timeSetting_ = 0;
                    pending_.clear();
                    resultTimer_.stop();
                    RestoreControls();
                }
                break;
            }
            const int row = FindRowOfRSS(t.rss);
            if (row == 0) {
                Report(QString::asprintf(UUTVTexts().Utf8(utNoSSRInList), int(t.rss)), app::DeviceNumberToStr(t.rss));
                break;
            }
            auto& cells = rows_[size_t(row - 1)];
            cells[2] = ResultStatusText(t.code, t.status);
            if (t.status == 0)
                cells[3] = QString::asprintf("%d %s", t.errorMs, UUTVTexts().Utf8(utMsec));
            if (IsFinalStatus(t.status)) {
                for (auto& p : pending_)
                    if (p.first == int(t.rss) && !p.second) {
                        p.second = true;
                        --timeSetting_;
                        break;
                    }
                if (timeSetting_ <= 0 && resultTimer_.isActive())
                    resultTimer_.stop();
            }
            if (RaisesAlarm(t.status))
                RaiseTimingAlarm(cells[0], cells[2], cells[3], true);
            break;
        }
    }
    Changed();
}

void TUUTVMainModel::ResultTimeout() {
    QStringList missing;
    for (const auto& p : pending_) {
        if (p.second)
            continue;
        missing << app::DeviceNumberToStr(p.first);
        if (const int row = FindRowOfRSS(p.first))
            rows_[size_t(row - 1)][2] = UT(utNoResult);
    }
    timeSetting_ = 0;
    pending_.clear();
    RestoreControls();
    Changed();
    if (!missing.isEmpty())
        Report(QString::asprintf(UUTVTexts().Utf8(utNoResultRows), missing.join(QStringLiteral(", ")).toUtf8().constData()));
}

int TUUTVMainModel::FindRowOfRSS(int rss) const {
    for (int r = 1; r <= std::min(rssCount_, RowCount()); ++r) {
        const auto n = Number(rows_[size_t(r - 1)][0]);
        // A row whose number is no integer was never sent: the search goes on past it.
        if (n && *n == rss)
            return r;
    }
    return 0;
}

// ---- requests --------------------------------------------------------------------------------------

void TUUTVMainModel::WhenIdle(std::function<void()> request, TUUTVText failure, int waitedMs) {
    // Idle is the dialogue's and the link's: a receipt ends the action a moment before its
    // transport lets the next message go.
    const zlink::TClientDescription* c = Client();
    const bool linkFree = !c || !c->Transport() || !c->Transport()->Busy();
    if (curAction_.load() == aIdle && linkFree)
        return request();
    if (waitedMs >= opts_.idleWaitMs) {
        Trace(QStringLiteral("TUUTVMainForm: the dialogue stayed busy, request given up"));
        return Report(UT(failure));
    }
    constexpr int kStepMs = 20;
    QTimer::singleShot(kStepMs, this, [this, request = std::move(request), failure, waitedMs] {
        WhenIdle(request, failure, waitedMs + kStepMs);
    });
}

void TUUTVMainModel::SearchBtnClick() {
    if (!Client())
        return Report(UT(utTransportMissing));
    WhenIdle(
        [this] {
            SetPeer(kBroadcast);
            nextAction_ = aSearch;
            if (!Send(cSearchUUTV)) {
                Trace(QStringLiteral("TUUTVMainForm.SearchBtnClick: send error"));
                return Report(UT(utSearchSendError));
            }
            waitTimer_.start();
            ClearDevices();
            rssListSent_ = false;
            DisableControls();
            EnableWithParents(ucExit);
            statusTimer_.stop();
            statusTag_ = 0;
            statusVisible_ = false;
            infoShown_ = true;
            Trace(QStringLiteral("TUUTVMainForm.SearchBtnClick: send to %1:%2").arg(DottedQ(Peer())).arg(kUUTVPort));
            Changed();
        },
        utSearchSendError);
}

void TUUTVMainModel::WaitTimerTimer() {
    waitTimer_.stop();
    curAction_.store(aIdle);
    infoShown_ = false;
    if (!devices_.empty()) {
        SelectDevice(0);
    } else {
        Report(UT(utCantFindUUTV));
    }
    RestoreControls();
    Changed();
}

void TUUTVMainModel::ConnectBtnClick() {
    WhenIdle(
        [this] {
            const auto n = Number(devText_);
            if (!n || *n < 0 || *n > 0xFFFF)
                return Report(UT(utWrongNumber));
            if (!Client())
                return Report(UT(utTransportMissing));
            const auto ip = Dotted(ipText_);
            if (!ip)
                return Report(UT(utWrongAddress));
            SetPeer(kBroadcast);
            nextAction_ = aSetIP;
            Trace(QStringLiteral("TUUTVMainForm.ConnectBtnClick: sending IP address %1 to UUTV %2").arg(ipText_).arg(*n));
            const bool ok = Send(cSetIPAddr, EncodeSetIPAddr(uint16_t(*n), *ip));
            Trace(QStringLiteral("TUUTVMainForm.ConnectBtnClick: send IP address %1 to UUTV %2 %3")
                      .arg(ipText_)
                      .arg(*n)
                      .arg(ok ? "OK" : "Error"));
            if (!ok)
                return Report(UT(utConnSendError));
            rssListSent_ = false;
            DisableControls();
            EnableWithParents(ucExit);
            statusTimer_.stop();
            statusTag_ = 0;
            statusVisible_ = false;
            Changed();
        },
        utConnSendError);
}

void TUUTVMainModel::NextCommand(int step) {
    if (step == 3)
        return ConnectBtnClick();
    zlink::TClientDescription* c = Client();
    // The report that posted this step comes just before its transport lets go.
    if (c && !c->WaitIdle(250) && c->Transport())
        c->Transport()->WaitIdleUs(200000);
    const int number = Number(devText_).value_or(0);
    static constexpr uint16_t kCodes[3] = {cTestCmd, cGetIPAdddrInfo, cSaveIPAdddrInfo};
    static constexpr TUUTVAction kActions[3] = {aConnect, aGetIPInfo, aSaveIPInfo};
    static const char* const kNames[3] = {"cTestCmd", "cGetIPAdddrInfo", "cSaveIPAdddrInfo"};
    if (step < 0 || step > 2)
        return;
    if (const auto ip = Dotted(ipText_))
        SetPeer(*ip);
    nextAction_ = kActions[step];
    const bool ok = Send(kCodes[step]);
    Trace(QStringLiteral("TUUTVMainForm.UUTV_NextCommandProc: send %1 to UUTV %2 %3")
              .arg(kNames[step])
              .arg(number)
              .arg(ok ? "OK" : "Error"));
    if (!ok) {
        // The connection cannot go on: the dialogue ends here instead of staying disabled.
        Report(UT(utConnSendError));
        RestoreControls();
        curAction_.store(aIdle);
        Changed();
    }
}

void TUUTVMainModel::SearchRSSBtnClick() {
    nextAction_ = aSearchRSS;
    if (!Send(cSearchRSS))
        return Report(UT(utSearchRSSSendError));
    SetRSSCount(1);
    rows_.assign(1, {QString(), QString(), QString(), QString()});
    rssFound_ = false;
    waitRSSTimer_.start();
    DisableControls();
    EnableWithParents(ucExit);
    statusTimer_.stop();
    statusTag_ = 0;
    statusVisible_ = false;
    Changed();
}

void TUUTVMainModel::WaitRSSTimerTimer() {
    waitRSSTimer_.stop();
    curAction_.store(aIdle);
    if (!rssFound_)
        Report(UT(utCantFindSSR));
    RestoreControls();
    statusVisible_ = true;
    statusTimer_.start();
    statusTag_ = 1;
    Changed();
}

void TUUTVMainModel::StatusTimerTick() {
    Trace(QStringLiteral("TUUTVMainForm.TimerUUTVStatus ticks. FTimeSetting=%1, FCurAction=%2")
              .arg(timeSetting_)
              .arg(int(curAction_.load())));
    if (timeSetting_ > 0 || curAction_.load() != aIdle)
        return;
    if (!Client())
        return Report(UT(utTransportMissing));
    if (Client()->Transport() && Client()->Transport()->Busy())
        return;  // the next tick asks
    nextAction_ = aGetUUTVStatus;
    Trace(asDevice_ ? QStringLiteral("TUUTVMainForm.TimerUUTVStatus ticks and asks RSS as UUTV status")
                    : QStringLiteral("TUUTVMainForm.TimerUUTVStatus ticks and asks real UUTV status"));
    if (!Send(cGetUUTVStatus))
        Report(UT(utStateSendError));
}

void TUUTVMainModel::ResizeRows(int n) {
    rows_.resize(size_t(std::max(n, 0)), {QString(), QString(), QString(), QString()});
}

void TUUTVMainModel::SetRSSCount(int n) {
    n = std::clamp(n, 1, SpinMax());
    if (n > rssCount_) {
        rssListSent_ = false;
        int next = 2;
        auto& last = rows_[size_t(std::min(rssCount_, RowCount()) - 1)][0];
        if (const auto v = Number(last))
            next = *v + 1;
        else
            last = QStringLiteral("1");
        const int old = RowCount();
        ResizeRows(n);
        // The addresses count up from the device's (the typed one before there is a peer).
        uint32_t base = Peer();
        if (base == 0 || base == kBroadcast)
            base = Dotted(ipText_).value_or(kFactoryAddress);
        for (int r = old + 1; r <= n; ++r) {
            const uint32_t ip = (base & 0xFFFFFF00u) | ((base + uint32_t(r)) & 0xFFu);
            rows_[size_t(r - 1)] = {QString::number(next++), DottedQ(ip), QStringLiteral(" "), QStringLiteral(" ")};
        }
    } else if (n < rssCount_) {
        rssListSent_ = false;
        ResizeRows(n);
    }
    rssCount_ = n;
    Changed();
}

void TUUTVMainModel::SetCell(int row, int col, const QString& text) {
    if (row < 1 || row > RowCount() || col < 0 || col > 3)
        return;
    rows_[size_t(row - 1)][size_t(col)] = text;
    rssListSent_ = false;
    Changed();
}

void TUUTVMainModel::ButtonSendOptionsClick() {
    WhenIdle(
        [this] {
            if (rssCount_ == 0)
                return;
            std::vector<TUUTVRow> list;
            for (int r = 1; r <= std::min(rssCount_, RowCount()); ++r) {
                auto& cells = rows_[size_t(r - 1)];
                const auto n = Number(cells[0]);
                const auto ip = Dotted(cells[1]);
                // A row that names no recorder is not sent (it used to go as recorder 1).
                if (!n || *n < 0 || *n > 0xFFFF || !ip) {
                    cells[2] = UT(utRowSkipped);
                    continue;
                }
                list.push_back({uint16_t(*n), *ip});
            }
            nextAction_ = aSendRSSList;
            const bool ok = Send(cSendRSSList, EncodeRSSList(list));
            Trace(QStringLiteral("TUUTVMainForm.ButtonSendOptionsClick: send %1 rows %2").arg(list.size()).arg(ok ? "OK" : "Error"));
            if (!ok)
                return Report(UT(utListSendError));
            DisableControls();
            EnableWithParents(ucExit);
            Changed();
        },
        utListSendError);
}

void TUUTVMainModel::ButtonSetTimeClick() {
    for (int r = 1; r <= std::min(rssCount_, RowCount()); ++r)
        rows_[size_t(r - 1)][2] = rows_[size_t(r - 1)][3] = QStringLiteral(" ");
    Changed();
    WhenIdle(
        [this] {
            nextAction_ = aSetTime;
            const bool ok = Send(cSetTime);
            Trace(QString::fromLatin1(asDevice_ ? "TUUTVMainForm.ButtonSetTimeClick: send message to RSS as UUTV (%1)"
                                                : "TUUTVMainForm.ButtonSetTimeClick: send message to real UUTV (%1)")
                      .arg(ok));
            if (!ok)
                return Report(UT(utSetSendError));
            pending_.clear();
            for (int r = 1; r <= std::min(rssCount_, RowCount()); ++r)
                if (const auto n = Number(rows_[size_t(r - 1)][0]); n && *n >= 0 && *n <= 0xFFFF &&
                                                                    Dotted(rows_[size_t(r - 1)][1]))
                    pending_.push_back({*n, false});
            timeSetting_ = int(pending_.size());
            if (timeSetting_ > 0)
                resultTimer_.start(opts_.resultBaseMs + opts_.resultPerRowMs * timeSetting_);
            DisableControls();
            EnableWithParents(ucExit);
            Changed();
        },
        utSetSendError);
}

void TUUTVMainModel::ButtonTestTimeClick() {
    for (int r = 1; r <= std::min(rssCount_, RowCount()); ++r)
        rows_[size_t(r - 1)][2] = rows_[size_t(r - 1)][3] = QStringLiteral(" ");
    Changed();
    WhenIdle(
        [this] {
            nextAction_ = aCheckTime;
            const bool ok = Send(cCheckTime);
            Trace(QStringLiteral("TUUTVMainForm.ButtonTestTimeClick: send message to real UUTV (%1)").arg(ok));
            if (!ok)
                return Report(UT(utCheckSendError));
            pending_.clear();
            for (int r = 1; r <= std::min(rssCount_, RowCount()); ++r)
                if (const auto n = Number(rows_[size_t(r - 1)][0]); n && *n >= 0 && *n <= 0xFFFF &&
                                                                    Dotted(rows_[size_t(r - 1)][1]))
                    pending_.push_back({*n, false});
            timeSetting_ = int(pending_.size());
            if (timeSetting_ > 0)
                resultTimer_.start(opts_.resultBaseMs + opts_.resultPerRowMs * timeSetting_);
            DisableControls();
            EnableWithParents(ucExit);
            Changed();
        },
        utCheckSendError);
}

// ---- devices and controls -----------------------------------------------------------------

void TUUTVMainModel::SetDevNumText(const QString& text, bool typed) {
    devText_ = text;
    numTyped_ = typed;
    DevNumBoxChange();
    Changed();
}

void TUUTVMainModel::SelectDevice(int index) {
    if (index < 0 || index >= int(devices_.size()))
        return;
    selected_ = index;
    devText_ = QString::number(devices_[size_t(index)].number);
    numTyped_ = false;
    DevNumBoxChange();
    Changed();
}

void TUUTVMainModel::DevNumBoxChange() {
    const auto n = Number(devText_);
    if (numTyped_) {
        numTyped_ = false;
        if (n) {
            selected_ = -1;
            for (size_t i = 0; i < devices_.size(); ++i)
                if (devices_[i].number == *n) {
                    selected_ = int(i);
                    break;
                }
        }
    }
    if (selected_ >= 0 && selected_ < int(devices_.size())) {
        const TDevInfo& d = devices_[size_t(selected_)];
        ipText_ = DottedQ(d.ip);
        maskText_ = DottedQ(d.mask);
        versionText_ = QStringLiteral("%1.%2").arg(d.major).arg(d.minor);
    } else {
        maskText_ = versionText_ = UT(utNA);
    }
    if (n)
        devNum_ = *n;
}

void TUUTVMainModel::ClearDevices() {
    devices_.clear();
    selected_ = -1;
}

void TUUTVMainModel::DisableControls() {
    saved_ = enabled_;
    enabled_.fill(false);
}

void TUUTVMainModel::RestoreControls() {
    if (!saved_)
        return;
    enabled_ = *saved_;
    saved_.reset();
}

void TUUTVMainModel::EnableWithParents(TUUTVControl c) {
    for (TUUTVControl x = c;; x = kParent[x]) {
        enabled_[x] = true;
        if (x == ucForm)
            break;
    }
}

// ---- the schedule ---------------------------------------------------------------------------

void TUUTVMainModel::ShowLocalTime() {
    caption_ = QString::asprintf(UUTVTexts().Utf8(utLocalTime), Now().time().toString().toUtf8().constData());
    Changed();
}

void TUUTVMainModel::SetCheckTimerTick(bool fromButton) {
    if (asDevice_)
        return ShowLocalTime();
    if (visible_) {
        if (fromButton)
            return StartSchedule();
        return ShowLocalTime();
    }
    if (fromButton)
        return;
    const QDateTime now = Now();
    const int64_t sec = now.date().toJulianDay() * 86400 + now.time().msecsSinceStartOfDay() / 1000;
    const int64_t last = int64_t(lastTick_);
    lastTick_ = double(sec);
    app::TGlbDlg* glb = app::GlbDlg();
    if (glb && ScheduleDue(glb->UUTVAutoUse(), glb->UUTVInterval(), last, sec))
        return StartSchedule();
    ShowLocalTime();
}

void TUUTVMainModel::StartSchedule() {
    const char* how = visible_ ? "visible" : "hidden";
    if (schedule_ && !schedule_->Finished()) {
        Trace(QString::fromStdString(
            core::Format("TUUTVMainForm.SetCheckTimerTick: the form is %s, FSetTimeThread <> nil", how)));
        if (visible_) {
            if (onMessage)
                onMessage(UT(utScheduleRunning));
            return;
        }
        // A new scheduled start ends the run still going first.
        FormClose();
    }
    if (schedule_) {
        schedule_->WaitFor();
        schedule_.reset();
    }
    QStringList stations;
    if (app::TGlbDlg* glb = app::GlbDlg())
        glb->GetStationNumbers(stations);
    Trace(QString::fromStdString(core::Format("TUUTVMainForm.SetCheckTimerTick: the form is %s, start FSetTimeThread", how)));
    // A button may stay disabled through a whole set or check of one recorder.
    const int buttonWait = opts_.resultBaseMs + opts_.resultPerRowMs + opts_.idleWaitMs + 60000;
    schedule_ = std::make_unique<TSetCheckTimeThread>(this, stations, buttonWait);
    schedule_->Start();
}

// ---- a recorder standing in for the device -----------------------------------------------

std::optional<TRecorderClaim> ClaimRecorderClient(TUUTVMainModel& model, zlink::TRSSConnForm* conn, int rss,
                                                  uint8_t major, uint8_t minor) {
    if (!conn)
        conn = zlink::RSSConnForm();
    if (!conn || !app::GlbDlg() || rss <= 0)
        return std::nullopt;
    zlink::TRSSAbstractTransport* t = conn->GetUDPTransport(uint32_t(rss));
    zlink::TRoutePtr route = t ? t->FindRSSTableItem(uint32_t(rss)) : nullptr;
    if (!route || !route->FClient || route->IsTcp())
        return std::nullopt;
    TRecorderClaim c;
    c.client = route->FClient;
    c.host = c.client->Host();
    const zlink::TClientHandlers ours = model.ClientHandlers();
    QObject* key = c.client->Key();
    if (!c.client->PushHandlers(ours, key)) {
        // The command layer's set is on the client: off for now, back in Release.
        c.taken = c.client->Current();
        c.client->PopHandlers();
        if (!c.client->PushHandlers(ours, key)) {
            c.client->PushHandlers(c.taken, key);
            TimingTrace(QStringLiteral("RunRSSAsUUTV: the handlers of SSR %1 could not be taken").arg(rss));
            return std::nullopt;
        }
        c.hadPushed = true;
    }
    c.dev.number = uint16_t(rss);
    c.dev.major = major;
    c.dev.minor = minor;
    c.dev.ip = ToHost(route->FIP.load());
    c.dev.mask = 0xFFFFFF00u;
    model.UseRecorderClient(c.client, c.dev);
    return c;
}

void ReleaseRecorderClient(const TRecorderClaim& claim) {
    if (!claim.host || !claim.client)
        return;
    claim.client->PopHandlers();
    if (claim.hadPushed)
        claim.client->PushHandlers(claim.taken, claim.client->Key());
}

}  // namespace timing
