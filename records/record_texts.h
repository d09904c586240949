#pragma once
// The record-file module's texts, Russian and English.

#include "core/lang.h"

namespace records {

enum RecordText : size_t {
    txKindDetection,
    txKindForced,
    txKindCalibration,
    txKindUnknown,
    txIntegration,
    txDifferentiation,
    txOff,
    txAttenuation,
    txAmplification,
    txUnknownGain,
    txNorth,
    txSouth,
    txEast,
    txWest,
    txSensorCaption,
    txSensorUnknown,
    txSensorVelocity,
    txSensorAcceleration,
    txWrongFileFormat,
    txWrongFileLength,
    txWrongHeader,
    txUnexpectedChannelCount,
    txUnexpectedRecordLength,
    txFileTooLarge,
    txOn,
    txNo,
    txYes,
    tx32Bit,
    tx16Bit,
    txMetre,
    txDeviceSCD,
    txDeviceSD,
    txZeroFactor,
    txNotFinite,
    RecordTextCount
};

// Loaded from the program's key on first use; Load() or Select() switch it later.
core::TTextTable& RecordTexts();
QString RecordTextOf(RecordText t);

}  // namespace records
