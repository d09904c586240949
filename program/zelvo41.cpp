// The entry of the program Zelvo41, above every layer. It is the one place that names the
// windows of the layers above the main window: it hands them to the program block, which
// reaches them only through the services it defines.
#include "app/autoloader_window.h"
#include "app/batch_conv_dialog.h"
#include "app/channel_conv_window.h"
#include "app/css_conv_dialog.h"
#include "app/glb_dlg_window.h"
#include "app/main_window.h"
#include "app/offscreen.h"
#include "app/pc_panel.h"
#include "app/record_commands.h"
#include "app/repair_dialog.h"
#include "app/startup.h"
#include "core/cmdline.h"
#include "core/file_view.h"
#include "core/threads.h"
#include "core/trace.h"
#include "core/watchdog_link.h"
#include "graphs/analysis_dialogs.h"
#include "graphs/multi_record_view.h"
#include "graphs/graph_dialogs.h"
#include "graphs/graph_form.h"
#include "graphs/record_viewer.h"
#include "link/conn/conn_window.h"
#include "network/recorder_registry.h"
#include "monitor/alarm_texts.h"
#include "monitor/alarm_indicator_form.h"
#include "monitor/analyser_form.h"
#include "monitor/camera_form.h"
#include "monitor/geo_form.h"
#include "monitor/map_form.h"
#include "monitor/rss_alarm_form.h"
#include "monitor/rss_grp_edit_form.h"
#include "pages/ext_params_dlg.h"
#include "pages/record_command_services.h"
#include "pages/rss_page_files.h"
#include "pages/rss_tab_form.h"
#include "pages/sensor_dlg.h"
#include "reception/dir_recv_form.h"
#include "pages/tcp_conn_time_dlg.h"
#include "program/zelvo41.h"
#include "settings/settings_glb.h"
#include "settings/settings_overwrite.h"
#include "timing/clock_dialogs.h"
#include "timing/gps_dlg_model.h"
#include "timing/net_setup_dlg.h"
#include "timing/uutv_window.h"

#include <QAction>
#include <QListWidget>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

using app::Offscreen;

// Ends a local loop when the watched window hides.
class THideWatch : public QObject {
public:
    explicit THideWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide)
            loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};

// The connection window over the modal settings dialog: modal itself until it is closed.
void ShowConnectionWindowModally() {
    zlink::TRSSConnWindow* win = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<zlink::TRSSConnWindow*>(top))
            win = w;
    if (!win || Offscreen())
        return;
    const bool wasVisible = win->isVisible();
    win->hide();
    win->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    THideWatch watch(loop);
    win->installEventFilter(&watch);
    win->ShowConn(true);
    loop.exec();
    win->removeEventFilter(&watch);
    win->setWindowModality(Qt::NonModal);
    if (wasVisible)
        win->ShowConn(true);
}

app::TAnswer SensorAnswer(int result) {
    switch (result) {
        case pages::srYes:
        case pages::srOk: return app::TAnswer::Yes;
        case pages::srYesToAll: return app::TAnswer::YesToAll;
        case pages::srNoToAll: return app::TAnswer::NoToAll;
        case pages::srCancel: return app::TAnswer::Cancel;
        default: return app::TAnswer::No;
    }
}

