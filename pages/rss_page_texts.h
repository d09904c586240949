#pragma once
// Texts of the recorder page, Russian and English.

#include "core/lang.h"

#include <QString>

namespace pages {

enum TPageText : size_t {
    tpFiles, tpMode, tpBreak, tpRefresh,
    tpFilterZDB, tpFilterCDB, tpFilterAll,
    tpRecordType, tpParameters, tpData, tpStart, tpStartHint, tpSynchro,
    tpSetIP, tpDetect, tpSysParams, tpDrivesList, tpDriveSize, tpFilesList, tpReadHeader, tpChangeDir,
    tpReset, tpGetTime, tpSuccess,
    tpTimeLabel,    // "SSR time: %s"
    tpUpOff,        // ": Up = off"
    tpUpVolts,      // ": Up = %4.1f V"
    tpUpdated,      // " (updated %s)"
    tpTotal, tpFree,  // "Total %d K", "Free %d K"
    tpCameraOn, tpCameraOff,
    tpConnBroken, tpConnOK,  // "%s connection broken", "%s connection OK"
    tpSoftVersion, tpConnection,
    tpSSRNumber, tpProfile, tpWatchPoint, tpExplPoint, tpSampleFreq, tpAmp1, tpAmp2, tpChannels, tpIntegrator,
    tpNoChangeDir,  // "SSR %s: no folder %s on the drive"
    tpDir,          // "<DIR>"
    tpColFile, tpColTime, tpColSize,  // the file list's column captions
    PageTextCount
};

core::TTextTable& PageTexts();
QString PgText(TPageText t);

}  // namespace pages
