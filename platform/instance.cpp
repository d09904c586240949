#include "platform/instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;

QByteArray Frame(uint32_t tag, const QByteArray& data) {
    QByteArray out(8, '\0');
    qToLittleEndian<quint32>(tag, out.data());
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), out.data() + 4);
    return out + data;
}

bool PeerIsSameUser(QLocalSocket* s) {
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(s->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

}  // namespace

QString InstanceSocketFolder() {
    QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp/zelvo41-%1").arg(::getuid());
    const QByteArray enc = QFile::encodeName(dir);
    ::mkdir(enc.constData(), 0700);
    return dir;
}

QString InstanceSocketPath(const QString& windowClass, const QString& caption) {
    // Captions carry blanks, parentheses and Cyrillic; the socket is named by a digest.
    const QByteArray id =
        QCryptographicHash::hash((windowClass + QLatin1Char('\n') + caption).toUtf8(), QCryptographicHash::Md5)
            .toHex();
    return InstanceSocketFolder() + QLatin1Char('/') + windowClass + QLatin1Char('-') + QString::fromLatin1(id);
}

bool FindInstanceWindow(const QString& windowClass, const QString& caption) {
    QLocalSocket s;
    s.connectToServer(InstanceSocketPath(windowClass, caption));
    const bool found = s.waitForConnected(kConnectMs);
    if (found)
        s.disconnectFromServer();
    return found;
}

int SendCopyData(const QString& windowClass, const QString& caption, uint32_t tag, const QByteArray& data) {
    QLocalSocket s;
    s.connectToServer(InstanceSocketPath(windowClass, caption));
    if (!s.waitForConnected(kConnectMs))
        return -1;
    s.write(Frame(tag, data));
    if (!s.waitForBytesWritten(kAnswerMs))
        return -1;
    while (s.bytesAvailable() < 4)
        if (!s.waitForReadyRead(kAnswerMs))
            return -1;
    const QByteArray ans = s.read(4);
    s.disconnectFromServer();
    return static_cast<int>(qFromLittleEndian<qint32>(ans.constData()));
}

InstanceServer::InstanceServer(const QString& windowClass, const QString& caption, FileHandler handler,
                               QObject* parent)
    : QObject(parent), path_(InstanceSocketPath(windowClass, caption)), handler_(std::move(handler)) {}

InstanceServer::~InstanceServer() {
    if (server_) {
        server_->close();
        QLocalServer::removeServer(path_);
    }
}

bool InstanceServer::Listen() {
    // A socket file that nobody answers on is left over from a crash.
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(kConnectMs)) {
            probe.disconnectFromServer();
            error_ = QStringLiteral("another instance listens");
            return false;
        }
    }
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::OnConnection);
    return true;
}

QString InstanceServer::CheckRecord(uint32_t tag, const QByteArray& data) {
    if (tag != 0 || data.size() < 2 || data.size() > kMaxHandOffPath + 1 || data.back() != '\0')
        return {};
    const QByteArray bytes = data.left(data.size() - 1);
    if (bytes.contains('\0'))
        return {};
    const QString path = QFile::decodeName(bytes);
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return {};
    return path;
}

void InstanceServer::OnConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(s)) {
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] { OnReadable(s); });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (s->bytesAvailable() > 0)
            OnReadable(s);
    }
}

void InstanceServer::OnReadable(QLocalSocket* s) {
    while (s->bytesAvailable() >= 8) {
        const QByteArray head = s->peek(8);
        const uint32_t tag = qFromLittleEndian<quint32>(head.constData());
        const uint32_t len = qFromLittleEndian<quint32>(head.constData() + 4);
        if (len > static_cast<uint32_t>(kMaxHandOffPath + 1)) {
            // Not a record of ours: answer and drop the connection rather than buffer it.
            QByteArray no(4, '\0');
            s->write(no);
            s->flush();
            s->abort();
            return;
        }
        if (s->bytesAvailable() < 8 + static_cast<qint64>(len))
            return;
        s->read(8);
        const QByteArray data = s->read(len);
        const QString path = CheckRecord(tag, data);
        int result = 0;
        if (!path.isEmpty() && handler_)
            result = handler_(path);
        QByteArray ans(4, '\0');
        qToLittleEndian<qint32>(result, ans.data());
        s->write(ans);
        s->flush();
    }
}

}  // namespace platform
