#include "sorvik/file_readers.h"

#include "platform/save_file.h"
#include "settings/names_recorder.h"
#include "sorvik/router_commands.h"

#include <QPointer>

#include <cstring>

namespace sorvik {

namespace {

std::function<void(const QString&)> g_openMessage;

constexpr int kMoreParts = 31;
constexpr int kAccessDenied = 27;
constexpr int kClosedFile = 28;
constexpr int kEndOfFile = 29;
constexpr uint16_t kStreamEnd = 0x4000;

std::vector<uint8_t> FileCommand(int drive, const QString& name) {
    // u16 0x14, u16 18, u16 0, u16 drive, the 8.3 record, u32 0.
    std::vector<uint8_t> c = {0x14, 0, 18, 0, 0, 0, static_cast<uint8_t>(drive), static_cast<uint8_t>(drive >> 8)};
    const app::TDosRecord rec = app::FileNameToDosRecord(name, 0x20);
    c.insert(c.end(), rec.begin(), rec.end());
    c.insert(c.end(), 4, 0);
    return c;
}

TDirList RecordsOf(const QByteArray& bytes) {
    TDirList list;
    for (qsizetype off = 0; off + 32 <= bytes.size(); off += 32) {
        TDirEntry e;
        std::memcpy(e.record.data(), bytes.constData() + off, 32);
        e.name = app::DosRecordToFileName(reinterpret_cast<const char*>(e.record.data()));
        list.push_back(std::move(e));
    }
    return list;
}

}  // namespace

// ---- common ----

TReaderBase::TReaderBase(int recorder, int drive, TRouterCallback callback)
    : recorder_(recorder), drive_(drive), callback_(std::move(callback)) {}

TRouterCallback TReaderBase::Step(std::function<void(int, const TRouterAnswer&)> handler) {
    QPointer<TReaderBase> self(this);
    return [self, handler](int, int command, const TRouterAnswer& a) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, handler, command, a] {
                if (self)
                    handler(command, a);
            },
            Qt::QueuedConnection);
    };
}

TRouterAnswer TReaderBase::Code(int code) {
    TRouterAnswer a;
    a.code = static_cast<uint16_t>(code);
    return a;
}

void TReaderBase::Done(int command, TRouterAnswer answer) {
    if (done_)
        return;
    done_ = true;
    if (callback_)
        callback_(recorder_, command, answer);
    deleteLater();
}

// ---- listings ----

int TRSSFileListReader::Start() {
    return RouterAskDirFirst(recorder_, drive_, Step([this](int c, const TRouterAnswer& a) { OnAnswer(c, a); }));
}

void TRSSFileListReader::OnAnswer(int command, const TRouterAnswer& a) {
    const int code = a.Status();
    if (code < 0 || (code != 0 && code != kMoreParts)) {
        Finish(command, a);
        return;
    }
    TDirList part;
    if (const int r = RouterGetDirList(recorder_, part); r != rrSent) {
        Finish(command, Code(r));
        return;
    }
    for (auto& e : part)
        collected_.push_back(std::move(e));
    if (code == 0) {
        Finish(command, a);
        return;
    }
    RouterWaitNotBusy(recorder_);
    const int r = RouterAskDirNext(recorder_, drive_, Step([this](int c, const TRouterAnswer& x) { OnAnswer(c, x); }));
    if (r != rrSent)
        Finish(command, Code(r));
}

void TRSSFileListReader::Finish(int command, TRouterAnswer a) {
    if (TTransportCallbackOwner* router = Router())
        router->SetCollected(std::move(collected_));
    Done(command, a);
}

int TRSSFileListStrmReader::Start() {
    TTransportCallbackOwner* router = Router();
    if (!router)
        return rrNoRouter;
    stream_.open(QIODevice::ReadWrite);
    const std::vector<uint8_t> cmd = {0x12, 0, 2, 0, 0, 0, static_cast<uint8_t>(drive_), static_cast<uint8_t>(drive_ >> 8)};
    const int r = router->StreamRequest(recorder_, cmd, 0, &stream_,
                                        Step([this](int c, const TRouterAnswer& a) { OnStream(c, a); }));
    if (r != rrSent)
        return rrNotSent;
    router->SetCurrentDrive(drive_);
    return rrSent;
}

