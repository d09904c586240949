#pragma once
// The text viewer of the PC panel's "Open" for log and modem files: the file's text (code
// page 1251) in an editor with the full path as caption, modal, with saving allowed.

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace app {

class TTextViewer : public QDialog {
    Q_OBJECT
public:
    // Read-only: the text cannot be edited and there is no Save button.
    explicit TTextViewer(const QString& path, QWidget* parent = nullptr, bool editable = true);
    QPlainTextEdit* Editor() const { return edit_; }
    // Writes the edited text back; false when the file cannot be written.
    bool Save();
    // True once a save succeeded.
    bool Saved() const { return saved_; }

private:
    QString path_;
    QPlainTextEdit* edit_ = nullptr;
    bool saved_ = false;
};

// Shows the viewer modally.
void ShowTextFile(const QString& path, QWidget* parent = nullptr);
// Shows a file under the caption modally (a recorder's downloaded copy); true when it was
// saved.
bool EditTextFile(const QString& path, const QString& caption, bool editable, QWidget* parent = nullptr);

}  // namespace app
