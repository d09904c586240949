#pragma once
// A minimal HTTP/1.1 server on loopback. Each request is parsed (request line, headers,
// Content-Length body), recorded, and answered as the path's rule says. Runs in the thread
// that creates it.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace peers {

struct THttpRequest {
    QByteArray method, path, body;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
};

class THttpPeer : public QObject {
    Q_OBJECT
public:
    enum class Reply { Ok, ServerError, NotFound, Hang, Close };
    struct TRule {
        Reply reply = Reply::Ok;
        QByteArray body = "OK";
        QByteArray type = "text/plain";
    };

    explicit THttpPeer(QObject* parent = nullptr);
    bool Listen(const QHostAddress& addr = QHostAddress::LocalHost, quint16 port = 0);
    quint16 Port() const { return server_.serverPort(); }
    QString Base() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

    // The rule for a path (without the query); others get the default rule.
    void SetRule(const QByteArray& path, TRule rule) { rules_[path] = std::move(rule); }
    void SetDefault(TRule rule) { default_ = std::move(rule); }

    const QList<THttpRequest>& Requests() const { return requests_; }

signals:
    void Received(const peers::THttpRequest& request);

private:
    void OnConnection();
    QTcpServer server_;
    QMap<QByteArray, TRule> rules_;
    TRule default_;
    QList<THttpRequest> requests_;
};

// A baseline JPEG of w x h pixels in one colour, encoded by libjpeg.
QByteArray MakeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b);

}  // namespace peers
