#include "platform/instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;


uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

QByteArray Le32Bytes(uint32_t v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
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
    s.write(Le32Bytes(tag) + Le32Bytes(static_cast<uint32_t>(data.size())) + data);
    if (!s.waitForBytesWritten(kAnswerMs))
        return -1;
    while (s.bytesAvailable() < 4)
        if (!s.waitForReadyRead(kAnswerMs))
            return -1;
    char ans[4];
    if (s.read(ans, 4) != 4)
        return -1;
    s.disconnectFromServer();
    return static_cast<int>(static_cast<int32_t>(Le32(ans)));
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
        char head[8];
        if (s->peek(head, 8) != 8)
            return;
        const uint32_t tag = Le32(head);
        const uint32_t len = Le32(head + 4);
        if (len > static_cast<uint32_t>(kMaxHandOffPath + 1)) {
            // Not a record of ours: answer and drop the connection rather than buffer it.
            s->write(Le32Bytes(0));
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
        s->write(Le32Bytes(static_cast<uint32_t>(result)));
        s->flush();
    }
}

}  // namespace platform
