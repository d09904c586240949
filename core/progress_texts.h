#pragma once
// Texts of the progress panel, the loader window and the standard dialogs; they follow the
// language of the shared key.

#include "core/lang.h"

namespace core {

enum TProgressText : size_t {
    ptRemain,         // "Remain %s"
    ptRateRemain,     // "%s %sbyte/s, remain %s"
    ptKilo,
    ptMega,
    ptMoreThenHours,  // "more then %dh"
    ptHours,
    ptMinutes,
    ptSeconds,
    ptCancelHint,
    ptContinueHint,
    ptLoaderCaption,
    ptProgressSheet,
    ptQueueSheet,
    ptPause,
    ptProgressTextCount
};
TTextTable& ProgressTexts();

enum TDialogText : size_t {
    dtWarning,
    dtError,
    dtInformation,
    dtConfirmation,
    dtPauseHint,
    dtOK,
    dtCancel,
    dtYes,
    dtNo,
    dtHelp,
    dtFinish,
    dtRetry,
    dtIgnore,
    dtAll,
    dtDialogTextCount
};
TTextTable& DialogTexts();

}  // namespace core
