#pragma once
// The time-service window without its widgets: finding the UUTV device, connecting it, the
// recorder table and its list, set and check with their results, the status poll with the
// GPS state and the device clock, and the window's controls as the dialogue enables them.
// The same model serves a recorder that stands in for the device (as-device mode), whose
// requests travel inside recorder command 0x47 on the client of its route.
//
// Threads: the client's handlers run on the transport's threads; they only read and write
// the two atomic actions and post copies of what arrived to the GUI thread, where all the
// rest runs. The model is created, used and destroyed in the GUI thread.

#include "core/lang.h"
#include "link/transport/transport_host.h"
#include "timing/uutv_codec.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <map>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zlink {
class TRSSConnForm;
}  // namespace zlink

namespace timing {

class TSetCheckTimeThread;

// The request of the dialogue that is outstanding.
enum TUUTVAction : uint8_t {
    aSearch = 0, aSetIP = 1, aConnect = 2, aGetIPInfo = 3, aSaveIPInfo = 4, aSearchRSS = 5, aSendRSSList = 6,
    aGetUUTVStatus = 7, aSetTime = 9, aCheckTime = 10, aIdle = 11
};

// The window's controls, parents before children, in the order the dialogue walks them.
enum TUUTVControl : int {
    ucForm, ucIdGroup, ucDevNumBox, ucIPEdit, ucSearchBtn, ucConnectBtn, ucStatusGroup, ucRSSGroup, ucSpin,
    ucTable, ucSearchRSSBtn, ucSendOptions, ucSetTime, ucTestTime, ucTransportBtn, ucEmulateBtn, ucExit,
    UUTVControlCount
};

// The module's texts.
enum TUUTVText : size_t {
    utCaption, utCaptionAsDevice, utIdGroup, utDevNumber, utDevIP, utMask, utVersion, utSearch, utConnect,
    utStatusGroup, utDate, utTime, utGPSStatus, utGPSTime, utRSSGroup, utSearchRSS, utCount, utSendList,
    utSetTime, utCheckTime, utConnections, utEmulate, utExit, utColNumber, utColIP, utColStatus, utColError,
    utNA, utLookFor, utLocalTime,
    // Reports.
    utWrongNumber, utConnSendError, utTransportMissing, utSetSendError, utCheckSendError, utListSendError,
    utProhibit, utNoSSRInList, utTransportError, utConnectionError, utStateSendError, utSearchSendError,
    utCantFindUUTV, utSearchRSSSendError, utCantFindSSR, utSchedulerEvent, utWrongAddress, utNoResult,
    utNoResultRows, utRowSkipped,
    // Result statuses.
    utSetOK, utCheckOK, utStConnection, utStNoConnection, utSetError, utCheckError, utWrongCommand,
    utLineDelay, utUnknownStatus, utMsec,
    // The schedule.
    utScheduleRunning, utSchedSearch, utSchedSearchAlarm, utSchedList, utSchedListAlarm, utSchedSet,
    utSchedSetAlarm, utSchedCheck, utSchedCheckAlarm,
    UUTVTextCount
};
core::TTextTable& UUTVTexts();
QString UT(TUUTVText t);

// A label of the status group with its colour (0x00BBGGRR; kDefaultColour: the label's own).
constexpr uint32_t kColRed = 0x0000FF, kColGreen = 0x008000, kColBlack = 0x000000, kDefaultColour = 0xFFFFFFFFu;
struct TUUTVLabel {
    QString text;
    uint32_t colour = kDefaultColour;
};

// The status text of a time result (Part of the device's table), and whether it is final.
QString ResultStatusText(uint16_t code, uint16_t status);

// Failures of a hidden window become alarm rows; the alarm window installs the sink (none:
// they are traced only). Called in the GUI thread.
using TTimingAlarmSink =
    std::function<void(const QString& station, const QString& event, const QString& params, bool beep)>;
void SetTimingAlarmSink(TTimingAlarmSink sink);
void RaiseTimingAlarm(const QString& station, const QString& event, const QString& params, bool beep);

// The trace of the time-service modules: level 1 with the switch "1", else -1.
void TimingTrace(const QString& line);

struct TUUTVOptions {
    // The connection window whose UDP pages carry the device; none: the process's.
    zlink::TRSSConnForm* conn = nullptr;
    // How long the device may take for the final results of a set or check: a base and a
    // share per recorder sent.
    int resultBaseMs = 60000;
    int resultPerRowMs = 5000;
    // How long a request waits for the dialogue to become idle before it gives up.
    int idleWaitMs = 15000;
    // Start the schedule timer (the window's, every second).
    bool scheduleTimer = true;
    // The PC clock (local time); none: the system's.
    std::function<QDateTime()> now;
};

class TUUTVMainModel : public QObject {
    Q_OBJECT
public:
    // asDevice: the model of a recorder standing in for the device.
    explicit TUUTVMainModel(bool asDevice = false, TUUTVOptions options = {}, QObject* parent = nullptr);
    ~TUUTVMainModel() override;

