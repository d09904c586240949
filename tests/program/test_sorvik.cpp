// The companion program: its launcher opens the selector on the shared settings' last folder
// and writes back only what it changed; the built program runs twice at once and ends on a
// session's signal with the settings written.
#include "app/autoloader_window.h"
#include "platform/registry.h"
#include "program/sorvik.h"
#include "settings/settings_glb.h"
#include "sorvik/router.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "test_sorvik";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

QString Tmp() { return QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")); }

QString IniFile() { return platform::RegistryFolder() + "/ZELVO_41.ini"; }

// Runs the launcher; when the selector shows, `during` runs and the selector is cancelled.
// Returns the folder the selector showed.
QString RunOnce(const std::function<void()>& during = {}) {
    App();
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<app::TRSSAutoLoaderForm*>(w); s && s->isVisible()) {
                if (auto* edit = s->findChild<QLineEdit*>())
                    shown = edit->text();
                if (during)
                    during();
                s->reject();
                return;
            }
    });
    poll.start(20);
    EXPECT_EQ(sorvik::RunLauncher(), 0);
    return shown;
}

}  // namespace

TEST(Sorvik, EmptyStoreOpensTheSelectorOnTheDefaultFolder) {
    QFile::remove(IniFile());
    const QString shown = RunOnce();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(QDir(shown).exists()) << shown.toStdString();
    // Nothing runs of the router: the program makes none.
    EXPECT_EQ(sorvik::Router(), nullptr);
    EXPECT_EQ(app::GlbDlg(), nullptr);
}

TEST(Sorvik, SharedStoreGivesTheFolderAndKeepsWhatZelvo41SavedMeanwhile) {
    const QString folder = Tmp() + "/records";
    QDir().mkpath(folder);
    {
        platform::RegistryKey key(QStringLiteral("Software\\Varko\\ZELVO_41"));
        key.WriteString("Data", "CurrentFolder", folder + "/");
        key.WriteInteger("Data", "Overwrite", 0);
        key.Flush();
    }
    const QString shown = RunOnce([] {
        // Zelvo41 saves its settings while the selector is open.
        platform::RegistryKey key(QStringLiteral("Software\\Varko\\ZELVO_41"));
        key.WriteInteger("Data", "Overwrite", 2);
        key.Flush();
    });
    EXPECT_EQ(QDir(shown).absolutePath(), QDir(folder).absolutePath());
    platform::RegistryKey key(QStringLiteral("Software\\Varko\\ZELVO_41"));
    EXPECT_EQ(key.ReadInteger("Data", "Overwrite", -1), 2);
    EXPECT_EQ(QDir(key.ReadString("Data", "CurrentFolder", "")).absolutePath(), QDir(folder).absolutePath());
}

TEST(Sorvik, TwoProgramsRunAtOnceAndEndOnTheSignal) {
    QProcess a, b;
    for (QProcess* p : {&a, &b}) {
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(SORVIK_EXE), {});
        ASSERT_TRUE(p->waitForStarted(5000));
    }
    // Both stay in their selectors: no single-instance guard ends the second.
    EXPECT_FALSE(a.waitForFinished(1500));
    EXPECT_EQ(b.state(), QProcess::Running);
    for (QProcess* p : {&a, &b}) {
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_TRUE(QFile::exists(IniFile()));
}
