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
#include "pages/rss_page_files.h"
#include "pages/rss_tab_form.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <cstdio>

namespace {

// A record viewer whose caption is the text, shown now; none when there is none.
QWidget* ViewerCaptioned(const QString& caption) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<graphs::TQDBGraphForm*>(top) && top->isVisible() && top->windowTitle() == caption)
            return top;
    return nullptr;
}

void TraceOpened(const QString& path, const QWidget* w) {
    core::DebugWriteLn(core::DebugFile(), 1,
                       "ShowFileGraph: " + path.toStdString() + (w ? " opened in the viewer" : " not opened"), true);
}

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
        // The recorder pages open their downloaded records in the record viewer, bring up the
        // one already showing a file, and close a file's viewers when its object goes.
        pages::InstallPageFileDialogs(
            [](const QString& file, const QString& caption) {
                QWidget* w = graphs::ShowFileGraphEx(file, caption, 0);
                if (w)
                    w->setWindowIcon(QApplication::windowIcon());
                TraceOpened(file, w);
                return w != nullptr;
            },
            [](const QString& caption) {
                QWidget* w = ViewerCaptioned(caption);
                if (w) {
                    w->raise();
                    w->activateWindow();
                }
                return w != nullptr;
            });
        pages::SetViewerCloser([](const QString& caption) {
            QWidget* w = ViewerCaptioned(caption);
            if (w)
                w->close();
            return w != nullptr;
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
        o.services.showFileGraph = [](const QString& path) {
            QWidget* w = graphs::ShowFileGraph(path);
            TraceOpened(path, w);
            return w;
        };
        o.services.createAlarmWindow = [] { monitor::CreateRSSAlarmForm(); };
        o.services.addLogEvent = [](const QString& text, bool show) { monitor::AddLogEvent(text, show); };
        // The alarm indicator and the station states belong to the group layer, which is off.
        o.services.addSuperAlarm = [](const QString&, int) { return -1; };
        o.services.removeSuperAlarm = [](int, int) {};
        o.services.notifyStationState = [](int, const QString&, bool) {};
        o.services.showAutoLoader = [](const QStringList& recorders) { app::ExecuteAutoLoader(recorders); };
        o.pageFactory = [](QWidget* parent) -> app::IRSSTabPage* { return new pages::TRSSTabForm(parent); };
    };
    parts.end = [] {
        graphs::SetGraphWindowDestroyedHandler({});
        pages::SetViewerCloser({});
        pages::SetPageFileServices({});
        monitor::FreeRSSAlarmForm();
    };
    return parts;
}

}  // namespace

int main(int argc, char** argv) { return app::RunProgram(argc, argv, ProgramParts()); }
