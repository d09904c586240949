#pragma once
// What the record layer needs from the program's settings, handed down by the layers above
// (the settings live higher up). Without a hook the record layer uses the behaviour of a
// program that has no settings yet.

#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>

namespace records {

struct TRecordSettings {
    // Name of channel 0..7; default: the 1-based number.
    std::function<QString(int channel)> ChannelName;
    // Whether a recorder uses sensors; default: no.
    std::function<bool(uint16_t station)> UseSensorsByNumber;
    // Text of a recorder number; default: "SCD"/"SD" for the two device numbers, else decimal.
    std::function<QString(int number)> DeviceNumberToStr;
};

void SetRecordSettings(TRecordSettings settings);
QString ChannelName(int channel);
bool UseSensorsByNumber(uint16_t station);
QString DeviceNumberText(int number);

// Date and time patterns of the header texts (QDate/QTime format strings) and the decimal
// separator of every number in them. Default: the system locale's short date and long
// time (without the zone) and its decimal point.
struct TRecordFormats {
    QString ShortDate;
    QString LongTime;
    QChar DecimalSeparator;
};

void SetRecordFormats(const TRecordFormats& formats);
TRecordFormats GetRecordFormats();

}  // namespace records
