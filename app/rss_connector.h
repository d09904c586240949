#pragma once
// The sequential recorder connector: opens the pages of the selector's recorders one after
// another, at least 100 ms apart, and after a restore waits until every page is idle and
// then asks for direct recording to be restored. It runs in the GUI thread on a timer (it
// touches only windows), so closing the main window simply cancels it: there is no thread
// to wait for and nothing that could wait for the GUI thread.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <array>
#include <functional>

namespace app {

struct TConnectorSteps {
    std::function<int()> itemCount;           // items in the recorder selector
    std::function<void(int index)> askRSS;    // connect the item
    std::function<int()> pageCount;
    std::function<bool(int index)> pageReady;  // a page that is gone counts as ready
    std::function<void()> restoreDirView;      // post the restore of direct recording
    std::function<void()> finished;            // the last step: selector back, info window gone
};

class TRSSConnector : public QObject {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 100;

    TRSSConnector(TConnectorSteps steps, std::array<int, 4> restoreParams = {}, QObject* parent = nullptr);
    void Start();
    // Stops after the current step; finished() still runs once, restoreDirView() does not.
    void Cancel();
    bool Running() const { return running_; }
    int Index() const { return index_; }
    const std::array<int, 4>& RestoreParams() const { return params_; }

private:
    enum class TPhase { Ask, Check, Restore, Done };
    void Step();
    void Next(int ms);
    void Finish();

    TConnectorSteps steps_;
    std::array<int, 4> params_;
    QTimer timer_;
    QElapsedTimer since_;
    TPhase phase_ = TPhase::Ask;
    int index_ = 0;
    int pages_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
};

}  // namespace app
