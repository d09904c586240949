#pragma once
// The recorder command layer: every conversation with a recorder goes through it. An Ask
// operation finds the recorder's route, builds the request and sends it through the route's
// UDP client or TCP connection; the answer, or the failure of its delivery, reaches the
// caller's callback in the GUI thread; the matching Get operation reads the answer kept for
// the route. Also the busy test with re-posting of a caller's step message, the forced end
// of a pending command and the wait interval of a recorder.

#include "link/conn/conn_manager.h"
#include "link/rss/rss_cmd_codec.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace zlink {

// (recorder, command, the answer). The record is a copy; it stays valid during the call.
using TRSSAnswerCallback = std::function<void(int rss, int cmd, const TRSSAnswer& ans)>;

// Milliseconds a caller waits between tries: 1000 × 2^((100 − quality) div 25).
int WaitIntervalForQuality(int quality);

// Why a TCP download did not start.
enum class TTCPReadRefusal { none, noRoute, noSpace, sizeUnknown, cannotSize };

// The TCP download object the layer starts (built by the file transfer code). It owns its
// local file: a temporary file beside the destination, which replaces the destination only
// when the download is complete; the layer never touches the destination itself.
class ITCPDownload : public ITCPFileReader {
public:
    // Preallocates the download's own local file to size bytes and rewinds it: 0 or an errno.
    virtual int PrepareLocalFile(int64_t size) = 0;
    // 0 when started (the callback then comes once); otherwise a status and no callback.
    virtual TRSSStatus StartDownload(TRSSAnswerCallback callback) = 0;
};
using TTCPDownloadFactory = std::function<std::shared_ptr<ITCPDownload>()>;

// A block loop run in the transport's own threads instead of the GUI thread (UDP routes):
// the port's reader thread that takes an answer to the pump's request asks the pump for the
// next request, sends it at once as the follow-on of the answered message, and only then
// hands the pump the answer. Whatever it does not go on with reaches the caller's callback
// in the GUI thread as any answer does.
class IRSSBlockPump {
public:
    virtual ~IRSSBlockPump() = default;
    // The reader thread, with the answer to the pump's last request: true and the request
    // that follows it, or false, which ends the pump (the answer goes to the callback).
    virtual bool NextRequest(int rss, int cmd, const TRSSAnswer& ans, TRSSRequest& next) = 0;
    // The reader thread, once next has gone out: the answer that NextRequest went on from.
    virtual void TakeAnswer(int rss, int cmd, const TRSSAnswer& ans) = 0;
};

class TRSSCommandLayer : public QObject, public IRecorderCommands {
    Q_OBJECT
public:
    explicit TRSSCommandLayer(TRSSConnForm& form, QObject* parent = nullptr);
    ~TRSSCommandLayer() override;

    TRSSConnForm& Form() { return form_; }

    // ---- the layer proper ----
    TRSSStatus AskRSSConnectorStatus(int rss, int cmd, bool trace = false);
    // gaveUp (optional) tells the caller that the 100 attempts are spent: it must finish its
    // query with status 2 now.
    TRSSStatus WaitConnector_msg(int rss, int cmd, QObject* window, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                          bool trace = false, bool* gaveUp = nullptr);
    TRSSStatus WaitRSSConnectorFree(int rss, int cmd);
    // The busy test after waiting at most us microseconds for the route's link to finish the
    // message it is winding up (the UDP engine's idle signal; the TCP mark is watched). A
    // pending callback is not waited for: it runs in this (GUI) thread.
    TRSSStatus WaitRSSConnectorIdle(int rss, int cmd, int us);
    int GetRSSWaitInterval(int rss);
    TRSSStatus RSSTerminateConnector(TRSSAbstractTransport* transport, const TRoutePtr& route, bool drop);
    int TerminateRSSConnector(int rss, bool drop) override;
    int AskRSSDirectDataStop(int rss) override;

    // Sends a request through the transport of its recorder (or the one given).
    TRSSStatus SendData(TRSSAbstractTransport* transport, const TRSSRequest& req, int kind, TRSSAnswerCallback cb,
                 int extra = 0);
    // The common ask: status test, then SendData.
    TRSSStatus Ask(const TRSSRequest& req, TRSSAnswerCallback cb, int kind = -1);
    // Ask with a block pump over a UDP route (over TCP a plain Ask). The route stays busy
    // while the pump runs; the callback comes once, with the first answer the pump leaves.
    TRSSStatus AskPumped(const TRSSRequest& req, std::shared_ptr<IRSSBlockPump> pump, TRSSAnswerCallback cb);
    // The common get: status test, then fn on the route's answer.
    TRSSStatus Get(int rss, const std::function<void(TRSSTableAbstractItem& route, const TRSSAnswer& ans)>& fn);
    // Sends on every UDP page in use; 0 when every page took it, 3 when any refused or none
    // is in use.
    TRSSStatus AskAllUDP(const TRSSRequest& req, int kind, TRSSAnswerCallback cb);