void TRSSFileListStrmReader::OnStream(int command, const TRouterAnswer& a) {
    const int code = a.Status();
    if (code >= 0 && !(a.code & kStreamEnd) && a.packetStatus != 0)
        return;  // a progress notice
    TRouterAnswer end = a;
    if (code >= 0 && (a.code & kStreamEnd))
        end.code = static_cast<uint16_t>(a.code & ~kStreamEnd);
    // A short listing comes whole in the start's receipt: it is complete with code 0 too.
    if (end.Status() == 0)
        collected_ = RecordsOf(bytes_);
    Finish(command, end);
}

// ---- opening ----

void TRSSFileOpenMngr::SetMessageRoutine(std::function<void(const QString&)> routine) {
    g_openMessage = std::move(routine);
}

TRSSFileOpenMngr::TRSSFileOpenMngr(int recorder, int drive, const QString& name, int mode, TRouterCallback callback)
    : TReaderBase(recorder, drive, std::move(callback)), name_(name), mode_(mode) {}

int TRSSFileOpenMngr::Start() {
    return RouterAskOpenFile(recorder_, drive_, name_, mode_,
                             Step([this](int c, const TRouterAnswer& a) { OnOpen(c, a); }));
}

void TRSSFileOpenMngr::OnOpen(int command, const TRouterAnswer& a) {
    if (a.Status() != kAccessDenied) {
        Done(command, a);
        return;
    }
    RouterWaitNotBusy(recorder_);
    const int r = RouterAskAppStatus(recorder_, Step([this](int c, const TRouterAnswer& x) { OnStatus(c, x); }));
    if (r != rrSent)
        Done(command, Code(r));
}

void TRSSFileOpenMngr::OnStatus(int command, const TRouterAnswer& a) {
    if (a.Status() != 0) {
        Done(command, a);
        return;
    }
    std::array<uint8_t, 64> st{};
    RouterGetAppStatus(recorder_, st);
    const int type = st[0];
    if ((type >= 1 && type <= 6) || type == 8 || type == 9) {
        // A recording holds the file: nothing may be closed under it.
        if (g_openMessage)
            g_openMessage(QStringLiteral("File access denied %1 in SSR %2 on drive %3.\r\nMay be, it busy with \"%4\".\r\n"
                                         "Stop recording and try again.")
                              .arg(name_, app::DeviceNumberToStr(recorder_),
                                   app::MediaNumberToStr(static_cast<unsigned>(drive_)), RouterAppTypeStr(type)));
        Done(command, Code(kAccessDenied));
        return;
    }
    CloseBlind(6);
}

void TRSSFileOpenMngr::CloseBlind(int handle) {
    RouterWaitNotBusy(recorder_);
    const int r = RouterAskCloseFile(recorder_, static_cast<uint16_t>(handle),
                                     Step([this, handle](int, const TRouterAnswer& a) { OnBlindClose(handle, a); }));
    if (r != rrSent)
        Done(0x15, Code(r));
}

void TRSSFileOpenMngr::OnBlindClose(int handle, const TRouterAnswer& a) {
    const int code = a.Status();
    if (code == 0 || code == kAccessDenied) {
        if (handle > 1)
            CloseBlind(handle - 1);
        else
            OpenAgain();
        return;
    }
    if (code == kClosedFile) {
        // The recorder says which handles it holds: close exactly those, last first.
        RouterGetOpenHandles(recorder_, listed_);
        left_ = 0;
        while (left_ < 6 && listed_[static_cast<size_t>(left_)] != 0)
            ++left_;
        if (left_ == 0)
            OpenAgain();
        else
            CloseListed();
        return;
    }
    Done(code < 0 ? 0x15 : 0x14, a);
}

void TRSSFileOpenMngr::CloseListed() {
    RouterWaitNotBusy(recorder_);
    const uint16_t handle = listed_[static_cast<size_t>(left_ - 1)];
    const int r = RouterAskCloseFile(recorder_, handle, Step([this](int c, const TRouterAnswer& a) {
        const int code = a.Status();
        if (code != 0 && code != kAccessDenied && code != kClosedFile) {
            Done(c, a);
            return;
        }
        if (--left_ > 0)
            CloseListed();
        else
            OpenAgain();
    }));
    if (r != rrSent)
        Done(0x15, Code(r));
}

void TRSSFileOpenMngr::OpenAgain() {
    RouterWaitNotBusy(recorder_);
    const int r = RouterAskOpenFile(recorder_, drive_, name_, mode_,
                                    Step([this](int c, const TRouterAnswer& a) { Done(c, a); }));
    if (r != rrSent)
        Done(0x14, Code(r));
}

