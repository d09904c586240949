#pragma once
// The placeholder recorder page, until the recorder pages are built: it shows the recorder's
// text and the two link lights of its registry entry, is always idle and starts nothing.

#include "app/page_interfaces.h"
#include "network/recorder_binding.h"

#include <QWidget>

class QLabel;

namespace app {

class TRSSStubPage : public QWidget, public IRSSTabPage {
    Q_OBJECT
public:
    explicit TRSSStubPage(QWidget* parent = nullptr);

    QWidget* Widget() override { return this; }
    void AttachRegistry(network::TRecorderRegistry* registry) override { binding_.Attach(registry, this); }
    int RSSNum() const override { return rss_; }
    void SetRSSNum(int number) override;
    QString Caption() const override { return caption_; }
    bool IsIdle() const override { return true; }
    bool HasSystemCfg() const override { return false; }
    QStringList Drives() const override { return {}; }
    bool HasFiles() const override { return false; }
    int TimeFreqInt() const override { return interval_; }
    void SetTimeFreqInt(int index) override { interval_ = index; }
    void InitConnection(bool) override {}
    void DetectRSSNumber() override {}
    bool HasCancelHandler() const override { return false; }
    void CancelClick() override {}
    QString CurrentDrive() const override { return QString(); }
    QString CurrentDir() const override { return QString(); }
    bool ChangeDir(int, const QString&) override { return false; }
    bool FindFileItem(const QString&, int64_t*) const override { return false; }
    bool AddFileItem(const QString&, int64_t) override { return false; }
    void CopyFileFromRSS(const QString&, int, const QString&, const QString&) override {}
    void SetCallbacks(const TRSSPageCallbacks& callbacks) override { callbacks_ = callbacks; }
    void ClearCallbacks() override { callbacks_ = {}; }

    bool CommandLed() const { return cmdLed_; }
    bool DataLed() const { return dataLed_; }

private:
    void ShowLink(const network::TRecorderLink& link);
    void ShowHighlight(bool yellow);

    network::TRecorderBinding binding_;
    int rss_ = -1;
    int interval_ = 0;
    QString caption_;
    bool cmdLed_ = false, dataLed_ = false;
    QLabel* info_;
    QLabel* cmd_;
    QLabel* data_;
    TRSSPageCallbacks callbacks_;
};

}  // namespace app
