#pragma once
// The bilingual texts of the alarm indicator, the coordinates window, the maps, the cameras
// and the record analyser.

#include "core/lang.h"

#include <QString>

namespace monitor {

enum TWatchText : size_t {
    wtIndicatorCaption,
    wtGeoCaption,
    wtLatitude,
    wtLongitude,
    wtAltitude,
    wtCoordTime,
    wtPoint,
    wtApplyClose,
    wtAutoAccept,
    wtCheckupBad,
    wtCheckupExpired,
    wtCheckupDays,  // "%d days until the next checkup"
    wtMapCaption,
    wtMapOpen,
    wtMapHome,
    wtCamCaption,
    wtCamCount,
    wtCamScheduler,
    wtCamMin,
    wtCamSSR,
    wtCamRefresh,
    wtCamPower,
    wtCamAlwaysOn,
    wtCamByHours,
    wtCamByQuery,
    wtCamAlwaysOff,
    wtCamAsk,
    wtCamOn,
    wtCamOff,
    wtCamSuccess,
    wtCamNotJpeg,
    wtCamTooLarge,
    wtAnCaption,
    wtAnFile,       // "Analize file %s"
    wtAnChannel,    // "%s: %3.1f scores (%3.1f %s) during %3.1f %s; "
    wtAnSec,
    wtAnMsec,
    wtWatchTextCount
};

core::TTextTable& WatchTexts();
QString WatchText(TWatchText t);

}  // namespace monitor
