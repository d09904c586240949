#include "link/transfer/rss_tcp_reader.h"

#include "core/format.h"
#include "core/lang.h"
#include "core/trace.h"
#include "link/conn/conn_texts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <set>
#include <unistd.h>

namespace zlink {

namespace {

enum TTcpReaderText : size_t { ttSec = 0, ttTextCount };

// Russian first, then English.
constexpr core::TTextPair kTexts[] = {
    {"сек", "sec"},
};
static_assert(std::size(kTexts) == ttTextCount);

core::TTextTable& Table() {
    static core::TTextTable table("RSSTCPReader", core::kKeyZelvo, kTexts);
    return table;
}

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(), line); }

std::string U8(const QString& s) { return s.toStdString(); }

unsigned long long Id(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

TRSSAnswer CodeAnswer(int code) {
    TRSSAnswer a;
    a.FAnsCode = int16_t(code);
    return a;
}

std::atomic<int> gTickMs{1000};
// How long a closed data connection with data missing is given after the close message.
constexpr int kClosedGraceMs = 1000;
std::atomic<int> gStallTickMs{10000};
std::mutex gHookLock;
std::function<void(TRSSTCPFileReader&)> gStartHook;

}  // namespace

core::TTextTable& TcpReaderTexts() { return Table(); }
void LoadTcpReaderTexts() { Table().Load(); }

// ---------------------------------------------------------------- the route's side

// What the route holds: it outlives the reader (the route may keep it a moment longer) and
// carries everything the data thread and the connection window touch, under one lock or
// atomic. The reader is a window object freed by its own last step; the link only points at
// it while it lives.
class TTCPReaderLink final : public ITCPDownload {
public:
    explicit TTCPReaderLink(TRSSTCPFileReader* owner, std::shared_ptr<TTransportClock> clock, int64_t size)
        : owner_(owner), guard_(owner), clock_(std::move(clock)), expected_(size), limit_(size) {}

    // The route's handle lets go: a reader that never started goes with it (a started one
    // frees itself by its last step). GUI thread for a reader that never started.
    void Release() {
        TRSSTCPFileReader* owner = nullptr;
        {
            std::lock_guard lock(m_);
            if (!started_)
                owner = std::exchange(owner_, nullptr);
        }
        if (owner) {
            if (QThread::currentThread() == owner->thread())
                delete owner;
            else
                owner->deleteLater();
        }
    }

    // ---- GUI thread ----
    TRSSTCPFileReader* Owner() {
        std::lock_guard lock(m_);
        return owner_;
    }
    void Detach() {
        std::lock_guard lock(m_);
        owner_ = nullptr;
        fd_ = -1;
        accepting_ = false;
    }
    void SetFile(int fd) {
        std::lock_guard lock(m_);
        fd_ = fd;
        accepting_ = fd >= 0;
    }
    // No chunk is written any more (the file is being finished or the transfer ends).
    void CloseFile() {
        std::lock_guard lock(m_);
        fd_ = -1;
        accepting_ = false;
    }
    void StopAccepting() {
        std::lock_guard lock(m_);
        accepting_ = false;
    }
    // The open answer's size: the data are complete when that much has come (never more than
    // the caller's size, where writes stop). Bytes past it are still kept, so that a stream
    // longer than the answer says is seen and fails instead of passing cut to the answer.
    void SetAnswered(int64_t size) {
        std::lock_guard lock(m_);
        expected_ = std::min(size, limit_);
    }
    // Before a re-open: back to the last whole block, and the connection that carried the
    // stream so far is heard no more (its bytes in flight belong to the old position).
    // Returns the block, or -1 without a local file.
    int64_t BeginReopen() {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return -1;
        pos_ = pos_.load() / kBlock * kBlock;
        if (bound_ != 0)
            stale_.insert(bound_);
        bound_ = 0;
        accepting_ = true;
        return pos_.load() / kBlock;
    }
    bool TakeProgress() { return progressPending_.exchange(false); }
    bool WriteFailed() const { return writeFailed_.load(); }
    // Bytes written so far, re-reads after a resume included: only ever grows.
    int64_t Written() const { return written_.load(std::memory_order_relaxed); }
    double Now() const { return clock_ ? clock_->NowMs() : 0.0; }
    bool HasReconnectCall() const {
        std::lock_guard lock(m_);
        return reconnect_ != nullptr;
    }
    // lossPos gets the position at the loss the taken call was scheduled for (-1 none).
    std::shared_ptr<IResumeCall> TakeReconnectCall(int64_t* lossPos = nullptr) {
        std::lock_guard lock(m_);
        if (lossPos)
            *lossPos = reconnect_ ? lossPos_ : -1;
        return std::exchange(reconnect_, nullptr);
    }
    void SetStarted() {
        std::lock_guard lock(m_);
        started_ = true;
    }
    void SetWaitRunning(bool on) { waitRunning_ = on; }
    bool ChangeDirFirst() const { return changeDirFirst_.load(); }

