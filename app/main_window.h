#pragma once
// The program's main window: the PC panel on the left, the recorder panel on the right
// (recorder selector, one page per connected recorder, the header and address grids), the
// status bar with the clock, the hints and the link quality; the menus; in control mode the
// connection window and the recorder command layer it creates, and its reactions to the
// recorders' link events and file announcements, which it follows in the recorder registry
// (network/recorder_registry.h) like every other view of the recorder network.

#include "app/main_model.h"
#include "app/main_rules.h"
#include "app/page_interfaces.h"
#include "core/progress_queue.h"
#include "core/threads.h"
#include "core/watchdog_link.h"
#include "link/conn/conn_manager.h"
#include "network/recorder_registry.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QFileSystemModel;

namespace core {
class TInfoForm;
}
namespace zlink {
class TRSSCommandLayer;
class TRSSConnWindow;
}
namespace network {
class TRegistryLink;
}

namespace app {

class TFileMonitor;
class TPCDBSheet;
class TPCPanel;
class TRSSConnector;
class TGlbDlg;

// The main window's own messages (the word parameter and long parameter as posted).
constexpr uint32_t WM_GRAPH_DESTROYED = core::WM_USER + 111;
constexpr uint32_t WM_RSS_CONNECT = core::WM_USER + 200;
constexpr uint32_t WM_ADDR_COLLECTED = core::WM_USER + 201;
constexpr uint32_t WM_ADDR_NOREPLY = core::WM_USER + 202;
constexpr uint32_t WM_RESTORE_DIRVIEW = core::WM_USER + 203;
// To direct reception or direct view: resume after a TCP recorder reconnected.
constexpr uint32_t WM_DIRRECV_RESUME = core::WM_USER + 102;

// Who ran Connect.
enum class TConnectSender { Program, ConnectButton, ConnectItem, Popup, Autoconnect06, Other };

struct TMainOptions {
    TRSSPageFactory pageFactory;   // none: the placeholder page
    TMainServices services;
    zlink::TConnFormOptions conn;  // the connection window's options
    // Yes/No questions (the registration question, the adapter question): true for Yes.
    // None: a message box, or No on the offscreen platform.
    std::function<bool(const QString& text)> question;
    // The monotonic clock in ms for the one-second rules; none: a steady clock.
    std::function<double()> nowMs;
    bool startTimer = true;     // run the one-second timer
    bool startMonitor = true;   // run the folder monitor
    bool showConnWindow = false;
    // The recorder network the window shows (it outlives the window); none: the window
    // keeps one of its own.
    network::TRecorderRegistry* registry = nullptr;
};

class TZelvo41Form : public QMainWindow {
    Q_OBJECT
public:
    explicit TZelvo41Form(bool controlMode, TMainOptions options = {}, QWidget* parent = nullptr);
    ~TZelvo41Form() override;

    // The creation steps, in order; called once after construction.
    void FormCreate(const QStringList& args = {});
    bool Creating() const { return creating_.load(); }

    TZelvo41Model& Model() { return model_; }
    int CopyData(const QString& path);

    // ---- what other windows use ----
    QString GetRSSDestDir(int rss, bool useGroupFolder) const;
    void SetPCDir(const QString& folder);
    // Shows or hides the PC panel with the File menu's items that work on it.
    void ShowPCPanel(bool show);
    QString PCDir() const { return pcDir_; }
    void OpenRecordFile(const QString& path);
    zlink::TRSSConnForm* ConnForm() const { return conn_.get(); }
    zlink::TRSSCommandLayer* CommandLayer() const { return layer_.get(); }
    zlink::TRSSConnWindow* ConnWindow() const { return connWin_.get(); }
    network::TRecorderRegistry& Registry() const { return *registry_; }
    // The registry's feed from the connection window (control mode only).
    network::TRegistryLink* RegistryLink() const { return feed_.get(); }

    // ---- the recorder panel ----
    void Connect(TConnectSender sender);
    void ConnectAll(TConnectSender sender);
    void Disconnect();
    void DirectRecord();
    void Autoconnect41();
    int PageCount() const { return static_cast<int>(pages_.size()); }
    IRSSTabPage* Page(int index) const;
    IRSSTabPage* ActivePage() const;
    // A menu command that runs on the active page, when there is one.
    std::function<void()> OnActivePage(void (IRSSTabPage::*command)());
    IRSSTabPage* FindPage(int rss) const;
    int PageIndexOf(const IRSSTabPage* page) const;
    QComboBox* Selector() const { return selector_; }
    QTabWidget* PageControl() const { return pageControl_; }
    QTableWidget* AddressGrid() const { return addrGrid_; }
    QTableWidget* ParamGrid() const { return paramGrid_; }
    TRSSConnector* Connector() const { return connector_.get(); }
    // The menu state from the panel as it is now.
    TRSSPanelState PanelState() const;
    void UpdateSSRMenu();
    bool AutoconnectEnabled() const;

