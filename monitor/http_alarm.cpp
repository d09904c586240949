#include "monitor/http_alarm.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace monitor {

QString MaskUrlCredentials(const QString& text) {
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = text.size();
    for (const QChar c : {QChar('/'), QChar('?'), QChar('#')}) {
        const qsizetype at = text.indexOf(c, from);
        if (at >= 0 && at < end)
            end = at;
    }
    const qsizetype at = text.lastIndexOf('@', end - 1);
    if (at < from || at >= end)
        return text;
    return text.left(from) + QStringLiteral("***") + text.mid(at);
}

QString HttpAlarmTarget(const QString& text) {
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return QString();
    const QString s = text.left(scheme).toLower();
    if (s != QStringLiteral("http") && s != QStringLiteral("https"))
        return QString();
    const qsizetype slash = text.indexOf('/', scheme + 3);
    if (slash < 0 || slash == scheme + 3)
        return QString();
    return text.left(slash + 1);
}

TAlarmHttpSender::TAlarmHttpSender(TOptions options, QObject* parent)
    : QObject(parent), opt_(options), nam_(new QNetworkAccessManager(this)) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (!busy_ && !queue_.isEmpty())
            StartWalk();
    });
}

TAlarmHttpSender::~TAlarmHttpSender() {
    // Replies still running are aborted with the manager; their finished handler must not
    // reach a half-destroyed sender.
    for (QNetworkReply* r : nam_->findChildren<QNetworkReply*>()) {
        r->disconnect(this);
        r->abort();
    }
}

void TAlarmHttpSender::Say(const QString& line) {
    const QString shown = MaskUrlCredentials(line);
    emit Shown(shown);
    if (Trace)
        Trace(shown);
}

bool TAlarmHttpSender::Post(const QString& text) {
    if (text.isEmpty() || (Enabled && !Enabled()))
        return false;
    if (queue_.size() >= opt_.maxQueue) {
        // The oldest message goes: it has failed the longest, and the newest alarm matters most.
        Say(QStringLiteral("TRSSAlarmForm.PostHTTPMessage: queue full, message %1 dropped").arg(queue_.front()));
        queue_.removeFirst();
        ids_.erase(ids_.begin());
        if (busy_ && index_ > 0)
            --index_;
    }
    queue_.append(text);
    ids_.push_back(nextId_++);
    if (busy_)
        again_ = true;
    else
        StartWalk();
    return true;
}

void TAlarmHttpSender::StartWalk() {
    retry_.stop();
    busy_ = true;
    again_ = false;
    index_ = 0;
    Next();
}

void TAlarmHttpSender::Next() {
    while (index_ < queue_.size()) {
        const QString text = queue_[index_];
        emit Shown(MaskUrlCredentials(text));
        const QString target = HttpAlarmTarget(text);
        if (target.isEmpty()) {
            // Not an address: it stays queued and is shown again at every sending.
            ++index_;
            continue;
        }
        if (Trace)
            Trace(QStringLiteral("TRSSAlarmWriter.Execute: post message %1").arg(MaskUrlCredentials(text)));
        QNetworkRequest req{QUrl(target)};
        req.setRawHeader("Accept", "text/html, */*");
        req.setRawHeader("User-Agent", "Mozilla/3.0 compatible");
        req.setRawHeader("Connection", "keep-alive");
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
        req.setTransferTimeout(opt_.timeoutMs);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        inflight_ = ids_[static_cast<size_t>(index_)];
        QNetworkReply* reply = nam_->post(req, text.toUtf8());
        connect(reply, &QNetworkReply::finished, this, [this, reply] { Done(reply); });
        return;
    }
    busy_ = false;
    if (again_) {
        StartWalk();
        return;
    }
    bool sendable = false;
    for (const QString& t : queue_)
        sendable = sendable || !HttpAlarmTarget(t).isEmpty();
    if (sendable && opt_.retryMs > 0)
        retry_.start(opt_.retryMs);
    emit Idle();
}

void TAlarmHttpSender::Done(QNetworkReply* reply) {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // Where the entry stands now; gone when the full queue dropped it meanwhile.
    qsizetype at = -1;
    for (size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == inflight_)
            at = static_cast<qsizetype>(i);
    inflight_ = 0;
    const QString text = at >= 0 ? queue_[at] : QString();
    if (at >= 0)
        index_ = at;
    QString result;
    if (ok) {
        result = QString::fromUtf8(reply->read(opt_.maxAnswerShown * 4)).left(opt_.maxAnswerShown);
        if (at >= 0) {
            // The walk goes on with the entry that took its place.
            queue_.removeAt(at);
            ids_.erase(ids_.begin() + at);
        }
    } else {
        result = reply->error() == QNetworkReply::OperationCanceledError
                     ? QStringLiteral("time-out after %1 ms").arg(opt_.timeoutMs)
                     : reply->errorString();
        if (status != 0 && reply->error() == QNetworkReply::NoError)
            result = QStringLiteral("HTTP %1").arg(status);
        if (Trace)
            Trace(QStringLiteral("TRSSAlarmWriter.Execute: post message %1 raises exception \"%2\"")
                      .arg(MaskUrlCredentials(text), MaskUrlCredentials(result)));
        if (at >= 0)
            ++index_;
    }
    emit Shown(MaskUrlCredentials(result));
    Next();
}

}  // namespace monitor