    // ---- ITCPDownload ----
    int PrepareLocalFile(int64_t size) override {
        TRSSTCPFileReader* o = Owner();
        return o ? o->PrepareLocalFile(size) : EIO;
    }
    TRSSStatus StartDownload(TRSSAnswerCallback callback) override {
        TRSSTCPFileReader* o = Owner();
        if (!o)
            return rsNoRoute;
        const TRSSStatus s = o->BeginReadFileFromRSS(std::move(callback));
        if (s == rsOk)
            SetStarted();
        return s;
    }
    void FileCloseHandler(int rss, const TRSSMessage& msg) override {
        if (TRSSTCPFileReader* o = Owner())
            o->FileCloseHandler(rss, msg);
    }
    void FileReconnectHandler() override {
        if (TRSSTCPFileReader* o = Owner())
            o->FileReconnectHandler();
    }

    // ---- any thread ----
    void FileWriteHandler(int rss, core::TThreadPublicSync*, uint64_t conn, const uint8_t* bytes,
                          int len) override {
        if (len <= 0)
            return;
        std::lock_guard lock(m_);
        if (!owner_ || !accepting_ || fd_ < 0) {
            Trace(core::Format("TRSSTCPFileReader.FileWriteHandler (РСС %d): лишние %d байт не записаны", rss, len));
            return;
        }
        if (stale_.count(conn) || (bound_ != 0 && bound_ != conn)) {
            Trace(core::Format("TRSSTCPFileReader.FileWriteHandler (РСС %d): %d байт прежнего соединения данных "
                               "не записаны",
                               rss, len));
            return;
        }
        bound_ = conn;
        const int64_t p = pos_.load();
        const int64_t n = std::min<int64_t>(len, limit_ - p);
        if (n <= 0) {
            Trace(core::Format("TRSSTCPFileReader.FileWriteHandler (РСС %d): лишние %d байт не записаны", rss, len));
            return;
        }
        int64_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(fd_, bytes + done, size_t(n - done), off_t(p + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                Trace(core::Format("TRSSTCPFileReader.FileWriteHandler (РСС %d): ошибка записи (%s)", rss,
                                   std::strerror(errno)));
                writeFailed_ = true;
                accepting_ = false;
                break;
            }
            done += w;
        }
        pos_ = p + done;
        // No clock here: the data's time is taken by whoever looks at the count (the
        // connection window's supervision, the stall check).
        written_.fetch_add(done, std::memory_order_relaxed);
        dataSeq_.fetch_add(1, std::memory_order_release);
        if (n < len)
            Trace(core::Format("TRSSTCPFileReader.FileWriteHandler (РСС %d): лишние %d байт не записаны", rss,
                               int(len - n)));
        // One hand-off to the GUI thread at a time: later chunks only move the position the
        // pending one will show.
        if (!progressPending_.exchange(true)) {
            // The reader's own guard, made in its thread; this thread only copies it.
            core::PostToGui([target = guard_] {
                if (target)
                    target->OnDataProgress();
            });
        }
    }
    void SetChangeDirFirst(bool on) override { changeDirFirst_ = on; }
    // The time of the last chunk as the looker first saw it: a chunk that came since the
    // previous look (or since the time was set) is stamped with the time of this look.
    double LastDataBlockTime() const override {
        std::lock_guard lock(timeLock_);
        const uint64_t seq = dataSeq_.load(std::memory_order_acquire);
        if (seq != seenSeq_) {
            seenSeq_ = seq;
            lastDataTime_ = Now();
        }
        return lastDataTime_;
    }
    void SetLastDataBlockTime(double ms) override {
        std::lock_guard lock(timeLock_);
        seenSeq_ = dataSeq_.load(std::memory_order_acquire);
        lastDataTime_ = ms;
    }
    bool LastDataWaitRunning() const override { return waitRunning_.load(); }
    bool LocalFileOpen() const override {
        std::lock_guard lock(m_);
        return fd_ >= 0;
    }
    int64_t FilePos() const override { return pos_.load(); }
    int64_t ExpectedSize() const override {
        std::lock_guard lock(m_);
        return expected_;
    }
    bool KeepReconnectCall(std::shared_ptr<IResumeCall> call) override {
        std::lock_guard lock(m_);
        // A resume runs or is cancelled through TakeReconnectCall, which lets go of it: one
        // that is held is still pending.
        if (reconnect_ || !owner_)
            return false;
        reconnect_ = std::move(call);
        lossPos_ = pos_.load();
        return true;
    }

private:
    mutable std::mutex m_;
    TRSSTCPFileReader* owner_;
    // Made with the link, in the reader's thread; the data thread only copies it.
    const QPointer<TRSSTCPFileReader> guard_;
    std::shared_ptr<TTransportClock> clock_;
    bool started_ = false;
    int fd_ = -1;
    bool accepting_ = false;
    // What the connection window waits for (the caller's size, then the open answer's) and
    // where writes stop (the caller's size, for which the file was preallocated).
    int64_t expected_;
    int64_t limit_;
    std::atomic<int64_t> pos_{0};
    uint64_t bound_ = 0;
    std::set<uint64_t> stale_;
    std::shared_ptr<IResumeCall> reconnect_;
    int64_t lossPos_ = -1;
    std::atomic<bool> progressPending_{false};
    std::atomic<bool> writeFailed_{false};
    std::atomic<bool> changeDirFirst_{false};
    std::atomic<bool> waitRunning_{false};
    std::atomic<int64_t> written_{0};
    std::atomic<uint64_t> dataSeq_{0};
    mutable std::mutex timeLock_;  // seenSeq_, lastDataTime_
    mutable uint64_t seenSeq_ = 0;
    mutable double lastDataTime_ = -1.0;
};

