#include "link/transfer/rss_queries.h"

#include "core/codepage.h"
#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/cache/answer_cache.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_texts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

namespace zlink {

namespace {

enum TQueryText : size_t { qtListError = 0, qtFileDenied, qtTextCount };

// Russian first, then English.
constexpr core::TTextPair kTexts[] = {
    {"Возникла ошибка \"%s\" при чтении списка файловиз РСС %s с диска %s.\r\nПопытайтесь восстановить связь и "
     "нажмите \"OK\" для продолжения. Если не нажата ни одна кнопка, то чтение продолжится автоматически через %d "
     "секунд.",
     "Error \"%s\" when read list of filesfrom РСС %s drive %s.\r\nTry reconnect and click \"OK\" to continue. If no "
     "button pressed, reading continues automatically after %d second."},
    {"Запрещено использовать файл %s в РСС %s на диске %s.\r\nВозможно, он занят в режиме \"%s\".\r\nОстановите "
     "запись и попытайтесь снова.",
     "File access denied %s in SSR %s on drive %s.\r\nMay be, it busy with \"%s\".\r\nStop recording and try again."},
};
static_assert(std::size(kTexts) == qtTextCount);

core::TTextTable& Table() {
    static core::TTextTable table("Queries", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(), line); }

std::string Std(const QString& s) { return s.toStdString(); }

constexpr int kNoAnswerSeconds = 10;

// Applications that hold the files they record to: an open or delete refused meanwhile is
// theirs, and no sweep of handles may take them away.
bool BlockingApplication(int type) {
    switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 11: return true;
    default: return false;
    }
}

std::mutex gOwnLock;
std::multiset<std::pair<int, uint16_t>> gOwnHandles;

std::atomic<size_t> gListCap{kMaxListEntries};

std::mutex gQuestionLock;
TTimedQuestion gQuestion;

// Where the listing that a route holds came from: the cache shortcut's listing is not written
// back to the cache. GUI thread only.
struct TListOrigin {
    bool fromCache = false;
    unsigned drive = 0;
};
std::map<int, TListOrigin> gListOrigin;

TRSSAbstractTransport* TransportOf(int rss) {
    TRSSCommandLayer* l = RSSCommands();
    return l ? l->Form().GetTransport(uint32_t(rss)) : nullptr;
}

TRoutePtr RouteOf(int rss) {
    TRSSAbstractTransport* t = TransportOf(rss);
    return t ? t->FindRSSTableItem(uint32_t(rss)) : nullptr;
}

}  // namespace

core::TTextTable& QueryTexts() { return Table(); }
void LoadQueryTexts() { Table().Load(); }

QString DirEntryName(const char* e) {
    auto part = [&](int from, int n) {
        std::string s(e + from, size_t(n));
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
            s.pop_back();
        return s;
    };
    const std::string base = part(0, 8), ext = part(8, 3);
    if (base == "..")
        return QStringLiteral("..");
    return core::Decode8Bit(ext.empty() ? base : base + "." + ext);
}

size_t ListEntryCap() { return gListCap.load(); }
void SetListEntryCap(size_t cap) { gListCap = std::max<size_t>(cap, 1); }

int DeleteExtraWaitMs(uint32_t size) {
    return size == 0 ? 0 : int(std::lround(std::pow(double(size), 0.7448) * 0.0078));
}

void SetTimedQuestion(TTimedQuestion question) {
    std::lock_guard lock(gQuestionLock);
    gQuestion = std::move(question);
}

bool AskTimedQuestion(const QString& text, int seconds) {
    TTimedQuestion q;
    {
        std::lock_guard lock(gQuestionLock);
        q = gQuestion;
    }
    // Without a window the count-down's own result stands: OK.
    return q ? q(text, seconds) : true;
}

void RegisterOwnHandle(int rss, int drive, uint16_t handle) {
    std::lock_guard lock(gOwnLock);
    gOwnHandles.insert({rss, handle});
    Trace(core::Format("RegisterOwnHandle: РСС %d, диск %d, дескриптор %d", rss, drive, int(handle)));
}

void UnregisterOwnHandle(int rss, int drive, uint16_t handle) {
    std::lock_guard lock(gOwnLock);
    if (auto it = gOwnHandles.find({rss, handle}); it != gOwnHandles.end())
        gOwnHandles.erase(it);
    Trace(core::Format("UnregisterOwnHandle: РСС %d, диск %d, дескриптор %d", rss, drive, int(handle)));
}

