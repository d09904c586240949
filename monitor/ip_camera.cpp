#include "monitor/ip_camera.h"

#include "monitor/http_alarm.h"
#include "monitor/jpeg_image.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace monitor {

namespace {
const QString kSection = QStringLiteral("Camera");
}

QString SampleCameraUrl() {
    return QStringLiteral(
        "http://192.168.0.100/image?res=full&x0=0&y0=0&x1=1600&y1=1200&quality=12&doublescan=0&id=1&ssn=1");
}

TCameraCredentials SplitCameraUrl(const QString& url) {
    TCameraCredentials c;
    QUrl u(url);
    if (!u.isValid() || u.userInfo().isEmpty()) {
        c.address = url;
        return c;
    }
    c.user = u.userName(QUrl::FullyDecoded);
    c.password = u.password(QUrl::FullyDecoded);
    u.setUserInfo(QString());
    c.address = u.toString();
    return c;
}

QString JoinCameraUrl(const TCameraCredentials& c) {
    if (c.user.isEmpty() && c.password.isEmpty())
        return c.address;
    QUrl u(c.address);
    if (!u.isValid())
        return c.address;
    u.setUserName(c.user, QUrl::DecodedMode);
    u.setPassword(c.password, QUrl::DecodedMode);
    return u.toString();
}

QString TCameraConfig::SchedFlags() const {
    QString s;
    for (bool h : hours)
        s += h ? QChar('X') : QChar(' ');
    return s;
}

void TCameraConfig::SetSchedFlags(const QString& flags) {
    for (int i = 0; i < 24 && i < flags.size(); ++i)
        hours[static_cast<size_t>(i)] = flags[i] == 'X';
}

void TCameraConfig::Load(const platform::RegistryKey& reg, int n) {
    const QString k = QString::number(n);
    url = reg.ReadString(kSection, QStringLiteral("URL") + k, SampleCameraUrl());
    hours.fill(true);
    SetSchedFlags(reg.ReadString(kSection, QStringLiteral("SchedFlags") + k, SchedFlags()));
    period = std::clamp(reg.ReadInteger(kSection, QStringLiteral("SchedTime") + k, 10), 1, 59);
    useScheduler = reg.ReadBool(kSection, QStringLiteral("UseSched") + k, false);
    recorder = std::clamp(reg.ReadInteger(kSection, QStringLiteral("RSSNum") + k, 1), 0, 65499);
    power = std::clamp(reg.ReadInteger(kSection, QStringLiteral("PowerSaving") + k, 0), 0, 3);
}