// ---------------------------------------------------------------- the reader

TRSSTCPFileReader::TRSSTCPFileReader(QPoint pos, int rss, int drive, const QString& dirName, const QString& remoteName,
                                     const QString& localFile, const QString& caption1, const QString& caption2,
                                     int64_t sourceSize, bool changeDirFirst)
    : TRSSFileReader(pos, rss, drive, remoteName, localFile, caption1, caption2), dirName_(dirName),
      sourceSize_(std::max<int64_t>(sourceSize, 0)) {
    TRSSCommandLayer* l = RSSCommands();
    link_ = std::make_shared<TTCPReaderLink>(this, l ? l->Form().Clock() : nullptr, sourceSize_);
    link_->SetChangeDirFirst(changeDirFirst);
    QPointer<TRSSTCPFileReader> self(this);
    panel_->SetOnCancel([self] {
        if (self)
            self->DoOnCancel(self->rss_);
    });
}

TRSSTCPFileReader::~TRSSTCPFileReader() {
    link_->Detach();
    if (auto call = link_->TakeReconnectCall())
        call->Cancel();
    SetOwnHandle(false);
    // A reader freed before its end (a start that failed) leaves no trace on its route.
    if (RSSCommands())
        if (TRSSAbstractTransport* t = Transport())
            if (TRoutePtr r = t->FindRSSTableItem(uint32_t(rss_)); r)
                r->FTCPFileReader.ResetIf(link_);
}

std::shared_ptr<ITCPDownload> TRSSTCPFileReader::Link() const { return link_; }

void TRSSTCPFileReader::SetStallTickMs(int ms) { gStallTickMs = std::max(ms, 1); }

bool TRSSTCPFileReader::ResumePending() const { return link_->HasReconnectCall(); }

void TRSSTCPFileReader::SetLastDataTickMs(int ms) { gTickMs = std::max(ms, 1); }

void TRSSTCPFileReader::SetStartHook(std::function<void(TRSSTCPFileReader&)> hook) {
    std::lock_guard lock(gHookLock);
    gStartHook = std::move(hook);
}

int64_t TRSSTCPFileReader::FilePos() const { return link_->FilePos(); }

bool TRSSTCPFileReader::WaitingForLastData() const { return link_->LastDataWaitRunning(); }

