#include "app/startup.h"

#include "app/main_texts.h"
#include "app/about_box.h"
#include "app/main_window.h"
#include "app/wiring.h"
#include "core/cmdline.h"
#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/watchdog_shm.h"
#include "app/library_check.h"
#include "link/transport/transport_engine.h"
#include "link/conn/conn_texts.h"
#include "core/dlg_forms.h"
#include "link/transfer/rss_filer_panel.h"
#include "link/transfer/rss_queries.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QMessageBox>
#include <QProcess>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#ifndef ZELVO_VERSION
#define ZELVO_VERSION "3.0.0.0"
#endif

namespace app {

namespace {

bool g_controlMode = false;
std::atomic<bool> g_restartAsViewer{false};
int g_signalFds[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[1], &b, 1);
}

// SIGTERM and SIGINT end the message loop like the Exit menu, so the normal end runs.
void InstallQuitSignals(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    auto* n = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, parent);
    QObject::connect(n, &QSocketNotifier::activated, parent, [] {
        char b;
        [[maybe_unused]] const ssize_t r = ::read(g_signalFds[0], &b, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void ShowError(const QString& text) {
    core::DebugWriteLn(core::DebugFile(), -1, text.toStdString(), true, true);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;  // nobody could press OK
    QMessageBox::critical(nullptr, QStringLiteral("Zelvo41"), text);
}

}  // namespace

bool ControlMode() { return g_controlMode; }

QString ProgramVersionSuffix() { return QStringLiteral(" (%1)").arg(QStringLiteral(ZELVO_VERSION)); }

QString ControlCaption() { return MainTexts()[txControlTitle] + ProgramVersionSuffix(); }

QString ViewerCaption() { return MainTexts()[txViewerTitle] + ProgramVersionSuffix(); }

void RestartAsViewer(const QString& error) {
    core::DebugWriteLn(core::DebugFile(), -1, "RestartAsViewer: " + error.toStdString(), true, true);
    g_restartAsViewer.store(true);
    // May come from a port's thread: the loop is ended from its own thread.
    if (QCoreApplication* a = QCoreApplication::instance())
        QMetaObject::invokeMethod(a, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool RestartAsViewerRequested() { return g_restartAsViewer.load(); }

QStringList BuildRestartArguments(const QStringList& args) {
    QStringList out;
    for (const QString& a : args) {
        if (a.size() == 1 && a[0] >= QLatin1Char('1') && a[0] <= QLatin1Char('6'))
            continue;
        out << a;
    }
    out << QStringLiteral("RunAsViewer");
    return out;
}

QStringList ExistingFileArguments(const QStringList& args) {
    QStringList out;
    for (const QString& a : args)
        if (QFileInfo(a).isFile())
            out << a;
    return out;
}

int RunProgram(int argc, char** argv) {
    core::SetCommandLine(argc, argv);
    const QStringList args = core::CommandLineArgs();
    core::InitTrace();

    // The application object traces and shows an exception that escapes a handler.
    TZelvo41Application qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo41"));
    // Before anything another process can see, so a stop request is never lost to the
    // default action of the signal.
    InstallQuitSignals(&qapp);

    // Module initialisations, in the order that decides which channel names the shared trace
    // file: the first module whose switch is given.
    static const struct {
        const char* sw;
        const char* channel;
    } kEarlyChannels[] = {{"5", "ComSckt"}, {"4", "Transport"}, {"3", "TransportWin"}, {"2", "Loader"}};
    for (const auto& c : kEarlyChannels)
        if (core::IsCmdLineParam(QString::fromLatin1(c.sw)))
            core::OpenDebugFile(c.channel);
    zlink::ConnWinInit();
    InstallLowerLayerHooks();

    // The main window's module.
    MainTexts().Load();
    AboutTexts().Load();
    {
        std::string why;
        if (!CheckMeasuringLibrary(why)) {
            ShowError(QString::fromStdString(core::Format(MainTexts().Utf8(txLibraryCheckFailed), why.c_str())));
            core::FinalizeTrace();
            return 1;
        }
    }
    if (core::IsCmdLineParam(QStringLiteral("1")))
        core::OpenDebugFile("Zelvo41Win");
    platform::WatchdogShm wd;
    switch (wd.Open()) {
    case platform::WatchdogShm::OpenResult::Ok:
        break;
    case platform::WatchdogShm::OpenResult::NoHandle:
        ShowError(MainTexts()[txWdMemoryHandle]);
        core::FinalizeTrace();
        return 1;
    case platform::WatchdogShm::OpenResult::NoPointer:
        ShowError(MainTexts()[txWdMemoryPointer]);
        core::FinalizeTrace();
        return 1;
    }

    // The link layer reports a transport that cannot start; the program then ends its loop
    // and comes back as a viewer.
    zlink::SetTransportStartFailedHandler([](const QString& error) { RestartAsViewer(error); });
    // Recorder transfers show their panels in the loader window, and a step that got no
    // answer asks the operator with the ten-second countdown box.
    zlink::InstallFilerPanelForms();
    zlink::SetTimedQuestion([](const QString& text, int seconds) {
        return core::WaitUserSolution(text, 3, core::wbOK | core::wbCancel, seconds, core::mrOk, 1000) ==
               core::mrOk;
    });

    // The program block.
    const QString controlCaption = ControlCaption();
    const QString viewerCaption = ViewerCaption();
    g_controlMode = !platform::FindInstanceWindow(kMainWindowClass, controlCaption) &&
                    !core::IsCmdLineParam(QStringLiteral("RunAsViewer"));

    std::unique_ptr<TZelvo41Form> form;
    std::unique_ptr<platform::InstanceServer> server;
    auto target = std::make_shared<QPointer<TZelvo41Form>>();
    for (int pass = 0; pass < 2 && !server; ++pass) {
        if (!g_controlMode && platform::FindInstanceWindow(kMainWindowClass, viewerCaption)) {
            for (const QString& f : ExistingFileArguments(args)) {
                QByteArray data = QFile::encodeName(f);
                data.append('\0');
                platform::SendCopyData(kMainWindowClass, viewerCaption, 0, data);
            }
            wd.Close();
            core::FinalizeTrace();
            return 0;
        }
        server = std::make_unique<platform::InstanceServer>(
            kMainWindowClass, g_controlMode ? controlCaption : viewerCaption,
            [target](const QString& path) { return *target ? (*target)->CopyData(path) : 0; });
        if (!server->Listen()) {
            // Another start won the race for this caption: look again as a viewer.
            server.reset();
            g_controlMode = false;
            continue;
        }
        form = std::make_unique<TZelvo41Form>(g_controlMode);
        *target = form.get();
    }
    if (!form) {
        wd.Close();
        core::FinalizeTrace();
        return 1;
    }
    core::DebugWriteLn(core::DebugFile(), 1,
                       std::string("TZelvo41Form: started in ") + (g_controlMode ? "control" : "viewer") + " mode");
    // The main window's creation steps in their order, with the command line.
    form->FormCreate(args);
    form->show();
    qapp.exec();

    const bool restart = RestartAsViewerRequested();
    server.reset();
    form.reset();
    core::ShutdownThreads();
    if (restart)
        QProcess::startDetached(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                                BuildRestartArguments(args), QDir::currentPath());
    wd.Close();
    zlink::ConnWinFinal();
    core::DebugWriteLn(core::DebugFile(), 1, "TZelvo41Form: program end");
    core::FinalizeTrace();
    return 0;
}

}  // namespace app