// The settings dialog's buttons that open other windows' dialogs. The coordinates window is
// not part of the program: its button stays disabled. On the offscreen platform nobody could close a modal dialog, so
// there the buttons do nothing.
void InstallSettingsDialogs() {
    using W = app::TGlbDlgWindow;
    using H = W::THook;
    W::SetDefaultHook(H::Graphics, [](W& w) {
        if (!Offscreen())
            graphs::ExecuteScaleDlg(w.HookButton(H::Graphics)->text(), w.Model().Values().GraphScale, &w);
    });
    W::SetDefaultHook(H::Spectrums, [](W& w) {
        if (!Offscreen())
            graphs::ExecuteScaleDlg(w.HookButton(H::Spectrums)->text(), w.Model().Values().SpectrScale, &w);
    });
    W::SetDefaultHook(H::Windows, [](W& w) {
        if (Offscreen())
            return;
        auto& v = w.Model().Values();
        int64_t start = 0, length = 0;
        uint8_t code = v.WindType;
        app::TWindowParams params = v.WindParams;
        if (graphs::ExecuteWindSelector(app::AllowedWindowSet(), code, params, start, length, {}, &w)) {
            v.WindType = code;
            v.WindParams = params;
        }
    });
    W::SetDefaultHook(H::Filters, [](W& w) {
        if (Offscreen())
            return;
        auto& v = w.Model().Values();
        const int row = std::clamp(w.FilterList()->currentRow(), 0, std::max(v.FilterCount - 1, 0));
        graphs::ExecuteFilterDlg(v.Filters[static_cast<size_t>(row)], app::AllowedWindowSet(), &w);
    });
    W::SetDefaultHook(H::Sensors, [](W&) {
        if (Offscreen())
            return;
        // The common sensors of all recorders: recorder 0, eight channels, as last held.
        std::array<int32_t, 8> types{};
        std::array<float, 8> scales{};
        pages::GetQDBSenDlgData(types.data(), scales.data());
        pages::ExecuteQDBSenDlg(0, 8, 0, types.data(), scales.data(), nullptr, true, false, false, true);
    });
    W::SetDefaultHook(H::TcpUdp, [](W&) { ShowConnectionWindowModally(); });
    W::SetDefaultFactorEditor([](std::array<int32_t, 8>& types, std::array<float, 8>& scales) {
        return !Offscreen() && pages::EditQDBSenDlg(0, types.data(), scales.data()) != pages::srCancel;
    });
    W::SetDefaultGroupPageMaker([](QWidget* parent, int index, const QString& name) {
        auto* editor = new monitor::TRSSGrpEditForm(parent);
        editor->LoadGroup(index, name);
        W::TGroupPage page;
        page.widget = editor;
        page.members = editor->RSSList();
        page.values = [editor] {
            // The report's six values: time interval, critical count, pre- and post-history,
            // alarm and crash thresholds.
            static constexpr monitor::TAlarmText kLabels[6] = {
                monitor::atGrpTimeInterval, monitor::atGrpCriticalCount, monitor::atGrpPreHistory,
                monitor::atGrpPostHistory,  monitor::atGrpAlarmThr,      monitor::atGrpCrashThr};
            std::vector<std::pair<QString, int>> out;
            for (int i = 0; i < 6; ++i)
                out.emplace_back(monitor::AlarmText(kLabels[i]), editor->Spin(i)->value());
            return out;
        };
        return page;
    });
    // The selector's question for the sensors of a downloaded record, with the batch answers.
    app::SetAutoLoaderSensorRoutine([](int rss, int channels, int processing) {
        app::TSensorChoice c;
        if (Offscreen())
            return c;  // nobody could answer: No, as with the sensors option off
        const int r = pages::ExecuteQDBSenDlg(rss, std::clamp(channels, 1, 8), processing, c.types.data(),
                                              c.scales.data(), nullptr, false, false, true, false);
        c.answer = SensorAnswer(r);
        return c;
    });
}

// The question for an output file that exists already, asked in the GUI thread whichever
// thread writes the file. Offscreen nobody could answer it: the rule's own default (No) holds.
void InstallOverwriteQuestion() {
    if (Offscreen())
        return;
    app::SetOverwriteQuestion([](const QString& text) {
        int answer = app::oaNo;
        core::SyncCall(nullptr, [&] {
            const auto b = QMessageBox::question(
                QApplication::activeWindow(), QApplication::applicationDisplayName(), text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::NoToAll |
                    QMessageBox::YesToAll,
                QMessageBox::No);
            switch (b) {
                case QMessageBox::Yes: answer = app::oaYes; break;
                case QMessageBox::Cancel: answer = app::oaCancel; break;
                case QMessageBox::NoToAll: answer = app::oaNoToAll; break;
                case QMessageBox::YesToAll: answer = app::oaYesToAll; break;
                default: answer = app::oaNo; break;
            }
        }, "OverwriteQuestion");
        return answer;
    });
}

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

// The viewer's error messages: a box, or on the offscreen platform (where nobody could answer
// one) standard error and the trace. While held they are kept, each after its file's name.
struct THeldViewerErrors {
    bool holding = false;
    QString file;  // the file being opened
    QStringList kept;
};
THeldViewerErrors& HeldViewerErrors() {
    static THeldViewerErrors held;
    return held;
}

void ShowViewerError(const QString& text) {
    if (Offscreen()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        core::DebugWriteLn(core::DebugFile(), 1, "ShowFileGraph: " + text.toStdString(), true, true);
    } else {
        QMessageBox::critical(nullptr, QString(), text);
    }
}

void ViewerError(const QString& text) {
    THeldViewerErrors& h = HeldViewerErrors();
    if (!h.holding)
        return ShowViewerError(text);
    h.kept << (h.file.isEmpty() ? text : h.file + QStringLiteral(":\r\n") + text);
}