bool IsOwnHandle(int rss, uint16_t handle) {
    std::lock_guard lock(gOwnLock);
    return gOwnHandles.count({rss, handle}) != 0;
}

// ---- the step machinery ----

TRSSComplexQueryHandler::TRSSComplexQueryHandler() : QObject(RSSCommands()) {}

TRSSComplexQueryHandler::~TRSSComplexQueryHandler() = default;

bool TRSSComplexQueryHandler::event(QEvent* e) {
    if (e->type() != core::TWindowMessageEvent::EventType())
        return QObject::event(e);
    auto* m = static_cast<core::TWindowMessageEvent*>(e);
    if (m->Msg() != WM_RSS_STEP)
        return true;
    const int step = int(m->WParam() & 0xFFFF);
    if (step == int(kStepFree)) {
        deleteLater();
        return true;
    }
    if (finalized_)
        return true;
    wparam_ = m->WParam();
    lparam_ = m->LParam();
    Step(step, m->LParam());
    return true;
}

void TRSSComplexQueryHandler::PostStep(int step, intptr_t arg) {
    core::PostWindowMessage(QPointer<QObject>(this), WM_RSS_STEP, uintptr_t(step), arg);
}

bool TRSSComplexQueryHandler::Gate(int cmd) {
    bool gaveUp = false;
    const TRSSStatus status = WaitConnector_msg(rss_, cmd, this, WM_RSS_STEP, wparam_, lparam_, false, &gaveUp);
    if (status == rsOk)
        return true;
    if (status != rsBusy || gaveUp)
        OnSendFailure(cmd, status);
    return false;
}

bool TRSSComplexQueryHandler::Sent(TRSSStatus status, int cmd) {
    if (status == rsOk)
        return true;
    OnSendFailure(cmd, status);
    return false;
}

void TRSSComplexQueryHandler::OnSendFailure(int cmd, int status) { DoFinalize(rss_, cmd, Failure(status)); }

TRSSStatus TRSSComplexQueryHandler::CheckRoute(int rss) const {
    if (!RSSCommands())
        return rsNoWindow;
    return RouteOf(rss) ? rsOk : rsNoRoute;
}

TRSSAbstractTransport* TRSSComplexQueryHandler::Transport() const { return TransportOf(rss_); }

void TRSSComplexQueryHandler::RememberDrive() const {
    if (TRoutePtr r = RouteOf(rss_))
        r->FDrive = uint32_t(drive_);
}

void TRSSComplexQueryHandler::Report(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    finalized_ = true;
    // The callback may start the next query on this recorder; this one is already done.
    TRSSAnswerCallback cb = std::move(FExternCallback);
    FExternCallback = nullptr;
    if (cb)
        cb(rss, cmd, ans);
    PostStep(int(kStepFree));
}

TRSSAnswer TRSSComplexQueryHandler::Failure(int code) {
    TRSSAnswer a;
    a.FAnsCode = int16_t(code);
    a.FAnsLen = 0;
    return a;
}

// ---- listing ----

TRSSFileListReader::~TRSSFileListReader() {
    if (active_)
        if (TRSSCommandLayer* l = RSSCommands())
            l->SetListReaderActive(rss_, false);
}

TRSSStatus TRSSFileListReader::ReadRSSDriveFiles(int rss, int drive, TRSSAnswerCallback cb, bool readAll) {
    rss_ = rss;
    drive_ = drive;
    readAll_ = readAll;
    TRSSStatus status = CheckRoute(rss);
    if (status == rsOk) {
        // Marked before the send: the list commands of other callers are busy from now on.
        RSSCommands()->SetListReaderActive(rss, true);
        active_ = true;
        lastCmd_ = cDirFirst;
        status = AskRSSDirPage(rss, drive, true, Bind(&TRSSFileListReader::RSSCallback_OnList));
    }
    if (status != rsOk) {
        Trace(core::Format("TRSSFileListReader.ReadRSSDriveFiles: РСС %d, диск %d: запуск не удался (%d)", rss, drive,
                           status));
        if (active_) {
            RSSCommands()->SetListReaderActive(rss, false);
            active_ = false;
        }
        finalized_ = true;
        PostStep(int(kStepFree));
        return status;
    }
    RememberDrive();
    FExternCallback = std::move(cb);
    Trace(core::Format("TRSSFileListReader.ReadRSSDriveFiles (0x%8.8x): РСС %d, диск %d, все страницы %d",
                       unsigned(reinterpret_cast<uintptr_t>(this)), rss, drive, int(readAll)));
    return rsOk;
}

