#include "core/file_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

namespace core {

namespace {

const QString kReadOnly = QStringLiteral("Только чтение");
const QString kAskSave = QStringLiteral("Файл изменился. Сохранить?");

QAction* Item(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key = {}) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

}  // namespace

TFileViewForm::TFileViewForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFileViewForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    MainMenu = new QMenuBar(this);
    l->setMenuBar(MainMenu);
    mmFile = MainMenu->addMenu(QStringLiteral("Файл"));
    mmFile->setObjectName(QStringLiteral("mmFile"));
    mmFileSave = Item(mmFile, "mmFileSave", QStringLiteral("Сохранить"));
    mmFileSaveAs = Item(mmFile, "mmFileSaveAs", QStringLiteral("Сохранить как"));
    mmFile->addSeparator();
    mmClose = Item(mmFile, "mmClose", QStringLiteral("Закрыть"));
    mmEdit = MainMenu->addMenu(QStringLiteral("Редактировать"));
    mmEdit->setObjectName(QStringLiteral("mmEdit"));
    mmEditUndo = Item(mmEdit, "mmEditUndo", QStringLiteral("Отменить"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    mmEdit->addSeparator();
    mmEditCut = Item(mmEdit, "mmEditCut", QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X));
    mmEditCopy = Item(mmEdit, "mmEditCopy", QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C));
    mmEditPaste = Item(mmEdit, "mmEditPaste", QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V));
    mmEditDel = Item(mmEdit, "mmEditDel", QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete));
    mmEditSelectAll = Item(mmEdit, "mmEditSelectAll", QStringLiteral("Выделить все"));
    // The editor handles its own keys; the menu's shortcuts are shown, not bound twice.
    for (QAction* a : mmEdit->actions())
        a->setShortcutContext(Qt::WidgetShortcut);

    FileMemo = new QPlainTextEdit(this);
    FileMemo->setObjectName(QStringLiteral("FileMemo"));
    FileMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FileMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FileMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    FileMemo->setFont(mono);
    l->addWidget(FileMemo);

    connect(mmFileSave, &QAction::triggered, this, [this] { SaveFile(true); });
    connect(mmFileSaveAs, &QAction::triggered, this, [this] { SaveFile(false); });
    connect(mmClose, &QAction::triggered, this, &QWidget::close);
    connect(mmEditUndo, &QAction::triggered, FileMemo, &QPlainTextEdit::undo);
    connect(mmEditCut, &QAction::triggered, FileMemo, &QPlainTextEdit::cut);
    connect(mmEditCopy, &QAction::triggered, FileMemo, &QPlainTextEdit::copy);
    connect(mmEditPaste, &QAction::triggered, FileMemo, &QPlainTextEdit::paste);
    connect(mmEditDel, &QAction::triggered, this, [this] { FileMemo->textCursor().removeSelectedText(); });
    connect(mmEditSelectAll, &QAction::triggered, FileMemo, &QPlainTextEdit::selectAll);
    connect(mmEdit, &QMenu::aboutToShow, this, &TFileViewForm::UpdateEditMenu);

    resize(640, 431 + MainMenu->sizeHint().height());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TFileViewForm::Open(const QString& fileName, bool readOnly, bool oemConvert) {
    FileName = fileName;
    for (QAction* a : {mmFileSave, mmEditUndo, mmEditCut, mmEditPaste, mmEditDel}) a->setVisible(!readOnly);
    FileMemo->setReadOnly(readOnly);
    QString why;
    if (!file_.Load(fileName, oemConvert, &why))
        QMessageBox::warning(this, windowTitle(), fileName + QStringLiteral(":\n") + why);
    FileMemo->setPlainText(file_.Text());
    FileMemo->document()->setModified(false);
    UpdateEditMenu();
}

QString TFileViewForm::EditorText() const {
    // The raw text: the plain text would turn no-break spaces into blanks.
    return FileMemo->document()->toRawText();
}

void TFileViewForm::UpdateEditMenu() {
    const bool selection = FileMemo->textCursor().hasSelection();
    mmEditUndo->setEnabled(FileMemo->document()->isUndoAvailable());
    mmEditCut->setEnabled(selection);
    mmEditCopy->setEnabled(selection);
    mmEditDel->setEnabled(selection);
    const QMimeData* m = QApplication::clipboard()->mimeData();
    mmEditPaste->setEnabled(m && m->hasText());
}

bool TFileViewForm::SaveFile(bool bySave) {
    const QFileInfo fi(FileName);
    QString target = FileName;
    if (!bySave) {
        if (chooseSaveName) {
            target = chooseSaveName(fi.absolutePath(), fi.fileName());
        } else {
            QFileDialog dlg(this, QString(), fi.absolutePath(), QStringLiteral("Все файлы (*)"));
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
            dlg.setOption(QFileDialog::ReadOnly, false);
            dlg.selectFile(fi.fileName());
            target = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                      : QString();
        }
        if (target.isEmpty())
            return false;
    }
    QString why;
    if (!file_.Save(target, EditorText(), &why)) {
        QMessageBox::critical(this, windowTitle(), target + QStringLiteral(":\n") + why);
        return false;
    }
    // The undo history goes; the modified flag stays, so closing still asks.
    const bool modified = FileMemo->document()->isModified();
    FileMemo->document()->clearUndoRedoStacks();
    FileMemo->document()->setModified(modified);
    SavedBySave = bySave;
    return true;
}

bool TFileViewForm::CloseQuery() {
    if (!FileMemo->document()->isModified() || !mmFileSave->isVisible())
        return true;
    int answer;
    if (askSave) {
        answer = askSave(kAskSave);
    } else {
        answer = QMessageBox::question(this, windowTitle(), kAskSave,
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    }
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes)
        return SaveFile(true);
    return true;
}

void TFileViewForm::done(int r) {
    // Every way of closing (the menu, the window's close button, Escape) comes here.
    if (r == QDialog::Rejected && isVisible() && !CloseQuery())
        return;
    QDialog::done(r);
}

bool ShowTextFile(const QString& caption, const QString& fileName, bool readOnly, bool oemConvert, bool modal,
                  bool autoFree) {
    auto* f = new TFileViewForm(nullptr);
    f->setWindowTitle(readOnly ? caption + QStringLiteral(" (") + kReadOnly + QChar(')') : caption);
    f->FreeOnClose = autoFree && !modal;
    f->Open(fileName, readOnly, oemConvert);
    if (modal) {
        f->exec();
        const bool saved = f->SavedBySave;
        delete f;
        return saved;
    }
    f->setAttribute(Qt::WA_DeleteOnClose, f->FreeOnClose);
    f->show();
    return false;
}

}  // namespace core
