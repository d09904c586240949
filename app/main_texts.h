#pragma once
#include "core/lang.h"

namespace app {

// The main window's texts.
enum MainText : size_t {
    txControlTitle,
    txViewerTitle,
    txRestartToChangeLanguage,
    txMenuFile,
    txMenuExit,
    txMenuLanguage,
    txWdMemoryHandle,
    txWdMemoryPointer,
    txLibraryCheckFailed,
    txOpenFile,
    txHandOffNoAnswer,
    txHandOffForeign,
    txHandOffGone,
    txSettingsFileRefused,
    txInstanceNameFailed,
    txRegisterQuestion,
    // SSR menu: captions, then hints
    txMenuSSR,
    txConnect, txConnectHint,
    txConnectAll, txConnectAllHint,
    txDisconnect, txDisconnectHint,
    txAuto06, txAuto06Hint,
    txAuto41, txAuto41Hint,
    txParameters, txSetup, txSetupHint, txApply, txApplyHint,
    txOpenRSSFile, txOpenRSSFileHint,
    txCopyFile, txCopyFileHint,
    txDeleteFile, txDeleteFileHint,
    txBackup, txBackupHint,
    txTimeSetup, txTimeGPS,
    txUUTV, txUUTVDetect, txUUTVDetectHint, txUUTVUse, txUUTVUseHint,
    txDirectView, txDirectViewHint,
    txDirectRecord, txDirectRecordHint,
    txRecordMode, txRecordModeHint,
    txResetSSR,
    txClearDrive, txClearDriveHint,
    txCache, txCacheDrives, txCacheFileList, txCacheFiles, txCacheAll,
    // Connections
    txMenuConnections, txRouter, txRouterHint, txMAK104, txMAK104Hint,
    // View
    txMenuView, txViewPCPanel, txViewPCFiles, txViewDatabase, txViewRefreshTree, txViewSSRPanel,
    txViewFileParams, txViewIPAddr, txViewLoading, txViewSSRMessages, txViewSSRAlarms, txViewOpen, txViewClose,
    txViewRestoreOnAlarm, txViewCamera, txViewMap,
    // Help
    txMenuHelp, txAbout, txWDNoSeconds, txWDNoDirect, txWDTest,
    // Panel
    txSSR, txAnyInterval, txDeleteQuestion,
    txColRecorder, txColIP, txColMask, txColLocked, txColSelected, txColName, txColValue,
    txRestoringTCP, txRestoringUDP, txRestoringDirect, txCheckingFiles,
    txNoAddressReply, txSelectAdapter, txSubnetSelection, txWrongSubnet,
    txTCPBroken, txExceptions, txFileSizeHeader, txLocal, txColFile, txColTime,
    // PC panel: the File menu and popup items, the list's columns, the filter, messages
    txPCOpen, txPCCopy, txPCCopyAll, txPCDelete, txPCConvert, txPCIntegrate, txPCDifferentiate,
    txPCRemoveMean, txPCRepair, txPCAnalyse, txPCAdvanced, txPCSensors, txPCAdd, txPCRemove, txPCCoords,
    txPCSelectFiles, txPCCreateConfig, txPCCreateSensor, txPCCommonSensor, txPCCSSConvert,
    txPCSeedFloatConvert, txPCSeedSteimConvert, txPCDatConvert, txPCFragment, txPCSetup, txPCRegister,
    txPCResetLog,
    txPCColRecordTime, txPCColRecordLength, txPCFilterText, txPCListingProgress, txPCCopyToAllText,
    txPCDeleteFailed, txPCCopyToAllCaption, txPCDeleteMore, txPCDeleteCount,
    MainTextCount
};

core::TTextTable& MainTexts();

// The language items are not translated.
inline const char* const kLangItemRussian = "Русский (Russian)";
inline const char* const kLangItemEnglish = "Английский (English)";

}  // namespace app