void TRSSFileListReader::RSSCallback_OnList(int rss, int cmd, const TRSSAnswer& ans) {
    if (ans.FAnsCode == kAnsNotDelivered) {
        PostStep(1);
        return;
    }
    if (ans.FAnsCode != 0 && ans.FAnsCode != kAnsMorePages) {
        DoFinalize(rss, cmd, ans);
        return;
    }
    TRSSFileList page;
    const int n = std::min<int>(ans.FAnsLen, kMaxAnswerData) / kRSSDirEntrySize;
    for (int i = 0; i < n; ++i) {
        TRSSDirEntryBytes e;
        std::copy(ans.FAnsData.begin() + i * kRSSDirEntrySize, ans.FAnsData.begin() + (i + 1) * kRSSDirEntrySize,
                  reinterpret_cast<uint8_t*>(e.data()));
        page.emplace_back(DirEntryName(e.data()), e);
    }
    // A first page with more to come may be the start of a listing the cache holds whole.
    if (cmd == cDirFirst && ans.FAnsCode == kAnsMorePages && !page.empty()) {
        const bool sub = page.front().first == QStringLiteral("..");
        std::unique_ptr<TRSSFileList> cached;
        if (ReadRSSFileList(rss, unsigned(drive_), sub, cached) && cached && cached->size() > page.size() &&
            std::equal(page.begin(), page.end(), cached->begin(),
                       [](const auto& a, const auto& b) { return a.second == b.second; })) {
            for (auto& [name, e] : *cached)
                name = DirEntryName(e.data());
            list_ = std::move(cached);
            fromCache_ = true;
            DoFinalize(rss, cDirNext, Failure(0));
            return;
        }
    }
    if (!list_)
        list_ = std::make_unique<TRSSFileList>();
    for (const auto& [name, e] : page)
        if (names_.contains(name)) {
            // A recorder that repeats a page ends the listing.
            DoFinalize(rss, cmd, ans);
            return;
        }
    const size_t cap = ListEntryCap();
    const size_t room = cap - std::min(cap, list_->size());
    const bool cut = page.size() > room;
    const bool capped = cut || (page.size() == room && ans.FAnsCode == kAnsMorePages);
    for (size_t i = 0; i < page.size() && i < room; ++i) {
        names_.insert(page[i].first);
        list_->push_back(std::move(page[i]));
    }
    if (capped)
        Trace(core::Format("TRSSFileListReader: РСС %d: список ограничен %d записями", rss, int(cap)));
    if (ans.FAnsCode == kAnsMorePages && readAll_ && !capped) {
        PostStep(0);
    } else if (cut) {
        // Entries were left out: the listing says that more was there, even on a last page.
        TRSSAnswer a = ans;
        a.FAnsCode = kAnsMorePages;
        DoFinalize(rss, cmd, a);
    } else {
        DoFinalize(rss, cmd, ans);
    }
}

void TRSSFileListReader::Step(int step, intptr_t) {
    switch (step) {
    case 0:
    case 2: {
        // 2 asks for the first page again (it got no answer); the gate takes 0x1C, since this
        // reader's own mark makes the first-page command busy for everyone.
        if (!Gate(cDirNext))
            return;
        const bool first = step == 2;
        lastCmd_ = first ? cDirFirst : cDirNext;
        Sent(AskRSSDirPage(rss_, drive_, first, Bind(&TRSSFileListReader::RSSCallback_OnList)), lastCmd_);
        return;
    }
    case 1: {
        const QString text = QString::fromStdString(core::Format(
            Table().Utf8(qtListError), Std(ConnectorStatusStr(rss_, kAnsNotDelivered)).c_str(),
            Std(RecorderText(rss_)).c_str(), Std(ans::DriveName(drive_)).c_str(), kNoAnswerSeconds));
        if (AskTimedQuestion(text, kNoAnswerSeconds))
            PostStep(lastCmd_ == cDirFirst ? 2 : 0);
        else
            DoFinalize(rss_, cDirNext, Failure(kAnsNotDelivered));
        return;
    }
    default:
        return;
    }
}

