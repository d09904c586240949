#pragma once
// Texts of the graph windows and their dialogs, in pairs (Russian, English), loaded from the
// general-purpose modules' key. The windows that name axes show "T" for the X axis and "A"
// for the Y axis: " X" and " Y" are replaced in all their texts after loading.

#include <QString>

#include "core/lang.h"

namespace graphs {

enum TGraphText : size_t {
    gtGraph,  // "Graph ": default caption and title prefix
    gtNoData,
    gtLengthsDiffer,
    gtXLengthDiffers,
    gtNumber,
    gtValuesX,
    gtCurrentValueX,
    gtSpectrums,
    gtTotalPower,
    gtHintNormal,  // hints of the commands 1..14, in tag order
    gtHintNormX,
    gtHintNormY,
    gtHintNormYToOther,
    gtHintNormYToOtherMinMax,
    gtHintNormYMinMax,
    gtHintZoomInX,
    gtHintZoomOutX,
    gtHintZoomInY,
    gtHintZoomOutY,
    gtHintUp,
    gtHintDown,
    gtHintLeft,
    gtHintRight,
    gtHintAllY,
    gtHintFullScreen,
    gtHintScale,
    gtHintStyle,
    gtHintGrid,
    gtHintScaleBox,
    gtHintXValue,
    gtFile,
    gtSave,
    gtSaveHint,
    gtSaveVisible,
    gtSaveVisibleHint,
    gtPrint,
    gtPrintHint,
    gtExit,
    gtExitHint,
    gtEdit,
    gtSelectAll,
    gtCopy,
    gtCopyAll,
    gtScale,
    gtStyle,
    gtGrid,
    gtProcessing,
    gtSpectrum,
    gtPowerMenu,
    gtGraphSpan,
    gtDataSpan,
    gtRms,
    gtDatFilter,
    // scale dialog
    gtWrongValue,
    gtSetup,
    gtCancel,
    gtScalePage,
    gtMaxX,
    gtMinX,
    gtMaxY,
    gtMinY,
    gtViewPage,
    gtLineStyle,
    gtLines,
    gtVerticalLines,
    gtPoints,
    gtCircles,
    gtSquares,
    gtCrosses,
    gtGraphType,
    gtAbs,
    gtPhaze,
    gtSquaredAbs,
    gtLogDb,
    gtFillText,
    gtColor,
    gtReverseXDir,
    gtReverseXVal,
    // block dialog
    gtSelectBlock,
    gtBlockStart,
    gtBlockEnd,
    gtBadBlockBounds,
    gtGraphTextCount
};

core::TTextTable& GraphTexts();
// The loaded text with the axis letters replaced.
QString GraphText(TGraphText t);
// " X" -> " T", " Y" -> " A".
QString AxisLetters(QString text);

// The record viewer's texts (the program's key).
enum TViewerText : size_t {
    vtChannelTitle,  // "Channel %d: %s"
    vtPredBlock,
    vtNextBlock,
    vtRealTime,
    vtUseSensors,
    vtSpectrum,
    vtSaveFragment,
    vtFilter,
    vtSubMid,
    vtNavigator,
    vtCustomNavigator,
    vtGoTo,
    vtSpectrogram,
    vtUnknownFileType,
    vtSelectChannels,
    vtSampleCount,
    vtStartTime,
    vtSampleFreq,
    vtGoToLabel,
    vtGoToCaption,
    vtGoToBadTime,
    vtNotAvailable,
    vtNavigatorScaleCaption,  // "Navigator scale for channel %s"
    vtNavigatorScalePrompt,
    vtRebuildNavigator,
    vtLookForMinMax,  // "%s: look for min and max"
    vtMakePicture,    // "%s: make picture"
    vtOperationCanceled,
    vtFilterParameters,
    vtViewerTextCount
};
core::TTextTable& ViewerTexts();
QString ViewerText(TViewerText t);

}  // namespace graphs
