#pragma once
// The recorder page without its widgets: the binding to a recorder number, the first
// contact, number detection, the step dispatcher through which every request of the page
// runs, busy and idle, the refresh chain (system parameters, drives, drive size, file list),
// the status polling, reset, the camera switch, the file list with its objects, filters,
// sorting and directory walk, and the header of a selected record. The form in
// rss_tab_form.h shows what this holds; everything runs in the GUI thread.

#include "link/rss/rss_command_layer.h"
#include "network/recorder_binding.h"
#include "pages/assk_event.h"
#include "pages/rss_page_mode.h"
#include "records/qdb_header.h"
#include "records/qdb_time.h"

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pages {

// The step message of the page, the end of a batch and the finishing step of a download.
constexpr uint32_t WM_PAGE_STEP = 0x400 + 100;
constexpr uint32_t WM_PAGE_BATCH_END = 0x400 + 101;
constexpr uint32_t WM_PAGE_CONVERT = 0x400 + 102;

class TMultiFilesThread;

// Colours of the busy light (0x00BBGGRR as the status line keeps them).
constexpr uint32_t kLedGreen = 0x008000, kLedYellow = 0x00FFFF, kLedRed = 0x0000FF;
uint32_t LedColourOf(int connectorStatus);

// One drive of the page.
struct TRSSDiskObject {
    int drive = 0;
    int64_t total = 0;
    int64_t free = 0;
    bool estimated = false;
};

// Closes one record viewer whose caption is the text; true when one was closed. The record
// viewer installs it; without it a file object closes nothing.
using TViewerCloser = std::function<bool(const QString& caption)>;
void SetViewerCloser(TViewerCloser closer);

// One listed recorder file.
struct TRSSFileObject {
    ~TRSSFileObject();
    bool IsRecord = false, IsSystemCfg = false, IsSensorCfg = false, IsModemCfg = false, IsLog = false, IsDir = false;
    records::TDateTime FileDate = 0;
    bool DateValid = true;
    uint32_t FileSize = 0;
    records::THeaderBytes Header{};
    QString LocalFile, DestDir, DestFile, GraphCaption;
    int Action = 0;
    bool AutoLoad = false;
    int OverwriteAnswer = 0, SensorAnswer = 0;
    bool HasHeader() const;
};

// Classifies a listed name; entry32 may be none (then size is taken).
void ClassifyFile(TRSSFileObject& o, const QString& name, const uint8_t* entry32, uint32_t size, bool autoLoad);

// "Total %d K" with the bytes in K, or in M past 1 GiB (the last character then "M").
QString FormatDriveSize(const QString& format, int64_t bytes);
// The clock label: the recorder time, the supply voltage part from the raw word (decivolts;
// -1 unknown: no part) and the PC time of the update.
QString TimeLabelText(records::TDateTime rssTime, int voltageWord, records::TDateTime now);
// The page's information hint from the 42 bytes of the recorder's system parameters (0x46)
// and the name of the link the recorder is reached by.
QString SysParamsHint(const std::array<uint8_t, 42>& sys, const QString& connection);
// A local date and time as the records count it (EConvertError outside their range).
records::TDateTime ToRecordDateTime(const QDateTime& at);
records::TDateTime NowDateTime();

// A row of the file list.
struct TFileRow {
    QString caption;
    TRSSFileObject* obj = nullptr;
    bool selected = false;
    QString DateText() const;
    QString SizeText() const;
};
// Sorting of the rows: 0 by name (locale-aware), 1 by date, 2 by size; directories first.
int CompareRows(const TFileRow& a, const TFileRow& b, int kind);

class TRSSPageModel : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QStringList& drives)> onDiskListChange;
        std::function<void()> onFileListChange;
        std::function<void()> onFileListLoaded;
        std::function<void(int row)> onFileSelect;  // -1: none
        std::function<void(bool idle)> onIdleChange;
        std::function<void(int number)> onRSSNumDetected;
        std::function<void(bool modeSheet)> onModeChange;
        // Anything shown changed (labels, lists, enabled state).
        std::function<void()> onChanged;
        // Where the progress windows of the page's transfers open (screen coordinates).
        std::function<QPoint()> progressOrigin;
    };

    explicit TRSSPageModel(QObject* parent = nullptr);
    ~TRSSPageModel() override;

    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The recorder registry the page binds its number in, by the page object (the form the
    // model serves); from then on its lights and information label follow the recorder's
    // entry, and the entry's requests end its waiting operation.
    void AttachRegistry(network::TRecorderRegistry* registry, QObject* page);
    // Before the page goes: nothing it started may reach it or its hooks any more.
    void Shutdown();

    // ---- operations ----
    void SetRSSNum(int number);
    void InitConnection(bool keepIP);
    void DetectRSSNumber();
    void Refresh();  // the Refresh button
    void ResetRSS();
    // The reset's answer as its callback hands it on ("No answer", -9, is the recorder
    // restarting: the first contact follows and the page stays busy).
    void ResetAnswered(const zlink::TRSSAnswer& ans);
    void SwitchCam(bool on);
    void Cancel();
    void ReportConnectionRestored();
    void ReportConnectionState(bool lost, const QString& text);
    // Sheets: true enters the Mode sheet. False when the change is not allowed (no drives).
    bool SetModeSheet(bool mode);
    void Show();
    void Hide();
    void PostStep(int step);

    // Drives and files.
    void SelectDrive(int index);  // the drive list's change
    void SetFilter(int index);    // posts the listing
    void SortBy(int kind);
    void SelectRow(int row);  // the header fetch
    void EnterDir(int row);
    bool ChangeDir(int drive, const QString& dir);
    // Posts the listing when every condition whose flag is set holds.
    void RequestFileList(bool lastDrive, bool firstDrive, bool atRoot, bool notInSub, bool records, bool allFiles);
    TRSSFileObject* MakeFileObject(TRSSFileObject* existing, const QString& name, const uint8_t* entry32, uint32_t size,
                                   bool autoLoad);
    // The new row's index, or -1 when the filter hides it. The page shows it at once; a
    // listing appends its entries with AppendFileItem and shows them all in one update.
    int AddFileItem(const QString& name, const uint8_t* entry32, uint32_t size, bool autoLoad);
    int AppendFileItem(const QString& name, const uint8_t* entry32, uint32_t size, bool autoLoad);
    bool HasSystemCfg() const;

    // ---- the Mode sheet (rss_page_mode.h) ----
    TRSSModeSheet& Mode() { return *mode_; }
    const TRSSModeSheet& Mode() const { return *mode_; }
    // The pages that exist, oldest first.
    static std::vector<TRSSPageModel*> OpenPages();
    // The page sits in a tab sheet of the recorder panel.
    void SetDocked(bool docked) { docked_ = docked; }
    bool Docked() const { return docked_; }
    bool IsShuttingDown() const { return down_; }
    bool OverTcp() const { return IsTcp(); }
    void SetStatusText(const QString& text) { status_ = text; }
    // An event fragment download keeps the polling at rest until it ends.
    void StartStatusTimer() { if (!down_ && !assk_) statusTimer_.start(); }
    // The download of a group event's fragment; false (nothing started) while one runs.
    bool StartASSKEventHandler(records::TDateTime eventTime, TASSKTimes times = {});
    TASSKEventHandler* ASSKHandler() const { return assk_.get(); }
    // One of the page's requests has ended: the download waiting for it goes on.
    void NotifyASSK(TASSKStep step, bool failed, bool ready);
    // ---- file operations (rss_page_files.cpp) ----
    void SetSelected(int row, bool selected);
    // The double click on a row.
    void ActivateRow(int row);
    void OpenFile(int row);
    void OpenSystemCfg();
    void CopyFileFromRSS(const QString& folder, int drive, const QString& dir, int row);
    void ReadFile(int row, int drive, const QString& dir, int action, int first, int count);
    // answer: the answer carried along (in/out).
    void CopyFileToRSS(const QString& path, int& answer);
    void WriteFile();
    void DeleteFile(int row);
    void ClearDrive();
    // The batch starters (modes 3, 2, 1 and 4 of the batch worker).
    void OpenSelectedFiles();
    void CopySelectedFilesFromRSS(const QString& folder);
    // Uploads the PC files as a batch; false (nothing started) while the page is busy. The
    // page is busy from the return on, so a caller waiting for its idle report sees the end.
    bool CopyFilesToRSS(const QStringList& paths);
    void DeleteSelectedFiles();
    // The page's half of the batch hand-off.
    void NextBatchItem(bool deselect, bool signal);
    bool BatchRunning() const;
    TMultiFilesThread* Batch() const { return batch_.get(); }
    int RowOfObject(const TRSSFileObject* o) const;
    int FirstSelectedRow() const;
    QString FileCaption(int row) const;
    QPoint ProgressOrigin() const { return hooks_.progressOrigin ? hooks_.progressOrigin() : QPoint(); }
    int CurrentDriveNumber() const;

    // ---- state ----
    int RSSNum() const { return rss_; }
    bool IsIdle() const { return idle_; }
    bool KeepIP() const { return keepIP_; }
    bool ModeSheet() const { return modeSheet_; }
    bool RunEnabled() const { return rss_ != zlink::kBPTVNumber; }
    QString Caption() const { return caption_; }
    QString StatusText() const { return status_; }
    QString DateTimeText() const { return dateTime_; }
    void ClearDateTime() { dateTime_.clear(); }
    QString DiskSizeText() const { return diskSize_; }
    QString FreeSizeText() const { return freeSize_; }
    QString InfoHint() const { return infoHint_; }
    // The recorder's link as its registry entry shows it, and the information label's
    // highlight after a TCP announcement.
    const network::TRecorderLink& Link() const { return link_; }
    bool Highlighted() const { return highlight_; }
    uint32_t BusyLed() const { return led_; }
    int LastStep() const { return lastStep_; }
    // How often the step has run (past its busy gate).
    int StepsRun(int step) const { return step >= 0 && step <= 16 ? stepsRun_[size_t(step)] : 0; }
    records::TDateTime RSSTime() const { return rssTime_; }
    const std::array<uint8_t, 42>& SysParams() const { return sys_; }
    const QStringList& Drives() const { return drives_; }
    int DiskIndex() const { return diskIndex_; }
    const std::vector<TRSSDiskObject>& Disks() const { return disks_; }
    QString CurrentDrive() const { return diskIndex_ >= 0 && diskIndex_ < drives_.size() ? drives_[diskIndex_] : QString(); }
    QString CurrentDir() const { return currentDir_; }
    int Filter() const { return filter_; }
    const std::vector<TFileRow>& Rows() const { return rows_; }
    int CurrentItem() const { return currentItem_; }
    int RowOf(const QString& name) const;
    bool StatusTimerActive() const { return statusTimer_.isActive(); }
    bool AsskTimerActive() const { return asskTimer_.isActive(); }
    int StatusInterval() const { return statusTimer_.interval(); }
    // The status poll now, as the timers run it (ASSK tick or not).
    void StatusTick(bool assk);
    void TransportTick();

protected:
    bool event(QEvent* e) override;

private:
    friend class TRSSModeSheet;
    friend class TASSKEventHandler;
    void ASSKFinished();
    void Step(int step, uintptr_t wparam);
    bool Gate(int cmd, uintptr_t wparam);
    void SetIdle(bool idle);
    void Busy(const QString& text);
    void Changed();
    void LogEvent(const QString& text);
    void ShowRouterError(int code);
    void ShowRSSError(int code);
    // An answer code that ends the chain: its error shown and the page idle. False for 0.
    bool EndedByError(int code);
    void ShowConnectorResult(int result);
    // A request that did not start: its text to the event log, idle.
    void Refused(int status);
    // A callback bound to this page: nothing once the page is shutting down.
    zlink::TRSSAnswerCallback Bind(void (TRSSPageModel::*m)(int, int, const zlink::TRSSAnswer&));
    bool IsTcp() const;

    void SetIPAddr();
    void AskSysParams();
    void AskDrives();
    void AskDriveSize();
    void AskFileList();
    void AskTime();
    void UpdateStatusTimers();
    void BuildInfoHint();
    void ClearRows();

    void CbSetIP(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbDetect(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbSysParams(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbDrives(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbDriveSize(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbFileList(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbHeader(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbChangeDir(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbTime(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbReset(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbSwitchCam(int rss, int cmd, const zlink::TRSSAnswer& ans);

    // File operations (rss_page_files.cpp).
    void CbReadFile(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbWriteFile(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbDeleteFile(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void CbClearDrive(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void ConvertZDBToQDB(TRSSFileObject* o);
    void EditStep(int step);
    void BatchEnded();
    void StartBatch(int mode, const QString& folder, const QStringList& paths);
    void StopBatch();
    // A failed transfer: the copy removed, the batch asked to stop and released.
    void DropTemp(TRSSFileObject* o);
    void RemoveRow(int row);
    QString TempName(const QString& name) const;

    void OnLink(const network::TRecorderLink& link);

    Hooks hooks_;
    network::TRecorderBinding binding_;
    network::TRecorderLink link_;
    bool highlight_ = false;
    bool down_ = false;
    int rss_ = -1;
    bool keepIP_ = false;
    bool idle_ = true;
    bool modeSheet_ = false;
    bool asskTick_ = false;
    bool asskFirst_ = true;
    bool dirChanging_ = false;
    bool linkOK_ = true, linkLost_ = false;
    int lastStep_ = -1;
    std::array<int, 17> stepsRun_{};
    QString caption_, status_, dateTime_, diskSize_, freeSize_, infoHint_;
    uint32_t led_ = kLedGreen;
    std::array<uint8_t, 42> sys_{};
    records::TDateTime rssTime_ = 0;
    QStringList drives_;
    int diskIndex_ = -1;
    std::vector<TRSSDiskObject> disks_;
    QString currentDir_;
    int filter_ = 2;
    int sortKind_ = 0;
    std::vector<std::pair<QString, std::unique_ptr<TRSSFileObject>>> files_;
    std::vector<TFileRow> rows_;
    int currentItem_ = -1;
    std::unique_ptr<TMultiFilesThread> batch_;
    std::array<int32_t, 8> sensorTypes_{};
    std::array<float, 8> sensorScales_{};
    QTimer statusTimer_, asskTimer_, transportTimer_;
    bool docked_ = false;
    std::unique_ptr<TRSSModeSheet> mode_;
    std::unique_ptr<TASSKEventHandler> assk_;
};

}  // namespace pages
