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
    MainTextCount
};

core::TTextTable& MainTexts();

// The language menu's own items are not translated.
inline const char* const kLangItemRussian = "Русский (Russian)";
inline const char* const kLangItemEnglish = "Английский (English)";

}  // namespace app
