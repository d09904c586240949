#pragma once
// Texts of the spectral tools: the weighting-window selector and the FIR filter dialog (the
// general-purpose modules' key), the record viewer's block tools and the multi-record view,
// and the spectrogram window (the program's key). Pairs (Russian, English).

#include <QString>

#include "core/lang.h"

namespace graphs {

// The weighting-window selector.
enum TWindSelText : size_t {
    wsDb,  // "дБ" in both languages
    wsENB,
    wsTA,
    wsMA,
    wsName0,  // the sixteen names in code order, wsName0 + code
    wsName15 = wsName0 + 15,
    wsCosinusMsg,
    wsGaussMsg,
    wsTukeyMsg,
    wsErrorMsg1,
    wsErrorMsg2,
    wsKaizerMsg,
    wsCaption,
    wsParameter1,
    wsParameter2,
    wsWindowStart,
    wsWindowLength,
    wsOk,
    wsCancel,
    wsWindSelTextCount
};
core::TTextTable& WindSelTexts();
QString WindSelText(TWindSelText t);

// The FIR filter dialog.
enum TFilterDlgText : size_t {
    fdFilterItem,  // "Filter %d"
    fdWrongLength,
    fdCaption,
    fdFilterLength,
    fdLoCut,
    fdHighCut,
    fdGain,
    fdWindow,
    fdAdd,
    fdRemove,
    fdCancel,
    fdOk,
    fdFilterDlgTextCount
};
core::TTextTable& FilterDlgTexts();
QString FilterDlgText(TFilterDlgText t);

// The record viewer's block tools and the multi-record view.
enum TToolText : size_t {
    ttTooLargeBlock,  // "Too large block. Sample count can't be more than %d"
    ttSpectrumCaption,  // "Spectrum: " (both languages: windows are found by it)
    ttSec,
    ttHz,
    ttGroupTitle,  // "%s: %s"
    ttNoRecords,
    ttZeroRate,
    ttNoRateCode,  // "No sample-rate code for %g Hz"
    ttSaveFailed,  // "Can't write file \"%s\": %s"
    ttNoFilters,
    ttRecordTooLarge,  // "%s: the record is too large to be loaded whole"
    ttToolTextCount
};
core::TTextTable& ToolTexts();
QString ToolText(TToolText t);

// The spectrogram window.
enum TSgText : size_t {
    sgCaption,
    sgOptionsHint,
    sgNormalizeHint,
    sgNormFHint,
    sgNormTHint,
    sgScaleFpHint,
    sgScaleFmHint,
    sgScaleTpHint,
    sgScaleTmHint,
    sgScrollUpHint,
    sgScrollDownHint,
    sgScrollLeftHint,
    sgScrollRightHint,
    sgChannelHint,
    sgResolutionHint,
    sgAverageHint,
    sgScaleHint,
    sgGridHint,
    sgNavigatorHint,
    sgLimitHint,
    sgGrid,
    sgNavigator,
    sgLimitLabel,
    sgLinear,
    sgLogarithmic,
    sgChannelItem,   // "Channel %u"
    sgValueHint,     // "A = %.2f uV\n\r(%.2f sec; %.2f Hz)|"
    sgFreqHint,      // "%.2f Hz"
    sgTimeHint,      // "%.2f sec"
    sgOrigin,        // "Origin: (%d, %d)"
    sgSelection,     // "(%.2f..%.2f sec):(%.2f..%.2f Hz)"
    sgAlimLabel,     // the form's own texts, one set for both languages
    sgAlimHint,
    sgApply,
    sgWindFlag,
    sgWindFlagHint,
    sgTextCount
};
core::TTextTable& SgTexts();
QString SgText(TSgText t);
// The short part of a "short|long" hint and the long part (the whole text when it has no '|').
QString HintShort(const QString& hint);
QString HintLong(const QString& hint);

}  // namespace graphs
