#include "records/record_progress.h"

#include <QCoreApplication>

#include <mutex>

#include "core/trace.h"
#include "records/convert_texts.h"

namespace records {
namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
TRecordPanelFactory& Factory() {
    static TRecordPanelFactory f;
    return f;
}
TRecordMessageRoutine& MessageRoutine() {
    static TRecordMessageRoutine r;
    return r;
}

// The panel of a program without windows: its state alone.
class TBarePanel : public TRecordPanel {
public:
    TBarePanel(const QString& caption, int64_t max) : state_(caption, max) {}
    core::TProgressState& State() override { return state_; }

private:
    core::TProgressState state_;
};

}  // namespace

void TRecordPanel::Pump() { LetGuiRun(); }

void SetRecordPanelFactory(TRecordPanelFactory factory) {
    std::lock_guard g(Lock());
    Factory() = std::move(factory);
}

std::unique_ptr<TRecordPanel> CreateRecordPanel(const QString& caption, int64_t max) {
    TRecordPanelFactory f;
    {
        std::lock_guard g(Lock());
        f = Factory();
    }
    if (f)
        if (auto p = f(caption, max)) return p;
    return std::make_unique<TBarePanel>(caption, max);
}

void SetRecordMessageRoutine(TRecordMessageRoutine routine) {
    std::lock_guard g(Lock());
    MessageRoutine() = std::move(routine);
}

void ShowRecordMessage(const QString& text, bool error) {
    core::DebugWriteLn(core::DebugFile(), error ? -1 : 1, text);
    TRecordMessageRoutine r;
    {
        std::lock_guard g(Lock());
        r = MessageRoutine();
    }
    if (r) r(text, error);
}

void LetGuiRun() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

TPanelSteps::TPanelSteps(bool show, const QString& caption, int64_t steps) {
    if (show) panel_ = CreateRecordPanel(caption, steps);
}

void TPanelSteps::Step(int64_t n) {
    if (panel_) panel_->SetPosition(panel_->State().Position() + n);
}

void TPanelSteps::SetPosition(int64_t position) {
    if (panel_) panel_->SetPosition(position);
}

void TPanelSteps::CheckCancel() const {
    if (panel_) panel_->State().CheckCancel(ConvertTexts().Utf8(cvCancelCopy));
}

void TPanelSteps::Pump() {
    if (panel_)
        panel_->Pump();
    else
        LetGuiRun();
}

}  // namespace records
