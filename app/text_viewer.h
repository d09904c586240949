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
    explicit TTextViewer(const QString& path, QWidget* parent = nullptr);
    QPlainTextEdit* Editor() const { return edit_; }
    // Writes the edited text back; false when the file cannot be written.
    bool Save();

private:
    QString path_;
    QPlainTextEdit* edit_ = nullptr;
};

// Shows the viewer modally.
void ShowTextFile(const QString& path, QWidget* parent = nullptr);

}  // namespace app
