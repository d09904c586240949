#include "link/transfer/rss_filer_panel.h"

#include "core/progress_forms.h"

#include <QLabel>
#include <QPointer>

namespace zlink {

namespace {

class TFilerFormPanel final : public IFilerPanel {
public:
    TFilerFormPanel(QPoint pos, const QString& caption, int64_t max)
        : caption_(caption), form_(new core::TProgressForm(pos, caption, 1, core::ShowLoaderForm())) {
        form_->State().OnFormatPosition = [](int64_t p, int64_t& bytes, QString& text) {
            text = FilerPositionText(p, bytes);
        };
        form_->SetBarMaximum(std::max<int64_t>(max, 1));
        form_->State().OnCancel = [this] {
            if (onCancel_)
                onCancel_();
        };
    }
    ~TFilerFormPanel() override { delete form_.data(); }

    core::TProgressForm* Form() const { return form_.data(); }

    int64_t Maximum() const override { return form_ ? form_->State().Maximum() : 1; }
    void SetMaximum(int64_t max) override {
        if (form_)
            form_->SetBarMaximum(max);
    }
    void SetPosition(int64_t pos) override {
        position_ = pos;
        if (form_)
            form_->SetPosition(pos);
    }
    int64_t Position() const override { return position_.load(); }
    // A panel whose form has gone (its window was freed) counts as cancelled.
    bool CancelPressed() const override { return !form_ || form_->CancelFlag() != 0; }
    int CancelCount() const override { return form_ ? form_->CancelCount() : 1; }
    void PressCancel() override {
        if (form_)
            form_->State().PressCancel();
    }
    void SetStatusText(const QString& text) override {
        status_ = text;
        if (form_)
            form_->ProgressStatusLbl->setText(text);
    }
    QString StatusText() const override { return status_; }
    QString Caption() const override { return caption_; }
    QString ValueText() const override { return form_ ? form_->State().ValueText() : QString(); }
    void Hide() override {
        hidden_ = true;
        if (form_)
            form_->hide();
    }
    bool Hidden() const override { return hidden_; }
    void SetOnCancel(std::function<void()> fn) override { onCancel_ = std::move(fn); }

private:
    QString caption_;
    QPointer<core::TProgressForm> form_;
    std::atomic<int64_t> position_{0};
    QString status_;
    bool hidden_ = false;
    std::function<void()> onCancel_;
};

}  // namespace

void InstallFilerPanelForms() {
    SetFilerPanelMaker([](QPoint pos, const QString& caption, int64_t max) -> std::unique_ptr<IFilerPanel> {
        return std::make_unique<TFilerFormPanel>(pos, caption, max);
    });
}

core::TProgressForm* FilerPanelForm(IFilerPanel& panel) {
    auto* p = dynamic_cast<TFilerFormPanel*>(&panel);
    return p ? p->Form() : nullptr;
}

}  // namespace zlink