int TRSSTCPFileReader::PrepareLocalFile(int64_t size) {
    if (fd_ < 0)
        return EIO;
    if (size > 0)
        if (const int err = ::posix_fallocate(fd_, 0, off_t(size)); err != 0)
            return err;
    if (::ftruncate(fd_, off_t(size)) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        return errno;
    link_->SetFile(fd_);
    return 0;
}

void TRSSTCPFileReader::SetOwnHandle(bool on) {
    if (on == ownHandle_)
        return;
    ownHandle_ = on;
    if (on)
        RegisterOwnHandle(rss_, drive_, handle_);
    else
        UnregisterOwnHandle(rss_, drive_, handle_);
}

TRSSStatus TRSSTCPFileReader::SendOpen(uint32_t block) {
    TRSSCommandLayer* l = RSSCommands();
    if (!l)
        return rsNoWindow;
    const auto r = req::TCPOpenFile(uint16_t(rss_), uint16_t(drive_), remoteName_, block, 0xFFFFFFFFu);
    if (!r)
        return rsNoRoute;
    sentOnPort_ = CommandPort();
    const TRSSStatus s = l->Ask(*r, Callback(&TRSSTCPFileReader::RSSCallback_OnOpen));
    lastSendResult_ = s;
    if (s == rsOk) {
        // The route remembers the drive, as every drive command does.
        if (TRSSAbstractTransport* t = Transport())
            if (TRoutePtr route = t->FindRSSTableItem(uint32_t(rss_)))
                route->FDrive = uint32_t(drive_);
        link_->SetLastDataBlockTime(-1.0);
    }
    Trace(core::Format("TRSSTCPFileReader (0x%8.8llx, РСС %d): 0x1014 %s с блока %u, результат %d", Id(this), rss_,
                       U8(remoteName_).c_str(), block, s));
    return s;
}

uint32_t TRSSTCPFileReader::CommandPort() const {
    TRSSAbstractTransport* t = Transport();
    TRoutePtr r = t ? t->FindRSSTableItem(uint32_t(rss_)) : nullptr;
    return r ? uint32_t(r->FPort) : 0;
}

bool TRSSTCPFileReader::EndedByReconnect(int16_t code) const {
    // The recorder called in on a new command connection while the request was on its way:
    // its announcement ends the request (not delivered) and then resumes the download.
    if (code != kAnsNotDelivered || sentOnPort_ == 0)
        return false;
    const uint32_t now = CommandPort();
    if (now == 0 || now == sentOnPort_)
        return false;
    Trace(core::Format("TRSSTCPFileReader (РСС %d): запрос прерван новым соединением (%4.4x -> %4.4x), загрузку "
                       "возобновит объявление РСС",
                       rss_, sentOnPort_, now));
    return true;
}

TRSSStatus TRSSTCPFileReader::SendChangeDir() {
    const QString dir = dirName_.isEmpty() ? QStringLiteral("..") : dirName_;
    sentOnPort_ = CommandPort();
    const TRSSStatus s = AskRSSChangeDir(rss_, drive_, dir, Callback(&TRSSTCPFileReader::RSSCallback_OnChangeDir));
    lastSendResult_ = s;
    return s;
}

TRSSStatus TRSSTCPFileReader::BeginReadFileFromRSS(TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    if (RouteGone())
        return rsNoRoute;
    if (!link_->LocalFileOpen()) {
        deleteLocalCopy_ = true;
        return rsNoRoute;
    }
    Trace(core::Format("TRSSTCPFileReader.BeginReadFileFromRSS (0x%8.8llx): РСС %d, %s -> %s (%lld байт)", Id(this),
                       rss_, U8(remoteName_).c_str(), U8(localFile_).c_str(), static_cast<long long>(sourceSize_)));
    // With the change of directory first, the open follows its answer (as after a reconnect);
    // the position check of the resume does not apply to the start, so an empty file starts too.
    const TRSSStatus s = link_->ChangeDirFirst() ? SendChangeDir() : SendOpen(0);
    if (s != rsOk) {
        Trace(core::Format("TRSSTCPFileReader.BeginReadFileFromRSS (0x%8.8llx): ошибка %d", Id(this), s));
        deleteLocalCopy_ = true;
        return s;
    }
    FExternCallback = std::move(cb);
    stallMarkTime_ = link_->Now();
    stallMarkBytes_ = link_->Written();
    stallTimer_ = new QTimer(this);
    connect(stallTimer_, &QTimer::timeout, this, &TRSSTCPFileReader::StallTimerTick);
    stallTimer_->start(gStallTickMs.load());
    std::function<void(TRSSTCPFileReader&)> hook;
    {
        std::lock_guard lock(gHookLock);
        hook = gStartHook;
    }
    if (hook)
        hook(*this);
    return rsOk;
}

void TRSSTCPFileReader::Fail(int cmd, int16_t code) {
    NoteFirstError(code);
    DoReadError(QString(), false, true);
    DoFinalize(rss_, cmd, CodeAnswer(code));
}

void TRSSTCPFileReader::RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    const int16_t code = ans.FAnsCode;
    if (EndedByReconnect(code))
        return;
    if (code == kAnsAppRunning && !appChecked_) {
        // A recording may hold the file, or a handle left open (a cut connection leaves
        // one): the application check decides, then stale handles are closed as for any
        // open. The handle of the stream before this open is no longer this transfer's.
        Trace(core::Format("TRSSTCPFileReader.RSSCallback_OnOpen (РСС %d): файл %s недоступен, запрашиваются "
                           "работающие приложения",
                           rss_, U8(remoteName_).c_str()));
        SetOwnHandle(false);
        PostStep(kTcpStepAppCheck);
        return;
    }
    if (code != 0) {
        Trace(core::Format("TRSSTCPFileReader.RSSCallback_OnOpen (РСС %d): копирование %s прекращено, код %d", rss_,
                           U8(remoteName_).c_str(), int(code)));
        NoteFirstError(code);
        // The reader's close step only makes sense for a handle that is open.
        if (handleKnown_) {
            DoReadError(QString(), true, true);
        } else {
            DoReadError(QString(), false, true);
            DoFinalize(rss, cmd, ans);
        }
        return;
    }
    uint16_t handle = 0;
    uint32_t size = 0;
    const int s = GetRSSOpenFile(rss_, handle, size);
    if (s != rsOk) {
        ShowLinkError(rss_, s);
        NoteFirstError(int16_t(s));
        DoReadError(QString(), handleKnown_, true);
        if (!handleKnown_)
            DoFinalize(rss, cmd, CodeAnswer(s));
        return;
    }
    SetOwnHandle(false);
    handle_ = handle;
    remoteSize_ = size;
    handleKnown_ = remoteKnown_ = true;
    // Each refused open gets its recovery: a later re-open refused again (a cut connection
    // left the stream's handle behind) runs the check and the sweep once more.
    appChecked_ = false;
    SetOwnHandle(true);
    link_->SetAnswered(int64_t(size));
    panel_->SetMaximum(std::max<int64_t>(panel_->Maximum(), int64_t(size) / kBlock));
    Trace(core::Format("TRSSTCPFileReader.RSSCallback_OnOpen (РСС %d): %s открыт (%4.4x), %u байт", rss_,
                       U8(remoteName_).c_str(), unsigned(handle), size));
    // Nothing more to ask: the recorder streams the file now.
}

