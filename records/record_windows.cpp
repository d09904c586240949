#include "records/record_windows.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include "core/progress_forms.h"
#include "records/auto_convert.h"
#include "records/record_progress.h"

namespace records {
namespace {

class TFormPanel final : public TRecordPanel {
public:
    TFormPanel(const QString& caption, int64_t max)
        : form_(new core::TProgressForm(QPoint(), caption, max, core::ShowLoaderForm())), gone_(caption, max) {
        gone_.PressCancel();
    }
    ~TFormPanel() override { delete form_.data(); }
    // A panel whose window the user closed counts as cancelled.
    core::TProgressState& State() override { return form_ ? form_->State() : gone_; }
    void SetPosition(int64_t position) override {
        if (form_) form_->SetPosition(position);
    }
    QString StatusText() const override { return form_ ? form_->ProgressStatusLbl->text() : QString(); }
    void SetStatusText(const QString& text) override {
        if (form_) form_->ProgressStatusLbl->setText(text);
    }

private:
    QPointer<core::TProgressForm> form_;
    core::TProgressState gone_;
};

}  // namespace

void InstallRecordWindows() {
    SetRecordPanelFactory(
        [](const QString& caption, int64_t max) -> std::unique_ptr<TRecordPanel> { return std::make_unique<TFormPanel>(caption, max); });
    SetRecordMessageRoutine([](const QString& text, bool error) {
        if (error)
            QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
        else
            QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
    });
    InstallAutoConvertQueue([](const QString& fileName, core::TLoaderQueueItemPtr item) {
        core::ShowLoaderForm();
        core::AddLoaderQueueItem(fileName, std::move(item));
    });
}

}  // namespace records