    bool AsDevice() const { return asDevice_; }
    // Creation as the window does it: captions, the settings' device, the client, and with
    // "UUTVAutoUse" a device search.
    void FormCreate();
    void FormShow();
    // The window closes: polling stops, a schedule run ends (its thread joined).
    void FormClose();
    // Whether the window is visible (the reporting rule and the schedule read it).
    void SetVisible(bool on) { visible_ = on; }
    bool Visible() const { return visible_; }

    // ---- the operator ----
    void SetDevNumText(const QString& text, bool typed);
    void SelectDevice(int index);
    void SetIPText(const QString& text) { ipText_ = text; }
    void SearchBtnClick();
    void ConnectBtnClick();
    void SearchRSSBtnClick();
    void SetRSSCount(int n);  // the spin's change
    void SetCell(int row, int col, const QString& text);  // row 1.. of the table
    void ButtonSendOptionsClick();
    void ButtonSetTimeClick();
    void ButtonTestTimeClick();
    // The schedule's timer handler; fromButton: the emulation button (no sender).
    void SetCheckTimerTick(bool fromButton);

    // Fills the table from recorder names (the main window's pages), before the window shows.
    void LoadRecorders(const QStringList& names);
    // As-device mode: the recorder's client (handlers already pushed by the caller) and its
    // device entry.
    void UseRecorderClient(zlink::TClientDescription* client, const TDevInfo& dev);
    // Registers the window as a client of the transport that serves the typed device.
    void BindClient();
    // The client, none when there is none (or its transport host has gone).
    zlink::TClientDescription* Client() const { return host_ ? client_ : nullptr; }
    // The handler set the model installs on a client (pushed on a recorder's route client
    // in as-device mode): all codes, messages from any sender.
    zlink::TClientHandlers ClientHandlers();

    // ---- what the window shows ----
    bool Enabled(TUUTVControl c) const { return enabled_[c]; }
    // Enabled with every parent enabled.
    bool EffectivelyEnabled(TUUTVControl c) const;
    bool StatusGroupVisible() const { return statusVisible_; }
    const std::vector<TDevInfo>& Devices() const { return devices_; }
    int SelectedDevice() const { return selected_; }
    QString DevNumText() const { return devText_; }
    QString IPText() const { return ipText_; }
    QString MaskText() const { return maskText_; }
    QString VersionText() const { return versionText_; }
    const TUUTVLabel& LabelStatus() const { return labelStatus_; }
    const TUUTVLabel& LabelStatus2() const { return labelStatus2_; }
    QString LabelTime() const { return labelTime_; }
    QString LabelCoord() const { return labelCoord_; }
    QString RTCDate() const { return rtcDate_; }
    QString RTCTime() const { return rtcTime_; }
    QString Caption() const { return caption_; }
    bool InfoShown() const { return infoShown_; }
    // Table rows 1..n: number, IP, status, error.
    int RowCount() const { return int(rows_.size()); }
    const std::array<QString, 4>& Row(int row) const { return rows_[size_t(row - 1)]; }
    int RSSCount() const { return rssCount_; }
    int SpinMax() const { return asDevice_ ? kMaxRowsAsDevice : kMaxRows; }
    bool StatusTimerRunning() const { return statusTimer_.isActive(); }
    int StatusTimerTag() const { return statusTag_; }

    // ---- the dialogue's state ----
    TUUTVAction CurAction() const { return TUUTVAction(curAction_.load()); }
    int TimeSetting() const { return timeSetting_; }
    bool RSSListSent() const { return rssListSent_; }
    int DevNum() const { return devNum_; }
    bool ResultTimerRunning() const { return resultTimer_.isActive(); }
    // The schedule thread, none when none runs.
    bool ScheduleRunning() const;
    // Requests sent, by code (for the trace and the tests).
    int Sent(uint16_t code) const;
    // Which controls the window shows at all (as-device mode hides the search, connect,
    // emulation and recorder search buttons).
    bool Shown(TUUTVControl c) const;
    // The moment the model works with (local time).
    QDateTime Now() const;

    // A message box (visible window).
    std::function<void(const QString& text)> onMessage;
    std::function<void()> onChanged;
    // The connection window (the "Connections" button).
    std::function<void()> onShowTransport;

private:
    friend class TSetCheckTimeThread;
    struct Alive;
    struct Arrived;