void TRSSTCPFileReader::RSSCallback_OnReleased(int, int, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    if (ans.FAnsCode != 0) {
        // 27: a recording holds the file (the event log has been told); otherwise the
        // check or the sweep failed with that answer.
        Fail(cTCPOpenFile, ans.FAnsCode);
        return;
    }
    // No recording holds it and stale handles are closed: one more open at the current block.
    appChecked_ = true;
    PostStep(kTcpStepReRead);
}

void TRSSTCPFileReader::Step(int step, int retries, intptr_t arg) {
    if (finalized_)
        return;
    switch (step) {
    case kTcpStepReRead: {
        if (!PassGate(step, retries, arg, cTCPOpenFile))
            return;
        const int64_t block = link_->BeginReopen();
        if (block < 0) {
            Fail(cTCPOpenFile, rsNotOverTCP);
            return;
        }
        const TRSSStatus s = SendOpen(uint32_t(block));
        if (s != rsOk)
            Fail(cTCPOpenFile, int16_t(s));
        return;
    }
    case kTcpStepAppCheck: {
        if (!PassGate(step, retries, arg, cAppStatus))
            return;
        const TRSSStatus s = AskRSSReleaseFile(rss_, drive_, remoteName_, Callback(&TRSSTCPFileReader::RSSCallback_OnReleased));
        if (s != rsOk)
            Fail(cTCPOpenFile, kAnsAppRunning);
        return;
    }
    case 2:
        // The block reader's seek has no place in a stream.
        return;
    default:
        TRSSFileReader::Step(step, retries, arg);
    }
}

void TRSSTCPFileReader::OnGateFailure(int step, int code) {
    if (step == kTcpStepReRead || step == kTcpStepAppCheck) {
        Fail(step == kTcpStepReRead ? cTCPOpenFile : cAppStatus, int16_t(code));
        return;
    }
    TRSSFileReader::OnGateFailure(step, code);
}

