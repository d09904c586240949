#pragma once
// The file viewer: a text file (a recorder's log, a modem or parameter file) in a plain text
// editor, read-only or not, modal or not, with Save and Save as. Its texts are Russian
// only. The file keeps its code page and line ends when saved (TTextFileModel).

#include <QDialog>
#include <QString>

#include <functional>

#include "core/text_file.h"

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;

namespace core {

class TFileViewForm : public QDialog {
    Q_OBJECT
public:
    explicit TFileViewForm(QWidget* parent = nullptr);

    // Loads the file into the editor (read through code page 866 when oemConvert).
    void Open(const QString& fileName, bool readOnly, bool oemConvert);

    QPlainTextEdit* FileMemo = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* mmFile = nullptr;
    QMenu* mmEdit = nullptr;
    QAction *mmFileSave = nullptr, *mmFileSaveAs = nullptr, *mmClose = nullptr;
    QAction *mmEditUndo = nullptr, *mmEditCut = nullptr, *mmEditCopy = nullptr, *mmEditPaste = nullptr,
            *mmEditDel = nullptr, *mmEditSelectAll = nullptr;

    QString FileName;
    bool FreeOnClose = false;
    bool SavedBySave = false;
    // The save dialog of Save as: the folder to start in and the file's name, to the chosen
    // path (empty: cancelled). A file dialog asking before it overwrites when not set.
    std::function<QString(const QString& folder, const QString& name)> chooseSaveName;
    // The close question "Файл изменился. Сохранить?": QMessageBox::Yes, No or Cancel. A
    // message box when not set.
    std::function<int(const QString& text)> askSave;

    // The text as it would be written (the editor's text with its paragraph breaks).
    QString EditorText() const;
    // Save (bySave) or Save as; false when cancelled or the file could not be written (then
    // said in a message box).
    bool SaveFile(bool bySave);
    // Refreshes the edit menu's items from the editor and the clipboard.
    void UpdateEditMenu();

protected:
    void done(int r) override;

private:
    bool CloseQuery();
    TTextFileModel file_;
};

// Shows fileName under caption (followed by " (Только чтение)" when readOnly). Modal: runs
// the viewer, then frees it, and returns whether its last save was Save. Not modal: shows it
// and returns false; autoFree frees it when it closes, else closing hides it.
bool ShowTextFile(const QString& caption, const QString& fileName, bool readOnly, bool oemConvert, bool modal,
                  bool autoFree);

}  // namespace core
