// The program started in each language, as the operator starts it: its own start-up with the
// entry's very parts, in a process of its own with fresh per-user folders. Once its main
// window is up, a record command that is not part of this build says so, and every text
// table the program made by then must be in the stored language.
#include "app/main_window.h"
#include "app/pc_panel.h"
#include "program/zelvo41.h"
#include "core/lang.h"
#include "tests/records/convert_fixture.h"
#include "tests/support/modal_answer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kChildLang = "ZELVO_TEXTS_TEST_LANG";
QString g_self;  // this test program's path

app::TZelvo41Form* MainForm() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<app::TZelvo41Form*>(top))
            return f;
    return nullptr;
}

// Once the PC panel lists the record: selects it, asks to delete it (and answers No) and
// reports the question's first line and the language of every table, then ends the program.
void Probe() {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll] {
        app::TZelvo41Form* f = MainForm();
        if (!f || f->PCPanel()->Listing() || f->PCPanel()->FileList()->topLevelItemCount() == 0)
            return;
        poll->stop();
        poll->deleteLater();
        f->PCPanel()->SelectRows({0});
        emit f->menuBar()->actions().first()->menu()->aboutToShow();
        QString said;
        testsupport::WhenModal<QMessageBox>([&](QMessageBox* box) {
            said = box->text().section("\r\n", 0, 0);
            box->done(QMessageBox::No);
        });
        f->Action("mmPCFileDelete")->trigger();
        std::printf("BOX %s\n", said.toUtf8().constData());
        for (const core::TTextTable* t : core::AllTextTables())
            std::printf("TABLE %s %d\n", t->Module(), t->IsRussian() ? core::kLangRussian : core::kLangEnglish);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll->start(10);
}

int RunChild(int lang) {
    // The language as the Help menu stores it, for the program's own modules and the common ones.
    core::SetLocalLang(core::kKeyZelvo, lang);
    core::SetLocalLang(core::kKeyCommon, lang);
    // A record in the folder the first start lists.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + "/Zelvo41/";
    QDir().mkpath(data);
    rectest::WriteZdb(data + "a.zdb", rectest::MakeHeader(1, 1, 3), rectest::Channels{{5, -6, 7}});
    const app::TProgramParts base = app::Zelvo41ProgramParts();
    app::TProgramParts parts = base;
    parts.start = [base] {
        base.start();
        Probe();
    };
    static char name[] = "zelvo41";
    static char* argv[] = {name, nullptr};
    return app::RunProgram(1, argv, parts);
}

struct TRun {
    QString box;
    std::map<QString, int> tables;
};

TRun StartIn(int lang) {
    const QString root = qEnvironmentVariable("ZELVO_TEST_TMP") + "/lang" + QString::number(lang);
    QDir(root).removeRecursively();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* d : {"config", "state", "data", "cache", "runtime", "home"}) {
        QDir().mkpath(root + "/" + d);
        QFile(root + "/" + d).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_STATE_HOME", root + "/state");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert(kChildLang, QString::number(lang));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(g_self, {});
    TRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program did not end; it said: " << p.readAllStandardError().toStdString();
        return r;
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("BOX "))
            r.box = line.mid(4);
        else if (line.startsWith("TABLE "))
            r.tables[line.section(' ', 1, 1)] = line.section(' ', 2, 2).toInt();
    }
    return r;
}

TEST(ProgramTexts, EveryTableInUseIsInTheLanguageTheProgramStartedIn) {
    const std::pair<int, QString> runs[] = {
        {core::kLangRussian, QStringLiteral("Удалить выбранные файлы?")},
        {core::kLangEnglish, QStringLiteral("Delete selected files?")},
    };
    for (const auto& [lang, box] : runs) {
        SCOPED_TRACE(lang);
        const TRun r = StartIn(lang);
        EXPECT_EQ(r.box, box);
        for (const char* module : {"Zelvo41Win", "RSSAlarm", "Connection"})
            EXPECT_EQ(r.tables.count(module), 1u) << module;
        for (const auto& [module, in] : r.tables)
            EXPECT_EQ(in, lang) << module.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* lang = std::getenv(kChildLang))
        return RunChild(std::atoi(lang));
    g_self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
