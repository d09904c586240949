#pragma once
// Operations on a recorder's file system that take several commands in a row: the listing
// read page by page, opening or creating a file past stale handles and a running recording,
// deleting a file or an empty directory, reading a record header. Each is an object that
// drives itself through numbered steps posted to itself (one command outstanding at a time),
// calls the caller's callback once and frees itself. GUI thread only.

#include "core/lang.h"
#include "link/conn/conn_routes.h"
#include "link/rss/rss_command_layer.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace zlink {

// The step message every multi-step object posts to itself.
constexpr uint32_t WM_RSS_STEP = core::WM_USER + 110;
constexpr uintptr_t kStepFree = 1000;

// Start operations: 0 when the first command is on its way (the outcome then reaches the
// callback, exactly once); otherwise the layer's status (1 no connection window, 3 no route,
// or the send result) and no callback comes.
TRSSStatus AskRSSDriveFiles(int rss, int drive, bool readAll, TRSSAnswerCallback cb);
// mode 0xFFFF creates (0x13), anything else opens for reading (0x14).
TRSSStatus AskRSSOpenFile(int rss, int drive, const QString& name, int mode, TRSSAnswerCallback cb);
TRSSStatus AskRSSDeleteFile(int rss, int drive, const QString& name, uint32_t size, TRSSAnswerCallback cb);
TRSSStatus AskRSSDeleteDir(int rss, int drive, const QString& name, TRSSAnswerCallback cb);
// What an open refused with 27 needs before it is tried once more, for an open this module
// does not send itself (the TCP stream's): the application check, then, when no blocking
// application runs, the sweep of stale handles (never this program's own). The callback gets
// 0 (command 0x44) when the open may be tried again, 27 when a recording holds the file (the
// event log has been told), or the answer of the command that failed.
TRSSStatus AskRSSReleaseFile(int rss, int drive, const QString& name, TRSSAnswerCallback cb);
TRSSStatus AskRSSZDBHeader(int rss, int drive, const QString& name, TRSSAnswerCallback cb);

// Readers of the outcome, called from inside the callback. GetRSSOpenFile is the layer's.
// Moves the collected listing out of the route (the route's list is left empty).
TRSSStatus GetRSSDriveFiles(int rss, TRSSFileList& list);
// The first 256 bytes of the header read's answer.
TRSSStatus GetRSSZDBHeader(int rss, uint8_t* buffer256);

// Extra delete time-out of a file: size^0.7448 × 0.0078 ms, rounded (0 for size 0).
int DeleteExtraWaitMs(uint32_t size);

// The timed question shown when a step got no answer (-4): text, ticks of 1000 ms; returns
// true for OK (pressed or by count-down). Installed by the windows above; by default the
// count-down's own result (OK) is taken at once.
using TTimedQuestion = std::function<bool(const QString& text, int seconds)>;
void SetTimedQuestion(TTimedQuestion question);
bool AskTimedQuestion(const QString& text, int seconds);

// Handles that this program's own running transfers hold: the stale-handle sweep of an open
// or delete never closes them. The recorder's handle table is one per recorder, so a handle
// is matched by recorder and number; drive is kept for the trace. Registrations count: each
// Register needs its Unregister.
void RegisterOwnHandle(int rss, int drive, uint16_t handle);
void UnregisterOwnHandle(int rss, int drive, uint16_t handle);
bool IsOwnHandle(int rss, uint16_t handle);

// The module's texts (Russian, English).
core::TTextTable& QueryTexts();
void LoadQueryTexts();

// The most entries a listing collects. A recorder that answers "more pages" forever cannot
// grow the list without bound: the page that reaches the cap is taken up to it and the
// listing ends there with that page's code (31: more was there); a last page (code 0) that
// had to be cut ends with 31 too, so a shortened listing never reads as complete.
constexpr size_t kMaxListEntries = 65536;
// The cap in force (kMaxListEntries unless changed; at least 1).
size_t ListEntryCap();
void SetListEntryCap(size_t cap);

// The list entry name of a 32-byte directory entry: NAME.EXT (NAME without an extension),
// ".." kept, through the code page 1251 codec.
QString DirEntryName(const char* entry32);

// ---- the query objects (created by the entry operations above; public for the tests) ----

// A query that drives itself through numbered steps: WM_RSS_STEP with the step in the low word
// of WParam, the busy gate's retries in the high word and the step argument in LParam.
// kStepFree frees it (deleteLater). Every step passes the busy gate with its command first;
// when the gate gives up, or a command cannot be sent, the query ends with that status as the
// answer code (length 0), so a query never hangs and its caller always hears of it once.
class TRSSComplexQueryHandler : public QObject {
    Q_OBJECT
public:
    ~TRSSComplexQueryHandler() override;
    int Rss() const { return rss_; }
    int Drive() const { return drive_; }

protected:
    TRSSComplexQueryHandler();
    bool event(QEvent* e) override;
    virtual void Step(int step, intptr_t arg) = 0;
    virtual void DoFinalize(int rss, int cmd, const TRSSAnswer& ans) = 0;
    // A step's command could not go (busy gate gave up, no route, send refused).
    virtual void OnSendFailure(int cmd, int status);
    void PostStep(int step, intptr_t arg = 0);
    // True when the step may send now; false when the gate re-posted it or the query ended.
    bool Gate(int cmd);
    // After a send: true when it went; otherwise the query has been told (OnSendFailure).
    bool Sent(TRSSStatus status, int cmd);
    // 0 when the layer, the transport and the route are there, else the status.
    TRSSStatus CheckRoute(int rss) const;
    TRSSAbstractTransport* Transport() const;
    void RememberDrive() const;
    // Ends with the external callback once (nothing when already ended) and frees the object.
    void Report(int rss, int cmd, const TRSSAnswer& ans);
    static TRSSAnswer Failure(int code);

