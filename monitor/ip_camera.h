#pragma once
// The IP cameras: each page's schedule (selected hours, a period in minutes, the power mode)
// deciding when the camera's power is switched through its recorder and when a still is
// fetched, the reader fetching it over HTTP into the camera folder, and the page settings.
// Headless; camera_form.h shows it.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QNetworkAccessManager;

namespace platform {
class RegistryKey;
}

namespace monitor {

enum TCameraPowerMode : int { cpAlwaysOn = 0, cpByHours = 1, cpByQuery = 2, cpAlwaysOff = 3 };

struct TCameraConfig {
    QString url;
    std::array<bool, 24> hours{};
    int period = 10;  // minutes, 1..59
    bool useScheduler = false;
    int recorder = 1;  // 0: none
    int power = cpAlwaysOn;

    TCameraConfig() { hours.fill(true); }
    QString SchedFlags() const;
    void SetSchedFlags(const QString& flags);  // a shorter text sets only its first hours
    void Load(const platform::RegistryKey& reg, int n);
    void Save(platform::RegistryKey& reg, int n) const;
};

// The address split so the user and password can be edited apart from it (and the password
// shown masked): user and password are percent-decoded, the address keeps no user part.
struct TCameraCredentials {
    QString address, user, password;
};
TCameraCredentials SplitCameraUrl(const QString& url);
QString JoinCameraUrl(const TCameraCredentials& c);

// The sample address the URL label puts in: a camera on the local network.
QString SampleCameraUrl();

// What one scheduler run asks of the page.
struct TCameraStep {
    bool switchOn = false, switchOff = false, shoot = false;
    QString status1;  // set when not empty (status 2 is cleared with it)
    QString trace;
};

class TCameraSchedule {
public:
    TCameraConfig cfg;
    // 1 while the scheduler has the camera switched on.
    int tag = 0;

    // A run of the scheduler at now. pagesExist: the main window has recorder pages;
    // pageFound: one of them is this camera's recorder.
    TCameraStep Run(const QDateTime& now, bool forced, bool pagesExist, bool pageFound);
    // A picture arrived (or failed after the GET): "By query" switches off again.
    TCameraStep PictureHandled(bool pageFound);
    // The recorder reported on a power switch.
    void SwitchReported(bool failed) {
        if (failed)
            tag = 0;
    }

    bool IsShotMinute(const QDateTime& t) const;

private:
    // A shot fires once in each due minute, whichever second the tick lands on.
    bool ShotDue(const QDateTime& now) const;
    TCameraStep Shoot(const QDateTime& now, const QString& trace);
    qint64 lastShotMinute_ = -1;
};

// Fetches one still. The answer must be 2xx, within the size cap and start as a JPEG before
// anything is written; the file is written under a temporary name and renamed.
class TCameraReader : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        int timeoutMs = 15000;
        qint64 maxBytes = 32LL * 1024 * 1024;
    };
    TCameraReader(int index, QString folder, QObject* parent = nullptr) : TCameraReader(index, folder, {}, parent) {}
    TCameraReader(int index, QString folder, TOptions options, QObject* parent = nullptr);

    std::function<QDateTime()> Now;
    std::function<void(const QString&)> Trace;

    // One GET of url; finished() follows.
    void Fetch(const QString& url);
    bool Busy() const { return busy_; }
    const QString& LastImage() const { return lastImage_; }
    // "<folder>/Camera/yyyy-mm-dd_hh-nn-ss_NNNNN.jpg" of the moment t.
    QString ImageFileName(const QDateTime& t) const;

signals:
    // ok: file holds the picture; else error is the message, also written to errorLog.
    void finished(bool ok, const QString& file, const QString& error, const QString& errorLog);

private:
    void Fail(const QString& url, const QString& error);
    int index_;
    QString folder_;
    TOptions opt_;
    QNetworkAccessManager* nam_;
    QString lastImage_;
    bool busy_ = false;
};

}  // namespace monitor
