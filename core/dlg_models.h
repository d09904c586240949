#pragma once
// The rules of the standard dialogs without their windows: the countdown box, the input
// query's sizes and the list query's selection.

#include <QString>

#include <cstdint>
#include <vector>

namespace core {

// Modal results of the dialogs.
enum TModalResult : uint16_t {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
};

// Button bits of WaitUserSolution.
enum TWaitButton : uint32_t {
    wbYes = 1u << 0,
    wbNo = 1u << 1,
    wbOK = 1u << 2,
    wbCancel = 1u << 3,
    wbAbort = 1u << 4,
    wbRetry = 1u << 5,
    wbIgnore = 1u << 6,
    wbAll = 1u << 7,
    wbHelp = 1u << 10,
};

class TWaitUserSolutionModel {
public:
    struct Button {
        uint32_t bit;
        uint16_t result;  // mrNone for Help
        int row;          // 1 or 2
        QString caption;
    };

    static constexpr int kRow1Top = 139;
    static constexpr int kRow2Top = 167;
    static constexpr int kButtonHeight = 25;

    TWaitUserSolutionModel(const QString& text, int kind, uint32_t buttons, int countdown, uint16_t defaultResult,
                           int intervalMs);

    const QString& Text() const { return text_; }
    QString Caption() const;
    bool TimerRuns() const { return timerRuns_; }
    bool PauseVisible() const { return timerRuns_; }
    int IntervalMs() const { return intervalMs_; }
    int Countdown() const { return countdown_; }
    uint16_t DefaultResult() const { return defaultResult_; }
    int ClientHeight() const;
    bool SecondRowShown() const;

    // Every button in row order, with whether it is shown.
    static std::vector<Button> AllButtons();
    bool Shown(uint32_t bit) const { return (buttons_ & bit) != 0; }

    struct TickResult {
        int label;       // the countdown before this tick
        uint16_t press;  // the result to press now, mrNone for nothing
    };
    TickResult Tick(bool paused);

private:
    QString text_;
    int kind_;
    uint32_t buttons_;
    int countdown_;
    uint16_t defaultResult_;
    int intervalMs_;
    bool timerRuns_;
};

// The input query's width: the label and an edit of 121 pixels, at least 320, at most the
// screen; and the edit's width for the text it starts with.
int InputQueryDialogWidth(int screenWidth, int labelLeft, int labelWidth);
int InputQueryEditWidth(int valueTextWidth, int clientWidth, int editLeft);

// The list query's first selection: the index clamped to the list, -1 for an empty list.
int QueryListInitialIndex(int count, int index);

}  // namespace core
