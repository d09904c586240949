#pragma once
// What the long record operations need of the windows: a progress panel with its Cancel, a
// message box and a chance for the GUI to run between blocks. The record layer is headless;
// the program installs panels in its loader window, and without that a panel is the bare
// panel state (which still counts steps and honours a Cancel pressed through it).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/progress_state.h"

namespace records {

class TRecordPanel {
public:
    virtual ~TRecordPanel() = default;
    virtual core::TProgressState& State() = 0;
    // Moves the bar (a window's panel shows it as well as keeping it in its state).
    virtual void SetPosition(int64_t position) { State().SetPosition(position); }
    // Lets the GUI run (the panel's Cancel can be pressed meanwhile).
    virtual void Pump();
    // The line above the bar that names what is being worked on; a bare panel keeps none.
    virtual QString StatusText() const { return {}; }
    virtual void SetStatusText(const QString& /*text*/) {}
};

using TRecordPanelFactory = std::function<std::unique_ptr<TRecordPanel>(const QString& caption, int64_t max)>;
void SetRecordPanelFactory(TRecordPanelFactory factory);
std::unique_ptr<TRecordPanel> CreateRecordPanel(const QString& caption, int64_t max);

// The message box of a finished or stopped operation; traced in any case.
using TRecordMessageRoutine = std::function<void(const QString& text, bool error)>;
void SetRecordMessageRoutine(TRecordMessageRoutine routine);
void ShowRecordMessage(const QString& text, bool error);

// Lets the GUI run when an application runs.
void LetGuiRun();

// An optional panel of one operation: shown only when the work is long enough, stepped,
// asked for Cancel after each block.
class TPanelSteps {
public:
    TPanelSteps() = default;
    TPanelSteps(bool show, const QString& caption, int64_t steps);
    bool Shown() const { return panel_ != nullptr; }
    void Step(int64_t n = 1);
    void SetPosition(int64_t position);
    bool CancelPressed() const { return panel_ && panel_->State().CancelFlag() != 0; }
    // ECancelOperation with the cancel text when the panel's Cancel was pressed.
    void CheckCancel() const;
    void Pump();
    // n steps done: the panel moves on, the GUI runs, and a pressed Cancel raises.
    void Advance(int64_t n = 1) {
        Step(n);
        Pump();
        CheckCancel();
    }
    core::TProgressState* State() { return panel_ ? &panel_->State() : nullptr; }

private:
    std::unique_ptr<TRecordPanel> panel_;
};

}  // namespace records