void TRSSTCPFileReader::FileCloseHandler(int rss, const TRSSMessage& msg) {
    if (finalized_)
        return;
    const int16_t code = int16_t(msg.ParamWord(0));
    closeAnswer_ = CodeAnswer(code);
    Trace(core::Format("TRSSTCPFileReader.FileCloseHandler (РСС %d): сообщение 0x%4.4x, код %d, fs=%lld, fp=%lld", rss,
                       unsigned(msg.Code()), int(code), static_cast<long long>(link_->ExpectedSize()),
                       static_cast<long long>(link_->FilePos())));
    if (code == 0 || code == kAnsEndOfFile) {
        if (!Transport()) {
            DoFinalize(rss, cTCPCloseFile, closeAnswer_);
        } else if (link_->FilePos() < link_->ExpectedSize()) {
            // The rest may still be on its way: on the open data connection, or on one the
            // data port has not accepted yet (its slave may still be ending the old one).
            StartLastDataWait();
        } else {
            TRoutePtr r = Transport()->FindRSSTableItem(uint32_t(rss_));
            Trace(core::Format("Файл %s (%8.8x:%4.4x) принят полностью, fs=%lld, fp=%lld", U8(remoteName_).c_str(),
                               r ? unsigned(r->FIP) : 0u, r ? unsigned(r->FPort) : 0u,
                               static_cast<long long>(link_->ExpectedSize()), static_cast<long long>(link_->FilePos())));
            DoFinalize(rss, cTCPCloseFile, closeAnswer_);
        }
        return;
    }
    // The recorder ended the transfer with an error: that code is what the caller hears.
    NoteFirstError(code);
    link_->StopAccepting();
    if (code == 23) {
        DoReadError(QString(), false, true);
        DoFinalize(rss, cTCPCloseFile, closeAnswer_);
    } else {
        DoReadError(QString(), true, true);
    }
}

bool TRSSTCPFileReader::DataConnectionOpen() const {
    TRSSAbstractTransport* t = Transport();
    TRoutePtr r = t ? t->FindRSSTableItem(uint32_t(rss_)) : nullptr;
    return r && t->DataConnected(r->FIP);
}

void TRSSTCPFileReader::StartLastDataWait() {
    if (waitTimer_)
        return;
    waitTicks_ = 0;
    waitPos_ = link_->FilePos();
    closedTicks_ = 0;
    link_->SetWaitRunning(true);
    waitTimer_ = new QTimer(this);
    connect(waitTimer_, &QTimer::timeout, this, &TRSSTCPFileReader::WaitLastDataTimerTick);
    waitTimer_->start(gTickMs.load());
    Trace(core::Format("TRSSTCPFileReader (РСС %d): ожидание последних данных, fs=%lld, fp=%lld", rss_,
                       static_cast<long long>(link_->ExpectedSize()), static_cast<long long>(link_->FilePos())));
}

void TRSSTCPFileReader::EndLastDataWait(const char* why) {
    if (!waitTimer_)
        return;
    Trace(core::Format("TRSSTCPFileReader (РСС %d): ожидание последних данных окончено (%s), fs=%lld, fp=%lld", rss_,
                       why, static_cast<long long>(link_->ExpectedSize()), static_cast<long long>(link_->FilePos())));
    waitTimer_->stop();
    waitTimer_->deleteLater();
    waitTimer_ = nullptr;
    link_->SetWaitRunning(false);
    DoFinalize(rss_, cTCPCloseFile, closeAnswer_);
}

void TRSSTCPFileReader::WaitLastDataTimerTick() {
    if (finalized_ || !waitTimer_)
        return;
    if (!Transport()) {
        Trace(core::Format("TRSSTCPFileReader.WaitLastDataTimerTick (РСС %d): нет транспорта TCP", rss_));
        return;
    }
    panel_->SetStatusText(QString::fromStdString(
        core::Format("%d %s", kLastDataTicks - waitTicks_, Table().Utf8(ttSec))));
    ++waitTicks_;
    // A closed data connection ends the wait once it has brought nothing for a second: the
    // connection that carries the rest may not have been accepted yet.
    const int64_t pos = link_->FilePos();
    const bool quiet = !DataConnectionOpen() && pos == waitPos_;
    waitPos_ = pos;
    closedTicks_ = quiet ? closedTicks_ + 1 : 0;
    if (quiet && int64_t(closedTicks_) * gTickMs.load() >= kClosedGraceMs)
        EndLastDataWait("соединение данных закрыто");
    else if (link_->FilePos() >= link_->ExpectedSize())
        EndLastDataWait("данные получены");
    else if (waitTicks_ > kLastDataTicks)
        EndLastDataWait("время истекло");
}