void HoldViewerErrors(bool hold) {
    THeldViewerErrors& h = HeldViewerErrors();
    h.holding = hold;
    if (hold)
        return h.kept.clear();
    const QStringList kept = std::exchange(h.kept, {});
    if (!kept.isEmpty())
        ShowViewerError(kept.join(QStringLiteral("\r\n\r\n")));
}

app::TZelvo41Form* MainForm() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<app::TZelvo41Form*>(top))
            return form;
    return nullptr;
}

// The record commands' view of the PC panel and the dialogs of the pages layer. The main
// window does not exist yet when its services are filled, so the panel is found when a
// command runs.
app::TRecordCommandServices RecordCommandServices() {
    app::TRecordCommandServices s;
    pages::AddPagesRecordServices(s, nullptr);
    s.filterIndex = [] {
        app::TZelvo41Form* f = MainForm();
        return f && f->PCPanel() ? f->PCPanel()->FilterIndex() : 0;
    };
    s.rebuildList = [] {
        if (app::TZelvo41Form* f = MainForm())
            f->DoWhenFilesChanged(true);
    };
    s.longOperation = [](bool running) { running ? core::SuspendWD() : core::ResumeWD(); };
    // The record tools of the panel's menus.
    s.repairDialog = [](const QStringList& files) { return app::ExecuteFileRepairDlg(files, MainForm()); };
    s.channelConverter = [](const std::vector<std::pair<QString, records::TQDBHeader>>& files) {
        app::ExecuteFileConvertor(files, MainForm());
    };
    s.cssConverter = [](const QString& folder) { app::ExecuteCSSConverter(folder, MainForm()); };
    s.batchConverter = [](const QString& folder, int sourceKind, int format) {
        app::ExecuteMSeedConvertDlg(folder, sourceKind, format, MainForm());
    };
    s.suspendMonitor = [](bool suspend) {
        if (app::TZelvo41Form* f = MainForm())
            f->SuspendFileMonitor(suspend);
    };
    return s;
}

void InstallRecordCommands(app::TMainServices& services) {
    const app::TRecordCommandServices rs = RecordCommandServices();
    services.pcRecordCommands = app::MakeRecordCommands(nullptr, rs);
    const auto commands = services.pcRecordCommands;
    services.createSensorFile = [commands](int recorder) {
        const char* item = recorder == 0 ? "mmCreateCommonSensorFile" : "mmCreateSensorFile";
        if (auto it = commands.find(QString::fromLatin1(item)); it != commands.end() && it->second)
            it->second({QString::number(recorder)}, QString());
    };
    services.editSensorFile = [rs](const QString& path) { app::EditSensorFileInDialog(nullptr, rs, path); };
}

// The time service: the clock dialogs, the time-service window, the IP assignment and the
// recorder lent to the time-service window by its Mode sheet. Offscreen nobody could close
// a modal dialog: the dialogs are not shown there.
void InstallTimeService(app::TMainServices& s) {
    s.executeTimeDlg = [](int rss) { return Offscreen() ? 0 : timing::ExecuteTimeDlg(rss); };
    s.showUUTVTimeDlg = [](int rss) { return !Offscreen() && timing::ShowUUTVTimeDlg(rss); };
    s.showBPTVTimeDlg = [] {
        if (!Offscreen())
            timing::ShowBPTVTimeDlg();
    };
    s.createUUTVWindow = [] { timing::GetUUTVMainForm(); };
    s.showUUTVWindow = [](const QStringList& recorders) {
        if (timing::TUUTVMainForm* f = timing::GetUUTVMainForm(); f && !Offscreen())
            f->Execute(recorders);
    };
    s.detectUUTV = [] { timing::DetectUUTV(); };
    s.executeNetSetup = [](std::vector<QStringList>& rows, bool& changed) {
        return !Offscreen() && timing::ExecuteNetSetup(rows, changed);
    };
    s.netSetupOpen = [] { return timing::NetSetupOpen(); };
    s.abortNetSetup = [] { timing::AbortNetSetup(); };
}

// A group event fetches its fragment through the recorder's page, into the group's folder.
void InstallASSKDownload() {
    pages::SetASSKDestDirProvider([](int rss) {
        const app::TZelvo41Form* f = MainForm();
        return f ? f->GetRSSDestDir(rss, true) : QString();
    });
    monitor::SetASSKDownloadStarter([](int rss, double time) {
        for (pages::TRSSPageModel* p : pages::TRSSPageModel::OpenPages())
            if (p->RSSNum() == rss) {
                p->StartASSKEventHandler(time);
                return;
            }
    });
}

