#pragma once
// The HTTP alarm notifications: a bounded queue of message texts ("http://host:port/request")
// sent one at a time as POST requests to the server's root, the text itself as the UTF-8
// body. A message leaves the queue only after a 2xx answer; failed ones stay in their order
// and are tried again at the next queuing or when the retry timer fires. Asynchronous over
// QNetworkAccessManager, so the thread that owns it never waits in a nested event loop.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace monitor {

// The text with any "user:password@" of its authority replaced by "***@", for traces and
// for what the windows show.
QString MaskUrlCredentials(const QString& text);

// Where a message text is sent: up to and including the first "/" after "://"; empty when
// the text is no http or https address.
QString HttpAlarmTarget(const QString& text);

class TAlarmHttpSender : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        int timeoutMs = 10000;  // connect and transfer, each request
        int retryMs = 30000;
        int maxQueue = 1000;
        int maxAnswerShown = 512;  // characters of the server's answer shown
    };
    explicit TAlarmHttpSender(QObject* parent = nullptr) : TAlarmHttpSender(TOptions{}, parent) {}
    explicit TAlarmHttpSender(TOptions options, QObject* parent = nullptr);
    ~TAlarmHttpSender() override;

    // Whether messages are taken (the group layer is in use); empty: always.
    std::function<bool()> Enabled;
    std::function<void(const QString&)> Trace;

    // Queues the text and starts a sending; false when off or the text is empty.
    bool Post(const QString& text);
    const QStringList& Queue() const { return queue_; }
    bool Busy() const { return busy_; }
    bool RetryPending() const { return retry_.isActive(); }

signals:
    // A line for the HTTP page: each message as it is tried, then the answer or the error.
    void Shown(const QString& line);
    // A sending walked the whole queue.
    void Idle();

private:
    void StartWalk();
    void Next();
    void Done(QNetworkReply* reply);
    void Say(const QString& line);

    TOptions opt_;
    QNetworkAccessManager* nam_ = nullptr;
    QStringList queue_;
    std::vector<quint64> ids_;  // beside queue_, so a reply finds its entry however the queue moved
    quint64 nextId_ = 1;
    quint64 inflight_ = 0;
    qsizetype index_ = 0;
    bool busy_ = false;
    bool again_ = false;
    QTimer retry_;
};

}  // namespace monitor
