// The program's entry. It is the one place that names the windows of the layers above the
// main window: it hands them to the program block, which reaches them only through the
// services it defines.
#include "app/autoloader_window.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "core/threads.h"
#include "core/trace.h"
#include "graphs/graph_form.h"
#include "graphs/record_viewer.h"
#include "monitor/rss_alarm_form.h"
#include "pages/rss_tab_form.h"
#include "pages/tcp_conn_time_dlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>

#include <cstdio>

namespace {

app::TProgramParts ProgramParts() {
    app::TProgramParts parts;
    parts.start = [] {
        monitor::InstallAlarmServices();
        // Nobody can answer a message box on the offscreen platform: a viewer error goes to
        // standard error and the trace instead, and the viewer takes the next file.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            graphs::SetViewerErrorHandler([](const QString& text) {
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
                core::DebugWriteLn(core::DebugFile(), 1, "ShowFileGraph: " + text.toStdString(), true, true);
            });
        // A graph window that goes tells the main window, which may then refresh its file list.
        graphs::SetGraphWindowDestroyedHandler([](QWidget* window, const QString&) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<app::TZelvo41Form*>(top))
                    core::PostWindowMessage(QPointer<QObject>(form), app::WM_GRAPH_DESTROYED, 0,
                                            reinterpret_cast<intptr_t>(window));
        });
    };
    parts.mainOptions = [](app::TMainOptions& o) {
        o.services.showFileGraph = [](const QString& path) { return graphs::ShowFileGraph(path); };
        o.services.createAlarmWindow = [] { monitor::CreateRSSAlarmForm(); };
        o.services.addLogEvent = [](const QString& text, bool show) { monitor::AddLogEvent(text, show); };
        // The alarm indicator and the station states belong to the group layer, which is off.
        o.services.addSuperAlarm = [](const QString&, int) { return -1; };
        o.services.removeSuperAlarm = [](int, int) {};
        o.services.notifyStationState = [](int, const QString&, bool) {};
        o.services.showAutoLoader = [](const QStringList& recorders) { app::ExecuteAutoLoader(recorders); };
        // Nobody could set a time on the offscreen platform either: the program closes as
        // after OK without "Set", and the recorders call again after 2 minutes.
        o.services.executeTCPConnTimeDlg = [](const QStringList& recorders, double& connTime) {
            if (QGuiApplication::platformName() == QLatin1String("offscreen"))
                return true;
            return pages::ExecuteTCPConnTimeDlg(recorders, connTime);
        };
        o.pageFactory = [](QWidget* parent) -> app::IRSSTabPage* { return new pages::TRSSTabForm(parent); };
    };
    parts.end = [] {
        graphs::SetGraphWindowDestroyedHandler({});
        monitor::FreeRSSAlarmForm();
    };
    return parts;
}

}  // namespace

int main(int argc, char** argv) { return app::RunProgram(argc, argv, ProgramParts()); }
