// The file viewer and the formatted spin edit as widgets, driven offscreen. (The program's
// QApplication comes from test_forms.cpp.)

#include "core/file_view.h"
#include "core/spin_edit_fmt.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace core;

namespace {

QString Dir() {
    const QString d = QDir::tempPath() + "/zelvo-file-view/";
    QDir().mkpath(d);
    return d;
}

QString Write(const QString& name, const QByteArray& bytes) {
    QFile f(Dir() + name);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return Dir() + name;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs act on the viewer once it is up and modal.
void OnViewer(std::function<void(TFileViewForm*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* w = qobject_cast<TFileViewForm*>(QApplication::activeModalWidget());
        if (!w)
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(1);
}

TFileViewForm* OpenViewer() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TFileViewForm*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

const QByteArray kParams("[SYSTEM]\r\nName=\xcf\xf0\xe8\xe2\xe5\xf2\xa0\xb9" "1\r\nRate=100\r\n");

}  // namespace

TEST(FileView, ReadOnlyViewerShowsOnlyCopyAndSelectAll) {
    const QString f = Write("log.txt", "line\r\n");
    OnViewer([](TFileViewForm* v) {
        EXPECT_EQ(v->windowTitle(), QString::fromUtf8("log (Только чтение)"));
        EXPECT_TRUE(v->FileMemo->isReadOnly());
        QStringList shown;
        for (QAction* a : v->mmEdit->actions())
            if (a->isVisible() && !a->isSeparator())
                shown << a->objectName();
        EXPECT_EQ(shown, QStringList({"mmEditCopy", "mmEditSelectAll"}));
        EXPECT_FALSE(v->mmFileSave->isVisible());
        EXPECT_TRUE(v->mmFileSaveAs->isVisible());
        v->mmClose->trigger();
    });
    EXPECT_FALSE(ShowTextFile("log", f, true, false, true, false));
}

// A code-page-1251 parameter file with CR LF survives open, edit and undo, and Save byte for
// byte; Save then close gives true, Save as then close false.
TEST(FileView, ModalSaveKeepsTheFileByteForByte) {
    const QString f = Write("SYSTEM.cfg", kParams);
    OnViewer([](TFileViewForm* v) {
        QTest::keyClicks(v->FileMemo, "x");
        v->FileMemo->undo();
        v->mmFileSave->trigger();
        v->askSave = [](const QString&) { return int(QMessageBox::No); };
        v->mmClose->trigger();
    });
    EXPECT_TRUE(ShowTextFile(f, f, false, false, true, false));
    EXPECT_EQ(Read(f), kParams);

    const QString copy = Dir() + "copy.cfg";
    QFile::remove(copy);
    OnViewer([copy](TFileViewForm* v) {
        v->chooseSaveName = [copy](const QString& folder, const QString& name) {
            EXPECT_EQ(folder + "/", Dir());
            EXPECT_EQ(name, "SYSTEM.cfg");
            return copy;
        };
        v->mmFileSaveAs->trigger();
        v->mmClose->trigger();
    });
    EXPECT_FALSE(ShowTextFile(f, f, false, false, true, false));
    EXPECT_EQ(Read(copy), kParams);
}

TEST(FileView, CloseQueryOfAnEditedFile) {
    const QString f = Write("MODEM.CFG", "AT\r\n");
    // Cancel keeps the viewer open; Yes saves the edit (in the file's line ends) and closes.
    OnViewer([](TFileViewForm* v) {
        v->FileMemo->moveCursor(QTextCursor::End);
        QTest::keyClicks(v->FileMemo, "Z");
        QTest::keyClick(v->FileMemo, Qt::Key_Return);
        QStringList asked;
        v->askSave = [&asked](const QString& text) {
            asked << text;
            return int(QMessageBox::Cancel);
        };
        v->close();
        EXPECT_TRUE(v->isVisible());
        EXPECT_EQ(asked, QStringList({QString::fromUtf8("Файл изменился. Сохранить?")}));
        v->askSave = [](const QString&) { return int(QMessageBox::Yes); };
        v->close();
        EXPECT_FALSE(v->isVisible());
    });
    EXPECT_TRUE(ShowTextFile(f, f, false, false, true, false));
    EXPECT_EQ(Read(f), "AT\r\nZ\r\n");
}

TEST(FileView, NonModalViewerHidesOrFreesItself) {
    const QString f = Write("a.log", "x\r\n");
    EXPECT_FALSE(ShowTextFile("a", f, false, false, false, false));
    QPointer<TFileViewForm> kept = OpenViewer();
    ASSERT_TRUE(kept);
    kept->close();
    QApplication::processEvents();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isVisible());
    delete kept.data();

    EXPECT_FALSE(ShowTextFile("b", f, false, false, false, true));
    QPointer<TFileViewForm> freed = OpenViewer();
    ASSERT_TRUE(freed);
    EXPECT_TRUE(freed->FreeOnClose);
    freed->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(freed);
}

TEST(SpinEditFmtWidget, KeysArrowsAndLimits) {
    TSpinEditFmt s;
    s.SetFmtStr("%0.1f");
    s.SetIncrement(0.5);
    s.SetValue(1.0);
    s.show();
    EXPECT_EQ(s.text(), "1.0");
    QTest::keyClick(&s, Qt::Key_Up);
    EXPECT_EQ(s.text(), "1.5");
    s.UpButton()->click();
    EXPECT_EQ(s.text(), "2.0");
    QTest::keyClick(&s, Qt::Key_Down);
    EXPECT_EQ(s.text(), "1.5");

    s.setText(QString());
    QTest::keyClicks(&s, "1a2");  // the letter is refused
    EXPECT_EQ(s.text(), "12");
    s.SetEditorEnabled(false);
    QTest::keyClicks(&s, "3");
    QTest::keyClick(&s, Qt::Key_Backspace);
    EXPECT_EQ(s.text(), "12");
    s.DownButton()->click();  // the arrows still work
    EXPECT_EQ(s.text(), "11.5");
    s.setReadOnly(true);
    s.UpButton()->click();
    EXPECT_EQ(s.text(), "11.5");

    // Leaving the control rewrites a value beyond the limits; "abc" reads as the minimum.
    TSpinEditFmt t;
    t.SetMinValue(0);
    t.SetMaxValue(10);
    t.setText("12");
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&t, &out);
    EXPECT_EQ(t.text(), "10");
    t.setText("abc");
    EXPECT_EQ(t.Value(), 0);
    t.SetMaxLength(2);
    t.setText("");
    QTest::keyClicks(&t, "123");  // typing stops at two characters
    EXPECT_EQ(t.text(), "12");
    t.SetValue(2.6);  // a value written is never cut
    EXPECT_EQ(t.text(), "2.60");
}
