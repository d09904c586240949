#pragma once
// The GPS texts shared by the time-service window and the clock dialogs: state and error
// texts, the set-time status, the position text, and the dialogs' own captions and messages.

#include "core/lang.h"
#include "timing/gps_time.h"

#include <QString>

namespace timing {

enum TGPSText : size_t {
    // The state table, in the order of TGPSStateText.
    gtFixing, gtNoTime, gtWait, gtBadSatellites, gtWaitUTC, gtSetting, gtChecking, gtNoPulse, gtNoSatellites,
    gtOneSatellite, gtTwoSatellites, gtThreeSatellites, gtWrongSatellite, gtReceiverOff,
    gtUnknownState, gtUTC, gtBattery, gtSignalProcessor, gtAntenna, gtSynthesizer, gtUnknownError, gtRTCBroken,
    gtUnknownSetStatus, gtPositionCaption, gtUnknownPosition,
    // The GPS dialog.
    gtGPSDlgCaption, gtGPSGroup, gtSSRStatus, gtGPSStatus, gtGPSErrors, gtClose, gtSet, gtCheck, gtBreak,
    gtComputerTime, gtSSRTime, gtUnknownDate, gtUnknownTime, gtMsec, gtSetWord, gtCheckWord, gtGPSDone,
    gtStopQuestion,
    // The SCD dialog.
    gtSCDCaption, gtSCDTime, gtSCDStatus, gtSCDError, gtSCDDone,
    GPSTextCount
};

core::TTextTable& GPSTexts();
QString GT(TGPSText t);

// 0xFF "GPS receiver off"; else the low four bits' text (the dialogs' column), or "Unknown
// status (0x%2.2x)" with the whole byte; " (UTC)" after it when bit 7 is set.
QString GPSStatusStr(uint8_t state);
// The time-service window's column: the whole byte's text, empty for a code not listed.
QString GPSStateWindowStr(uint8_t state);
// Bits 0, 1 and 4 each with a line break, then bit 5 without; "Unknown error (0x%2.2x)"
// for other non-zero flags.
QString GPSErrorStr(uint8_t flags);
// Bits 2, 5, 6 and 3 each with a line break; "Unknown status (0x%2.2x)" for others.
QString GPSSetTimeStatusStr(uint8_t flags);
// Latitude and longitude in radians, height in metres; "???" for a value that is no number.
QString FormatGPSPosition(float latitude, float longitude, float height, bool withCaption);

}  // namespace timing