    // Transport threads.
    void OnBeforeSend();
    void OnAnswer(const zlink::TPacketRecord& rec);
    void OnMessage(const zlink::TPacketRecord& rec);
    void OnReport(const zlink::TPacketRecord& rec);

    // GUI thread.
    void AnsRecv(TUUTVAction action, const Arrived& a);
    void AnsRecvConnect();
    void AnsRecvIPInfo(const Arrived& a);
    void AnsRecvStatus(const Arrived& a);
    void SyncMsgReceive(const Arrived& a);  // a.phase: where the dialogue was when it came
    void ShowTransmitError(TUUTVAction action);
    void NextCommand(int step);
    void WaitTimerTimer();
    void WaitRSSTimerTimer();
    void StatusTimerTick();
    void ResultTimeout();
    void UpdateTimeButtons();
    void DevNumBoxChange();
    void ClearDevices();
    void DisableControls();
    void RestoreControls();
    void EnableWithParents(TUUTVControl c);
    void ShowLocalTime();
    void StartSchedule();

    // Runs the request now when the dialogue is idle, else again a little later, giving up
    // after the idle wait with the failure text.
    void WhenIdle(std::function<void()> request, TUUTVText failure, int waitedMs = 0);
    // Sends a request: wrapped in 0x47 in as-device mode. False when refused.
    bool Send(uint16_t code, const std::vector<uint8_t>& data = {});
    void SetPeer(uint32_t hostOrder);
    uint32_t Peer() const;
    void Report(const QString& text, const QString& station = QString());
    void Changed();
    void Trace(const QString& line) const;
    int FindRowOfRSS(int rss) const;
    void ResizeRows(int n);
    QString Row1Number() const;

    bool asDevice_;
    TUUTVOptions opts_;
    zlink::TRSSConnForm* conn_ = nullptr;
    std::shared_ptr<Alive> alive_;
    zlink::TClientDescription* client_ = nullptr;
    // The host the client lives on: the client goes with it.
    QPointer<zlink::TUDPDebugWin> host_;
    bool registered_ = false;  // registered by BindClient (not a pushed route client)
    bool madeRoute_ = false;   // BindClient made a route for the device number
    std::atomic<uint8_t> curAction_{aIdle};
    std::atomic<uint8_t> nextAction_{aIdle};
    int timeSetting_ = 0;
    bool rssListSent_ = false;
    int rssCount_ = 1;
    int devNum_ = 1;
    bool numTyped_ = false;
    bool rssFound_ = false;
    bool visible_ = false;
    bool created_ = false;
    std::array<bool, UUTVControlCount> enabled_{};
    std::optional<std::array<bool, UUTVControlCount>> saved_;
    bool statusVisible_ = false;
    std::vector<TDevInfo> devices_;
    int selected_ = -1;
    QString devText_, ipText_, maskText_, versionText_;
    TUUTVLabel labelStatus_, labelStatus2_;
    QString labelTime_, labelCoord_, rtcDate_, rtcTime_, caption_;
    bool infoShown_ = false;
    std::vector<std::array<QString, 4>> rows_;
    // The rows sent with the last set or check, by number, and whether each has its final
    // result.
    std::vector<std::pair<int, bool>> pending_;
    QTimer statusTimer_, waitTimer_, waitRSSTimer_, setCheckTimer_, resultTimer_;
    int statusTag_ = 0;
    std::map<uint16_t, int> sent_;
    std::unique_ptr<TSetCheckTimeThread> schedule_;
    // The time of the schedule's last tick (days), to catch a due hour whose second 0 was
    // skipped.
    double lastTick_ = -1;
};

// A recorder standing in for the device: the model takes the handlers of the client of the
// recorder's UDP route for the time the window runs. The command layer keeps a set of its
// own pushed on that client; it is taken off and given back afterwards (the page's polling
// is held while the window runs).
struct TRecorderClaim {
    zlink::TClientDescription* client = nullptr;
    QPointer<zlink::TUDPDebugWin> host;
    zlink::TClientHandlers taken;  // the set that was pushed before, when there was one
    bool hadPushed = false;
    TDevInfo dev;
};
// Finds the recorder's UDP route (and its address) and pushes the model's handlers there;
// empty when there is no route or the push was refused (nothing is shown then).
std::optional<TRecorderClaim> ClaimRecorderClient(TUUTVMainModel& model, zlink::TRSSConnForm* conn, int rss,
                                                  uint8_t major, uint8_t minor);
void ReleaseRecorderClient(const TRecorderClaim& claim);

}  // namespace timing
