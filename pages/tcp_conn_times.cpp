#include "pages/tcp_conn_times.h"

#include "core/format.h"
#include "core/lang.h"
#include "core/threads.h"
#include "link/conn/conn_texts.h"
#include "settings/names_recorder.h"

#include <QPointer>

#include <mutex>

namespace pages {

using namespace zlink;

namespace {

enum TConnTimeText : size_t {
    ctCaption, ctConnectAt, ctSet, ctState, ctSendTime, ctWarning, ctBreak, ctSuccess, ctBadTime, ctSSR, ctCancel,
    ConnTimeTextCount
};

constexpr core::TTextPair kTexts[ConnTimeTextCount] = {
    {"Установить время повторного соединения", "Set connect time"},
    {"Соединиться в", "Connect at"},
    {"Установить", "Set"},
    {"Состояние", "State"},
    {"Отправка времени РСС %s", "Send time to SSR %s"},
    {"Внимание! Указанные дата и время будут автоматически скорректированы в диапазоне от 2 минут до 20 суток "
     "относительно текущего времени.\r\nЗакрытие окна кнопкой \"OK\" без установки времени соединения означает, "
     "что РСС повторит попытку соединения через 2 минуты.",
     "Attention! Specified data and time will be corrected automaticly in the range from 2 minutes to 20 days "
     "relatively current time.\r\nClosing this window with \"OK\" button without setting of connection time is "
     "meaning, that SSR will make connection attempt after 2 minutes."},
    {"Прервать", "Break"},
    {"Успешно", "Success"},
    {"\"%s\" - неверные дата и время", "\"%s\" is not a valid date and time"},
    {"РСС", "SSR"},
    {"Отмена", "Cancel"},
};

}  // namespace

core::TTextTable& ConnTimeTexts() {
    static core::TTextTable table("TCPConnTimeDlg", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

namespace {

core::TTextTable& Texts() { return ConnTimeTexts(); }
QString T(TConnTimeText t) { return Texts().Text(t); }

const QString kFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");

}  // namespace

QString ConnTimeText(const QDateTime& t) { return t.toString(kFormat); }

QDateTime ParseConnTime(const QString& text) { return QDateTime::fromString(text.trimmed(), kFormat); }

int64_t MinutesBetween(const QDateTime& t, const QDateTime& send) {
    // Whole minutes, cut toward zero either way.
    return send.msecsTo(t) / 60000;
}

int ClampConnMinutes(int64_t minutes, bool* changed) {
    int64_t m = minutes;
    if (m >= kMaxConnMinutes)
        m = kMaxConnMinutes;
    else if (m < kMinConnMinutes)
        m = kMinConnMinutes;
    if (changed)
        *changed = m != minutes;
    return int(m);
}

TTCPConnTimeModel::TTCPConnTimeModel(const QStringList& recorders, double& connTime, std::function<QDateTime()> now,
                                     QObject* parent)
    : QObject(parent), connTime_(connTime), now_(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }) {
    Texts();
    for (const QString& r : recorders)
        rows_.push_back({r, QString()});
    edit_ = ConnTimeText(now_().addSecs(3600));
}

TTCPConnTimeModel::~TTCPConnTimeModel() = default;

QString TTCPConnTimeModel::Caption() const { return T(ctCaption); }
QString TTCPConnTimeModel::EditLabel() const { return T(ctConnectAt); }
QString TTCPConnTimeModel::Warning() const { return T(ctWarning); }
QString TTCPConnTimeModel::StateHeader() const { return T(ctState); }
QString TTCPConnTimeModel::RecorderHeader() const { return T(ctSSR); }
QString TTCPConnTimeModel::CancelText() const { return T(ctCancel); }
QString TTCPConnTimeModel::ButtonText() const { return editing_ ? T(ctSet) : T(ctBreak); }

void TTCPConnTimeModel::Changed() {
    if (onChanged)
        onChanged();
}

void TTCPConnTimeModel::Error(const QString& text) {
    if (onError)
        onError(text);
}

void TTCPConnTimeModel::Edit(bool on) {
    editing_ = on;
    Changed();
}

void TTCPConnTimeModel::SetClick(bool fromOperator) {
    if (rows_.empty())
        return;
    if (editing_ || !fromOperator) {
        const QDateTime t = ParseConnTime(edit_);
        if (!t.isValid()) {
            // Nothing goes to any recorder for a text that is no time.
            Error(QString::fromStdString(core::Format(Texts().Utf8(ctBadTime), edit_.toStdString().c_str())));
            return Edit(true);
        }
        const QDateTime send = now_();
        bool changed = false;
        const int m = ClampConnMinutes(MinutesBetween(t, send), &changed);
        sendTime_ = send;
        minutes_ = m;
        if (changed)
            edit_ = ConnTimeText(send.addSecs(int64_t(m) * 60));
        if (fromOperator) {
            connTime_ = double(send.addSecs(int64_t(m) * 60).toMSecsSinceEpoch());
            count_ = 0;
            for (Row& r : rows_)
                r.state.clear();
        }
        if (count_ >= rows_.size())
            return Edit(true);
        Row& row = rows_[count_];
        currentRSS_ = app::StrToDeviceNumber(row.text);
        QPointer<TTCPConnTimeModel> self(this);
        const TRSSStatus s = AskRSSTCPConnTime(currentRSS_, uint32_t(m), [self](int rss, int cmd, const TRSSAnswer& a) {
            if (self)
                self->Answer(rss, cmd, a);
        });
        if (s != rsOk) {
            const QString text = ConnectorStatusStr(currentRSS_, s);
            row.state = text;
            Error(text);
            return Edit(true);
        }
        status_ = QString::fromStdString(core::Format(Texts().Utf8(ctSendTime), row.text.toStdString().c_str()));
        row.state = status_;
        return Edit(false);
    }
    // Break.
    const TRSSStatus r = TerminateRSSConnector(currentRSS_, false);
    if (r != rsOk) {
        const QString text = ConnectorStatusStr(currentRSS_, r);
        if (count_ < rows_.size())
            rows_[count_].state = text;
        Error(text);
        Edit(true);
    }
}

void TTCPConnTimeModel::Answer(int rss, int, const TRSSAnswer& ans) {
    if (count_ >= rows_.size())
        return;
    Row& row = rows_[count_];
    if (ans.FAnsCode < 0) {
        // A link error ends the sending.
        status_ = RouterErrorStr(rss, ans.FAnsCode);
        row.state = status_;
        Error(status_);
        return Edit(true);
    }
    if (ans.FAnsCode > 0) {
        status_ = RSSErrorStr(rss, ans.FAnsCode);
        row.state = status_;
        Error(status_);
    } else {
        const TRSSStatus r = GetRSSTCPConnTime(currentRSS_);
        status_ = r != rsOk ? ConnectorStatusStr(currentRSS_, r) : T(ctSuccess);
        if (r != rsOk)
            Error(status_);
        row.state = status_;
    }
    NextRow();
}

void TTCPConnTimeModel::NextRow() {
    ++count_;
    if (count_ < rows_.size()) {
        Changed();
        return core::PostWindowMessage(QPointer<QObject>(this), WM_CONN_TIME_STEP, 0, 0);
    }
    Edit(true);
}

bool TTCPConnTimeModel::event(QEvent* e) {
    if (e->type() == core::TWindowMessageEvent::EventType()) {
        const auto* m = static_cast<core::TWindowMessageEvent*>(e);
        if (m->Msg() != WM_CONN_TIME_STEP || count_ >= rows_.size())
            return true;
        // The link of the recorder answered last must be free again first.
        const TRSSStatus s = WaitConnector_msg(currentRSS_, cTCPConnTime, this, WM_CONN_TIME_STEP, m->WParam(), 0, false);
        if (s != rsBusy && (m->WParam() & 0xFFFF) == 0)
            SetClick(false);
        return true;
    }
    return QObject::event(e);
}

void TTCPConnTimeModel::Accept() {
    if (connTime_ != 0 && sendTime_.isValid())
        connTime_ += double(sendTime_.msecsTo(now_()));
}

}  // namespace pages
