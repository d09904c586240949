#include "link/transfer/rss_filer.h"

#include "core/format.h"
#include "core/lang.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_texts.h"
#include "link/transfer/rss_filer_texts.h"
#include "records/qdb_header.h"
#include "records/qdb_time.h"
#include "records/zdb_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zlink {

namespace {

// Russian first, then English.
constexpr core::TTextPair kTexts[] = {
    {"Байт: %d", "Byte: %d"},
};
static_assert(std::size(kTexts) == ftTextCount);

core::TTextTable& Table() {
    static core::TTextTable table("RSSFiler", core::kKeyZelvo, kTexts);
    return table;
}

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(), line); }

std::string U8(const QString& s) { return s.toStdString(); }

std::mutex gHookLock;
TFilerPanelMaker gMaker;
std::function<void(TRSSFiler&)> gStartHook;
std::atomic<int> gLive{0};


class THeadlessPanel final : public IFilerPanel {
public:
    THeadlessPanel(const QString& caption, int64_t max) : caption_(caption), max_(std::max<int64_t>(max, 1)) {}
    int64_t Maximum() const override { return max_.load(); }
    void SetMaximum(int64_t max) override { max_ = std::max<int64_t>(max, 1); }
    void SetPosition(int64_t pos) override { pos_ = pos; }
    int64_t Position() const override { return pos_.load(); }
    bool CancelPressed() const override { return cancel_.load() != 0; }
    int CancelCount() const override { return count_.load(); }
    void PressCancel() override {
        cancel_ = -1;
        ++count_;
        if (onCancel_)
            onCancel_();
    }
    void SetStatusText(const QString& text) override { status_ = text; }
    QString StatusText() const override { return status_; }
    QString Caption() const override { return caption_; }
    QString ValueText() const override {
        int64_t bytes = 0;
        return FilerPositionText(pos_.load(), bytes);
    }
    void Hide() override { hidden_ = true; }
    bool Hidden() const override { return hidden_; }
    void SetOnCancel(std::function<void()> fn) override { onCancel_ = std::move(fn); }

private:
    QString caption_;
    std::atomic<int64_t> max_;
    std::atomic<int64_t> pos_{0};
    std::atomic<int32_t> cancel_{0};
    std::atomic<int32_t> count_{0};
    QString status_;
    bool hidden_ = false;
    std::function<void()> onCancel_;
};

QString DriveNameText(int drive) { return ans::DriveName(drive); }

TRSSStatus LayerStatus(int rss) {
    TRSSCommandLayer* l = RSSCommands();
    if (!l)
        return rsNoWindow;
    TRSSAbstractTransport* t = l->Form().GetTransport(uint32_t(rss));
    if (!t || !t->FindRSSTableItem(uint32_t(rss)))
        return rsNoRoute;
    return rsOk;
}

TRSSAnswer CodeAnswer(int code) {
    TRSSAnswer a;
    a.FAnsCode = int16_t(code);
    return a;
}

// The handle a running transfer holds is left alone by the open manager's sweep.
void OwnHandle(int rss, int drive, uint16_t handle, bool on) {
    if (on)
        RegisterOwnHandle(rss, drive, handle);
    else
        UnregisterOwnHandle(rss, drive, handle);
}

}  // namespace

core::TTextTable& FilerTexts() { return Table(); }
void LoadFilerTexts() { Table().Load(); }
QString FText(TFilerText i) { return Table().Text(i); }

QString FilerPositionText(int64_t position, int64_t& bytes) {
    bytes = position * kBlock;
    return QString::fromStdString(core::Format(Table().Utf8(ftBytePosition), int(bytes)));
}

void SetFilerPanelMaker(TFilerPanelMaker maker) {
    std::lock_guard lock(gHookLock);
    gMaker = std::move(maker);
}

std::unique_ptr<IFilerPanel> MakeHeadlessFilerPanel(const QString& caption, int64_t max) {
    return std::make_unique<THeadlessPanel>(caption, max);
}

std::unique_ptr<IFilerPanel> MakeFilerPanel(QPoint pos, const QString& caption, int64_t max) {
    TFilerPanelMaker maker;
    {
        std::lock_guard lock(gHookLock);
        maker = gMaker;
    }
    if (maker)
        if (auto p = maker(pos, caption, max))
            return p;
    return MakeHeadlessFilerPanel(caption, max);
}

void SetFilerStartHook(std::function<void(TRSSFiler&)> hook) {
    std::lock_guard lock(gHookLock);
    gStartHook = std::move(hook);
}

int LiveFilers() { return gLive.load(); }

// ---------------------------------------------------------------- TRSSFiler

