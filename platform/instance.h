#pragma once
// Finding a running instance by its window caption and handing it file names. A running
// main window listens on a per-user local socket named after its mode and caption; another
// start finds it by connecting. The hand-off record is the copy-data record of the program:
// tag 0, then the path's bytes and a NUL.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform {

// The per-user folder of the instance sockets ($XDG_RUNTIME_DIR, or a private folder under
// /tmp when that is unset), created with mode 0700.
QString InstanceSocketFolder();

// The socket path of a main window of this class and caption.
QString InstanceSocketPath(const QString& windowClass, const QString& caption);

// True when a window of this class and caption runs (for this user).
bool FindInstanceWindow(const QString& windowClass, const QString& caption);

// Sends one hand-off record to that window and waits for its answer; returns the answer
// (1 when the receiver took the record), or -1 when it could not be delivered.
int SendCopyData(const QString& windowClass, const QString& caption, uint32_t tag, const QByteArray& data);

// Longest path a hand-off may carry.
constexpr int kMaxHandOffPath = 4096;

// The receiving side: listens under the window's class and caption. Each record that passes
// the checks (same user, tag 0, bounded, NUL-terminated, names an existing regular file)
// reaches the handler in the owning thread; others are answered 0 and dropped.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    using FileHandler = std::function<int(const QString& path)>;
    InstanceServer(const QString& windowClass, const QString& caption, FileHandler handler,
                   QObject* parent = nullptr);
    ~InstanceServer() override;

    // False when another live instance already listens under this name.
    bool Listen();
    QString Path() const { return path_; }
    QString LastError() const { return error_; }

    // The checks of one received record; exposed for the tests. Returns the path or empty.
    static QString CheckRecord(uint32_t tag, const QByteArray& data);

private:
    void OnConnection();
    void OnReadable(QLocalSocket* s);

    QString path_;
    QString error_;
    FileHandler handler_;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform
