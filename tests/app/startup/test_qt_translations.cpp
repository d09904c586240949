// Qt's own texts follow the program's language: the standard buttons of a message box.
#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(QtTranslations, StandardButtonsInRussian) {
    const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm";
    if (!QFileInfo::exists(qm))
        GTEST_SKIP() << qm.toStdString() << " is missing (Debian package qt6-translations-l10n)";
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    {
        QMessageBox english(QMessageBox::Question, "Zelvo41", "?", QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(english.button(QMessageBox::Cancel)->text().remove('&'), "Cancel");
    }
    ASSERT_TRUE(app::InstallQtTranslations(true));
    QMessageBox box(QMessageBox::Question, "Zelvo41", "?", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("Отмена"));
}