TRSSFiler::TRSSFiler(QPoint pos, const QString& caption, int64_t max, int rss, int drive, const QString& localFile,
                     const QString& remoteName)
    : panel_(MakeFilerPanel(pos, caption, max)), rss_(rss), drive_(drive), localFile_(localFile),
      remoteName_(remoteName) {
    ++gLive;
    setObjectName(QString::asprintf("TRSSFiler%8.8llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this))));
}

TRSSFiler::~TRSSFiler() {
    try {
        DoFilerDestroy();
    } catch (const std::exception& e) {
        Trace(core::Format("TRSSFiler.Destroy (0x%8.8llx): %s", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
                           e.what()));
    }
    SetHandleOwned(false);
    --gLive;
}

bool TRSSFiler::event(QEvent* e) {
    if (e->type() != core::TWindowMessageEvent::EventType())
        return QObject::event(e);
    auto* m = static_cast<core::TWindowMessageEvent*>(e);
    if (m->Msg() != WM_RSS_STEP)
        return QObject::event(e);
    const int step = int(m->WParam() & 0xFFFF);
    const int retries = int((m->WParam() >> 16) & 0xFFFF);
    if (uintptr_t(step) == kStepFree) {
        delete this;
        return true;
    }
    try {
        Step(step, retries, m->LParam());
    } catch (const std::exception& ex) {
        Trace(core::Format("TRSSFiler.Step %d (РСС %d): %s", step, rss_, ex.what()));
        NoteFirstError(kFilerLocalWriteError);
        DoFinalize(rss_, 0, CodeAnswer(kFilerLocalWriteError));
    }
    return true;
}

void TRSSFiler::PostStep(int step, intptr_t arg) {
    core::PostWindowMessage(QPointer<QObject>(this), WM_RSS_STEP, uintptr_t(step), arg);
}

bool TRSSFiler::PassGate(int step, int retries, intptr_t arg, int cmd, bool trace) {
    // The answer to the previous block may reach us while its transport is still winding
    // the message up: microseconds, against the 10 to 29 ms of a re-posted step. A short
    // wait for the link's idle signal on the first try keeps one block per round trip.
    if (retries == 0)
        WaitRSSConnectorIdle(rss_, cmd, 5000);
    bool gaveUp = false;
    const int s = WaitConnector_msg(rss_, cmd, this, WM_RSS_STEP, uintptr_t(step) | (uintptr_t(retries) << 16), arg,
                                    trace, &gaveUp);
    if (s == rsOk)
        return true;
    if (s == rsBusy && !gaveUp) {
        if (trace)
            Trace(core::Format("TRSSFiler (РСС %d): шаг %d, транспорт занят", rss_, step));
        return false;
    }
    OnGateFailure(step, s);
    return false;
}

void TRSSFiler::OnGateFailure(int /*step*/, int code) {
    NoteFirstError(int16_t(code));
    DoFinalize(rss_, 0, CodeAnswer(code));
}

void TRSSFiler::DoOnCancel(int rss) {
    if (panel_->CancelCount() >= 2) {
        NoteFirstError(kFilerCancelled);
        DoFinalize(rss, 0, CodeAnswer(kFilerCancelled));
    }
}

void TRSSFiler::NoteFirstError(int16_t code) {
    if (failed_ || code == 0)
        return;
    failed_ = true;
    firstError_ = CodeAnswer(code);
}

void TRSSFiler::DoFinalize(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    finalized_ = true;
    TRSSAnswer a = ans;
    if (panel_->CancelPressed())
        NoteFirstError(kFilerCancelled);
    if (failed_)
        a = firstError_;
    panel_->Hide();
    DoFilerDestroy();
    Trace(core::Format("TRSSFiler.DoFinalize (0x%8.8llx): вызов FExternCallback(РСС=%d, cmd=%4.4x, err=%d)",
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), rss, unsigned(cmd),
                       int(a.FAnsCode)));
    if (FExternCallback) {
        try {
            FExternCallback(rss, cmd, a);
        } catch (const std::exception& e) {
            Trace(core::Format("TRSSFiler.DoFinalize: FExternCallback: %s", e.what()));
        } catch (...) {
            Trace("TRSSFiler.DoFinalize: FExternCallback: unknown exception");
        }
    }
    PostStep(int(kStepFree));
}

TRSSAnswerCallback TRSSFiler::FinalizeCallback() {
    QPointer<TRSSFiler> self(this);
    return [self](int r, int c, const TRSSAnswer& a) {
        if (self)
            self->DoFinalize(r, c, a);
    };
}

void TRSSFiler::DoFilerDestroy() {
    if (delayed_) {
        delayed_->Cancel();
        delayed_.reset();
    }
}

void TRSSFiler::ShowLinkError(int rss, int code) {
    AddLogEvent(ConnectorStatusStr(rss, code), true);
}

TRSSAbstractTransport* TRSSFiler::Transport() const {
    TRSSCommandLayer* l = RSSCommands();
    return l ? l->Form().GetTransport(uint32_t(rss_)) : nullptr;
}

bool TRSSFiler::RouteGone() const {
    TRSSAbstractTransport* t = Transport();
    return !t || !t->FindRSSTableItem(uint32_t(rss_));
}

QString TRSSFiler::DriveText() const { return DriveNameText(drive_); }

void TRSSFiler::SetHandleOwned(bool on) {
    if (on == handleOpen_)
        return;
    handleOpen_ = on;
    OwnHandle(rss_, drive_, handle_, on);
}

// ---------------------------------------------------------------- TRSSFileWriter

namespace {
QString WriteCaption(int rss, int drive, const QString& remote) {
    return QString::fromStdString(core::Format(CTextStd(ctWriteCaption).c_str(), U8(remote).c_str(),
                                               U8(RecorderText(rss)).c_str(), U8(DriveNameText(drive)).c_str()));
}
QString ReadCaption(int rss, int drive, const QString& remote, const QString& c1, const QString& c2) {
    return QString::fromStdString(core::Format(CTextStd(ctReadCaption).c_str(), U8(remote).c_str(),
                                               U8(RecorderText(rss)).c_str(), U8(DriveNameText(drive)).c_str(),
                                               U8(c1).c_str(), U8(c2).c_str()));
}
}  // namespace

TRSSFileWriter::TRSSFileWriter(QPoint pos, int rss, int drive, const QString& localFile, const QString& remoteName)
    : TRSSFiler(pos, WriteCaption(rss, drive, remoteName), 1, rss, drive, localFile, remoteName) {
    fd_ = ::open(QFile::encodeName(localFile).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        localOk_ = true;
        localSize_ = st.st_size;
        panel_->SetMaximum(std::max<int64_t>(1, localSize_ / kBlock));
    } else {
        Trace(core::Format("TRSSFileWriter: файл %s не открыт (%s)", U8(localFile).c_str(), std::strerror(errno)));
    }
}

TRSSFileWriter::~TRSSFileWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

TRSSStatus TRSSFileWriter::BeginWriteFileToRSS(TRSSAnswerCallback cb) {
    if (const TRSSStatus s = LayerStatus(rss_); s != rsOk)
        return s;
    Trace(core::Format("TRSSFileWriter.BeginWriteFileToRSS: РСС %d, %s -> %s (%lld байт)", rss_, U8(localFile_).c_str(),
                       U8(remoteName_).c_str(), static_cast<long long>(localSize_)));
    const TRSSStatus s = AskRSSOpenFile(rss_, drive_, remoteName_, 0xFFFF, Callback(&TRSSFileWriter::RSSCallback_OnOpen));
    if (s != rsOk)
        return s;
    FExternCallback = std::move(cb);
    return rsOk;
}

void TRSSFileWriter::RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    if (ans.FAnsCode != 0) {
        DoFinalize(rss, cmd, ans);
        return;
    }
    const int s = GetRSSOpenFile(rss_, handle_, remoteSize_);
    if (s != rsOk) {
        ShowLinkError(rss_, s);
        NoteFirstError(int16_t(s));
        DoFinalize(rss, cmd, ans);
        return;
    }
    SetHandleOwned(true);
    PostStep(0);
}

