#pragma once
// Texts of the record tools the PC panel opens: the channel converter, the batch miniSEED
// and DAT converter, the header repair and the CSS converter with its station table and
// descriptor list. Russian and English, each table loaded from the program's key.

#include "core/lang.h"

namespace records {

enum ChannelConvText : size_t {
    ccCaption,
    ccClose,
    ccConvert,
    ccAdd,
    ccDelete,
    ccInputLabel,
    ccOutputLabel,
    ccOutputFiles,
    ccSourceFiles,
    ccMapHint,
    ccInputHint,
    ccOutputHint,
    ccHeaderHint,
    ccMidHint,
    ccIntHint,
    ccDiffHint,
    ccSinAddHint,
    ccSinReplaceHint,
    ccSinCosHint,
    ccNoiseAddHint,
    ccNoiseReplaceHint,
    ccSinAmpHint,
    ccSinFreqHint,
    ccNoiseAmpHint,
    ChannelConvTextCount
};

enum BatchConvText : size_t {
    bcCaptionMSeed,
    bcCaptionDat,
    bcClose,
    bcAll,
    bcFloat,
    bcSteim1,
    bcSources,
    bcOutputs,
    BatchConvTextCount
};

enum RepairText : size_t {
    rpCaption,
    rpClose,
    rpRepair,
    rpRepairAll,
    rpAbsent,
    rpWrongExt,
    rpBusy,
    rpTooSmall,
    rpWrongStation,
    rpWrongType,      // %d: the data type
    rpWrongChannels,  // %d: the channel count
    rpWrongLength,    // %d: the record length
    rpCantCreate,     // %s: the file
    rpCutAsk,         // %s: the lines of rpCutLine
    rpCutLine,        // %s: the file, %lld: the bytes cut
    rpChanged,        // %s: the file
    RepairTextCount
};

enum CssDlgText : size_t {
    csCaption,
    csSelect,
    csSelectHint,
    csAdd,
    csAddHint,
    csTable,
    csTableHint,
    csSourceLabel,
    csOpenTitle,
    csSaveTitle,
    csDelFromList,
    csEmptySources,
    csDestLabel,
    csSelDestHint,
    csEditDestHint,
    csDecision,
    csDecisionHint,
    csAppend,
    csRewrite,
    csStart,
    csStartHint,
    csFailure,
    csSuccess,
    csTableCaption,
    csTableNumber,
    csTableCode,
    csTableInsert,
    csTableDelete,
    csAskCodeCaption,  // %d: the recorder number
    csNewRelation,
    csEnterNumber,
    csEnterCode,
    csOk,
    csCancel,
    csListCaption,
    csListDelete,
    csListDeleteAll,
    csListDeleteInvalid,
    csOpenFilter,
    csSaveFilter,
    csBadCode,
    csBadNumber,
    CssDlgTextCount
};

core::TTextTable& ChannelConvTexts();
core::TTextTable& BatchConvTexts();
core::TTextTable& RepairTexts();
core::TTextTable& CssDlgTexts();

inline QString CcText(ChannelConvText t) { return ChannelConvTexts().Text(t); }
inline QString BcText(BatchConvText t) { return BatchConvTexts().Text(t); }
inline QString RpText(RepairText t) { return RepairTexts().Text(t); }
inline QString CsText(CssDlgText t) { return CssDlgTexts().Text(t); }

}  // namespace records