void TRSSFileListReader::DoFinalize(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    if (TRoutePtr r = RouteOf(rss)) {
        r->FFileList = std::move(list_);
        gListOrigin[rss] = TListOrigin{fromCache_, unsigned(drive_)};
    }
    list_.reset();
    if (active_) {
        if (TRSSCommandLayer* l = RSSCommands())
            l->SetListReaderActive(rss, false);
        active_ = false;
    }
    Trace(core::Format("TRSSFileListReader.DoFinalize (0x%8.8x): вызов FExternCallback(РСС=%d, cmd=%4.4x,  err=%d)",
                       unsigned(reinterpret_cast<uintptr_t>(this)), rss, cmd, int(ans.FAnsCode)));
    Report(rss, cmd, ans);
}

TRSSStatus AskRSSDriveFiles(int rss, int drive, bool readAll, TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    auto* q = new TRSSFileListReader();
    return q->ReadRSSDriveFiles(rss, drive, std::move(cb), readAll);
}

TRSSStatus GetRSSDriveFiles(int rss, TRSSFileList& list) {
    TRSSCommandLayer* l = RSSCommands();
    if (!l)
        return rsNoWindow;
    return l->Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer&) {
        if (!r.FFileList)
            return;
        std::unique_ptr<TRSSFileList> held = std::move(r.FFileList);
        if (held->empty())
            return;
        auto it = gListOrigin.find(rss);
        const TListOrigin origin = it != gListOrigin.end() ? it->second : TListOrigin{false, r.FDrive};
        if (!origin.fromCache) {
            const bool dataDir = std::any_of(held->begin(), held->end(),
                                             [](const auto& p) { return p.first == QStringLiteral(".."); });
            WriteRSSFileList(rss, origin.drive, dataDir, *held);
        }
        list.insert(list.end(), std::make_move_iterator(held->begin()), std::make_move_iterator(held->end()));
    });
}

// ---- open, create, delete ----

int TRSSFileOpenMngr::RequestCmd() const {
    if (op_ == Op::deleteFile)
        return cDeleteFile;
    if (op_ == Op::release)
        return cAppStatus;
    return handles_[0] == 0xFFFF ? cCreateFile : cOpenFile;
}

TRSSStatus TRSSFileOpenMngr::Start(const std::function<TRSSStatus()>& first, TRSSAnswerCallback cb) {
    TRSSStatus status = CheckRoute(rss_);
    if (status == rsOk)
        status = first();
    if (status != rsOk) {
        // Nothing was started: no callback will come, so the handler goes at once.
        delete this;
        return status;
    }
    FExternCallback = std::move(cb);
    return rsOk;
}

TRSSStatus TRSSFileOpenMngr::SendRequest(TRSSAnswerCallback cb) {
    const TRSSStatus status = op_ == Op::deleteFile ? AskRSSDeleteStep(rss_, drive_, name_, false, size_, std::move(cb))
                                             : AskRSSOpenFileStep(rss_, drive_, name_, handles_[0], std::move(cb));
    RememberDrive();
    return status;
}

TRSSStatus TRSSFileOpenMngr::OpenRSSFile(int rss, int drive, const QString& name, int mode, TRSSAnswerCallback cb) {
    rss_ = rss;
    drive_ = drive;
    name_ = name;
    op_ = Op::open;
    handles_[0] = mode == 0xFFFF ? 0xFFFF : 0;
    return Start([&] { return SendRequest(Bind(&TRSSFileOpenMngr::RSSCallback_OnRequest)); }, std::move(cb));
}

TRSSStatus TRSSFileOpenMngr::DeleteRSSFile(int rss, int drive, const QString& name, uint32_t size, TRSSAnswerCallback cb) {
    rss_ = rss;
    drive_ = drive;
    name_ = name;
    size_ = size;
    op_ = Op::deleteFile;
    return Start([&] { return SendRequest(Bind(&TRSSFileOpenMngr::RSSCallback_OnRequest)); }, std::move(cb));
}

TRSSStatus TRSSFileOpenMngr::ReleaseRSSFile(int rss, int drive, const QString& name, TRSSAnswerCallback cb) {
    rss_ = rss;
    drive_ = drive;
    name_ = name;
    op_ = Op::release;
    refusal_ = Failure(kAnsAppRunning);
    return Start([&] { return AskRSSAppStatus(rss, Bind(&TRSSFileOpenMngr::RSSCallback_OnAppStatus)); },
                 std::move(cb));
}

