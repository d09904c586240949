#include "pages/record_command_services.h"

#include "pages/ext_params_dlg.h"
#include "pages/sensor_dlg.h"

namespace pages {

void AddPagesRecordServices(app::TRecordCommandServices& services, QWidget* parent) {
    services.sensorDialog = [](int recorder, int channels, int processing, int32_t* types, float* scales,
                               int* setNumber, bool allButtons) {
        // The commands always hand in the values to edit, and want the dialog whatever the
        // sensor setting: they have already decided that sensors matter.
        return ExecuteQDBSenDlg(recorder, channels, processing, types, scales, setNumber, true, false, allButtons,
                                true);
    };
    services.paramFileDialog = [parent](QString& savedFile) {
        TExtParamsDlg dlg(QString(), parent);
        dlg.exec();
        savedFile = dlg.SavedFileName();
        return !savedFile.isEmpty();
    };
}

}  // namespace pages