void TRSSFileWriter::Step(int step, int retries, intptr_t arg) {
    if (finalized_)
        return;
    switch (step) {
    case 0: {
        if (!PassGate(step, retries, arg, cWriteBlock))
            return;
        uint8_t buf[kBlock];
        size_t n = 0;
        const off_t at = off_t(localBlock_.load()) * kBlock;
        while (n < sizeof buf) {
            const ssize_t r = ::pread(fd_, buf + n, sizeof buf - n, at + off_t(n));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                Trace(core::Format("TRSSFileWriter: ошибка чтения %s (%s)", U8(localFile_).c_str(), std::strerror(errno)));
                AbortTransfer(kFilerLocalReadError);
                return;
            }
            if (r == 0)
                break;
            n += size_t(r);
        }
        if (n == 0) {
            PostStep(1);
            return;
        }
        const int s = AskRSSWriteBlock(rss_, handle_, rssBlock_, std::span<const uint8_t>(buf, n),
                                       Callback(&TRSSFileWriter::RSSCallback_OnWrite));
        if (s != rsOk) {
            ShowLinkError(rss_, s);
            AbortTransfer(int16_t(s));
        }
        return;
    }
    case 1: {
        if (!PassGate(step, retries, arg, cCloseFile))
            return;
        const int s = AskRSSCloseFile(rss_, handle_, Transport(), Callback(&TRSSFileWriter::RSSCallback_OnClose));
        if (s != rsOk)
            DoFinalize(rss_, cCloseFile, CodeAnswer(s));
        return;
    }
    case 2: {
        if (!PassGate(step, retries, arg, cDeleteFile))
            return;
        const int s = AskRSSDeleteFile(rss_, drive_, remoteName_, uint32_t(std::min<int64_t>(localSize_, UINT32_MAX)),
                                       FinalizeCallback());
        if (s != rsOk)
            DoFinalize(rss_, cDeleteFile, CodeAnswer(s));
        return;
    }
    case 3: {
        if (!PassGate(step, retries, arg, cSeekFile))
            return;
        const int s = AskRSSSeekFile(rss_, handle_, rssBlock_, Transport(),
                                     Callback(&TRSSFileWriter::RSSCallback_OnSeek));
        if (s != rsOk) {
            ShowLinkError(rss_, s);
            AbortTransfer(int16_t(s));
        }
        return;
    }
    case 4: {
        if (!PassGate(step, retries, arg, cSeekFile))
            return;
        // Cancel takes effect here too: a recorder that never answers would otherwise keep
        // the transfer asking for ever.
        if (panel_->CancelPressed()) {
            AbortTransfer(kFilerCancelled);
            return;
        }
        const QString text = QString::fromStdString(
            core::Format(CTextStd(ctWriteError).c_str(), U8(ConnectorStatusText(kAnsNotDelivered)).c_str(),
                         U8(remoteName_).c_str(), U8(RecorderText(rss_)).c_str(), U8(DriveText()).c_str(), 10));
        if (AskTimedQuestion(text, 10))
            PostStep(3);
        else
            AbortTransfer(kAnsNotDelivered);
        return;
    }
    default:
        return;
    }
}

void TRSSFileWriter::OnGateFailure(int step, int code) {
    if (step == 1 || step == 2) {
        NoteFirstError(int16_t(code));
        DoFinalize(rss_, step == 1 ? cCloseFile : cDeleteFile, CodeAnswer(code));
        return;
    }
    ShowLinkError(rss_, code);
    AbortTransfer(int16_t(code));
}

