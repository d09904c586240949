#include "app/text_viewer.h"

#include "core/codepage.h"
#include "platform/save_file.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

TTextViewer::TTextViewer(const QString& path, QWidget* parent, bool editable) : QDialog(parent), path_(path) {
    setObjectName(QStringLiteral("TTextViewer"));
    setWindowTitle(path);
    auto* l = new QVBoxLayout(this);
    edit_ = new QPlainTextEdit(this);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        edit_->setPlainText(core::Decode8Bit(f.readAll()));
    edit_->setReadOnly(!editable);
    l->addWidget(edit_, 1);
    auto* buttons = new QDialogButtonBox(editable ? QDialogButtonBox::Save | QDialogButtonBox::Close
                                                  : QDialogButtonBox::StandardButtons(QDialogButtonBox::Close),
                                         this);
    l->addWidget(buttons);
    if (editable)
        connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this, [this] {
            if (!Save())
                QMessageBox::warning(this, windowTitle(), QFile(path_).errorString());
        });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(640, 480);
}

bool TTextViewer::Save() {
    // Written aside and renamed, so that a failed write leaves the old file whole.
    if (!platform::SaveWholeFile(path_, core::Encode8Bit(edit_->toPlainText())))
        return false;
    saved_ = true;
    return true;
}

void ShowTextFile(const QString& path, QWidget* parent) {
    TTextViewer v(path, parent);
    v.exec();
}

bool EditTextFile(const QString& path, const QString& caption, bool editable, QWidget* parent) {
    TTextViewer v(path, parent, editable);
    if (!caption.isEmpty())
        v.setWindowTitle(caption);
    v.exec();
    return v.Saved();
}

}  // namespace app