    template <class T>
    TRSSAnswerCallback Bind(void (T::*method)(int, int, const TRSSAnswer&)) {
        QPointer<T> self(static_cast<T*>(this));
        return [self, method](int rss, int cmd, const TRSSAnswer& ans) {
            if (self)
                (self.data()->*method)(rss, cmd, ans);
        };
    }

    int rss_ = 0;
    int drive_ = 0;
    TRSSAnswerCallback FExternCallback;
    bool finalized_ = false;

private:
    uintptr_t wparam_ = 0;
    intptr_t lparam_ = 0;
};

// The page-by-page listing of the current directory of a drive.
class TRSSFileListReader : public TRSSComplexQueryHandler {
    Q_OBJECT
public:
    TRSSFileListReader() = default;
    ~TRSSFileListReader() override;
    TRSSStatus ReadRSSDriveFiles(int rss, int drive, TRSSAnswerCallback cb, bool readAll);

protected:
    void Step(int step, intptr_t arg) override;
    void DoFinalize(int rss, int cmd, const TRSSAnswer& ans) override;
    void RSSCallback_OnList(int rss, int cmd, const TRSSAnswer& ans);

private:
    bool readAll_ = false;
    bool active_ = false;
    bool fromCache_ = false;
    int lastCmd_ = 0;
    std::unique_ptr<TRSSFileList> list_;
    QSet<QString> names_;  // of list_
};

// Open, create, file delete and directory delete with their recoveries.
class TRSSFileOpenMngr : public TRSSComplexQueryHandler {
    Q_OBJECT
public:
    TRSSFileOpenMngr() = default;
    TRSSStatus OpenRSSFile(int rss, int drive, const QString& name, int mode, TRSSAnswerCallback cb);
    TRSSStatus DeleteRSSFile(int rss, int drive, const QString& name, uint32_t size, TRSSAnswerCallback cb);
    TRSSStatus DeleteRSSDir(int rss, int drive, const QString& name, TRSSAnswerCallback cb);
    TRSSStatus ReleaseRSSFile(int rss, int drive, const QString& name, TRSSAnswerCallback cb);

protected:
    void Step(int step, intptr_t arg) override;
    void DoFinalize(int rss, int cmd, const TRSSAnswer& ans) override;
    void OnSendFailure(int cmd, int status) override;
    void RSSCallback_OnRequest(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnAppStatus(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnCloseNext(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnCloseListed(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnEnterDir(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnListDir(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnLeaveDir(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnLeftAfterFailure(int rss, int cmd, const TRSSAnswer& ans);

private:
    // release: the recoveries of an open alone, without the open.
    enum class Op { open, deleteFile, deleteDir, release };
    int RequestCmd() const;
    TRSSStatus SendRequest(TRSSAnswerCallback cb);
    // The start of every operation: the route's check, then its first command; on success the
    // caller's callback is kept, on refusal the handler frees itself and the status returns.
    TRSSStatus Start(const std::function<TRSSStatus()>& first, TRSSAnswerCallback cb);
    void LeaveAfterFailure(int cmd, const TRSSAnswer& ans);

    Op op_ = Op::open;
    QString name_;
    uint32_t size_ = 0;
    // Word 0: the open mode (0xFFFF create); words 1..14: the handles a recorder listed.
    std::array<uint16_t, 16> handles_{};
    int current_ = 0;
    int count_ = 0;
    bool notEmpty_ = false;
    bool entered_ = false;
    bool leaving_ = false;
    TRSSAnswer refusal_{};
    int failCmd_ = 0;
    TRSSAnswer failAns_{};
};

// The 256-byte header of a record file: open, read block 0, close.
class TZDBHeaderReader : public TRSSComplexQueryHandler {
    Q_OBJECT
public:
    TZDBHeaderReader() = default;
    virtual TRSSStatus ReadHeader(int rss, int drive, TRSSAnswerCallback cb, const QString& name);

protected:
    void Step(int step, intptr_t arg) override;
    void DoFinalize(int rss, int cmd, const TRSSAnswer& ans) override;
    void OnSendFailure(int cmd, int status) override;
    virtual void RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnRead(int rss, int cmd, const TRSSAnswer& ans);

private:
    QString name_;
    uint16_t handle_ = 0;
    uint32_t fileSize_ = 0;
    bool open_ = false;
    int readCmd_ = 0;
    TRSSAnswer readAns_{};
};

}  // namespace zlink