bool TRSSFileWriter::BlockAnswerOk(const TRSSAnswer& ans) {
    if (finalized_)
        return false;
    if (ans.FAnsCode == kAnsNotDelivered) {
        PostStep(4);
        return false;
    }
    if (ans.FAnsCode != 0) {
        AbortTransfer(ans.FAnsCode);
        return false;
    }
    if (RouteGone()) {
        AbortTransfer(rsNoRoute);
        return false;
    }
    return true;
}

void TRSSFileWriter::RSSCallback_OnWrite(int, int, const TRSSAnswer& ans) {
    if (!BlockAnswerOk(ans))
        return;
    if (panel_->CancelPressed()) {
        AbortTransfer(kFilerCancelled);
        return;
    }
    ++localBlock_;
    ++rssBlock_;
    panel_->SetPosition(panel_->Position() + 1);
    PostStep(0);
}

void TRSSFileWriter::RSSCallback_OnClose(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    SetHandleOwned(false);
    if (ans.FAnsCode == 0 && aborted_ && !RouteGone()) {
        PostStep(2);
        return;
    }
    DoFinalize(rss, cmd, ans);
}

void TRSSFileWriter::RSSCallback_OnSeek(int, int, const TRSSAnswer& ans) {
    if (BlockAnswerOk(ans))
        PostStep(0);
}

void TRSSFileWriter::AbortTransfer(int16_t code) {
    Trace(core::Format("TRSSFileWriter.AbortTransfer (РСС %d, %s): код %d", rss_, U8(remoteName_).c_str(), int(code)));
    NoteFirstError(code);
    panel_->Hide();
    aborted_ = true;
    PostStep(1);
}

// ---------------------------------------------------------------- TRSSFileReader

class TRSSFileReader::TBlockPump final : public IRSSBlockPump {
public:
    explicit TBlockPump(TRSSFileReader* owner)
        : owner_(owner), rss_(owner->rss_), handle_(owner->handle_),
          handOver_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kPumpHandOverMs)) {}
    void Detach() {
        std::lock_guard lock(m_);
        owner_ = nullptr;
    }
    bool NextRequest(int, int cmd, const TRSSAnswer& ans, TRSSRequest& next) override {
        std::lock_guard lock(m_);
        // Data of a block that is not the last, and nothing for the GUI thread to see.
        if (!owner_ || cmd != cReadBlock || ans.FAnsCode != 0 || ans.FAnsLen == 0 || owner_->cancelSeen_.load() ||
            owner_->pumpWriteFailed_.load() || std::chrono::steady_clock::now() >= handOver_)
            return false;
        if (!owner_->PumpMayTake(owner_->localBlock_.load()))
            return false;
        next = req::ReadBlock(uint16_t(rss_), handle_, owner_->rssBlock_.load() + 1);
        return true;
    }
    void TakeAnswer(int, int, const TRSSAnswer& ans) override {
        std::lock_guard lock(m_);
        if (!owner_)
            return;
        const uint32_t local = owner_->localBlock_.load();
        // The next block is asked for already: a failed write stops the loop at its next
        // answer, and the GUI thread reports it instead of writing that answer in its place.
        if (!owner_->WriteLocal(int64_t(local) * kBlock, ans.FAnsData.data(), ans.FAnsLen)) {
            owner_->pumpWriteFailed_ = true;
            return;
        }
        ++owner_->localBlock_;
        ++owner_->rssBlock_;
        ++owner_->pumped_;
    }

private:
    std::mutex m_;
    TRSSFileReader* owner_;
    int rss_;
    uint16_t handle_;
    std::chrono::steady_clock::time_point handOver_;
};

void TRSSFileReader::DetachPump() {
    if (pump_)
        pump_->Detach();
    pump_.reset();
}

