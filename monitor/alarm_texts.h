#pragma once
// The alarm window's bilingual texts.

#include "core/lang.h"

#include <QString>

namespace monitor {

enum TAlarmText : size_t {
    atCaption,
    atRemove,
    atRemoveHint,
    atClear,
    atClearHint,
    atClose,
    atColTime,
    atColSSR,
    atColEvent,
    atColParams,
    atMenuOpen,
    atMenuClose,
    atMenuRestore,
    atHTTPPage,
    atSaveEvents,
    atAppendFile,
    atAlarmsTab,     // the Russian caption adds the row count
    atEventsTab,     // the Russian caption adds the line count
    atSignalNoise,   // "Signal/Noise: %4.1f dB"
    atDateError,     // detection date/time error
    atASSKDetect,    // "SSR %s: Detection in ASSK group %s"
    atLSS1DateError,
    atLSS2DateError,
    atLSSAlarm,      // "At least 3 LSS detections %s at %s during %s sec"
    atKindEmpty,
    atKindForced,
    atKindDetect,
    atKindTimer,
    atKindCalibration,
    atKindSysParams,
    atKindBackup,
    atKindBaudrate,
    atKindUnknown,   // "Unknown (%d)"
    atTest,
    // the group page
    atGrpTimeInterval,
    atGrpCriticalCount,
    atGrpPreHistory,
    atGrpPostHistory,
    atGrpAlarmThr,
    atGrpCrashThr,
    atGrpMK104Thr,
    atGrpMK104Time,
    atGrpUse,
    atGrpColKey,
    atGrpColFactor,  // " 1".." 3" follow
    atGrpColThr,
    atGrpColPoint,
    atGrpColATS,
    atGrpMenuKey,
    atGrpMenuThreshold,
    atGrpMenuFactor,
    atAlarmTextCount
};

core::TTextTable& AlarmTexts();
QString AlarmText(TAlarmText t);

}  // namespace monitor
