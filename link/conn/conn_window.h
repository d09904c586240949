#pragma once
// The connection window: a stay-on-top tool window over TRSSConnForm. Tabs at the bottom,
// two per adapter (TCP, UDP), each with the page's options at the top and, while the page is
// in use, its transport host window under them; the adapter selector, the apply and refresh
// buttons. It only shows the manager's state and passes the operator's choices on.

#include "link/conn/conn_manager.h"

#include <QWidget>
#include <vector>

class QComboBox;
class QPushButton;
class QTabWidget;

namespace zlink {

class TRSSConnTools;
class TScenarioPanel;
class TSerialLinePanel;
class TUDPDebugWinForm;

class TRSSConnWindow : public QWidget {
    Q_OBJECT
public:
    explicit TRSSConnWindow(TRSSConnForm* form, QWidget* parent = nullptr);
    ~TRSSConnWindow() override;

    TRSSConnForm* Form() const { return form_; }
    QTabWidget* Pages() const { return pages_; }
    QComboBox* AdapterSelector() const { return adapters_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* RefreshButton() const { return refresh_; }
    TRSSConnTools* Tools(int page) const;
    // The scenario test panel (with the switch "Scenario"; none otherwise).
    TScenarioPanel* Scenario() const { return scenario_; }
    // The serial line's tab after the pages (with the switch "SerialLine"; -1 otherwise).
    int SerialTab() const { return serialTab_; }
    TSerialLinePanel* SerialLinePanel() const { return linePanel_; }
    // The apply button on the serial line's tab: opens the line with the panel's settings,
    // or closes the line in use.
    bool ApplySerialLine();

    // Shows or hides the window; brings it up when visible afterwards. Returns visibility.
    bool ShowConn(bool show);
    // Saves the position; the manager keeps the rest.
    void SavePosition();

    void Rebuild();

protected:
    // Closing the window ends a running scenario.
    void closeEvent(QCloseEvent* e) override;

private:
    // The client the scenario sends through: the last one of the active UDP page's host.
    TClientDescription* ScenarioClient() const;
    void OnApply();
    void OnRefresh();
    void OnAdapterChanged(int index);
    void OnPageChanged(int index);
    void TakeOptions(int page);
    void UpdateButton();

    TRSSConnForm* form_;
    QTabWidget* pages_ = nullptr;
    QComboBox* adapters_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* refresh_ = nullptr;
    std::vector<TRSSConnTools*> tools_;
    std::vector<TUDPDebugWinForm*> hosts_;
    bool syncing_ = false;
    TScenarioPanel* scenario_ = nullptr;
    TSerialLinePanel* linePanel_ = nullptr;
    TSerialLineOptions lineOpts_;
    bool lineOptsTaken_ = false;
    int serialTab_ = -1;
};

// The process's connection window (none without one); ShowRSSConnForm as the main window
// calls it.
void SetRSSConnWindow(TRSSConnWindow* window);
bool ShowRSSConnForm(bool show);

}  // namespace zlink