    // Serves a command from the answer cache: the answer goes into the route and the
    // callback runs at once, before this returns. Status as for Ask.
    TRSSStatus AnswerFromCache(int rss, uint16_t cmd, const TRSSAnswer& ans, TRSSAnswerCallback cb);
    // Whether the route's current answer came from the cache.
    bool FromCache(int rss);

    // The list reader of a route (the list commands count as busy while it runs).
    void SetListReaderActive(int rss, bool on);

    // The busy prompt of a UDP send; returns true to keep waiting. Default: keep waiting,
    // as the prompt's countdown would.
    void SetBusyPrompt(std::function<bool(const QString& text)> prompt) { busyPrompt_ = std::move(prompt); }

    // ---- handlers (transport threads) ----
    void AnsHandlerUDP(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport, const TRoutePtr& route,
                       const TPacketRecord& rec, int len);
    // A block pump's answer: the next request goes out as its follow-on from this (reader)
    // thread; true when the pump went on.
    bool ChainHandlerUDP(const TRoutePtr& route, const TPacketRecord& rec, TFollowOn& next);
    void AnsHandlerTCP(core::TThreadPublicSync* thread, TRSSAbstractTransport& transport, const TRoutePtr& route,
                       const uint8_t* frame, int size);
    void TransportHandlerUDP(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport,
                             const TRoutePtr& route, const TPacketRecord& rec);
    void TransportHandlerTCP(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport,
                             const TPacketRecord& rec);
    // post: hand the callback to the GUI thread as a posted copy instead of waiting for it.
    void DoCallback(const TRoutePtr& route, core::TThreadPublicSync* thread, bool post = false);

    // Answer record of a route as the layer keeps it.
    static TRSSAnswer AnswerOf(const TRSSTableAbstractItem& route);
    bool CallbackPending(const TRSSTableAbstractItem& route);

private:
    struct RouteState {
        std::mutex m;
        TRSSAnswerCallback callback;
        std::atomic<bool> pending{false};
        // Answers handed to the GUI thread as posted copies that have not finished yet, and
        // whether one of them is running its callback now (GUI thread only).
        std::atomic<int> queued{0};
        bool inCopy = false;
        bool handlers = false;
        bool listReader = false;
        bool fromCache = false;
        // The block pump of the command in flight, and the kind and extra wait its requests
        // go with (under m).
        std::shared_ptr<IRSSBlockPump> pump;
        int pumpKind = 0;
        int pumpWait = 0;
    };
    std::shared_ptr<RouteState> State(const TRSSTableAbstractItem& route);
    void InstallHandlers(TRSSAbstractTransport* transport, const TRoutePtr& route);
    void AnsHandlerCommon(const TRoutePtr& route, core::TThreadPublicSync* thread, const TRSSAnswer& ans,
                          bool noRecord, bool post = false);
    TRSSStatus SendUDP(TRSSAbstractTransport* transport, const TRSSRequest& req, int kind, TRSSAnswerCallback cb, int extra,
                std::shared_ptr<IRSSBlockPump> pump = nullptr);
    TRSSStatus SendTCP(TRSSAbstractTransport* transport, const TRSSRequest& req, int kind, TRSSAnswerCallback cb);
    int PageTimeout(const TRSSAbstractTransport* transport) const;
    bool RouteBusy(const TRoutePtr& route) const;

    // The handlers installed on transport clients reach the layer only through this token,
    // so a report arriving while (or after) the layer goes away finds nothing to call.
    struct Alive {
        std::atomic<TRSSCommandLayer*> layer{nullptr};
        std::atomic<int> inCall{0};
    };
    template <class F>
    static void Through(const std::shared_ptr<Alive>& alive, F&& f);

