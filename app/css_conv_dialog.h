#pragma once
// The CSS converter dialog with its station table and descriptor list editor: thin forms
// over TCssConverterModel, TStationTable and TDescriptorListModel.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "records/css_dialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace app {

// The question for the code of one recorder: "ID definition for Station #%d"; OK takes
// only a code the table accepts. True for OK, with code set.
bool AskStationCode(int number, QString& numberText, QString& code, QWidget* parent = nullptr);
// The question for a new pair of number and code.
bool AskNewRelation(QString& numberText, QString& code, QWidget* parent = nullptr);
// The descriptor list editor on a copy of list; OK replaces list.
bool EditDescriptorList(QStringList& list, QWidget* parent = nullptr);

// The station table window, editing the table it is given (shown without blocking).
class TCorrTable : public QDialog {
    Q_OBJECT
public:
    TCorrTable(records::TStationTable& table, QWidget* parent = nullptr);
    void Fill();
    // The popup's items: a new pair through AskNewRelation, the current row deleted.
    void InsertRow();
    void DeleteRow();
    // The question of Insert; AskNewRelation when not set.
    std::function<bool(QString& number, QString& code)> askNew;

    QTableWidget* Editor = nullptr;
    QMenu* PopupMenu = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    records::TStationTable& table_;
    bool filling_ = false;
};

class TListEditForm : public QDialog {
    Q_OBJECT
public:
    TListEditForm(const QStringList& names, QWidget* parent = nullptr);
    const records::TDescriptorListModel& Model() const { return model_; }

    QListWidget* FileBox = nullptr;
    QPushButton *DelBtn = nullptr, *DelAllBtn = nullptr, *DelInvalidBtn = nullptr, *OkBtn = nullptr,
                *CancelBtn = nullptr;

private:
    void Fill();
    records::TDescriptorListModel model_;
};

class TCSSConverterForm : public QDialog {
    Q_OBJECT
public:
    // Reads the descriptor list and the station table from the settings store.
    explicit TCSSConverterForm(const QString& initialDir, QWidget* parent = nullptr);
    // Writes them back.
    ~TCSSConverterForm() override;

    records::TCssConverterModel& Model() { return model_; }

    // The open dialog's files (the folder it starts in); a file dialog when not set.
    std::function<QStringList(const QString& folder)> chooseSources;
    // The save dialog's descriptor name; a file dialog when not set.
    std::function<QString(const QString& folder)> chooseDescriptor;
    // The station question; AskStationCode when not set.
    records::TAskStationCode askCode;
    // The end of a run: its text and whether it failed; a message box when not set.
    std::function<void(const QString& text, bool error)> report;

    void SelectSources();
    void AddSources();
    void DeleteSelected();
    void SelectDescriptor();
    void EditDescriptors();
    void Start();

    QPushButton *SelSourceBtn = nullptr, *AddSourceBtn = nullptr, *TableBtn = nullptr, *StartBtn = nullptr,
                *CloseBtn = nullptr;
    QToolButton *SelDestBtn = nullptr, *EditDestBtn = nullptr;
    QLabel *SrcLbl = nullptr, *DestLbl = nullptr;
    QListWidget* SourceBox = nullptr;
    QComboBox* DestBox = nullptr;
    QGroupBox* DecisionGroup = nullptr;
    QRadioButton *AppendBtn = nullptr, *RewriteBtn = nullptr;
    QMenu* PopupMenu = nullptr;
    TCorrTable* Table = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    records::TAskStationCode Ask();
    QStringList ChooseSources();
    void FillSources();
    void FillDescriptors();
    void UpdateDecision();
    void Report(const QString& text, bool error);
    records::TCssConverterModel model_;
    QString initialDir_;
};

// The dialog; true when it ended with OK.
bool ExecuteCSSConverter(const QString& initialDir, QWidget* parent = nullptr);

}  // namespace app
