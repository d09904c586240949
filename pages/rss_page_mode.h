#pragma once
// The Mode sheet of the recorder page without its widgets: which application the recorder
// runs and since when, the level view of the detection application, the application and
// drive selectors, the run button, "Synchronously" across every open page, applying the
// parameter file and lending the recorder to the time-service window. It lives inside its
// page (rss_page_model.h) and runs in the GUI thread.

#include "core/lang.h"
#include "link/rss/rss_command_layer.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pages {

class TRSSPageModel;

// The time-service emulation message of the page.
constexpr uint32_t WM_PAGE_UUTV = 0x400 + 103;

// The sheet's texts, Russian and English.
core::TTextTable& ModeTexts();

// Colours of the sheet's labels (0x00BBGGRR); kWindowText is the label's own colour.
constexpr uint32_t kClrGreen = 0x008000, kClrRed = 0x0000FF, kClrPurple = 0x800080, kClrBlue = 0xFF0000,
                   kClrBlack = 0x000000, kClrWindowText = 0xFFFFFFFFu;

struct TModeLabel {
    QString text;
    uint32_t colour = kClrWindowText;
};

// The application type of a selector index over the listed items (types 1, 2, 3, 4, 9, 11
// and, last, 12 while offered).
int SelectedAppOf(int index, const QStringList& items);

// The status record of the 0x44 answer.
struct TAppStatus {
    int type = 0;
    bool clockNotSet = false;
    uint32_t start = 0;  // DOS date (high word) and time
    uint8_t detectMask = 0;
    uint8_t writeFlags = 0;  // bit 0 detection file, bit 1 pulse file
    int channels = 0;
    std::array<double, 8> counters{};  // noise, signal of channels 1..4, bit 47 cleared
    std::array<bool, 8> flags{};       // bit 47 of each counter
    bool noiseZero[4] = {};
};
TAppStatus DecodeAppStatus(const uint8_t* b64);
// The four level rows of the detection view (columns #, signal, noise, ratio, detected).
std::array<std::array<QString, 5>, 4> DetectionRows(const TAppStatus& s);
// "1, 3" for the detected channels among the first min(channel count, 8).
QString DetectedChannels(const TAppStatus& s);

// One recorder of a synchronous start: what to start and where, and the page's own
// answer handlers (each called only when set).
struct TSyncStartItem {
    int rss = 0, app = 0, paramDrive = 0, dataDrive = 0;
    zlink::TRSSAnswerCallback onStart, onStatus;
};

// The time-service window run on a recorder lent as the time unit (number from its system
// parameters, the recorder texts of the other pages); it returns when that window closes.
// Without it the emulator application is stopped again at once.
using TUUTVEmulationRunner = std::function<void(int rss, const QStringList& others)>;
void SetUUTVEmulationRunner(TUUTVEmulationRunner runner);

class TRSSModeSheet {
public:
    explicit TRSSModeSheet(TRSSPageModel& page);
    ~TRSSModeSheet();
    TRSSModeSheet(const TRSSModeSheet&) = delete;
    TRSSModeSheet& operator=(const TRSSModeSheet&) = delete;

    // ---- the operator's controls ----
    // Selector changes (0 application, 1 parameter drive, 2 data drive); only while the
    // page sits in a tab sheet.
    void SelectApp(int index);
    void SelectParamDrive(int index);
    void SelectDataDrive(int index);
    void SetSynchro(bool on);
    // The run button after its state flipped; fromOperator false: only the step is posted.
    void RunClick(bool down, bool fromOperator = true);
    int GetSelectedApp() const { return SelectedAppOf(appIndex_, appItems_); }

    // ---- the page's steps and answers ----
    void ApplySystemParams();  // step 10
    void AskStatus();          // step 11
    void StartApp();           // step 12
    // The application the next start runs, whatever is selected (once).
    void ForceNextStart(int type) { forcedStart_ = type; }
    void StopApp();            // step 13
    void EmulateUUTV();        // WM_PAGE_UUTV
    // After each system-parameter answer: the type-12 item offered or withdrawn.
    void ShowSystemParams();
    // The answer handlers the synchronous start hands on.
    void StartAnswered(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void StatusAnswered(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void StopAnswered(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void ApplyAnswered(int rss, int cmd, const zlink::TRSSAnswer& ans);
    // A new drive list: a remembered parameter or data drive is kept when it is not the
    // first (RAM) and still exists; otherwise the last drive, the one records go to.
    void RestoreDriveIndexes(int count);
    // Entering the sheet remembers the run button.
    void EnterSheet() { runWasDown_ = runDown_; }
    // The system-parameter answer follows an "apply": the chain ends there (cleared).
    bool TakeApplying();

    // ---- what the sheet shows ----
    const QStringList& AppItems() const { return appItems_; }
    int AppIndex() const { return appIndex_; }
    QStringList DriveItems() const;
    int ParamIndex() const { return paramIndex_; }
    int DataIndex() const { return dataIndex_; }
    bool Synchro() const { return synchro_; }
    bool RunDown() const { return runDown_; }
    QString RunText() const;
    QString RunHint() const;
    const TModeLabel& AppName() const { return name_; }
    const TModeLabel& AppTime() const { return time_; }
    const TModeLabel& AppStatus() const { return status_; }
    const TModeLabel& AppErrCode() const { return err_; }
    bool GridVisible() const { return gridVisible_; }
    // Row 0 is the heading.
    const std::array<std::array<QString, 5>, 5>& Grid() const { return grid_; }
    int LastAppType() const { return lastAppType_; }
    bool StartPending() const { return startPending_; }
    bool StopPending() const { return stopPending_; }
    bool RunWasDown() const { return runWasDown_; }
    bool UUTVRunning() const { return uutvRunning_; }
    // Answers the sheet took as failures.
    int Failures() const { return failures_; }
    // Status answers taken (failed or not).
    int StatusAnswers() const { return statusAnswers_; }

    // A warning beep (the form makes the sound).
    std::function<void()> onBeep;

private:
    void Changed();
    void Propagate();
    int DriveNumber(int index) const;
    void SetRun(bool down);
    // A start or stop the recorder or the router refused: the error shown, counted, and the
    // run button back as it was before the press.
    void RunRefused(int code, bool runDown);
    void ShowDetection(const TAppStatus& s, bool typeChanged);
    void PlainView();

    TRSSPageModel& page_;
    QStringList appItems_;
    int appIndex_ = 0, paramIndex_ = 0, dataIndex_ = 0;
    bool synchro_ = false;
    bool runDown_ = false;
    TModeLabel name_, time_, status_, err_;
    bool gridVisible_ = false;
    std::array<std::array<QString, 5>, 5> grid_{};
    int lastAppType_ = 0;
    int forcedStart_ = -1;
    bool writingFile_ = false, runWasDown_ = false, startPending_ = false, stopPending_ = false;
    bool applying_ = false, uutvRunning_ = false;
    int failures_ = 0;
    int statusAnswers_ = 0;
};

}  // namespace pages
