#pragma once
// Texts of the parameter file editor and the sensor settings dialog, Russian and English.

#include "core/lang.h"

#include <QString>

namespace pages {

enum TPagesText : size_t {
    ptConfigCaption,   // "Config file: %s"
    ptTabSystem, ptTabDetect, ptTabTimeFreq, ptTabCalendar, ptTabLink,
    ptSave, ptCancel, ptFromFile, ptToFile, ptDefault,
    ptCurrentTime, ptDeviceTime,
    ptDB,              // "dB"
    ptHz,              // "Hz"
    ptOldSoftFactor,   // "For SSR soft version up to 5.12: %s %4.0f"
    ptSensorCustom, ptSensorSPV3K, ptSensorLE3D, ptSensorA0531, ptSensorSK1P,
    ptNo, ptYes,       // "No", "Yes"
    ptModeForced, ptModeDetection, ptModeCalibration, ptModeGPS, ptModeForcedT1T2,
    ptGridNum, ptGridLength, ptGridStart, ptGridEnd, ptGridThreshold,
    ptSec,             // "sec"
    ptSamples3, ptSamples,  // "samples" (Russian: two forms)
    ptAlarm,           // "Alarm "
    ptWorkEnd, ptWorkTime,
    ptChanged,         // "Parameters changed. Save?"
    ptGatewayNote,
    ptTimeFreqHeading,
    ptFilter,          // "RSS config|*.cfg"
    // labels of the editor's controls
    ptProfNum, ptPunktNum, ptExplosNum, ptChannelNum, ptUsedChannels, ptFreq, ptAmp, ptIntegr, ptRejector,
    ptWriteLog, ptDigitCapacity, ptData16Shift, ptPulseLength, ptSplitting, ptGenGPS, ptRegionID, ptAutostart,
    ptCalibration, ptCorrection, ptCalibrPolarity, ptCalibrType, ptCalibrSensor,
    ptDetChannel, ptFragment, ptTailFragment, ptAccumulation, ptEventThreshold, ptSendEvents, ptBackground,
    ptSignalLength, ptIntervalStart, ptIntervalEnd, ptThreshold, ptAdd, ptDelete,
    ptAlarms, ptRecordMode, ptWorkStart, ptRecordCount, ptInterval,
    ptServerConn, ptModem, ptUser, ptPassword, ptAPN, ptServer1, ptServer2, ptServer3, ptGateway, ptRSSIP,
    ptDHCP, ptBackgroundTransfer,
    // sensor dialog
    ptSenCaption,      // "Sensor type"
    ptSenUnknown, ptSenVelocity, ptSenAcceleration,
    ptSenIntegration, ptSenDifferentiation, ptSenNeither,
    ptSenChannels, ptSenScale, ptSenType,
    ptSenNumber,
    ptSenYes, ptSenAll, ptSenNo, ptSenNoAll, ptSenCancel,
    ptSenNotFloat,     // "'%s' is not a valid floating point value"
    ptSenNotInteger,   // "'%s' is not a valid integer value"
    ptSenBadScale,     // "'%s' is not a valid sensor scale"
    ptSenDisplacement, ptSenVelocityPic, ptSenAccelerationPic,
    PagesTextCount
};

// Loaded from the program's key on first use; Load() or Select() switch it later.
core::TTextTable& PagesTexts();
QString PText(TPagesText t);

}  // namespace pages