void InstallTimeServiceHooks() {
    pages::SetUUTVEmulationRunner([](int rss, const QStringList& others) {
        if (!Offscreen())
            timing::RunRSSAsUUTV(rss, others);
    });
    // A recorder's own GPS fix, seen by its clock dialog, keeps its row of the coordinates
    // table current (the window decides whether it accepts automatic coordinates).
    timing::SetGPSPositionRoutine([](int rss, float lat, float lon, float height) {
        monitor::AcceptAutoCoordinates(rss, lat, lon, height);
    });
    timing::SetTimingAlarmSink([](const QString& station, const QString& event, const QString& params, bool beep) {
        QString summary;
        monitor::CreateRSSAlarmForm()->AddAlarm(station, event, timing::DaysOfDateTime(QDateTime::currentDateTime()),
                                                params, beep, summary);
    });
}

// The recorder network, made by the entry and handed to the main window and, through it, to
// every view; it outlives the window and goes at the program's end. A number counts as
// configured when it is a row of the settings' static station table: a detected address
// makes no stranger known, so strangers stay within the bound of unknown pages and yield
// their command slots to configured recorders.
bool ConfiguredStation(int rss) {
    const app::TGlbDlg* d = app::GlbDlg();
    return d && d->IsConfiguredStation(rss);
}

std::unique_ptr<network::TRecorderRegistry>& Registry() {
    static std::unique_ptr<network::TRecorderRegistry> r;
    return r;
}

