#include "app/wiring.h"

#include "link/cache/answer_cache.h"
#include "link/transport/com_setup_dialog.h"
#include "link/transport/port_serial.h"
#include "records/mseed_hooks.h"
#include "records/record_windows.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace app {

void InstallLowerLayerHooks() {
    // The answer cache asks on each use, so a change of the settings takes effect at once.
    zlink::TRSSCacheProvider p;
    p.useCache = [] {
        TGlbDlg* d = GlbDlg();
        return d && d->UseCacheFlag();
    };
    p.cacheFolder = [] {
        TGlbDlg* d = GlbDlg();
        return d ? d->GetCacheFolder() : QString();
    };
    p.numberText = [](int n) { return DeviceNumberToStr(n); };
    p.entryName = [](const char* rec12) { return DosRecordToFileName(rec12); };
    zlink::SetRSSCacheProvider(std::move(p));
    // Record conversions show their panels in the loader window and queue the automatic
    // conversion of downloaded files there.
    records::InstallRecordWindows();
    // The automatic conversion and the exports reach the miniSEED reader and writers.
    records::InstallMiniSeedConversions();
    // The serial ports' setup dialog, and the modem's messages as message boxes.
    zlink::InstallComSetupDialog();
    zlink::SetComMessageHandler([](const QString& text) {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QString(), text);
    });
}

}  // namespace app
