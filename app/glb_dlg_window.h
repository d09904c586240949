#pragma once
// The settings window: a modal dialog over the settings dialog's rules (TGlbDlgModel). It
// shows the edited copy, forwards its controls' commands to the rules, saves with "Save"
// and reloads everything with "Cancel" or the close box. It also owns the backup copier,
// which it pauses while it is shown and hands the saved folders after every close.

#include "app/backup_copier.h"
#include "app/glb_dlg_groups.h"
#include "app/glb_dlg_rules.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>

#include <functional>
#include <map>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QLabel;

namespace app {

class TGlbDlgWindow : public QDialog {
    Q_OBJECT
public:
    // Buttons whose dialogs belong to other windows (graphs, spectra, filters, sensors, the
    // connection window, the coordinates window). A button stays disabled until its handler
    // is installed: the program's entry installs the defaults of every window it makes.
    enum class THook { Graphics, Spectrums, Windows, Filters, Sensors, TcpUdp, Coordinates };
    using THookHandler = std::function<void(TGlbDlgWindow&)>;

    // A group page of the group sheet: the page (owned by the sheet), its member list (rows
    // captioned with the recorder text; columns key, K1..K3, P1..P3, point, ATS; the row's
    // colour as the text of Qt::UserRole of column 0) and its labelled values for the report.
    struct TGroupPage {
        QWidget* widget = nullptr;
        QTreeWidget* members = nullptr;
        std::function<std::vector<std::pair<QString, int>>()> values;
        // The group's ten parameters as the page shows them; the defaults when not set.
        std::function<TGroupParamArray()> params;
    };
    // Makes the page for group index with the name (the group editor loads its settings).
    using TGroupPageMaker = std::function<TGroupPage(QWidget* parent, int index, const QString& name)>;
    // Questions of the group layer: a text (title, prompt, in/out value) → true on OK; the
    // export's file name → empty when cancelled; the factors of a member row through the
    // sensor dialog (types 1 velocity, 2 acceleration; scales) → true on OK.
    using TTextQuery = std::function<bool(const QString& title, const QString& prompt, QString& value)>;
    using TFileQuery = std::function<QString()>;
    using TFactorEditor = std::function<bool(std::array<int32_t, 8>& types, std::array<float, 8>& scales)>;

    explicit TGlbDlgWindow(TGlbDlg& settings, QWidget* parent = nullptr);
    ~TGlbDlgWindow() override;

    // Handlers and makers that every window made afterwards starts with.
    static void SetDefaultHook(THook hook, THookHandler handler);
    static void SetDefaultGroupPageMaker(TGroupPageMaker maker);
    static void SetDefaultFactorEditor(TFactorEditor editor);

    TGlbDlgModel& Model() { return model_; }
    void SetHook(THook hook, THookHandler handler);
    bool HasHook(THook hook) const;
    void SetTextQuery(TTextQuery q) { textQuery_ = std::move(q); }
    void SetFileQuery(TFileQuery q) { fileQuery_ = std::move(q); }
    void SetFactorEditor(TFactorEditor e) { factorEditor_ = std::move(e); }
    // Where the validation's messages go; an error box unless replaced.
    void SetMessageSink(TGlbDlgModel::TMessageSink sink);

    // A finished record file for the backup copier; from any thread.
    void QueueBackup(const QString& fileName);
    TBackupCopier* Copier() { return copier_.get(); }

    // "Save": true when validated and written (the dialog then closes with OK).
    bool SaveCommand();

    // The controls, for the window's tests and the neighbouring dialogs.
    QLineEdit* DataStr() const { return dataStr_; }
    QListWidget* ExtList() const { return extList_; }
    QLineEdit* ExtStr() const { return extStr_; }
    QPushButton* ExtAdd() const { return extAdd_; }
    QPushButton* ExtDelete() const { return extDel_; }
    QListWidget* ChannelList() const { return chanList_; }
    QLineEdit* ChanStr() const { return chanStr_; }
    QListWidget* FilterList() const { return filterList_; }
    QLineEdit* FilterStr() const { return filterStr_; }
    QPushButton* FilterPlus() const { return filterPlus_; }
    QPushButton* FilterMinus() const { return filterMinus_; }
    QSpinBox* DeviceCountStr() const { return deviceCount_; }
    QTableWidget* IPAddrGrid() const { return ipGrid_; }
    QTableWidget* DynIPAddrGrid() const { return dynGrid_; }
    QPushButton* SaveButton() const { return saveBtn_; }
    QPushButton* CancelButton() const { return cancelBtn_; }
    QPushButton* HookButton(THook hook) const;
    QCheckBox* UseRSSGrpFlag() const { return useGroups_; }
    QSpinBox* FragmentLengthSpin() const { return fragment_; }

    // The group layer (inert while "Use SSR groups" is off; each command tests it first).
    bool GroupsOn() const;
    QTabWidget* GroupPages() const { return groupPages_; }
    QPushButton* GroupPlus() const { return grpPlus_; }
    QPushButton* GroupMinus() const { return grpMinus_; }
    QPushButton* GroupExport() const { return grpExport_; }
    QDoubleSpinBox* LSSVoltage() const { return lssVolt_; }
    QDoubleSpinBox* ASSKVoltage() const { return asskVolt_; }
    QButtonGroup* VoltageMessage() const { return voltMsg_; }
    QWidget* HTTPPage() const { return httpPage_; }
    bool HTTPPageShown() const;
    QListWidget* HTTPList() const { return httpList_; }
    QLineEdit* HTTPStr() const { return httpStr_; }
    QLineEdit* HTTPServerStr() const { return httpServer_; }
    QListWidget* HTTPEvents() const { return httpEvents_; }
    QPushButton* HTTPPlus() const { return httpPlus_; }
    QPushButton* HTTPMinus() const { return httpMinus_; }
    QTreeWidget* ActiveMembers() const;