app::TProgramParts ProgramParts() {
    app::TProgramParts parts;
    parts.start = [] {
        monitor::InstallAlarmServices();
        InstallTimeServiceHooks();
        InstallASSKDownload();
        // With the switch "Camera" the camera schedules run once a second. Power switching
        // through the recorder pages is not offered: pictures come on schedule alone.
        if (core::IsCmdLineParam(QStringLiteral("Camera")) || core::IsCmdLineParam(QStringLiteral("Камера"))) {
            auto* t = new QTimer(qApp);
            t->setInterval(1000);
            QObject::connect(t, &QTimer::timeout, [] {
                if (monitor::RSSCameraListForm())
                    monitor::RunCameraSchedulers();
            });
            t->start();
        }
        InstallSettingsDialogs();
        InstallOverwriteQuestion();
        // Nobody can answer a message box on the offscreen platform: a viewer error goes to
        // standard error and the trace instead, and the viewer takes the next file. Held
        // errors wait for the release.
        graphs::SetViewerErrorHandler(ViewerError);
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
        // The page's editors of downloaded configuration files: the sensor file and the text
        // files. Offscreen nobody could close them: the copy is left unsaved.
        {
            pages::TPageFileServices sv = pages::PageFileServices();
            const app::TRecordCommandServices rs = RecordCommandServices();
            sv.editSensor = [rs](const QString& file) {
                return !Offscreen() && app::EditSensorFileInDialog(nullptr, rs, file);
            };
            sv.showText = [](const QString& caption, const QString& file, bool editable) {
                return !Offscreen() && core::ShowTextFile(caption.isEmpty() ? file : caption, file, !editable, false,
                                                          true, false);
            };
            pages::SetPageFileServices(std::move(sv));
        }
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
        if (!Registry()) {
            network::TRegistryOptions ro;
            ro.configured = ConfiguredStation;
            Registry() = std::make_unique<network::TRecorderRegistry>(std::move(ro));
        }
        o.registry = Registry().get();
        o.conn.configured = ConfiguredStation;
        o.services.showFileGraph = [](const QString& path) {
            HeldViewerErrors().file = path;
            QWidget* w = graphs::ShowFileGraph(path);
            HeldViewerErrors().file.clear();
            TraceOpened(path, w);
            return w;
        };
        o.services.holdViewerErrors = HoldViewerErrors;
        o.services.showStringsGraph = [](const QString& caption, const QStringList& paths,
                                         const std::vector<int32_t>& points, const QStringList& names, double time) {
            std::vector<graphs::TStringsFile> files;
            for (qsizetype i = 0; i < paths.size(); ++i)
                files.push_back({paths[i], static_cast<uint32_t>(points[static_cast<size_t>(i)]), names.value(i)});
            return graphs::ShowStringsGraph(caption, files, time);
        };
        o.services.createAlarmWindow = [] { monitor::CreateRSSAlarmForm(); };
        o.services.executeDirectRecv = [](const std::vector<std::pair<QString, int>>& list) {
            reception::ExecuteDirectRecv(list);
        };
        o.services.directRecvWindow = []() -> QObject* { return reception::DirectRecvForm(); };
        o.services.dirRecvSetRSSConnected = [](int rss, bool connected) { reception::DirRecvSetRSSConnected(rss, connected); };
        o.services.alarmWindowExists = [] { return monitor::RSSAlarmForm() != nullptr; };
        o.services.showAlarmWindow = [](bool show) {
            if (monitor::TRSSAlarmForm* f = monitor::RSSAlarmForm())
                show ? f->ShowAlarmWindow(true, true) : void(f->close());
        };
        o.services.alarmRestore = [] { return monitor::RSSAlarmForm() && monitor::RSSAlarmForm()->RestoreOnAlarm(); };
        o.services.setAlarmRestore = [](bool on) {
            if (monitor::TRSSAlarmForm* f = monitor::RSSAlarmForm())
                f->SetRestoreOnAlarm(on);
        };
        o.services.addLogEvent = [](const QString& text, bool show) { monitor::AddLogEvent(text, show); };
        // The alarm indicator, the maps and the cameras belong to the group layer; each
        // does nothing while "Use SSR groups" is off.
        o.services.addSuperAlarm = [](const QString& text, int rss) { return monitor::AddSuperAlarm(text, rss); };
        o.services.removeSuperAlarm = [](int tag, int rss) { monitor::RemoveSuperAlarm(tag, rss); };
        o.services.showSuperAlarms = [](bool show) { monitor::ShowSuperAlarms(show); };
        monitor::SetIndicatorRestoreOnAlarm([] {
            const app::TZelvo41Form* f = MainForm();
            const QAction* a = f ? f->Action("miAlarmRestore") : nullptr;
            return !a || a->isChecked();
        });
        o.services.showMap = [] {
            monitor::ShowGeoForm()->hide();  // the markers come from the coordinates table
            monitor::TRSSMapForm* m = monitor::GetRSSMapForm();
            m->show();
            m->raise();
        };
        o.services.showCameraList = [] { monitor::ShowCameraList(0, true); };
        o.services.notifyStationState = [](int, const QString&, bool) {};
        o.services.showAutoLoader = [](const QStringList& recorders) { app::ExecuteAutoLoader(recorders); };
        o.services.autoLoaderTitle = [] { return app::AutoLoaderTitle(); };
        // The PC panel's "Open" by name and its "Select files".
        o.services.openParamFile = [](const QString& path) { pages::ExecuteExtParams(path, QString(), 0, nullptr); };
        // Logs and the modem file: the full path as caption, editable, modal.
        o.services.showTextFile = [](const QString& path) { core::ShowTextFile(path, path, false, false, true, false); };
        o.services.showFileSorter = [](const QString& folder) { app::ExecuteFileSorter(folder); };
        o.services.redrawGraphWindows = [](const QString& caption) {
            const QString spectrum = QStringLiteral("Spectrum: ") + caption;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* g = qobject_cast<graphs::TGraphForm*>(top))
                    if (g->windowTitle() == caption || g->windowTitle() == spectrum)
                        g->RedrawAll();
        };
        InstallRecordCommands(o.services);
        InstallTimeService(o.services);
        // Nobody could set a time on the offscreen platform either: the program closes as
        // after OK without "Set", and the recorders call again after 2 minutes.
        o.services.executeTCPConnTimeDlg = [](const QStringList& recorders, double& connTime) {
            if (Offscreen())
                return true;
            return pages::ExecuteTCPConnTimeDlg(recorders, connTime);
        };
        o.pageFactory = [](QWidget* parent) -> app::IRSSTabPage* { return new pages::TRSSTabForm(parent); };
    };
    parts.end = [] {
        timing::FreeUUTVMainForm();
        monitor::SetASSKDownloadStarter({});
        pages::SetASSKDestDirProvider({});
        timing::SetTimingAlarmSink({});
        pages::SetUUTVEmulationRunner({});
        app::SetOverwriteQuestion({});
        graphs::SetGraphWindowDestroyedHandler({});
        pages::SetViewerCloser({});
        pages::SetPageFileServices({});
        monitor::FreeRSSFileAnalizeWin();
        monitor::FreeRSSCameraListForm();
        monitor::FreeRSSMapForm();
        monitor::FreeRSSGeoForm();
        monitor::FreeRSSAlarmIndicator();
        monitor::SetIndicatorRestoreOnAlarm({});
        monitor::FreeRSSAlarmForm();
        Registry().reset();
    };
    return parts;
}

}  // namespace

app::TProgramParts app::Zelvo41ProgramParts() { return ProgramParts(); }

// The wiring's test builds this file without the entry itself.
#ifndef ZELVO41_PARTS_ONLY
int main(int argc, char** argv) { return app::RunProgram(argc, argv, app::Zelvo41ProgramParts()); }
#endif