    // Locks, each named with what it guards. receiveAnsSync_: one answer at a time through the
    // answer handlers of both links (transport threads). transportSync_: one delivery report at
    // a time. statesLock_: states_ (looked up from every thread). RouteState::m: that route's
    // callback, pending mark and block pump, and whether the layer's handlers are installed on
    // its client. pushedLock_: pushed_. listLock_: listReaders_. Order: receiveAnsSync_ or
    // transportSync_, then statesLock_ (inside State(), released before it returns), then a
    // RouteState::m, then pushedLock_; listLock_ is taken alone. sendGuard_ and busyPrompt_ are
    // GUI-thread only. What other threads read without a lock is atomic: pending, queued,
    // and the token's layer and inCall.
    TRSSConnForm& form_;
    std::shared_ptr<Alive> alive_;
    std::mutex pushedLock_;
    std::set<TClientDescription*> pushed_;
    std::mutex statesLock_;
    std::map<const TRSSTableAbstractItem*, std::pair<std::weak_ptr<TRSSTableAbstractItem>, std::shared_ptr<RouteState>>>
        states_;
    std::set<const TRSSAbstractTransport*> sendGuard_;
    std::mutex listLock_;
    std::set<int> listReaders_;
    std::function<bool(const QString&)> busyPrompt_;
    std::mutex receiveAnsSync_;
    std::mutex transportSync_;
};

// The layer of the process (none in viewer mode); created beside the connection window.
TRSSCommandLayer* RSSCommands();

// ---- the commands (status codes of the layer; Get operations report 3 also when the
// answer is too short for what they read, after copying what it holds) ----
TRSSStatus AskRSSConnectorStatus(int rss, int cmd, bool trace = false);
TRSSStatus WaitConnector_msg(int rss, int cmd, QObject* window, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                      bool trace = false, bool* gaveUp = nullptr);
TRSSStatus WaitRSSConnectorFree(int rss, int cmd);
TRSSStatus WaitRSSConnectorIdle(int rss, int cmd, int us);
int GetRSSWaitInterval(int rss);
TRSSStatus TerminateRSSConnector(int rss, bool drop);