    // ---- link events, as the registry reports them (GUI thread) ----
    // Every recorder's lights from its routes and sockets (the registry's feed does it).
    void SyncDoTCPConnect();
    // A recorder announced its number; resume: the announcement's resume flag.
    void DoOnTCPDeviceNum(int rss, bool resume);
    void DoOnRSSAddress(const network::TAddressReport& report);
    void DoOnRSSFileReady(const network::TAnnouncedFile& file);
    // A recorder's link changed: the alarm line and the station state follow the TCP
    // command connection.
    void OnRecorderLink(int rss, const network::TRecorderLink& link);
    bool LoaderQueueHandler(const QString& label, const core::TLoaderQueueItemPtr& item);
    const TAddressPoll& AddressPoll() const { return addrPoll_; }
    int TCPConnectSyncRuns() const;

    // ---- the timer and the folder monitor ----
    void RSSTimerTick();
    TFileMonitor* FileMonitor() const { return monitor_.get(); }
    void StartFileMonitor(bool resume);
    // The monitor's GUI step: refreshes the PC file list when it changed (or when forced).
    void DoWhenFilesChanged(bool force);
    int FileListRebuilds() const { return rebuilds_; }
    const std::vector<TListedFile>& PCFiles() const { return pcFiles_; }
    QString PCFileMask() const;
    TPCPanel* PCPanel() const { return panel_; }
    // The PC panel's catalogue page (the timeline of the open catalogue).
    TPCDBSheet* CatalogueSheet() const { return pcdb_; }
    // "PC file manager" (false) or "Database" (true) of the View menu.
    void ShowCataloguePage(bool show);
    // The PC panel holds the folder monitor back while it lists or deletes; a change seen
    // meanwhile is taken up once it lets go.
    void SuspendFileMonitor(bool suspend);
    // The File menu's "Setup": the settings dialog, then what its values change.
    void FileSetup();
    // What follows a confirmed settings dialog: the panel moves to a new data folder, the
    // graph windows of the View menu redraw, the recorder selector is refilled.
    void SettingsApplied(const QString& formerDataFolder);

    // ---- layout ----
    int PCPanelWidth() const;
    int DiskPanelWidth() const;
    int PageControlHeight() const;
    // Applies the stored layout values to a client area of the given size and a screen.
    void ReadLayout(int screenWidth, int screenHeight);
    void WriteLayout();
    TWindowRect StoredRect() const { return rect_; }

    // The page of a recorder in the restore countdown (true while one runs).
    bool RestoreCountdownRunning() const { return restoreInfo_ != nullptr; }
    bool RestorePending() const { return restoreThread_ != nullptr; }
    // ---- the watchdog ----
    // The recorder pages as the watchdog's memory keeps them, by page index.
    std::vector<core::TWDPage> WDPages() const;
    // The delayed restore step: the UDP recorders of the saved page list are connected one
    // after another, the selector keeping its own items meanwhile.
    void RestoreUDPConnections();

    QMenu* SSRMenu() const { return ssrMenu_; }
    QMenu* ConnectionsMenu() const { return connMenu_; }
    QMenu* ViewMenu() const { return viewMenu_; }
    QMenu* HelpMenu() const { return helpMenu_; }
    QAction* Action(const char* name) const;
    QLabel* StatusPanel(int n) const { return status_[n]; }

    // SIGTERM or SIGINT: every waiting operation is cancelled (transfers keep their old
    // copies, as on any failure), and the message loop ends once they have ended, at most
    // a few seconds later, without the close query; the normal end then saves what a close
    // saves. A second call ends the loop at once.
    void EndBySignal();
    bool EndingBySignal() const { return ending_; }

    // The application's exception handler: one trace line, then the error box.
    static void ShowException(const char* what, bool platform);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

public:
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();

private:
    struct PageEntry {
        IRSSTabPage* page = nullptr;
        QWidget* tab = nullptr;
    };