    bool AddGroup();
    bool DeleteGroup();
    bool RenameGroup();
    // Asks for the file and writes the group report; true when written.
    bool ExportGroups();
    std::vector<TGroupReportPage> GroupReportPages() const;
    // The member list's popup items on the active page's selected rows.
    bool RemoveMembers();
    bool ToggleMemberKey();
    bool EditMemberFactors();
    bool EditMemberThreshold(int k);  // 1..3
    bool EditMemberPoint();
    bool ToggleMemberATS();
    bool SetMemberColour(int index);  // into kGroupColours
    // The recorder grids' popup item "%s->%s": the grid's selected recorder into the active
    // group; its caption ("X" without a selection).
    QString GridToGroupCaption(QTableWidget* grid) const;
    bool AddGridRecorderToGroup(QTableWidget* grid);
    // The popup menus as they would show (built on each request; for the tests too).
    std::unique_ptr<QMenu> MemberMenu();
    std::unique_ptr<QMenu> GridMenu(QTableWidget* grid);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Build();
    void ShowValues();
    void ReadFields();
    void ShowExtensions();
    void ShowChannels(int select);
    void ShowFilters(int select);
    void ShowStations();
    void UpdateFilterButtons();
    void UpdateHookButtons();
    void UpdateGroupButtons();
    void ResetGroupLayer();
    void RunHook(THook hook);
    void Browse(QLineEdit* field);
    void HandFoldersToCopier();
    void BuildGroupLayer(QWidget* stations, QVBoxLayout* into);
    void BuildHTTPPage();
    void UseGroupsChanged(bool on);
    // Hands the group layer as the dialog shows it to the settings.
    void PublishGroupLayer();
    QStringList GroupNames(int except) const;
    std::vector<QTreeWidgetItem*> SelectedMembers() const;
    void CreateGroupFolders();
    bool AskText(const QString& title, const QString& prompt, QString& value);
    bool GroupNameUsable(const QString& name);
    int MemberFactorKind(const QTreeWidgetItem* it, int k) const;

    TGlbDlgModel model_;
    std::map<THook, THookHandler> hooks_;
    std::map<THook, QPushButton*> hookButtons_;
    std::unique_ptr<QObject> copyGate_;  // the copier's way into the GUI thread
    std::unique_ptr<TBackupCopier> copier_;

    QTabWidget* pages_ = nullptr;
    QLineEdit *dataStr_ = nullptr, *extStr_ = nullptr, *chanStr_ = nullptr, *cacheStr_ = nullptr,
              *backupStr_ = nullptr, *filterStr_ = nullptr, *uutvAddr_ = nullptr;
    QListWidget *extList_ = nullptr, *chanList_ = nullptr, *filterList_ = nullptr;
    QPushButton *extAdd_ = nullptr, *extDel_ = nullptr, *filterPlus_ = nullptr, *filterMinus_ = nullptr,
                *saveBtn_ = nullptr, *cancelBtn_ = nullptr, *backupBrowse_ = nullptr;
    QButtonGroup *subdir_ = nullptr, *overwrite_ = nullptr, *autoConvert_ = nullptr, *fixedMult_ = nullptr;
    QCheckBox *useCache_ = nullptr, *useSensors_ = nullptr, *spectrAsTime_ = nullptr, *uutvAuto_ = nullptr,
              *useStrm_ = nullptr, *useGroups_ = nullptr;
    QSpinBox *maxGraph_ = nullptr, *fragment_ = nullptr, *cutFreq_ = nullptr, *deviceCount_ = nullptr,
             *uutvNum_ = nullptr, *uutvInterval_ = nullptr;
    QTabWidget* stationPages_ = nullptr;
    QTableWidget *ipGrid_ = nullptr, *dynGrid_ = nullptr;
    QLabel* deviceCountLabel_ = nullptr;
    QLabel* backupLabel_ = nullptr;

    TGroupPageMaker groupMaker_;
    TTextQuery textQuery_;
    TFileQuery fileQuery_;
    TFactorEditor factorEditor_;
    std::vector<TGroupPage> groups_;  // in sheet order
    QTabWidget* groupPages_ = nullptr;
    QPushButton *grpPlus_ = nullptr, *grpMinus_ = nullptr, *grpExport_ = nullptr;
    QLabel *voltLabel_ = nullptr, *lssVoltLabel_ = nullptr, *asskVoltLabel_ = nullptr;
    QDoubleSpinBox *lssVolt_ = nullptr, *asskVolt_ = nullptr;
    QWidget* voltMsgBox_ = nullptr;
    QButtonGroup* voltMsg_ = nullptr;
    QVBoxLayout* groupLayout_ = nullptr;
    QWidget* httpPage_ = nullptr;
    QListWidget *httpList_ = nullptr, *httpEvents_ = nullptr;
    QLineEdit *httpStr_ = nullptr, *httpServer_ = nullptr;
    QPushButton *httpPlus_ = nullptr, *httpMinus_ = nullptr;
};

}  // namespace app