namespace {

// The temporary of a download to dest is ".<name>.XXXXXX.part" beside it (mkstemps' six
// letters and digits); the name decomposes one way only, so no other destination's matches.
// An empty destName takes the temporary of any destination.
bool IsTemporaryOf(const std::string& entry, const std::string& destName) {
    constexpr size_t kRandom = 6;
    const std::string tail = ".part";
    const std::string head = destName.empty() ? std::string(".") : "." + destName + ".";
    if (destName.empty()) {
        // ".<name>." then the six, with a name of at least one byte.
        if (entry.size() < 2 + 1 + kRandom + tail.size() || !entry.starts_with(head) || !entry.ends_with(tail) ||
            entry[entry.size() - tail.size() - kRandom - 1] != '.')
            return false;
    } else if (entry.size() != head.size() + kRandom + tail.size() || !entry.starts_with(head) ||
               !entry.ends_with(tail)) {
        return false;
    }
    const size_t from = entry.size() - tail.size() - kRandom;
    for (size_t i = from; i < from + kRandom; ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Every download holds an exclusive lock on its temporary for as long as it lives, in this
// program or in another: a temporary of the destination that can be locked belongs to no
// running download, but to one that was killed before it could remove it. The count of
// those removed.
int RemoveStaleTemporariesIn(const QString& folder, const std::string& name) {
    const QByteArray dir = QFile::encodeName(folder);
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return 0;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d))
        if (IsTemporaryOf(e->d_name, name))
            found.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string& entry : found) {
        const std::string path = dir.toStdString() + "/" + entry;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        // Only a plain file of this user that still has that name, and that nobody holds.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev && ::unlink(path.c_str()) == 0) {
            Trace(core::Format("TRSSFileReader: удалён оставшийся временный файл %s (%lld байт)", path.c_str(),
                               static_cast<long long>(held.st_size)));
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

void RemoveStaleTemporaries(const QFileInfo& dest) {
    RemoveStaleTemporariesIn(dest.absolutePath(), QFile::encodeName(dest.fileName()).toStdString());
}

}  // namespace

int RemoveStaleDownloadTemporaries(const QString& folder) {
    return folder.isEmpty() ? 0 : RemoveStaleTemporariesIn(QFileInfo(folder).absoluteFilePath(), std::string());
}

TRSSFileReader::TRSSFileReader(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                               const QString& caption1, const QString& caption2)
    : TRSSFiler(pos, ReadCaption(rss, drive, remoteName, caption1, caption2), 1, rss, drive, localFile, remoteName) {
    const QFileInfo fi(localFile);
    RemoveStaleTemporaries(fi);
    const QString pattern = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX.part");
    QByteArray name;
    // The lock marks the temporary as a running download's. Another program's sweep may
    // take a new file in the moment before it is locked: then it is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        name = QFile::encodeName(pattern);
        fd_ = ::mkstemps(name.data(), 5);
        if (fd_ < 0)
            break;
        struct stat st {};
        const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        const bool sweptNow = locked ? (::fstat(fd_, &st) == 0 && st.st_nlink == 0) : errno == EWOULDBLOCK;
        // (A file system without locks keeps the file unlocked.)
        if (!sweptNow)
            break;
        ::close(fd_);
        fd_ = -1;
        errno = EEXIST;
    }
    if (fd_ >= 0) {
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        tempFile_ = QFile::decodeName(name);
        localOk_ = true;
    } else {
        Trace(core::Format("TRSSFileReader: файл %s не создан (%s)", name.constData(), std::strerror(errno)));
    }
    // The block loop outside the GUI thread hears Cancel through this; the panel's flag
    // stays what the GUI thread looks at.
    panel_->SetOnCancel([this] { cancelSeen_ = true; });
}

TRSSFileReader::~TRSSFileReader() {
    DetachPump();
    // A transfer freed before its end leaves no temporary file behind.
    DiscardLocalFile();
}

TRSSStatus TRSSFileReader::BeginReadFileFromRSS(TRSSAnswerCallback cb) {
    if (const TRSSStatus s = LayerStatus(rss_); s != rsOk)
        return s;
    Trace(core::Format("TRSSFileReader.BeginReadFileFromRSS: РСС %d, %s -> %s", rss_, U8(remoteName_).c_str(),
                       U8(localFile_).c_str()));
    const TRSSStatus s = AskRSSOpenFile(rss_, drive_, remoteName_, 0, Callback(&TRSSFileReader::RSSCallback_OnOpen));
    if (s != rsOk) {
        deleteLocalCopy_ = true;
        return s;
    }
    FExternCallback = std::move(cb);
    return rsOk;
}

bool TRSSFileReader::TakeOpenAnswer(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return false;
    if (ans.FAnsCode != 0) {
        deleteLocalCopy_ = true;
        DoFinalize(rss, cmd, ans);
        return false;
    }
    const int s = GetRSSOpenFile(rss_, handle_, remoteSize_);
    if (s != rsOk) {
        ShowLinkError(rss_, s);
        NoteFirstError(int16_t(s));
        DoReadError(QString(), true, true);
        return false;
    }
    SetHandleOwned(true);
    return true;
}

void TRSSFileReader::RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans) {
    if (!TakeOpenAnswer(rss, cmd, ans))
        return;
    panel_->SetMaximum(std::max<int64_t>(panel_->Maximum(), remoteSize_ / kBlock));
    PostStep(0);
}

void TRSSFileReader::Step(int step, int retries, intptr_t arg) {
    if (finalized_)
        return;
    switch (step) {
    case 0: {
        if (!PassGate(step, retries, arg, cReadBlock, true))
            return;
        DetachPump();
        pump_ = std::make_shared<TBlockPump>(this);
        const int s = AskRSSReadBlocks(rss_, handle_, rssBlock_, pump_, Callback(&TRSSFileReader::RSSCallback_OnRead));
        if (s != rsOk) {
            ShowLinkError(rss_, s);
            NoteFirstError(int16_t(s));
            DoReadError(QString(), true, true);
        }
        return;
    }
    case 1: {
        if (!PassGate(step, retries, arg, cCloseFile))
            return;
        const int s = AskRSSCloseFile(rss_, handle_, Transport(), FinalizeCallback());
        if (s != rsOk)
            DoFinalize(rss_, cCloseFile, CodeAnswer(s));
        return;
    }
    case 2: {
        if (!PassGate(step, retries, arg, cSeekFile))
            return;
        const int s = AskRSSSeekFile(rss_, handle_, rssBlock_, Transport(),
                                     Callback(&TRSSFileReader::RSSCallback_OnSeek));
        if (s != rsOk) {
            ShowLinkError(rss_, s);
            NoteFirstError(int16_t(s));
            DoReadError(ConnectorStatusText(s), true, true);
        }
        return;
    }
    case 4: {
        if (!PassGate(step, retries, arg, cSeekFile))
            return;
        const QString status = ConnectorStatusText(kAnsNotDelivered);
        // Cancel takes effect here too: a recorder that never answers would otherwise keep
        // the transfer asking for ever.
        if (panel_->CancelPressed()) {
            NoteFirstError(kFilerCancelled);
            DoReadError(QString(), true, true);
            return;
        }
        const QString text = QString::fromStdString(
            core::Format(CTextStd(ctReadError).c_str(), U8(status).c_str(), U8(remoteName_).c_str(),
                         U8(RecorderText(rss_)).c_str(), U8(DriveText()).c_str(), 10));
        if (AskTimedQuestion(text, 10)) {
            PostStep(2);
        } else {
            NoteFirstError(kAnsNotDelivered);
            DoReadError(status, true, true);
        }
        return;
    }
    default:
        return;
    }
}