TRSSStatus TRSSFileOpenMngr::DeleteRSSDir(int rss, int drive, const QString& name, TRSSAnswerCallback cb) {
    rss_ = rss;
    drive_ = drive;
    name_ = name;
    op_ = Op::deleteDir;
    return Start([&] { return AskRSSChangeDir(rss, drive, name, Bind(&TRSSFileOpenMngr::RSSCallback_OnEnterDir)); },
                 std::move(cb));
}

void TRSSFileOpenMngr::RSSCallback_OnRequest(int rss, int cmd, const TRSSAnswer& ans) {
    if (ans.FAnsCode == kAnsAppRunning || ans.FAnsCode == 19) {
        refusal_ = ans;
        PostStep(2);
        return;
    }
    DoFinalize(rss, cmd, ans);
}

void TRSSFileOpenMngr::RSSCallback_OnAppStatus(int rss, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode != 0) {
        DoFinalize(rss, RequestCmd(), ans);
        return;
    }
    if (ans.FAnsLen < 1) {
        // No status to decide by: the refusal stands.
        DoFinalize(rss, RequestCmd(), refusal_);
        return;
    }
    const int type = ans.FAnsData[0];
    if (BlockingApplication(type)) {
        const QString text = QString::fromStdString(
            core::Format(Table().Utf8(qtFileDenied), Std(name_).c_str(), Std(RecorderText(rss)).c_str(),
                         Std(ans::DriveName(drive_)).c_str(), Std(RSSAppTypeStr(type)).c_str()));
        AddLogEvent(text, true);
        DoFinalize(rss, RequestCmd(), Failure(kAnsAppRunning));
        return;
    }
    current_ = 14;
    PostStep(0);
}

void TRSSFileOpenMngr::RSSCallback_OnCloseNext(int rss, int, const TRSSAnswer& ans) {
    switch (ans.FAnsCode) {
    case kAnsOpenHandles: {
        uint8_t listed[28];
        ans.CopyTo(listed, 28);
        // The recorder's own list, without the handles this program's transfers hold.
        int n = 0;
        std::fill(handles_.begin() + 1, handles_.end(), 0);
        for (int i = 0; i < 14; ++i) {
            const uint16_t h = uint16_t(listed[2 * i] | (listed[2 * i + 1] << 8));
            if (h == 0)
                break;
            if (!IsOwnHandle(rss, h))
                handles_[size_t(++n)] = h;
        }
        count_ = n;
        if (count_ < 1) {
            PostStep(3);
        } else {
            current_ = handles_[size_t(count_)];
            PostStep(1);
        }
        return;
    }
    case 0:
    case kAnsAppRunning:
    case 19:
        --current_;
        PostStep(current_ < 1 ? 3 : 0);
        return;
    default:
        DoFinalize(rss, RequestCmd(), ans);
        return;
    }
}

void TRSSFileOpenMngr::RSSCallback_OnCloseListed(int rss, int, const TRSSAnswer& ans) {
    switch (ans.FAnsCode) {
    case 0:
    case kAnsOpenHandles:
    case kAnsAppRunning:
    case 19:
        --count_;
        if (count_ < 1) {
            PostStep(3);
        } else {
            current_ = handles_[size_t(count_)];
            PostStep(1);
        }
        return;
    default:
        DoFinalize(rss, RequestCmd(), ans);
        return;
    }
}

void TRSSFileOpenMngr::RSSCallback_OnEnterDir(int rss, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode != 0) {
        DoFinalize(rss, cDeleteFile, ans);
        return;
    }
    entered_ = true;
    PostStep(4);
}

void TRSSFileOpenMngr::RSSCallback_OnListDir(int, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode != 0 && ans.FAnsCode != kAnsMorePages) {
        LeaveAfterFailure(cDeleteFile, ans);
        return;
    }
    TRSSFileList list;
    const TRSSStatus status = GetRSSDriveFiles(rss_, list);
    if (status != rsOk) {
        LeaveAfterFailure(cDeleteFile, Failure(status));
        return;
    }
    // More pages mean more than "..".
    const bool empty = ans.FAnsCode == 0 && list.size() < 2;
    PostStep(5, empty ? 1 : 0);
}