// ---- file copies ----

TRSSFileReader::TRSSFileReader(int recorder, int drive, const QString& localPath, const QString& name,
                               TRouterCallback callback)
    : TReaderBase(recorder, drive, std::move(callback)), file_(localPath), name_(name) {}

int TRSSFileReader::Start() {
    if (!file_.open(QIODevice::WriteOnly))
        return rrNotSent;
    auto* open = new TRSSFileOpenMngr(recorder_, drive_, name_, 0,
                                      Step([this](int c, const TRouterAnswer& a) { OnOpened(c, a); }));
    const int r = open->Start();
    if (r != rrSent) {
        delete open;
        file_.cancelWriting();
    }
    return r;
}

void TRSSFileReader::OnOpened(int command, const TRouterAnswer& a) {
    if (a.Status() != 0) {
        file_.cancelWriting();
        Done(command, a);
        return;
    }
    if (RouterGetOpenFile(recorder_, handle_, size_) != rrSent) {
        file_.cancelWriting();
        Done(command, Code(rrOtherRecorder));
        return;
    }
    ReadNext();
}

void TRSSFileReader::ReadNext() {
    RouterWaitNotBusy(recorder_);
    const int r = RouterAskReadBlock(recorder_, handle_, blocks_,
                                     Step([this](int c, const TRouterAnswer& a) { OnBlock(c, a); }));
    if (r != rrSent)
        CloseAndFinish(r);
}

void TRSSFileReader::OnBlock(int, const TRouterAnswer& a) {
    const int code = a.Status();
    if (code < 0 || (code != 0 && code != kEndOfFile)) {
        CloseAndFinish(code);
        return;
    }
    if (cancel_) {
        CloseAndFinish(0xFFFF);
        return;
    }
    std::array<uint8_t, 512> block{};
    int length = 0;
    if (RouterGetBlock(recorder_, block, &length) != rrSent) {
        CloseAndFinish(rrOtherRecorder);
        return;
    }
    if (length > 0 && (!file_.seek(static_cast<qint64>(blocks_) * 512) ||
                       file_.write(reinterpret_cast<const char*>(block.data()), length) != length)) {
        CloseAndFinish(rrNotSent);
        return;
    }
    ++blocks_;
    if (code == kEndOfFile) {
        keep_ = true;
        CloseAndFinish(0);
        return;
    }
    ReadNext();
}

void TRSSFileReader::CloseAndFinish(int code) {
    RouterWaitNotBusy(recorder_);
    const int r = RouterAskCloseFile(recorder_, handle_, Step([this, code](int c, const TRouterAnswer& a) {
        const int end = code != 0 ? code : a.Status();
        if (keep_ && end == 0 && platform::CommitSaveFile(file_))
            Done(c, a);
        else {
            file_.cancelWriting();
            Done(c, Code(end != 0 ? end : rrNotSent));
        }
    }));
    if (r != rrSent) {
        file_.cancelWriting();
        Done(0x15, Code(code != 0 ? code : r));
    }
}

TRSSStrmFileReader::TRSSStrmFileReader(int recorder, int drive, uint32_t expectedSize, const QString& localPath,
                                       const QString& name, TRouterCallback callback)
    : TRSSFileReader(recorder, drive, localPath, name, std::move(callback)), expected_(expectedSize) {}

int TRSSStrmFileReader::Start() {
    TTransportCallbackOwner* router = Router();
    if (!router)
        return rrNoRouter;
    if (!file_.open(QIODevice::WriteOnly))
        return rrNotSent;
    const int r = router->StreamRequest(recorder_, FileCommand(drive_, name_), expected_, &file_,
                                        Step([this](int c, const TRouterAnswer& a) { OnStream(c, a); }));
    if (r != rrSent) {
        file_.cancelWriting();
        return rrNotSent;
    }
    router->SetCurrentDrive(drive_);
    return rrSent;
}

void TRSSStrmFileReader::OnStream(int command, const TRouterAnswer& a) {
    const int code = a.Status();
    if (code == 0 && a.packetStatus != 0) {
        ++progress_;
        return;
    }
    if (code == 0) {
        End(command, 0, true);
        return;
    }
    if (code == -4) {
        TTransportCallbackOwner* router = Router();
        const bool missing = !router || router->Streamer()->Status() != 0;
        End(command, missing ? -4 : 0, !missing);
        return;
    }
    if (a.code & kStreamEnd) {
        const int rest = a.code & ~kStreamEnd;
        End(command, rest, rest == 0);
        return;
    }
    End(command, code, false);
}