void TRSSFileReader::OnGateFailure(int step, int code) {
    NoteFirstError(int16_t(code));
    if (step == 1) {
        DoFinalize(rss_, cCloseFile, CodeAnswer(code));
        return;
    }
    ShowLinkError(rss_, code);
    DoReadError(ConnectorStatusText(code), true, true);
}

bool TRSSFileReader::GetReadLimit(int& length) {
    length = -1;
    return false;
}

void TRSSFileReader::RSSCallback_OnRead(int, int, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    const uint32_t block = rssBlock_;
    if (core::DebugFile())
        Trace(core::Format("TRSSFileReader.RSSCallback_OnRead: enter (РСС %d, блок %u, код %d)", rss_, block,
                           int(ans.FAnsCode)));
    const int16_t code = ans.FAnsCode;
    if (pumpWriteFailed_.load()) {
        // The block loop could not write a block it had already asked past.
        NoteFirstError(kFilerLocalWriteError);
        DoReadError(ConnectorStatusText(kFilerLocalWriteError), true, true);
    } else if (code == kAnsNotDelivered) {
        PostStep(4);
    } else if (code < 0) {
        NoteFirstError(code);
        DoReadError(ConnectorStatusText(code), true, true);
    } else if (code > 0 && code != kAnsEndOfFile) {
        NoteFirstError(code);
        DoReadError(RSSErrorText(code), true, code != 23);
    } else if (RouteGone()) {
        NoteFirstError(rsNoRoute);
        DoReadError(ConnectorStatusText(rsNoRoute), true, true);
    } else if (panel_->CancelPressed()) {
        NoteFirstError(kFilerCancelled);
        DoReadError(QString(), true, true);
    } else {
        int length = -1;
        const bool last = GetReadLimit(length);
        size_t n = ans.FAnsLen;
        if (last && length >= 0)
            n = std::min(n, size_t(length));
        if (n > 0 && !WriteLocal(int64_t(localBlock_.load()) * kBlock, ans.FAnsData.data(), n)) {
            NoteFirstError(kFilerLocalWriteError);
            DoReadError(ConnectorStatusText(kFilerLocalWriteError), true, true);
        } else {
            ++localBlock_;
            ++rssBlock_;
            panel_->SetPosition(panel_->Position() + 1 + pumped_.exchange(0));
            // A block without data ends the file as "end of file" does: nothing further
            // can come.
            PostStep(code == kAnsEndOfFile || last || ans.FAnsLen == 0 ? 1 : 0);
        }
    }
    if (core::DebugFile())
        Trace(core::Format("TRSSFileReader.RSSCallback_OnRead: exit (РСС %d, блок %u)", rss_, block));
}

void TRSSFileReader::RSSCallback_OnSeek(int, int, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    if (ans.FAnsCode == kAnsNotDelivered) {
        PostStep(4);
    } else if (ans.FAnsCode != 0) {
        NoteFirstError(ans.FAnsCode);
        DoReadError(ans.FAnsCode < 0 ? ConnectorStatusText(ans.FAnsCode) : RSSErrorText(ans.FAnsCode), true,
                    ans.FAnsCode != 23);
    } else if (RouteGone()) {
        NoteFirstError(rsNoRoute);
        DoReadError(ConnectorStatusText(rsNoRoute), true, true);
    } else {
        PostStep(0);
    }
}

void TRSSFileReader::DoReadError(const QString& reason, bool postClose, bool deleteCopy) {
    Trace(core::Format("TRSSFileReader.DoReadError (0x%8.8llx, %d): ошибка %s (файл %s, del=%d)",
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), rss_, U8(reason).c_str(),
                       U8(remoteName_).c_str(), int(deleteCopy)));
    // A failure is never reported as success, whatever the reason text.
    NoteFirstError(kFilerLocalReadError);
    panel_->Hide();
    deleteLocalCopy_ = deleteCopy;
    if (postClose)
        PostStep(1);
}

void TRSSFileReader::DoFinalize(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    DetachPump();
    SetHandleOwned(false);
    TRSSAnswer a = ans;
    const bool ok = !deleteLocalCopy_ && !panel_->CancelPressed();
    const int16_t e = FinishLocalFile(ok);
    if (e != 0) {
        NoteFirstError(e);
        a = CodeAnswer(e);
    }
    TRSSFiler::DoFinalize(rss, cmd, a);
}

int64_t TRSSFileReader::ExpectedLocalSize() const { return int64_t(remoteSize_); }

int64_t TRSSFileReader::LocalSize() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

bool TRSSFileReader::WriteLocal(int64_t offset, const uint8_t* data, size_t n) {
    if (fd_ < 0)
        return false;
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd_, data + done, n - done, off_t(offset + int64_t(done)));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            Trace(core::Format("TRSSFileReader: ошибка записи %s (%s)", U8(tempFile_).c_str(), std::strerror(errno)));
            return false;
        }
        done += size_t(w);
    }
    return true;
}

