#pragma once
// Texts of the miniSEED reader and writers, Russian and English.

#include "core/lang.h"

namespace records {

enum MiniSeedText : size_t {
    txCantCreateFile,
    txClippedSamples,
    txClippedChannel,
    txCutRecord,
    txBadSteimRecord,
    MiniSeedTextCount
};

core::TTextTable& MiniSeedTexts();
QString MiniSeedTextOf(MiniSeedText t);

}  // namespace records
