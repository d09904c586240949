#include "records/record_texts.h"

#include <mutex>

namespace records {
namespace {
constexpr core::TTextPair kTexts[RecordTextCount] = {
    {"по обнаружению", "detection"},
    {"принудительный", "forced"},
    {"калибровочный", "calibration"},
    {"неизвестный", "unknown"},
    {"интегрирование %d раз", "integration %d times"},
    {"дифференцирование %d раз", "differentiation %d times"},
    {"выкл", "Off"},
    {"Затухание", "Attenuation"},
    {"Усиление", "Amplification"},
    {"Неизвестное", "Unknown"},
    {"с.ш.", "n.lt."},
    {"ю.ш.", "s.lt."},
    {"в.д.", "e.ln."},
    {"з.д.", "w.ln."},
    {"Тип датчика", "Sensor type"},
    {"Неопределенный", "Unknown"},
    {"Скорость", "Velocity"},
    {"Ускорение", "Acceleration"},
    {"Неверный формат файла", "Wrong file format"},
    {"Неверный размер файла", "Wrong file length"},
    {"Неверный заголовок", "Wrong header"},
    {"Неожиданное число каналов", "Unexpected channel count"},
    {"Неожиданная длина записи", "Unexpected record length"},
    {"Файл слишком велик для своего формата (QDB до 2 ГБ, ZDB и CDB до 4 ГБ)",
     "File too large for its layout (QDB below 2 GiB, ZDB and CDB below 4 GiB)"},
    {"вкл", "On"},
    {"нет", "no"},
    {"да", "yes"},
    {"32 бит", "32 bit"},
    {"16 бит", "16 bit"},
    {"м", "m"},
    {"БУС", "SCD"},
    {"ВУ", "SD"},
    {"Коэффициент канала %d равен 0 или не является числом", "The factor of channel %d is 0 or not a number"},
    {"Значение %d канала %d не является конечным числом", "Value %d of channel %d is not a finite number"},
};
}  // namespace

core::TTextTable& RecordTexts() {
    static core::TTextTable table("QDBFiles", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString RecordTextOf(RecordText t) { return RecordTexts().Text(t); }

}  // namespace records
