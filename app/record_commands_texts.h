#pragma once
// The texts of the PC panel's record commands, the fragmentation and the sensor file menu.
#include "core/lang.h"

namespace app {

enum RecordCommandText : size_t {
    rcTooManyFragments,
    rcManyFragments,
    rcFragmentCaption,
    rcNoSampleRate,
    rcNotRecordFile,
    rcRemoveSensorsAsk,
    rcRemoveCoordsAsk,
    rcNoHeader,
    rcHeaderWriteFailed,
    rcCommonSensorFile,
    rcNoService,
    rcFragmentsWritten,
    rcConvertTree,
    rcSaveFilter,
    RecordCommandTextCount
};

core::TTextTable& RecordCommandTexts();
// The text in the current language, as UTF-8 for the format routines.
inline const char* RcText(RecordCommandText t) { return RecordCommandTexts().Utf8(t); }

}  // namespace app