void TRSSTCPFileReader::OnDataProgress() {
    link_->TakeProgress();
    if (finalized_)
        return;
    panel_->SetPosition(link_->FilePos() / kBlock);
    if (link_->WriteFailed()) {
        // The stream is stopped as Cancel stops it; the write failure is what the caller hears.
        NoteFirstError(kFilerLocalWriteError);
        link_->StopAccepting();
        DoReadError(QString(), false, true);
        if (!cancelSent_) {
            cancelSent_ = true;
            const TRSSStatus s = AskRSSTCPCloseFile(rss_, Transport(), Callback(&TRSSTCPFileReader::RSSCallback_OnClose));
            if (s != rsOk)
                DoFinalize(rss_, cTCPCloseFile, CodeAnswer(s));
        }
        return;
    }
    if (waitTimer_ && link_->FilePos() >= link_->ExpectedSize())
        EndLastDataWait("данные получены");
}

void TRSSTCPFileReader::StallTimerTick() {
    if (finalized_ || waitTimer_ || cancelSent_)
        return;
    if (!link_->LocalFileOpen() || link_->FilePos() >= link_->ExpectedSize())
        return;
    // A period starts whenever the floor's worth of bytes has come since the last one began;
    // a period that runs out first ends the download, whether nothing came at all or only
    // a trickle.
    const double now = link_->Now();
    const int64_t written = link_->Written();
    if (written - stallMarkBytes_ >= kStallFloorBytes) {
        stallMarkTime_ = now;
        stallMarkBytes_ = written;
        return;
    }
    const double idle = now - stallMarkTime_;
    if (idle <= kStallLimitMs)
        return;
    // Resumes have not brought the data back (or the recorder never came back, or sends a
    // trickle that would take for ever): the download ends as Cancel ends it, with "not
    // delivered" for the caller.
    Trace(core::Format("TRSSTCPFileReader (РСС %d): данные %s за %.0f с: %lld байт, fs=%lld, fp=%lld; загрузка "
                       "прекращена",
                       rss_, U8(remoteName_).c_str(), idle / 1000.0, static_cast<long long>(written - stallMarkBytes_),
                       static_cast<long long>(link_->ExpectedSize()), static_cast<long long>(link_->FilePos())));
    NoteFirstError(kAnsNotDelivered);
    link_->StopAccepting();
    if (auto call = link_->TakeReconnectCall())
        call->Cancel();
    DoReadError(QString(), false, true);
    // The recorder is asked to stop, but the end does not wait for its answer: a recorder
    // that has gone silent may never give one.
    cancelSent_ = true;
    lastSendResult_ = AskRSSTCPCloseFile(rss_, Transport(), {});
    DoFinalize(rss_, cTCPCloseFile, CodeAnswer(kAnsNotDelivered));
}

void TRSSTCPFileReader::FileReconnectHandler() {
    int64_t lossPos = -1;
    if (auto call = link_->TakeReconnectCall(&lossPos))
        call->Cancel();
    if (finalized_)
        return;
    if (!link_->ChangeDirFirst() && lossPos >= 0 && link_->FilePos() > lossPos) {
        // The resume after a loss, but the stream has come back meanwhile (the recorder
        // called again and was re-opened at once): a re-open now would only cut a stream
        // that runs, on a connection whose bytes could then no longer be told apart.
        Trace(core::Format("TRSSTCPFileReader.FileReconnectHandler (РСС %d): данные идут после потери (%lld -> %lld), "
                           "повторное открытие не нужно",
                           rss_, static_cast<long long>(lossPos), static_cast<long long>(link_->FilePos())));
        return;
    }
    if (!link_->LocalFileOpen() || link_->FilePos() >= link_->ExpectedSize()) {
        Trace(core::Format("TRSSTCPFileReader.FileReconnectHandler (РСС %d): нечего возобновлять, fs=%lld, fp=%lld",
                           rss_, static_cast<long long>(link_->ExpectedSize()),
                           static_cast<long long>(link_->FilePos())));
        return;
    }
    if (link_->ChangeDirFirst()) {
        const TRSSStatus s = SendChangeDir();
        if (s != rsOk)
            Fail(cChangeDir, int16_t(s));
        return;
    }
    Trace(core::Format("TRSSTCPFileReader.FileReconnectHandler (РСС %d): PostMessage(ncFileReader_ReRead)", rss_));
    PostStep(kTcpStepReRead);
}

void TRSSTCPFileReader::RSSCallback_OnChangeDir(int, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    // Without a directory name the change goes to "..": in the root there is none to go
    // to (17), and the file is where it is to be opened.
    const bool rootAlready = dirName_.isEmpty() && ans.FAnsCode == kAnsFileMissing;
    if (EndedByReconnect(ans.FAnsCode))
        return;
    if ((ans.FAnsCode != 0 && !rootAlready) || RouteGone()) {
        Fail(cmd ? cmd : cChangeDir, ans.FAnsCode != 0 ? ans.FAnsCode : int16_t(rsNoRoute));
        return;
    }
    PostStep(kTcpStepReRead);
}

