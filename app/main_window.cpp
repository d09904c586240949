#include "app/main_window.h"

#include "app/main_texts.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>

namespace app {

TZelvo41Form::TZelvo41Form(bool controlMode, QWidget* parent) : QMainWindow(parent), model_(controlMode) {
    setObjectName(QStringLiteral("TZelvo41Form"));
    setWindowTitle(model_.Caption());
    resize(800, 600);
    auto& t = MainTexts();
    QMenu* file = menuBar()->addMenu(t[txMenuFile]);
    file->addAction(t[txMenuExit], this, &QWidget::close);
    QMenu* lang = menuBar()->addMenu(t[txMenuLanguage]);
    lang->addAction(QString::fromUtf8(kLangItemRussian), this, [this] { LanguageClick(core::kLangRussian); });
    lang->addAction(QString::fromUtf8(kLangItemEnglish), this, [this] { LanguageClick(core::kLangEnglish); });
}

void TZelvo41Form::LanguageClick(int code) {
    const QString msg = model_.ChangeLanguage(code);
    QMessageBox::information(this, windowTitle(), msg);
    // The loop ends at once, without the close query; the normal end of the program block
    // still stops the workers and closes the files.
    QCoreApplication::exit(0);
}

}  // namespace app