    void BuildControls();
    void BuildMenus();
    void SetTexts();
    void OnWindowMessage(uint32_t msg, uintptr_t wp, intptr_t lp);
    void OnAddressCollected();
    void OnAddressNoReply(bool noReply);
    void RestoreDirView();
    // Counts the saved page list against the pages there are and starts the delayed restore.
    void StartRestore();
    IRSSTabPage* CreatePage(int number);
    PageEntry* EntryOf(const IRSSTabPage* page);
    PageEntry* EntryAt(int tabIndex);
    // A TCP recorder that called back during the restore after a restart.
    void CountRestore(IRSSTabPage* page);
    void OnPageIdle(IRSSTabPage* page, bool idle);
    void OnPageMode(IRSSTabPage* page, bool record);
    void OnFileSelect(const QString& name, bool openable, bool hasHeader);
    void ApplyFileCommands(const TFileCommands& c, const QString& name = QString());
    void ApplyColours();
    void ShowHint(const QString& text);
    void RefillPCFiles();
    double NowMs() const;
    bool Ask(const QString& text, bool defaultNo = false);
    // A menu command whose window is not part of this build says so.
    void NotBuiltYet();
    int SelectorIndexOf(const QString& text) const;
    QSize screen_size_for_layout() const;

    friend class TRSSConnector;

    TZelvo41Model model_;
    TMainOptions opts_;
    network::TRecorderRegistry* registry_ = nullptr;
    std::unique_ptr<network::TRecorderRegistry> ownRegistry_;
    std::unique_ptr<network::TRegistryLink> feed_;
    // The menu items by name: looked up on every menu update, never in the widget tree.
    mutable std::unordered_map<std::string, QAction*> actions_;
    std::atomic<bool> creating_{false};
    QElapsedTimer clock_;

    std::unique_ptr<zlink::TRSSConnForm> conn_;
    std::unique_ptr<zlink::TRSSCommandLayer> layer_;
    std::unique_ptr<zlink::TRSSConnWindow> connWin_;
    std::unique_ptr<TGlbDlg> ownGlb_;

    // PC panel.
    QSplitter* split_ = nullptr;
    QSplitter* pcSplit_ = nullptr;
    QSplitter* rssSplit_ = nullptr;
    int pcViewHeight_ = 0;
    QWidget* pcPanel_ = nullptr;
    TPCPanel* panel_ = nullptr;
    TPCDBSheet* pcdb_ = nullptr;
    QString pcDir_;
    int monitorHeld_ = 0;
    bool changeWhileHeld_ = false;
    std::vector<TListedFile> pcFiles_;
    int rebuilds_ = 0;
    bool refreshing_ = false;
    // Recorder panel.
    QWidget* rssPanel_ = nullptr;
    QToolBar* rssTools_ = nullptr;
    QToolButton* intervalBtn_ = nullptr;
    QTimer* hintTimer_ = nullptr;
    QComboBox* selector_ = nullptr;
    QTabWidget* pageControl_ = nullptr;
    QStackedWidget* grids_ = nullptr;
    QTableWidget* paramGrid_ = nullptr;
    QTableWidget* addrGrid_ = nullptr;
    QLabel* tcpLabel_ = nullptr;
    std::vector<PageEntry> pages_;
    int intervalIndex_ = 0;
    // Status bar.
    QLabel* status_[3] = {nullptr, nullptr, nullptr};
    TStatusColour qualityColour_ = TStatusColour::Normal;
    int minQuality_ = 100;
    QTimer* timer_ = nullptr;
    // Menus.
    QMenu* fileMenu_ = nullptr;
    QMenu* ssrMenu_ = nullptr;
    QMenu* connMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    std::vector<QAction*> graphItems_;

    TAddressPoll addrPoll_;
    std::unique_ptr<TRSSConnector> connector_;
    std::unique_ptr<TFileMonitor> monitor_;
    std::unique_ptr<core::TInfoForm> restoreInfo_;
    int restoreCount_ = 0;
    core::TDelayedCallHandle restoreThread_;
    // The saved page list as this start found it: the pages opened meanwhile save the list
    // anew, and the UDP recorders must not be lost to that.
    core::TWDSavedState restoreState_;
    QStringList restoreSelector_;  // the selector's items while a restore replaced them
    bool restoreSelectorKept_ = false;
    double tcpConnTime_ = 0;  // date-time, 0 none
    TWindowRect rect_;
    bool maximize_ = true;
    int pcPanelWidth_ = 0;
    bool closed_ = false;
    bool destroyed_ = false;
    bool ending_ = false;
};

// The application object: an exception that escapes an event handler is traced and shown,
// and the window stays usable.
class TZelvo41Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override;
};

}  // namespace app
