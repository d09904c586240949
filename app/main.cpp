// The program's entry. It is the one place that names the windows of the layers above the
// main window: it hands them to the program block, which reaches them only through the
// services it defines.
#include "app/autoloader_window.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "monitor/rss_alarm_form.h"

namespace {

app::TProgramParts ProgramParts() {
    app::TProgramParts parts;
    parts.start = [] { monitor::InstallAlarmServices(); };
    parts.mainOptions = [](app::TMainOptions& o) {
        o.services.createAlarmWindow = [] { monitor::CreateRSSAlarmForm(); };
        o.services.addLogEvent = [](const QString& text, bool show) { monitor::AddLogEvent(text, show); };
        // The alarm indicator and the station states belong to the group layer, which is off.
        o.services.addSuperAlarm = [](const QString&, int) { return -1; };
        o.services.removeSuperAlarm = [](int, int) {};
        o.services.notifyStationState = [](int, const QString&, bool) {};
        o.services.showAutoLoader = [](const QStringList& recorders) { app::ExecuteAutoLoader(recorders); };
    };
    parts.end = [] { monitor::FreeRSSAlarmForm(); };
    return parts;
}

}  // namespace

int main(int argc, char** argv) { return app::RunProgram(argc, argv, ProgramParts()); }
