#include "app/main_model.h"

#include "app/main_texts.h"
#include "app/startup.h"
#include "core/format.h"
#include "core/trace.h"

#include <QFileInfo>

namespace app {

QString TZelvo41Model::Caption() const { return control_ ? ControlCaption() : ViewerCaption(); }

bool TZelvo41Model::IsRecordFile(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("qdb") || ext == QLatin1String("zdb") || ext == QLatin1String("cdb") ||
           ext == QLatin1String("mseed");
}

int TZelvo41Model::AcceptHandOff(const QString& path) {
    core::DebugWriteLn(core::DebugFile(), 1, "TZelvo41Form.WMCopyData: " + path.toStdString());
    if (IsRecordFile(path))
        OpenRecordFile(path);
    return 1;
}

void TZelvo41Model::OpenRecordFile(const QString& path) {
    // The main window shows the file in the record viewer; the model keeps the list of files
    // asked for and the trace line.
    opened_ << path;
    core::DebugWriteLn(core::DebugFile(), 1,
                       core::Format(MainTexts().Utf8(txOpenFile), path.toStdString().c_str()));
}

QString TZelvo41Model::ChangeLanguage(int code) {
    core::SetLocalLang(core::kKeyZelvo, code);
    core::SetLocalLang(core::kKeyCommon, code);
    return MainTexts()[txRestartToChangeLanguage];
}

}  // namespace app
