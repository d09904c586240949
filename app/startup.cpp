#include "app/startup.h"

#include "app/glb_dlg_window.h"

#include "app/main_texts.h"
#include "app/offscreen.h"
#include "app/about_box.h"
#include "app/main_window.h"
#include "app/wiring.h"
#include "core/cmdline.h"
#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/watchdog_shm.h"
#include "platform/watchdog_window.h"
#include "core/watchdog_link.h"
#include "app/library_check.h"
#include "link/transport/transport_engine.h"
#include "link/conn/conn_texts.h"
#include "core/dlg_forms.h"
#include "link/transfer/rss_filer.h"
#include "link/transfer/rss_filer_panel.h"
#include "link/transfer/rss_queries.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QMessageBox>
#include <QProcess>
#include <QSocketNotifier>
#include <QTranslator>

#include <atomic>
#include <functional>
#include <climits>
#include <csignal>
#include <cstdio>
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
// What a SIGTERM or SIGINT does once the main window exists (GUI thread); before that the
// loop just ends.
std::function<void()> g_onQuitSignal;

void OnTerminateSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[1], &b, 1);
}

// SIGTERM and SIGINT end the program: the main window cancels what waits and ends the
// message loop without its close query, so the normal end runs.
void InstallQuitSignals(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    auto* n = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, parent);
    QObject::connect(n, &QSocketNotifier::activated, parent, [] {
        char b;
        [[maybe_unused]] const ssize_t r = ::read(g_signalFds[0], &b, 1);
        if (g_onQuitSignal)
            g_onQuitSignal();
        else
            QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// To the trace (and its exception copy) and to standard error, so a start from a script or
// without a screen still tells why.
void Report(const QString& text) {
    core::DebugWriteLn(core::DebugFile(), -1, text.toStdString(), true, true);
    std::fprintf(stderr, "Zelvo41: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void ShowError(const QString& text) {
    Report(text);
    if (Offscreen())
        return;  // nobody could press OK
    QMessageBox::critical(nullptr, QStringLiteral("Zelvo41"), text);
}

QString TextWith(MainText id, const QString& arg) {
    return QString::fromStdString(core::Format(MainTexts().Utf8(id), arg.toStdString().c_str()));
}

// Hands the files to the running viewer, one record each, in order. After the first that
// could not be delivered the others are not tried (the viewer is gone or does not answer),
// but each is named.
void HandOffFiles(const QString& viewerCaption, const QStringList& files) {
    platform::HandOffError failed = platform::HandOffError::None;
    for (const QString& f : files) {
        if (failed == platform::HandOffError::None) {
            QByteArray data = platform::FileNameBytes(f);
            data.append('\0');
            platform::HandOffError err = platform::HandOffError::None;
            if (platform::SendCopyData(kMainWindowClass, viewerCaption, 0, data, &err) >= 0)
                continue;
            failed = err;
        }
        switch (failed) {
        case platform::HandOffError::ForeignServer:
            Report(TextWith(txHandOffForeign, f));
            break;
        case platform::HandOffError::NoServer:
            Report(TextWith(txHandOffGone, f));
            break;
        default:
            Report(QString::fromStdString(core::Format(MainTexts().Utf8(txHandOffNoAnswer),
                                                       platform::kHandOffMs / 1000, f.toStdString().c_str())));
            break;
        }
    }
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

bool InstallQtTranslations(bool russian) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto* t = new QTranslator(app);
    if (!t->load(russian ? QStringLiteral("qtbase_ru") : QStringLiteral("qtbase_en"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    return QCoreApplication::installTranslator(t);
}

QStringList ProgramArguments(int argc, char** argv) {
    QStringList out;
    for (int i = 1; i < argc; ++i)
        out << platform::FileNameFromBytes(QByteArray(argv[i]));
    return out;
}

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
    // The running viewer has a working folder of its own: names go out absolute.
    char cwd[PATH_MAX];
    const QByteArray here = ::getcwd(cwd, sizeof cwd) ? QByteArray(cwd) : QByteArray();
    QStringList out;
    for (const QString& a : args) {
        QByteArray bytes = platform::FileNameBytes(a);
        if (bytes.isEmpty())
            continue;
        if (!bytes.startsWith('/')) {
            if (here.isEmpty())
                continue;
            bytes = here + (here.endsWith('/') ? "" : "/") + bytes;
        }
        if (platform::IsRegularFile(bytes))
            out << platform::FileNameFromBytes(bytes);
    }
    return out;
}

int RunProgram(int argc, char** argv, const TProgramParts& parts) {
    core::SetCommandLine(argc, argv);
    const QStringList args = core::CommandLineArgs();
    // The file names as given, bytes kept (a name need not be valid UTF-8).
    const QStringList files = ExistingFileArguments(ProgramArguments(argc, argv));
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
    // Qt's own texts (the standard buttons of the message boxes) in the same language.
    InstallQtTranslations(MainTexts().IsRussian());
    {
        std::string why;
        if (!CheckMeasuringLibrary(why, MainTexts().IsRussian())) {
            ShowError(QString::fromStdString(core::Format(MainTexts().Utf8(txLibraryCheckFailed), why.c_str())));
            core::FinalizeTrace();
            return 1;
        }
    }
    if (core::IsCmdLineParam(QStringLiteral("1")))
        core::OpenDebugFile("Zelvo41Win");
    for (const QString& key : {core::kKeyZelvo, core::kKeyCommon}) {
        const platform::RegistryKey reg(key);
        if (reg.Refused())
            Report(TextWith(txSettingsFileRefused, reg.FileName()));
    }
    platform::WatchdogShm::SetTraceSink(
        [](const QString& text) { core::DebugWriteLn(core::DebugFile(), -1, text.toStdString(), true, true); });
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
    // Long operations move the memory's watch flag while it is open; their notes go to the
    // watchdog only while the link is active (never, as the settings keep the group layer
    // off).
    core::SetWatchdogLink({[&wd](bool watch) { wd.WriteInt(platform::WatchdogShm::kOffWatchFlag, watch ? -1 : 0); },
                           [](const QString& note) { core::NotifyWD(1, 3, note); },
                           [] { return core::WDTimeText(QDateTime::currentDateTime()); }});
    struct TLinkEnd {
        ~TLinkEnd() {
            core::SetWatchdogEnv({});
            core::SetWatchdogLink({});
        }
    } linkEnd;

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

    // The program block. Whether a control instance runs and whether this start becomes the
    // one is a single step: with several starts at once exactly one takes each caption.
    const QString controlCaption = ControlCaption();
    const QString viewerCaption = ViewerCaption();
    auto target = std::make_shared<QPointer<TZelvo41Form>>();
    const auto handler = [target](const QString& path) { return *target ? (*target)->CopyData(path) : 0; };
    std::unique_ptr<platform::InstanceServer> server;
    g_controlMode = false;
    if (!core::IsCmdLineParam(QStringLiteral("RunAsViewer"))) {
        auto s = std::make_unique<platform::InstanceServer>(kMainWindowClass, controlCaption, handler);
        switch (s->Listen()) {
        case platform::InstanceServer::ListenResult::Listening:
            server = std::move(s);
            g_controlMode = true;
            break;
        case platform::InstanceServer::ListenResult::OtherInstance:
            break;
        case platform::InstanceServer::ListenResult::Failed:
            Report(TextWith(txInstanceNameFailed, s->LastError()));
            break;
        }
    }
    if (!server) {
        auto s = std::make_unique<platform::InstanceServer>(kMainWindowClass, viewerCaption, handler);
        switch (s->Listen()) {
        case platform::InstanceServer::ListenResult::Listening:
            server = std::move(s);
            break;
        case platform::InstanceServer::ListenResult::OtherInstance:
            HandOffFiles(viewerCaption, files);
            wd.Close();
            core::FinalizeTrace();
            return 0;
        case platform::InstanceServer::ListenResult::Failed:
            ShowError(TextWith(txInstanceNameFailed, s->LastError()));
            wd.Close();
            core::FinalizeTrace();
            return 1;
        }
    }
    {
        // The watchdog link, once the mode is known; the program's own arguments start it.
        core::TWatchdogEnv env;
        env.memory = &wd;
        env.controlMode = g_controlMode;
        env.isActive = [] {
            const TGlbDlg* d = GlbDlg();
            return d && d->UseRSSGrpFlag();
        };
        env.programExists = [] { return platform::WatchdogProgramExists(); };
        env.windowFound = [] { return platform::FindWatchdogWindow(); };
        env.start = [args = ProgramArguments(argc, argv)](QString* why) {
            return platform::StartWatchdogProgram(args, why);
        };
        env.message = [](const QString& text) { ShowError(text); };
        env.pages = [target] { return *target ? (*target)->WDPages() : std::vector<core::TWDPage>{}; };
        core::SetWatchdogEnv(std::move(env));
    }
    if (parts.start)
        parts.start();
    TMainOptions options;
    if (parts.mainOptions)
        parts.mainOptions(options);
    std::unique_ptr<TZelvo41Form> form = std::make_unique<TZelvo41Form>(g_controlMode, std::move(options));
    *target = form.get();
    g_onQuitSignal = [f = form.get()] { f->EndBySignal(); };
    // Records are taken once the window can open them.
    server->Serve();
    core::DebugWriteLn(core::DebugFile(), 1,
                       std::string("TZelvo41Form: started in ") + (g_controlMode ? "control" : "viewer") + " mode");
    // The main window's creation steps in their order, with the files the command line names
    // (absolute, kept by their bytes).
    form->FormCreate(files);
    // The settings window over the settings the main window made, with its backup copier;
    // it lives as long as they do.
    std::unique_ptr<TGlbDlgWindow> settingsWindow;
    if (TGlbDlg* glb = GlbDlg()) {
        settingsWindow = std::make_unique<TGlbDlgWindow>(*glb, form.get());
        TGlbDlgWindow* w = settingsWindow.get();
        SetSettingsDialogRoutine([w](TGlbDlg&) { return w->exec() == QDialog::Accepted; });
        SetBackupRoutine([w](const QString& file) { w->QueueBackup(file); });
        // A download killed with the program left its temporary, as large as the whole file,
        // in the folder the pages copy to or in the data folder; it goes now.
        const QString current = glb->GetCurrentFolder(), data = glb->GetDataFolder();
        zlink::RemoveStaleDownloadTemporaries(current);
        if (QFileInfo(data).canonicalFilePath() != QFileInfo(current).canonicalFilePath())
            zlink::RemoveStaleDownloadTemporaries(data);
    }
    form->show();
    qapp.exec();
    SetSettingsDialogRoutine({});
    SetBackupRoutine({});
    settingsWindow.reset();

    const bool restart = RestartAsViewerRequested();
    server.reset();
    g_onQuitSignal = {};
    form.reset();
    if (parts.end)
        parts.end();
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