int16_t TRSSFileReader::FinishLocalFile(bool ok) {
    if (fd_ < 0 && tempFile_.isEmpty())
        return ok ? kFilerLocalWriteError : 0;
    if (!ok) {
        // After "try seek out of file" the part received stays (the flag is clear then),
        // but only where it replaces nothing.
        if (!deleteLocalCopy_ && failed_)
            KeepLocalFileIfNew();
        else
            DiscardLocalFile();
        return 0;
    }
    const int64_t size = LocalSize();
    const int64_t expected = ExpectedLocalSize();
    if (size != expected) {
        Trace(core::Format("TRSSFileReader (РСС %d): размер %s %lld байт, ожидалось %lld", rss_, U8(remoteName_).c_str(),
                           static_cast<long long>(size), static_cast<long long>(expected)));
        if (failed_) {
            KeepLocalFileIfNew();
            return 0;
        }
        DiscardLocalFile();
        return kFilerSizeMismatch;
    }
    return CommitLocalFile();
}

namespace {
// The mode a newly created file gets (0666 less the process's umask, read without
// changing it).
mode_t FileMode() {
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = mode_t(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        std::fclose(f);
    }
    return 0666 & ~mask;
}
bool SyncFolder(const QString& file) {
    const int d = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return false;
    const bool ok = ::fsync(d) == 0;
    ::close(d);
    return ok;
}
}  // namespace

int16_t TRSSFileReader::CommitLocalFile() {
    if (fd_ < 0)
        return kFilerLocalWriteError;
    // A replaced copy keeps its mode; a new file gets the usual one.
    struct stat old {};
    const mode_t mode = ::stat(QFile::encodeName(localFile_).constData(), &old) == 0 ? (old.st_mode & 07777) : FileMode();
    bool ok = ::fchmod(fd_, mode) == 0;
    ok = ok && ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok && ::rename(QFile::encodeName(tempFile_).constData(), QFile::encodeName(localFile_).constData()) == 0) {
        tempFile_.clear();
        SyncFolder(localFile_);
        Trace(core::Format("TRSSFileReader (РСС %d): файл %s готов", rss_, U8(localFile_).c_str()));
        return 0;
    }
    Trace(core::Format("TRSSFileReader (РСС %d): файл %s не записан (%s)", rss_, U8(localFile_).c_str(),
                       std::strerror(errno)));
    DiscardLocalFile();
    return kFilerLocalWriteError;
}

void TRSSFileReader::KeepLocalFileIfNew() {
    if (fd_ >= 0) {
        ::fchmod(fd_, FileMode());
        ::fsync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    if (tempFile_.isEmpty())
        return;
    // link() refuses an existing name: the user's copy is never replaced by a part.
    if (::link(QFile::encodeName(tempFile_).constData(), QFile::encodeName(localFile_).constData()) == 0)
        Trace(core::Format("TRSSFileReader (РСС %d): часть файла сохранена в %s", rss_, U8(localFile_).c_str()));
    DiscardLocalFile();
}

void TRSSFileReader::DiscardLocalFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempFile_.isEmpty()) {
        ::unlink(QFile::encodeName(tempFile_).constData());
        tempFile_.clear();
    }
}

// ---------------------------------------------------------------- TRSSFileZDBPartReader

bool PlanZDBRange(const uint8_t* header256, int startBlock, int count, TZDBRangePlan& plan) {
    if (!header256 || startBlock < 0 || count < 1)
        return false;
    records::TQDBHeader h = records::DecodeHeader(header256);
    const int channels = h.ChannelCount;
    const int item = QDBItemSize(h.DataType);
    if (channels < 1 || item < 1)
        return false;
    const int64_t frame = int64_t(item) * channels;
    plan.startBlock = uint32_t(channels * (startBlock / channels));
    plan.count = uint32_t(count + startBlock % channels);
    const int64_t shift = int64_t(plan.startBlock) * kBlock / frame;
    const double rate = QDBRealDiscrFreq(h.DiscrFreq);
    if (shift > 0 && rate > 0) {
        try {
            std::array<uint16_t, 7> f{};
            records::HeaderTimeToFields(h.StartTime, double(shift) / rate, true, true, f);
            // The recorder writes two-digit years; the moved time keeps the header's form.
            h.StartTime.Year = h.StartTime.Year < 100 ? uint16_t(f[0] % 100) : f[0];
            h.StartTime.Month = f[1];
            h.StartTime.Day = f[2];
            h.StartTime.Hour = f[3];
            h.StartTime.Minute = f[4];
            h.StartTime.Second = f[5];
            h.StartTime.Fraction = f[6];
        } catch (const std::exception& e) {
            Trace(core::Format("PlanZDBRange: время заголовка не сдвинуто (%s)", e.what()));
        }
    }
    plan.samples = int64_t(plan.count) * kBlock / frame;
    h.Length = int32_t(std::min<int64_t>(plan.samples, INT32_MAX));
    plan.preamble.fill(0);
    records::EncodeHeader(h, plan.preamble.data());
    return true;
}

