// The entry of the companion program Sorvik, above every layer. It carries the companion
// layer's router, streamer and command set, but creates no router: the selector runs in local
// mode and never reaches a recorder.
#include "program/sorvik.h"

#include "app/autoloader_window.h"
#include "core/lang.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"
#include "sorvik/router.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvik {

namespace {

int g_signalFds[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[1], &b, 1);
}

// SIGTERM and SIGINT end every loop, the selector's too, so the settings are still written.
void InstallQuitSignals(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    auto* n = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, parent);
    QObject::connect(n, &QSocketNotifier::activated, parent, [] {
        char b;
        [[maybe_unused]] const ssize_t r = ::read(g_signalFds[0], &b, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

TQDBChooseForm::TQDBChooseForm() : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint) {
    setObjectName(QStringLiteral("QDBChooseForm"));
    setFixedSize(186, 20);
    setWindowTitle(QString());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TQDBChooseForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The selector runs once the launcher is on screen, then the launcher closes and with it
    // the program; whether the selector ended with OK or not changes nothing.
    QTimer::singleShot(0, this, [this] {
        QString folder;
        if (app::TGlbDlg* g = app::GlbDlg())
            folder = g->GetCurrentFolder();
        app::ExecuteFileSorter(folder, true, this);
        close();
    });
}

int RunLauncher() {
    // The modules' texts in the language of their keys.
    LoadRouterTexts();
    app::SetCompanionBuild(true);
    QApplication::setQuitOnLastWindowClosed(true);
    InstallQuitSignals(qApp);
    // The settings this run holds; ending writes back only what it changed, so a Zelvo41 that
    // saved meanwhile keeps its values.
    auto settings = std::make_unique<app::TGlbDlg>(app::TSettingsVariant::Companion);
    app::SetGlbDlg(settings.get());
    int result;
    {
        TQDBChooseForm form;
        form.show();
        result = QApplication::exec();
    }
    app::SetGlbDlg(nullptr);
    settings.reset();
    return result;
}

}  // namespace sorvik

#ifndef SORVIK_PARTS_ONLY
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvik"));
    return sorvik::RunLauncher();
}
#endif