void TRSSTCPFileReader::DoOnCancel(int rss) {
    if (finalized_)
        return;
    NoteFirstError(kFilerCancelled);
    link_->StopAccepting();
    DoReadError(QString(), false, true);
    // Every press asks the recorder to stop; a press while the first stop is on its way
    // finds the link busy and ends the transfer at once.
    cancelSent_ = true;
    const TRSSStatus s = AskRSSTCPCloseFile(rss, Transport(), Callback(&TRSSTCPFileReader::RSSCallback_OnClose));
    lastSendResult_ = s;
    if (s != rsOk)
        DoFinalize(rss, cTCPCloseFile, CodeAnswer(s));
}

void TRSSTCPFileReader::RSSCallback_OnClose(int rss, int cmd, const TRSSAnswer& ans) { DoFinalize(rss, cmd, ans); }

void TRSSTCPFileReader::DoReadError(const QString& reason, bool postClose, bool deleteCopy) {
    TRSSFileReader::DoReadError(reason, postClose, deleteCopy);
}

void TRSSTCPFileReader::DoFinalize(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    if (waitTimer_) {
        waitTimer_->stop();
        waitTimer_->deleteLater();
        waitTimer_ = nullptr;
    }
    link_->SetWaitRunning(false);
    if (stallTimer_) {
        stallTimer_->stop();
        stallTimer_->deleteLater();
        stallTimer_ = nullptr;
    }
    if (auto call = link_->TakeReconnectCall())
        call->Cancel();
    // The route lets go of the reader first, then the data thread stops writing.
    if (TRSSAbstractTransport* t = Transport())
        if (TRoutePtr r = t->FindRSSTableItem(uint32_t(rss_)); r)
            r->FTCPFileReader.ResetIf(link_);
    link_->CloseFile();
    SetOwnHandle(false);
    panel_->SetPosition(link_->FilePos() / kBlock);
    TRSSFileReader::DoFinalize(rss, cmd, ans);
}

int16_t TRSSTCPFileReader::FinishLocalFile(bool ok) {
    if (!ok) {
        DiscardLocalFile();
        return 0;
    }
    if (fd_ < 0)
        return kFilerLocalWriteError;
    if (link_->WriteFailed()) {
        DiscardLocalFile();
        return kFilerLocalWriteError;
    }
    const int64_t got = link_->FilePos();
    if (!remoteKnown_ || got != int64_t(remoteSize_)) {
        // Data that stopped short, or that ran past what the open answer said, are no copy of
        // the file: the old copy stays.
        Trace(core::Format("TRSSTCPFileReader (РСС %d): %s принят не так, как объявлен: %lld байт из %u", rss_,
                           U8(remoteName_).c_str(), static_cast<long long>(got), remoteSize_));
        DiscardLocalFile();
        return kFilerSizeMismatch;
    }
    // The preallocation was for the caller's size; the file is the recorder's size.
    if (::ftruncate(fd_, off_t(remoteSize_)) != 0) {
        DiscardLocalFile();
        return kFilerLocalWriteError;
    }
    return TRSSFileReader::FinishLocalFile(true);
}

// ---------------------------------------------------------------- entry operation

TRSSStatus AskTCPReadFileFromRSS(QPoint pos, int rss, int drive, const QString& dirName, const QString& remoteName,
                          const QString& localFile, const QString& caption1, const QString& caption2,
                          int64_t fileSize, bool changeDirFirst, TRSSAnswerCallback cb, TTCPReadRefusal* why) {
    const TTCPDownloadFactory make = [&]() -> std::shared_ptr<ITCPDownload> {
        auto* reader = new TRSSTCPFileReader(pos, rss, drive, dirName, remoteName, localFile, caption1, caption2,
                                             fileSize, changeDirFirst);
        if (!reader->LocalFileOk()) {
            delete reader;
            return nullptr;
        }
        // The route's handle: when it is let go before the start succeeded, the reader goes.
        std::shared_ptr<TTCPReaderLink> link = reader->link_;
        return std::shared_ptr<ITCPDownload>(link.get(), [link](ITCPDownload*) { link->Release(); });
    };
    return AskTCPReadFileFromRSS(rss, drive, remoteName, localFile, fileSize, make, std::move(cb), why);
}

}  // namespace zlink
