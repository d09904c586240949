#pragma once
// Finding a running instance by its window caption and handing it file names. A running
// main window listens on a per-user local socket named after its mode and caption; another
// start finds it by connecting. The hand-off record is the copy-data record of the program:
// tag 0, then the path's bytes and a NUL.
//
// Who owns a name is decided under a lock file beside the socket ("<socket>.lock"), and
// the owner holds a second lock ("<socket>.live") for as long as it runs, so a start tells
// a live owner from a socket file left over by a crash even while the owner is too busy to
// answer, and never removes a live owner's socket.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace platform {

// The per-user folder of the instance sockets: $XDG_RUNTIME_DIR, else "zelvo41-<uid>" in
// the temporary folder ($TMPDIR or /tmp), created with mode 0700. A folder that is not a
// real folder of this user with no access for others is never used (another user could
// read the names handed over or remove the sockets); the fallback is a folder of the
// user's own state folder, and when even that cannot hold a socket name, a new private
// folder of this process.
QString InstanceSocketFolder();

// True when the folder exists as a folder of this user that nobody else may enter.
bool IsPrivateFolder(const QString& folder);

// The socket path of a main window of this class and caption.
QString InstanceSocketPath(const QString& windowClass, const QString& caption);

// True when a window of this class and caption runs (for this user).
bool FindInstanceWindow(const QString& windowClass, const QString& caption);

// Sends one hand-off record to that window and waits for its answer; returns the answer
// (1 when the receiver took the record), or -1 when it could not be delivered: no socket,
// a server of another user, or no answer within kHandOffMs (a receiver that is full or
// dropped the connection is tried again within that time).
// On -1, *error (when given) says why.
enum class HandOffError { None, NoAnswer, ForeignServer, NoServer };
int SendCopyData(const QString& windowClass, const QString& caption, uint32_t tag, const QByteArray& data,
                 HandOffError* error = nullptr);
// The same to a socket path, trying for at most timeoutMs.
int SendCopyDataTo(const QString& socketPath, uint32_t tag, const QByteArray& data, int timeoutMs,
                   HandOffError* error = nullptr);

// Longest path a hand-off may carry.
constexpr int kMaxHandOffPath = 4096;
// How long a start tries to hand one record over.
constexpr int kHandOffMs = 10000;
// How long the receiver waits for a connection to complete its record.
constexpr int kRecordMs = 3000;
// Connections served at once; more are closed at once (the sender tries again).
constexpr int kMaxConnections = 32;

// What a connection has gathered of a hand-off record (tag u32, length u32 little-endian,
// then that many bytes): a record still coming (need: the bytes to read next, never past
// the record), a whole record, or a header whose length no record of ours has.
struct HandOffCut {
    enum Kind { More, Whole, Refused } kind = More;
    int64_t need = 0;
    uint32_t tag = 0;
    QByteArray data;  // a whole record's bytes after its header
};
HandOffCut CutHandOffRecord(const QByteArray& gathered);

// The receiving side: listens under the window's class and caption. Each record that passes
// the checks (same user, tag 0, bounded, NUL-terminated, names an existing regular file by
// an absolute path) reaches the handler in the owning thread; others are answered 0.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    using FileHandler = std::function<int(const QString& path)>;
    InstanceServer(const QString& windowClass, const QString& caption, FileHandler handler,
                   QObject* parent = nullptr);
    ~InstanceServer() override;

    enum class ListenResult { Listening, OtherInstance, Failed };
    // Takes the name when no live instance owns it; OtherInstance when one does (it then
    // already listens). Records are taken only after Serve().
    ListenResult Listen();
    void Serve();

    QString Path() const { return path_; }
    QString LastError() const { return error_; }
    // Connections being served now.
    int Connections() const { return static_cast<int>(clients_.size()); }
    // Times an accept found no descriptor free (the server then waits a tick).
    int AcceptPauses() const { return acceptPauses_; }

    // The checks of one received record; exposed for the tests. Returns the path (see
    // FileNameFromBytes) or empty.
    static QString CheckRecord(uint32_t tag, const QByteArray& data);

private:
    struct Client;
    bool OpenListener();
    void CloseListener();
    void OnAcceptable();
    void OnReadable(Client* c);
    void Drop(Client* c);
    void OnTick();

    QString path_;
    QString error_;
    FileHandler handler_;
    int listenFd_ = -1;
    int liveFd_ = -1;
    unsigned long long boundIno_ = 0;
    bool serving_ = false;
    int acceptPauses_ = 0;
    QSocketNotifier* acceptNotifier_ = nullptr;
    QTimer* tick_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace platform
