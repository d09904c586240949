#include "records/mseed_hooks.h"

#include "core/format.h"
#include "core/progress_state.h"
#include "records/convert_hooks.h"
#include "records/convert_texts.h"
#include "records/mseed_file.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "settings/settings_glb.h"

#include <QFileInfo>

#include <memory>

namespace records {

namespace {

// More blocks than this get a panel.
constexpr int64_t kPanelBlocks = 16;

// A conversion with its panel: made at the first block, when the block count is known.
bool RunWithPanel(const QString& src, const QString& dest, bool steim1) {
    TMiniSeedOptions options;
    if (const app::TGlbDlg* d = app::GlbDlg())
        options.floatBlock = d->GetMaxGraphPointCount();
    if (steim1)
        options.channelFileName = [](const QString& d, int channel) {
            QString name;
            MakeChannelFileName(name, d, channel);
            return name;
        };
    std::unique_ptr<TPanelSteps> panel;
    const QString caption = QString::fromStdString(
        core::Format(ConvertTextOf(cvConvertCaption).toStdString().c_str(), QFileInfo(src).fileName().toStdString().c_str(),
                     QFileInfo(dest).fileName().toStdString().c_str()));
    options.progress = [&](int64_t done, int64_t total) {
        if (!panel)
            panel = std::make_unique<TPanelSteps>(total > kPanelBlocks, caption, total);
        panel->SetPosition(done);
        panel->Pump();
        panel->CheckCancel();
    };
    const TMiniSeedResult r =
        steim1 ? ConvertToMiniSeedSteim1(src, dest, options) : ConvertToMiniSeedFloat(src, dest, options);
    // The cancel text, or the report of clipped samples.
    if (!r.message.isEmpty())
        ShowRecordMessage(r.message, false);
    return r.ok && !r.cancelled;
}

}  // namespace

void InstallMiniSeedConversions() {
    TMiniSeedHooks hooks;
    hooks.OpenForReading = [](const QString& fileName) -> std::unique_ptr<TZDBFile> {
        return std::make_unique<TMiniSeedFile>(fileName, fmOpenRead | fmShareDenyWrite);
    };
    hooks.ConvertFloat = [](const QString& src, const QString& dest) { return RunWithPanel(src, dest, false); };
    hooks.ConvertSteim1 = [](const QString& src, const QString& dest) { return RunWithPanel(src, dest, true); };
    hooks.TakeNotices = [](TZDBFile& file) {
        auto* m = dynamic_cast<TMiniSeedFile*>(&file);
        return m ? m->TakeNotices() : QStringList();
    };
    SetMiniSeedHooks(std::move(hooks));
}

}  // namespace records