TRSSFileZDBPartReader::TRSSFileZDBPartReader(QPoint pos, int rss, int drive, const QString& remoteName,
                                             const QString& localFile, const QString& caption1,
                                             const QString& caption2, int startBlock, int count,
                                             const uint8_t* header256)
    : TRSSFileReader(pos, rss, drive, remoteName, localFile, caption1, caption2) {
    TZDBRangePlan plan;
    if (!PlanZDBRange(header256, startBlock, count, plan)) {
        localOk_ = false;
        return;
    }
    const records::TQDBHeader h = records::DecodeHeader(header256);
    channels_ = h.ChannelCount;
    dataType_ = h.DataType;
    itemSize_ = QDBItemSize(h.DataType);
    startBlock_ = plan.startBlock;
    count_ = plan.count;
    preamble_ = plan.preamble;
    if (localOk_ && !WriteLocal(0, preamble_.data(), preamble_.size()))
        localOk_ = false;
    rssBlock_ = startBlock_ + 1;
    localBlock_ = 1;
}

TRSSStatus TRSSFileZDBPartReader::BeginReadFileFromRSS(TRSSAnswerCallback cb) {
    Trace(core::Format("TRSSFileZDBPartReader: РСС %d, %s блоки %u..%u", rss_, U8(remoteName_).c_str(), startBlock_,
                       startBlock_ + count_ - 1));
    return TRSSFileReader::BeginReadFileFromRSS(std::move(cb));
}

void TRSSFileZDBPartReader::RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans) {
    if (!TakeOpenAnswer(rss, cmd, ans))
        return;
    panel_->SetMaximum(std::max<int64_t>(panel_->Maximum(), count_));
    // The range starts with a seek to its first block.
    PostStep(2);
}

int64_t TRSSFileZDBPartReader::PlannedSize() const {
    return records::ZDBFileSize(dataType_, channels_, int64_t(count_) * kBlock / (int64_t(itemSize_) * channels_));
}

bool TRSSFileZDBPartReader::GetReadLimit(int& length) {
    if (localBlock_.load() == count_) {
        length = int(std::max<int64_t>(0, PlannedSize() - LocalSize()));
        return true;
    }
    return TRSSFileReader::GetReadLimit(length);
}

int64_t TRSSFileZDBPartReader::ExpectedLocalSize() const {
    const int64_t available = std::max<int64_t>(0, int64_t(remoteSize_) - int64_t(startBlock_ + 1) * kBlock);
    return kBlock + std::min(PlannedSize() - kBlock, available);
}

int16_t TRSSFileZDBPartReader::FinishLocalFile(bool ok) {
    if (!ok || fd_ < 0)
        return TRSSFileReader::FinishLocalFile(ok);
    const int64_t size = LocalSize();
    if (size != ExpectedLocalSize() || size >= PlannedSize())
        return TRSSFileReader::FinishLocalFile(ok);
    // The record ended before the range did: the header counts the whole sample rows that
    // came, and the file ends with the last of them.
    const int64_t frame = int64_t(itemSize_) * channels_;
    const int64_t samples = (size - kBlock) / frame;
    records::TQDBHeader h = records::DecodeHeader(preamble_.data());
    h.Length = int32_t(samples);
    std::array<uint8_t, 512> pre = preamble_;
    records::EncodeHeader(h, pre.data());
    const int64_t newSize = records::ZDBFileSize(dataType_, channels_, samples);
    if (!WriteLocal(0, pre.data(), pre.size()) || ::ftruncate(fd_, off_t(newSize)) != 0) {
        DiscardLocalFile();
        return kFilerLocalWriteError;
    }
    Trace(core::Format("TRSSFileZDBPartReader (РСС %d): файл короче диапазона, отсчётов %lld", rss_,
                       static_cast<long long>(samples)));
    return CommitLocalFile();
}

// ---------------------------------------------------------------- entry operations

namespace {
template <class T>
TRSSStatus Start(T* f, TRSSAnswerCallback cb, TRSSStatus (T::*begin)(TRSSAnswerCallback)) {
    if (!f->LocalFileOk()) {
        delete f;
        return rsNoRoute;
    }
    std::function<void(TRSSFiler&)> hook;
    {
        std::lock_guard lock(gHookLock);
        hook = gStartHook;
    }
    const TRSSStatus s = (f->*begin)(std::move(cb));
    if (s != rsOk) {
        delete f;
        return s;
    }
    if (hook)
        hook(*f);
    return rsOk;
}
}  // namespace

TRSSStatus WriteFileToRSS(QPoint pos, int rss, int drive, const QString& localFile, const QString& remoteName,
                   TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    return Start(new TRSSFileWriter(pos, rss, drive, localFile, remoteName), std::move(cb),
                 &TRSSFileWriter::BeginWriteFileToRSS);
}

TRSSStatus ReadFileFromRSS(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                    const QString& caption1, const QString& caption2, TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    return Start<TRSSFileReader>(new TRSSFileReader(pos, rss, drive, remoteName, localFile, caption1, caption2),
                                 std::move(cb), &TRSSFileReader::BeginReadFileFromRSS);
}

TRSSStatus ReadZDBPartFromRSS(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                       const QString& caption1, const QString& caption2, int startBlock, int count,
                       const uint8_t* header256, TRSSAnswerCallback cb) {
    if (startBlock < 0 || count < 1)
        return ReadFileFromRSS(pos, rss, drive, remoteName, localFile, caption1, caption2, std::move(cb));
    if (!RSSCommands())
        return rsNoWindow;
    return Start<TRSSFileReader>(new TRSSFileZDBPartReader(pos, rss, drive, remoteName, localFile, caption1, caption2,
                                                           startBlock, count, header256),
                                 std::move(cb), &TRSSFileReader::BeginReadFileFromRSS);
}

}  // namespace zlink
