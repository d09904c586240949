#pragma once
// The windows of this layer that the PC panel's record commands open: the sensor dialog and
// the parameter-file editor, filled into the commands' services.

#include "app/record_commands.h"

class QWidget;

namespace pages {

// Sets sensorDialog and paramFileDialog of services (parent: the editor's parent window).
void AddPagesRecordServices(app::TRecordCommandServices& services, QWidget* parent);

}  // namespace pages