// Drives and files.
TRSSStatus AskRSSDrives(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSDrives(int rss, QStringList& list);
TRSSStatus AskRSSDriveSize(int rss, int drive, TRSSAnswerCallback cb);
TRSSStatus GetRSSDriveSize(int rss, int64_t& total, int64_t& free);
TRSSStatus AskRSSClearDrive(int rss, int drive, TRSSAnswerCallback cb);
TRSSStatus GetRSSClearDrive(int rss);
// The open steps themselves (create when mode is 0xFFFF).
TRSSStatus AskRSSOpenFileStep(int rss, int drive, const QString& name, int mode, TRSSAnswerCallback cb);
TRSSStatus GetRSSOpenFile(int rss, uint16_t& handle, uint32_t& size);
TRSSStatus AskRSSCloseFile(int rss, int handle, TRSSAbstractTransport* transport, TRSSAnswerCallback cb);
TRSSStatus AskRSSTCPCloseFile(int rss, TRSSAbstractTransport* transport, TRSSAnswerCallback cb);
TRSSStatus GetRSSCloseFile(int rss, uint8_t* buffer28);
TRSSStatus AskRSSSeekFile(int rss, int handle, uint32_t block, TRSSAbstractTransport* transport, TRSSAnswerCallback cb);
TRSSStatus GetRSSSeekFile(int rss);
TRSSStatus AskRSSReadBlock(int rss, int handle, uint32_t block, TRSSAnswerCallback cb);
// The same with a block pump that goes on reading outside the GUI thread (UDP routes).
TRSSStatus AskRSSReadBlocks(int rss, int handle, uint32_t block, std::shared_ptr<IRSSBlockPump> pump,
                     TRSSAnswerCallback cb);
TRSSStatus GetRSSReadBlock(int rss, std::vector<uint8_t>& out);
TRSSStatus AskRSSWriteBlock(int rss, int handle, uint32_t block, std::span<const uint8_t> bytes, TRSSAnswerCallback cb);
TRSSStatus AskRSSDeleteStep(int rss, int drive, const QString& name, bool dir, uint32_t size, TRSSAnswerCallback cb);
TRSSStatus AskRSSDirPage(int rss, int drive, bool first, TRSSAnswerCallback cb);
// The 32-byte entries of the last directory page.
TRSSStatus GetRSSDirPage(int rss, std::vector<std::array<uint8_t, 32>>& entries);
TRSSStatus AskRSSFileCheck(int rss, int drive, const QString& name, bool dir, TRSSAnswerCallback cb);
TRSSStatus GetRSSFileCheck(int rss, bool& exists);
TRSSStatus AskRSSChangeDir(int rss, int drive, const QString& name, TRSSAnswerCallback cb);
TRSSStatus GetRSSChangeDir(int rss);
// TCP download: only over a TCP route, with the size known and more free space (statvfs) in
// the local file's folder than that size; the download's local file is then preallocated
// (posix_fallocate) and the route holds the download until it ends. Refusals return 3 and
// say why; 1 without window, 2 while the route is busy; a start that fails returns its send
// result. No callback comes unless 0 is returned.
TRSSStatus AskTCPReadFileFromRSS(int rss, int drive, const QString& name, const QString& localFile, int64_t expectedSize,
                          const TTCPDownloadFactory& make, TRSSAnswerCallback cb,
                          TTCPReadRefusal* why = nullptr);

// Time, status, applications.
TRSSStatus AskRSSTime(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSTime(int rss, std::array<uint16_t, 8>& clock);
TRSSStatus GetRSSLastStatus(int rss, double& voltage, double& time);
TRSSStatus AskRSSSetTime(int rss, const std::array<uint16_t, 7>& words, TRSSAnswerCallback cb);
TRSSStatus GetRSSSetTime(int rss);
TRSSStatus AskRSSCheckTime(int rss, uint32_t value, TRSSAnswerCallback cb);
TRSSStatus GetRSSCheckTime(int rss, uint32_t& value);
TRSSStatus AskRSSTimeState(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSTimeState(int rss, bool& waiting);
TRSSStatus AskRSSStopTime(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSStopTime(int rss);
TRSSStatus AskBPTVSetTime(int type, TRSSAnswerCallback cb);
TRSSStatus GetBPTVSetTime();
TRSSStatus AskBPTVTimeState(TRSSAnswerCallback cb);
TRSSStatus GetBPTVTimeState(uint8_t* record8);
TRSSStatus AskBPTVStopTime(TRSSAnswerCallback cb);
TRSSStatus GetBPTVStopTime();
TRSSStatus AskUUTVSetTime(int rss, TRSSAnswerCallback cb);
TRSSStatus AskUUTVCheckTime(int rss, TRSSAnswerCallback cb);
TRSSStatus AskUUTVTimeState(int rss, TRSSAnswerCallback cb);
TRSSStatus GetUUTVTimeState(int rss, std::array<uint8_t, 46>& record);
TRSSStatus AskUUTVStopTime(int rss, TRSSAnswerCallback cb);
TRSSStatus GetUUTVSetTime(int rss);
TRSSStatus GetUUTVCheckTime(int rss);
TRSSStatus GetUUTVStopTime(int rss);
TRSSStatus AskRSSStartApp(int rss, int type, int paramDrive, int dataDrive, const std::array<uint32_t, 2>* values,
                   TRSSAnswerCallback cb);
TRSSStatus GetRSSStartApp(int rss);
TRSSStatus AskRSSAppStatus(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSAppStatus(int rss, uint8_t* buffer64);
TRSSStatus AskRSSSysParams(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSSysParams(int rss, uint8_t* buffer42);
TRSSStatus AskRSSBackup(int rss, int word, int length, const uint8_t* data, TRSSAnswerCallback cb);
TRSSStatus GetRSSBackup(int rss, uint8_t* buffer512);
TRSSStatus AskRSSReset(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSReset(int rss);
TRSSStatus AskRSSDirectData(int rss, int mode, const std::array<uint8_t, 12>* start, const std::array<uint8_t, 12>* second,
                     TRSSAnswerCallback cb);
TRSSStatus GetRSSDirectData(int rss);
TRSSStatus AskRSSSwitchCam(int rss, bool on, TRSSAnswerCallback cb);
TRSSStatus GetRSSSwitchCam(int rss);
TRSSStatus AskRSSTCPConnTime(int rss, uint32_t minutes, TRSSAnswerCallback cb);
TRSSStatus GetRSSTCPConnTime(int rss);

// Detection and addresses (recorder 0, every UDP page in use).
TRSSStatus AskRSSDetectNum(TRSSAnswerCallback cb);
TRSSStatus GetRSSDetectNum(uint16_t& number);
TRSSStatus AskRSSAddresses();
TRSSStatus AskRSSSetIPAddr(int rss, const std::string& address, TRSSAnswerCallback cb);
TRSSStatus AskRSSSetIPAddrCfg(int rss, TRSSAnswerCallback cb);
TRSSStatus GetRSSSetIPAddr();

}  // namespace zlink
