#pragma once
// Global settings for the length of one test: built in the test's own empty store, with
// the values the test gives, and gone (with the reference) at the end.

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

#include "record_fixture.h"
#include "platform/registry.h"
#include "settings/settings_glb.h"

namespace rectest {

class SettingsScope {
public:
    explicit SettingsScope(const std::function<void(app::TGlbValues&)>& edit) {
        const QString prog = ScratchFile(QStringLiteral("prog/"));
        QDir().mkpath(prog);
        app::SetProgramFolderOverride(prog);
        ClearStore();
        dlg_ = std::make_unique<app::TGlbDlg>();
        app::TGlbValues v = dlg_->Values();
        edit(v);
        dlg_->Apply(v);
        app::SetGlbDlg(dlg_.get());
    }
    ~SettingsScope() {
        app::SetGlbDlg(nullptr);
        dlg_.reset();
        app::SetProgramFolderOverride(QString());
        ClearStore();
    }
    // Every scope starts from the defaults, whatever an earlier one saved.
    static void ClearStore() {
        QFile::remove(platform::RegistryKey(QStringLiteral("Software\\Varko\\ZELVO_41")).FileName());
    }
    app::TGlbDlg& Dlg() { return *dlg_; }

private:
    std::unique_ptr<app::TGlbDlg> dlg_;
};

}  // namespace rectest