void TRSSFileOpenMngr::RSSCallback_OnLeaveDir(int rss, int, const TRSSAnswer& ans) {
    if (ans.FAnsCode != 0) {
        DoFinalize(rss, cDeleteFile, ans);
        return;
    }
    entered_ = false;
    PostStep(6);
}

void TRSSFileOpenMngr::RSSCallback_OnLeftAfterFailure(int rss, int, const TRSSAnswer&) {
    entered_ = false;
    DoFinalize(rss, failCmd_, failAns_);
}

void TRSSFileOpenMngr::LeaveAfterFailure(int cmd, const TRSSAnswer& ans) {
    failCmd_ = cmd;
    failAns_ = ans;
    leaving_ = true;
    PostStep(7);
}

void TRSSFileOpenMngr::OnSendFailure(int cmd, int status) {
    if (leaving_) {
        // The way back could not be taken either: the first failure is what the caller hears.
        DoFinalize(rss_, failCmd_, failAns_);
    } else if (entered_) {
        LeaveAfterFailure(cDeleteFile, Failure(status));
    } else {
        DoFinalize(rss_, op_ == Op::deleteDir ? int(cDeleteFile) : cmd, Failure(status));
    }
}

void TRSSFileOpenMngr::Step(int step, intptr_t arg) {
    switch (step) {
    case 0:  // the blind sweep, 14 down to 1
        while (current_ >= 1 && IsOwnHandle(rss_, uint16_t(current_)))
            --current_;
        if (current_ < 1) {
            PostStep(3);
            return;
        }
        if (Gate(cCloseFile))
            Sent(AskRSSCloseFile(rss_, current_, Transport(), Bind(&TRSSFileOpenMngr::RSSCallback_OnCloseNext)),
                 cCloseFile);
        return;
    case 1:  // a handle the recorder listed
        if (Gate(cCloseFile))
            Sent(AskRSSCloseFile(rss_, current_, Transport(), Bind(&TRSSFileOpenMngr::RSSCallback_OnCloseListed)),
                 cCloseFile);
        return;
    case 2:
        if (Gate(cAppStatus))
            Sent(AskRSSAppStatus(rss_, Bind(&TRSSFileOpenMngr::RSSCallback_OnAppStatus)), cAppStatus);
        return;
    case 3:  // the request once more; its answer is the final one
        if (op_ == Op::release) {
            // The caller sends its own open again.
            DoFinalize(rss_, cAppStatus, Failure(0));
            return;
        }
        if (Gate(RequestCmd()))
            Sent(SendRequest(Bind(&TRSSFileOpenMngr::DoFinalize)), RequestCmd());
        return;
    case 4:
        if (Gate(cDirFirst))
            Sent(AskRSSDriveFiles(rss_, drive_, false, Bind(&TRSSFileOpenMngr::RSSCallback_OnListDir)), cDirFirst);
        return;
    case 5:
        if (!Gate(cChangeDir))
            return;
        // Not empty: the way back is the end, reported as 27.
        notEmpty_ = arg == 0;
        Sent(AskRSSChangeDir(rss_, drive_, QStringLiteral(".."),
                             notEmpty_ ? Bind(&TRSSFileOpenMngr::DoFinalize)
                                       : Bind(&TRSSFileOpenMngr::RSSCallback_OnLeaveDir)),
             cChangeDir);
        return;
    case 6:
        if (Gate(cDeleteFile))
            Sent(AskRSSDeleteStep(rss_, drive_, name_, true, 0, Bind(&TRSSFileOpenMngr::DoFinalize)), cDeleteFile);
        return;
    case 7:  // back to the parent after a failure inside the directory
        if (Gate(cChangeDir))
            Sent(AskRSSChangeDir(rss_, drive_, QStringLiteral(".."),
                                 Bind(&TRSSFileOpenMngr::RSSCallback_OnLeftAfterFailure)),
                 cChangeDir);
        return;
    default:
        return;
    }
}

void TRSSFileOpenMngr::DoFinalize(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    TRSSAnswer a = ans;
    if (op_ == Op::deleteDir && notEmpty_ && a.FAnsCode == 0) {
        a.FAnsCode = kAnsAppRunning;
        a.FAnsLen = 0;
    }
    if (op_ == Op::deleteDir && cmd == cChangeDir)
        cmd = cDeleteFile;
    Report(rss, cmd, a);
}

