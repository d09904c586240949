#include "timing/gps_texts.h"

#include "records/header_text.h"
#include "records/record_texts.h"
#include "timing/uutv_codec.h"

#include <cmath>
#include <mutex>

namespace timing {

namespace {

constexpr core::TTextPair kTexts[GPSTextCount] = {
    {"Фиксируются координаты", "Fixing position"},
    {"Нет времени GPS", "No GPS time"},
    {"Ожидание", "Wait"},
    {"Спутники расположены неудачно", "Unsuccessful satellites position"},
    {"Ожидается поправка UTC", "Waiting UTC offset"},
    {"Установка времени", "Time setting"},
    {"Поверка времени", "Time checking"},
    {"Нет секундных импульсов GPS", "No GPS seconds pulse"},
    {"Спутников не видно", "Can't see satellites"},
    {"Виден только один спутник", "See 1 satellite only"},
    {"Видны только два спутника", "See 2 satellites only"},
    {"Видны только три спутника", "See 3 satellites only"},
    {"Спутник непригоден", "Wrong satellite"},
    {"GPS приемник выключен", "GPS receiver off"},
    {"Статус неизвестен (0x%2.2x)", "Unknown status (0x%2.2x)"},
    {" (UTC)", " (UTC)"},
    {"Батарея неисправна", "Battery broken"},
    {"Сигнальный процессор неисправен", "Signal processor broken"},
    {"Антенный фидер неисправен", "Antenna feeder broken"},
    {"Синтезатор частот неисправен", "Frequency synthesizer broken"},
    {"Ошибка неизвестна (0x%2.2x)", "Unknown error (0x%2.2x)"},
    {"Часы РСС неисправны", "SSR RTC broken"},
    {"Неизвестный статус (0x%2.2x)", "Unknown status (0x%2.2x)"},
    {"Координаты GPS:\r\n", "GPS position:\r\n"},
    {"Координаты GPS неизвестны", "Unknown GPS position"},
    {"Установка времени по GPS", "Set time with GPS"},
    {"Время и координаты GPS", "GPS time and position"},
    {"Текущий статус РСС:", "Current SSR status:"},
    {"Текущий статус GPS:", "Current GPS status:"},
    {"Текущие ошибки GPS:", "Current GPS errors:"},
    {"Закрыть", "Close"},
    {"Установить", "Set"},
    {"Поверить", "Check"},
    {"Прервать", "Break"},
    {"Время компьютера", "Computer time"},
    {"Время РСС", "SSR time"},
    {"Неизвестна", "Unknown"},
    {"Неизвестно", "Unknown"},
    {"мсек", "msec"},
    {"Установка", "Set"},
    {"Поверка", "Check"},
    {" времени по GPS успешно завершена", " time with GPS successfully done"},
    {"Вы действительно хотите выключить GPS приемник?\r\nЕсли GPS приемник выключен,\r\nустановка или поверка "
     "времени\r\nне может быть успешно завершена",
     "Do you realy want GPS receiver off?\r\nIf GPS receiver off,\r\nsetting or checking time\r\ncan't successfully "
     "done"},
    {"Установка времени БУС", "Set SCD time"},
    {"Время БУС", "SCD time"},
    {"Текущий статус БУС:", "Current SCD status:"},
    {"Текущая ошибка БУС:", "Current SCD error:"},
    {" времени БУС успешно завершена", " SCD time successfully done"},
};

QString Fmt(TGPSText t, unsigned v) { return QString::asprintf(GPSTexts().Utf8(t), v); }

}  // namespace

core::TTextTable& GPSTexts() {
    static core::TTextTable table("UUTVTimeDlg", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString GT(TGPSText t) { return GPSTexts().Text(t); }

QString GPSStatusStr(uint8_t state) {
    const int t = StateTextDialogs(state);
    QString s = t == kStateNone ? Fmt(gtUnknownState, state) : GT(TGPSText(gtFixing + t));
    if (state != 0xFF && (state & 0x80))
        s += GT(gtUTC);
    return s;
}

QString GPSStateWindowStr(uint8_t state) {
    const int t = StateTextWindow(state);
    return t == kStateNone ? QString() : GT(TGPSText(gtFixing + t));
}

QString GPSErrorStr(uint8_t flags) {
    QString s;
    if (flags & kErrBattery)
        s += GT(gtBattery) + QStringLiteral("\r\n");
    if (flags & kErrSignalProcessor)
        s += GT(gtSignalProcessor) + QStringLiteral("\r\n");
    if (flags & kErrAntenna)
        s += GT(gtAntenna) + QStringLiteral("\r\n");
    if (flags & kErrSynthesizer)
        s += GT(gtSynthesizer);
    if (s.isEmpty() && flags != 0)
        s = Fmt(gtUnknownError, flags);
    return s;
}

QString GPSSetTimeStatusStr(uint8_t flags) {
    QString s;
    if (flags & kStNoPulse)
        s += GT(gtNoPulse) + QStringLiteral("\r\n");
    if (flags & kStSetting)
        s += GT(gtSetting) + QStringLiteral("\r\n");
    if (flags & kStChecking)
        s += GT(gtChecking) + QStringLiteral("\r\n");
    if (flags & kStClockBroken)
        s += GT(gtRTCBroken) + QStringLiteral("\r\n");
    if (s.isEmpty() && flags != 0)
        s = Fmt(gtUnknownSetStatus, flags);
    return s;
}

QString FormatGPSPosition(float latitude, float longitude, float height, bool withCaption) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(height))
        return QStringLiteral("???");
    auto angle = [](double radians, records::RecordText positive, records::RecordText negative) {
        int sign = 1, deg = 0, min = 0;
        double sec = 0;
        records::RadToDegMinSec(radians, sign, deg, min, sec);
        return QString::asprintf("%3d", deg) + QChar(0x00B0) + QString::asprintf("%2.2d`%5.3f`` ", min, sec) +
               records::RecordTextOf(radians < 0 ? negative : positive);
    };
    QString s = withCaption ? GT(gtPositionCaption) : QString();
    s += angle(latitude, records::txNorth, records::txSouth) + QStringLiteral(", ");
    s += angle(longitude, records::txEast, records::txWest) + QStringLiteral(",\r\n");
    s += QString::asprintf("H=%6.2f ", double(height)) + records::RecordTextOf(records::txMetre);
    return s;
}

}  // namespace timing
