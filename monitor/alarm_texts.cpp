#include "monitor/alarm_texts.h"

namespace monitor {

namespace {
// "Смстемные" and "thresholt" are kept as the recorders' operators know them.
const core::TTextPair kTexts[] = {
    {"Сообщения из РСС", "SSR events"},
    {"Удалить", "Remove"},
    {"Удалить отмеченные события из списка", "Remove selected events from list"},
    {"Очистить", "Clear"},
    {"Очистить список событий", "Clear event list"},
    {"Закрыть", "Close"},
    {"Время", "Time"},
    {"РСС", "SSR"},
    {"Событие", "Event"},
    {"Параметры", "Parameters"},
    {"Открыть", "Open"},
    {"Закрыть", "Close"},
    {"Восстанавливать по тревоге", "Восстанавливать по тревоге"},
    {"Отправка", "Send"},
    {"Сохранять события в файле", "Save events in file"},
    {"Добавлять в файл", "Append to file"},
    {"Тревоги", "Alarms"},
    {"События", "Events"},
    {"Сигнал/фон: %4.1f дБ", "Signal/Noise: %4.1f dB"},
    {"Ошибка даты/времени: РСС %d, DateTime=%8.8x", "Detect date/time error: SSR %d, DateTime=%8.8x"},
    {"РСС %s: Обнаружение в группе АССК %s", "SSR %s: Detection in ASSK group %s"},
    {"Ошибка даты/времени ЛСС 1: РСС %d, DateTime=%8.8x", "LSS event 1 date/time error: SSR %d, DateTime=%8.8x"},
    {"Ошибка даты/времени ЛСС 2: РСС %d, DateTime=%8.8x", "LSS event 2 date/time error: SSR %d, DateTime=%8.8x"},
    {"Не менее трех обнаружений ЛСС %s в %s за %s сек", "At least 3 LSS detections %s at %s during %s sec"},
    {"Пустое", "Empty"},
    {"Принудительное", "Forced"},
    {"Обнаружение", "Detect"},
    {"Таймер", "Timer"},
    {"Калибровочное", "Calibration"},
    {"Смстемные параметры изменились", "System parameters changed"},
    {"Резервное копирование", "Backup"},
    {"Изменение скорости обмена", "Changing baudrate"},
    {"Неизвестное (%d)", "Unknown (%d)"},
    {"Тест", "Test"},
    {"Временной интервал, сек", "Time interval, sec"},
    {"Критическое число РСС", "SSR critical count"},
    {"Предыстория записи, сек", "Record prehistory, sec"},
    {"Постистория записи, сек", "Record posthistory, sec"},
    {"Порог тревоги, балл", "Alarm threshold, point"},
    {"Порог аварии, балл", "Crash threshold, point"},
    {"Порог МЭК-104, балл", "MK-104 threshold, point"},
    {"Порог разрыва соединения с РСС для МЭК-104, мин", "SSR disconnection thresholt for MK-104, min"},
    {"Применять", "Use"},
    {"КС", "Key"},
    {"КП", "F"},
    {"П", "Thr"},
    {"Пункт", "Point"},
    {"АНВ", "ATS"},
    {"Ключевой", "Key"},
    {"Порог", "Threshold"},
    {"Коэффициент передачи", "Transmission factor"},
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == atAlarmTextCount);
}  // namespace

core::TTextTable& AlarmTexts() {
    static core::TTextTable table("RSSAlarm", core::kKeyZelvo, kTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

QString AlarmText(TAlarmText t) { return AlarmTexts().Text(t); }

}  // namespace monitor
