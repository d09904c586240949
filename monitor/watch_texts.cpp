#include "monitor/watch_texts.h"

namespace monitor {

namespace {
// "Camearas", "Sucsess" and "Analize" are kept as the operators know them.
const core::TTextPair kTexts[] = {
    {"Важные сообщения РСС", "SSR alarms"},
    {"Координаты РСС", "SSR coordinates"},
    {"Широта", "Latitude"},
    {"Долгота", "Longitude"},
    {"Высота, м", "Altitude, m"},
    {"Время координат", "Coord time"},
    {"Пункт", "Point"},
    {"Применить и закрыть", "Apply and close"},
    {"Принимать координаты автоматически", "Auto accept SSR coordinates"},
    {"Параметры поверки заданы некорректно", "Checkup parameters incorrect"},
    {"Очередная поверка пропущена", "Checkup expired"},
    {"До очередной поверки %d дней", "%d days until the next checkup"},
    {"Карта", "Map"},
    {"Открыть карту", "Open map"},
    {"Исходная карта", "Home map"},
    {"Камера", "Camera"},
    {"Число камер", "Camearas count"},
    {"Расписание", "Scheduler"},
    {"мин", "min"},
    {"РСС", "SSR"},
    {"Запросить изображение из камеры", "Query image from camera"},
    {"Управление питанием камеры", "Camera power management"},
    {"Всегда вкл.", "Always ON"},
    {"По часам", "By hours"},
    {"По запросам", "By query"},
    {"Всегда выкл.", "Always OFF"},
    {"Запрос изображения", "Ask for image"},
    {"Включение камеры", "Camera ON"},
    {"Выключение камеры", "Camera OFF"},
    {"Успешно", "Sucsess"},
    {"Ответ камеры не является изображением JPEG", "The camera's answer is not a JPEG image"},
    {"Ответ камеры слишком велик", "The camera's answer is too large"},
    {"Анализатор файлов", "File analizer"},
    {"Анализ файла %s", "Analize file %s"},
    {"%s: %3.1f балл (%3.1f %s) в окне %3.1f %s; ", "%s: %3.1f scores (%3.1f %s) during %3.1f %s; "},
    {"сек", "sec"},
    {"мсек", "msec"},
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == wtWatchTextCount);
}  // namespace

core::TTextTable& WatchTexts() {
    static core::TTextTable table("RSSWatch", core::kKeyZelvo, kTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

QString WatchText(TWatchText t) { return WatchTexts().Text(t); }

}  // namespace monitor
