#pragma once
// The pictures of the graph windows' tool buttons, drawn here (no image files): each is a
// plain line drawing that says what its button does, for the multi-graph window's toolbar
// and the record viewer's control panel.

#include <QIcon>

namespace graphs {

enum class TToolIcon {
    // the multi-graph window, in the order of its toolbar (commands 1..14 first)
    Normalize,
    NormalizeX,
    NormalizeY,
    NormalizeYToActive,
    ActiveMinMaxOthersToActive,
    MinMaxY,
    ZoomInX,
    ZoomOutX,
    ZoomInY,
    ZoomOutY,
    MoveUp,
    MoveDown,
    MoveLeft,
    MoveRight,
    AllAlongY,
    FullWindow,
    ScaleDialog,
    StyleDialog,
    Grid,   // switch to the table
    Graph,  // switch back to the graphs
    // the record viewer
    PredBlock,
    NextBlock,
    RealTime,
    UseSensors,
    Spectrum,
    SpectrumRange,
    Spectrogram,
    SaveBlock,
    SaveRange,
    Filter,
    SubtractMean,
    Navigator,
    CustomNavigator,
    GoTo,
};

QIcon ToolIcon(TToolIcon which);

}  // namespace graphs