void TRSSStrmFileReader::End(int command, int code, bool keep) {
    // Only a whole file takes its name.
    if (keep && file_.size() == static_cast<qint64>(expected_) && platform::CommitSaveFile(file_)) {
        Done(command, Code(0));
        return;
    }
    file_.cancelWriting();
    Done(command, Code(code != 0 ? code : rrNotSent));
}

TZDBHeaderStrmReader::TZDBHeaderStrmReader(int recorder, int drive, const QString& name, TRouterCallback callback)
    : TReaderBase(recorder, drive, std::move(callback)), name_(name) {}

int TZDBHeaderStrmReader::Start() {
    TTransportCallbackOwner* router = Router();
    if (!router)
        return rrNoRouter;
    bytes_.clear();
    stream_.close();
    stream_.open(QIODevice::ReadWrite);
    const int r = router->StreamRequest(recorder_, FileCommand(drive_, name_), 256, &stream_,
                                        Step([this](int c, const TRouterAnswer& a) { OnStream(c, a); }));
    return r == rrSent ? rrSent : rrNotSent;
}

void TZDBHeaderStrmReader::OnStream(int command, const TRouterAnswer& a) {
    const int code = a.Status();
    if (code == 0 && a.packetStatus != 0)
        return;  // a progress notice
    if (code == kAccessDenied && !recovered_) {
        // The recorder holds the file: free it as an open does, then ask again.
        recovered_ = true;
        auto* open = new TRSSFileOpenMngr(recorder_, drive_, name_, 0, Step([this](int c, const TRouterAnswer& x) {
            if (x.Status() != 0) {
                Done(c, x);
                return;
            }
            RouterWaitNotBusy(recorder_);
            if (const int r = Start(); r != rrSent)
                Done(c, Code(r));
        }));
        if (const int r = open->Start(); r != rrSent) {
            delete open;
            Done(command, Code(r));
        }
        return;
    }
    TRouterAnswer end = a;
    if (code >= 0 && (a.code & kStreamEnd))
        end.code = static_cast<uint16_t>(a.code & ~kStreamEnd);
    if (end.Status() == 0) {
        end.length = static_cast<uint16_t>(std::min<qsizetype>(256, bytes_.size()));
        std::memcpy(end.data.data(), bytes_.constData(), end.length);
    }
    Done(command, end);
}

// ---- starters ----

namespace {
template <class T>
int StartReader(T* reader) {
    const int r = reader->Start();
    if (r != rrSent)
        delete reader;
    return r;
}
}  // namespace

int RouterReadDirList(int recorder, int drive, TRouterCallback cb) {
    if (!Router())
        return rrNoRouter;
    return StartReader(new TRSSFileListReader(recorder, drive, std::move(cb)));
}

int RouterStrmReadDirList(int recorder, int drive, TRouterCallback cb) {
    if (!Router())
        return rrNoRouter;
    return StartReader(new TRSSFileListStrmReader(recorder, drive, std::move(cb)));
}

int RouterOpenFile(int recorder, int drive, const QString& name, int mode, TRouterCallback cb) {
    if (!Router())
        return rrNoRouter;
    return StartReader(new TRSSFileOpenMngr(recorder, drive, name, mode, std::move(cb)));
}

int RouterReadZDBHeader(int recorder, int drive, const QString& name, TRouterCallback cb) {
    if (!Router())
        return rrNoRouter;
    return StartReader(new TZDBHeaderStrmReader(recorder, drive, name, std::move(cb)));
}

int RouterReadFile(int recorder, int drive, const QString& localPath, const QString& name, TRouterCallback cb) {
    if (!Router())
        return rrNoRouter;
    return StartReader(new TRSSFileReader(recorder, drive, localPath, name, std::move(cb)));
}

int RouterStrmReadFile(int recorder, int drive, uint32_t expectedSize, const QString& localPath, const QString& name,
                       TRouterCallback cb) {
    if (!Router())
        return rrNoRouter;
    return StartReader(new TRSSStrmFileReader(recorder, drive, expectedSize, localPath, name, std::move(cb)));
}

}  // namespace sorvik