void TCameraConfig::Save(platform::RegistryKey& reg, int n) const {
    const QString k = QString::number(n);
    reg.WriteString(kSection, QStringLiteral("URL") + k, url);
    reg.WriteString(kSection, QStringLiteral("SchedFlags") + k, SchedFlags());
    reg.WriteInteger(kSection, QStringLiteral("SchedTime") + k, period);
    reg.WriteBool(kSection, QStringLiteral("UseSched") + k, useScheduler);
    reg.WriteInteger(kSection, QStringLiteral("RSSNum") + k, recorder);
    reg.WriteInteger(kSection, QStringLiteral("PowerSaving") + k, power);
    reg.Flush();
    // A camera address may carry its user and password: the file is the user's alone.
    QFile::setPermissions(reg.FileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool TCameraSchedule::IsShotMinute(const QDateTime& t) const {
    const QTime tt = t.time();
    return cfg.hours[static_cast<size_t>(tt.hour())] && cfg.period > 0 && tt.minute() % cfg.period == 0;
}

static qint64 MinuteKey(const QDateTime& t) { return t.toSecsSinceEpoch() / 60; }

bool TCameraSchedule::ShotDue(const QDateTime& now) const {
    return IsShotMinute(now) && lastShotMinute_ != MinuteKey(now);
}

TCameraStep TCameraSchedule::Shoot(const QDateTime& now, const QString& trace) {
    TCameraStep s;
    s.shoot = true;
    s.trace = trace;
    lastShotMinute_ = MinuteKey(now);
    return s;
}

TCameraStep TCameraSchedule::Run(const QDateTime& now, bool forced, bool pagesExist, bool pageFound) {
    TCameraStep s;
    if (!forced && !cfg.useScheduler)
        return s;
    const QString rss = QString::number(cfg.recorder);
    auto onSchedule = [&](const QString& trace) {
        tag = 0;
        if (!forced && !ShotDue(now)) {
            TCameraStep none;
            none.trace = trace;
            return none;
        }
        return Shoot(now, trace);
    };
    const bool possible = (cfg.recorder != 0 && pagesExist) || cfg.power == cpAlwaysOff;
    if (!possible)
        return onSchedule(QStringLiteral("TRSSCameraForm.Scheduler: not use camera control for SSR %1").arg(rss));
    if (!pageFound) {
        if (cfg.power == cpAlwaysOff) {
            s.trace = QStringLiteral("TRSSCameraForm.Scheduler: can't force camera OFF for SSR %1").arg(rss);
            return s;
        }
        return onSchedule(QStringLiteral("TRSSCameraForm.Scheduler: can't use camera control for SSR %1").arg(rss));
    }
    if (cfg.power == cpAlwaysOff) {
        s.trace = QStringLiteral("TRSSCameraForm.Scheduler: force camera OFF for SSR %1").arg(rss);
        s.status1 = WatchText(wtCamOff);
        s.switchOff = true;
        tag = 0;
        return s;
    }
    if (tag == 1) {
        if (!forced && !ShotDue(now)) {
            const QTime t = now.time();
            if (cfg.power == cpByHours && !cfg.hours[static_cast<size_t>(t.hour())] && t.minute() < 59) {
                s.trace = QStringLiteral("TRSSCameraForm.Scheduler: switch camera OFF for SSR %1").arg(rss);
                s.status1 = WatchText(wtCamOff);
                s.switchOff = true;
                tag = 0;
            }
            return s;
        }
        return Shoot(now, QStringLiteral("TRSSCameraForm.Scheduler: camera already ON for SSR %1").arg(rss));
    }
    const QDateTime ahead = now.addSecs(60);
    const bool calls = (cfg.power == cpByHours && cfg.hours[static_cast<size_t>(ahead.time().hour())]) ||
                       (cfg.power == cpByQuery && IsShotMinute(ahead)) || cfg.power == cpAlwaysOn;
    if (calls || forced) {
        s.trace = QStringLiteral("TRSSCameraForm.Scheduler: switch camera ON for SSR %1").arg(rss);
        s.status1 = WatchText(wtCamOn);
        s.switchOn = true;
        tag = 1;
    }
    return s;
}

TCameraStep TCameraSchedule::PictureHandled(bool pageFound) {
    TCameraStep s;
    const QString rss = QString::number(cfg.recorder);
    if (tag == 1 && cfg.power == cpByQuery) {
        if (pageFound) {
            s.trace = QStringLiteral("TRSSCameraReader.HandleGetFile: switch camera OFF for SSR %1").arg(rss);
            s.status1 = WatchText(wtCamOff);
            s.switchOff = true;
        } else {
            s.trace = QStringLiteral("TRSSCameraReader.HandleGetFile: SSR %1 not found. Camera stay ON").arg(rss);
        }
        tag = 0;
    } else {
        s.trace = QStringLiteral("TRSSCameraReader.HandleGetFile: camera stay ON for SSR %1").arg(rss);
    }
    return s;
}

TCameraReader::TCameraReader(int index, QString folder, TOptions options, QObject* parent)
    : QObject(parent), index_(index), folder_(std::move(folder)), opt_(options), nam_(new QNetworkAccessManager(this)) {}

QString TCameraReader::ImageFileName(const QDateTime& t) const {
    return folder_ + QStringLiteral("/Camera/") + t.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QString::asprintf("_%5.5d.jpg", index_ + 1);
}

void TCameraReader::Fail(const QString& url, const QString& error) {
    busy_ = false;
    if (Trace)
        Trace(QStringLiteral("TRSSCameraReader.Execute: get image from %1 raises exception \"%2\"")
                  .arg(MaskUrlCredentials(url), MaskUrlCredentials(error)));
    // The log sits in the camera folder, next to the pictures, named after the last one (or
    // the one this fetch would have written).
    const QString base = lastImage_.isEmpty() ? ImageFileName(Now ? Now() : QDateTime::currentDateTime()) : lastImage_;
    const QString log = base + QStringLiteral("_1.log");
    QDir().mkpath(QFileInfo(log).path());
    QFile f(log);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(MaskUrlCredentials(error).toUtf8() + "\r\n");
    emit finished(false, QString(), MaskUrlCredentials(error), log);
}

void TCameraReader::Fetch(const QString& url) {
    if (busy_)
        return;
    busy_ = true;
    if (Trace)
        Trace(QStringLiteral("TRSSCameraReader.Execute: get image from %1").arg(MaskUrlCredentials(url)));
    const QUrl u(url);
    if (!u.isValid() || (u.scheme() != QStringLiteral("http") && u.scheme() != QStringLiteral("https"))) {
        Fail(url, QStringLiteral("not an http address"));
        return;
    }
    QNetworkRequest req(u);
    req.setRawHeader("Accept", "text/html, */*");
    req.setRawHeader("User-Agent", "Mozilla/3.0 (compatible)");
    req.setRawHeader("Connection", "keep-alive");
    req.setTransferTimeout(opt_.timeoutMs);
    QNetworkReply* reply = nam_->get(req);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, body, tooLarge] {
        *body += reply->readAll();
        if (body->size() > opt_.maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge, url] {
        reply->deleteLater();
        *body += reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge || body->size() > opt_.maxBytes)
            return Fail(url, WatchText(wtCamTooLarge));
        if (reply->error() != QNetworkReply::NoError) {
            return Fail(url, reply->error() == QNetworkReply::OperationCanceledError
                                 ? QStringLiteral("time-out after %1 ms").arg(opt_.timeoutMs)
                                 : reply->errorString());
        }
        if (status < 200 || status >= 300)
            return Fail(url, QStringLiteral("HTTP %1").arg(status));
        if (!LooksLikeJpeg(*body))
            return Fail(url, WatchText(wtCamNotJpeg));
        const QString name = ImageFileName(Now ? Now() : QDateTime::currentDateTime());
        QDir().mkpath(QFileInfo(name).path());
        QSaveFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(*body) != body->size() || !f.commit())
            return Fail(url, f.errorString());
        lastImage_ = name;
        busy_ = false;
        emit finished(true, name, QString(), QString());
    });
}

}  // namespace monitor