TRSSStatus AskRSSOpenFile(int rss, int drive, const QString& name, int mode, TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    return (new TRSSFileOpenMngr())->OpenRSSFile(rss, drive, name, mode, std::move(cb));
}

TRSSStatus AskRSSDeleteFile(int rss, int drive, const QString& name, uint32_t size, TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    return (new TRSSFileOpenMngr())->DeleteRSSFile(rss, drive, name, size, std::move(cb));
}

TRSSStatus AskRSSDeleteDir(int rss, int drive, const QString& name, TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    return (new TRSSFileOpenMngr())->DeleteRSSDir(rss, drive, name, std::move(cb));
}

TRSSStatus AskRSSReleaseFile(int rss, int drive, const QString& name, TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    return (new TRSSFileOpenMngr())->ReleaseRSSFile(rss, drive, name, std::move(cb));
}

// ---- record header ----

TRSSStatus TZDBHeaderReader::ReadHeader(int rss, int drive, TRSSAnswerCallback cb, const QString& name) {
    rss_ = rss;
    drive_ = drive;
    name_ = name;
    TRSSStatus status = CheckRoute(rss);
    if (status == rsOk)
        status = AskRSSOpenFile(rss, drive, name, 0, Bind(&TZDBHeaderReader::RSSCallback_OnOpen));
    if (status != rsOk) {
        finalized_ = true;
        PostStep(int(kStepFree));
        return status;
    }
    FExternCallback = std::move(cb);
    return rsOk;
}

void TZDBHeaderReader::RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans) {
    if (ans.FAnsCode != 0) {
        DoFinalize(rss, cmd, ans);
        return;
    }
    if (!ans::OpenFile(ans, handle_, fileSize_)) {
        // Opened, but without a handle to read or close: no header to report.
        DoFinalize(rss, cmd, Failure(rsNoRoute));
        return;
    }
    open_ = true;
    PostStep(0);
}

void TZDBHeaderReader::RSSCallback_OnRead(int, int cmd, const TRSSAnswer& ans) {
    readCmd_ = cmd;
    readAns_ = ans;
    PostStep(1);
}

void TZDBHeaderReader::OnSendFailure(int cmd, int status) {
    if (cmd == cReadBlock && open_) {
        // The read could not go: that is the outcome, and the handle is still closed.
        readCmd_ = cReadBlock;
        readAns_ = Failure(status);
        PostStep(1);
        return;
    }
    DoFinalize(rss_, cmd, Failure(status));
}

void TZDBHeaderReader::Step(int step, intptr_t) {
    switch (step) {
    case 0:
        if (Gate(cReadBlock))
            Sent(AskRSSReadBlock(rss_, handle_, 0, Bind(&TZDBHeaderReader::RSSCallback_OnRead)), cReadBlock);
        return;
    case 1:
        if (Gate(cCloseFile))
            Sent(AskRSSCloseFile(rss_, handle_, Transport(), Bind(&TZDBHeaderReader::DoFinalize)), cCloseFile);
        return;
    default:
        return;
    }
}

void TZDBHeaderReader::DoFinalize(int rss, int cmd, const TRSSAnswer& ans) {
    if (finalized_)
        return;
    if (readCmd_ != 0) {
        // The read is the outcome, not the close after it; the caller takes the header from
        // the route's answer.
        if (TRSSCommandLayer* l = RSSCommands())
            l->Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer&) {
                r.FAnsCode = readAns_.FAnsCode;
                r.FAnsLen = readAns_.FAnsLen;
                r.FAnsData = readAns_.FAnsData;
            });
        Report(rss, readCmd_, readAns_);
        return;
    }
    Report(rss, cmd, ans);
}

TRSSStatus AskRSSZDBHeader(int rss, int drive, const QString& name, TRSSAnswerCallback cb) {
    if (!RSSCommands())
        return rsNoWindow;
    return (new TZDBHeaderReader())->ReadHeader(rss, drive, std::move(cb), name);
}

TRSSStatus GetRSSZDBHeader(int rss, uint8_t* buffer256) {
    TRSSCommandLayer* l = RSSCommands();
    if (!l)
        return rsNoWindow;
    bool whole = false;
    const TRSSStatus s = l->Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { whole = a.CopyTo(buffer256, 256); });
    if (s != rsOk)
        std::fill(buffer256, buffer256 + 256, 0);
    return s == rsOk && !whole ? rsNoRoute : s;
}

}  // namespace zlink
