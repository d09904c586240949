#pragma once
// The settings window: a modal dialog over the settings dialog's rules (TGlbDlgModel). It
// shows the edited copy, forwards its controls' commands to the rules, saves with "Save"
// and reloads everything with "Cancel" or the close box. It also owns the backup copier,
// which it pauses while it is shown and hands the saved folders after every close.

#include "app/backup_copier.h"
#include "app/glb_dlg_rules.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QButtonGroup;
class QCheckBox;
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
    // connection window, the coordinates window). Each does nothing until its handler is
    // installed.
    enum class THook { Graphics, Spectrums, Windows, Filters, Sensors, TcpUdp, Coordinates };

    explicit TGlbDlgWindow(TGlbDlg& settings, QWidget* parent = nullptr);
    ~TGlbDlgWindow() override;

    TGlbDlgModel& Model() { return model_; }
    void SetHook(THook hook, std::function<void(TGlbDlgWindow&)> handler);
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
    void RunHook(THook hook);
    void Browse(QLineEdit* field);
    void HandFoldersToCopier();

    TGlbDlgModel model_;
    std::map<THook, std::function<void(TGlbDlgWindow&)>> hooks_;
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
};

}  // namespace app
