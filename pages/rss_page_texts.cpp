#include "pages/rss_page_texts.h"

#include <mutex>

namespace pages {
namespace {
constexpr core::TTextPair kTexts[PageTextCount] = {
    {"Файлы", "Files"},
    {"Режим", "Mode"},
    {"Прервать", "Break"},
    {"Обновить", "Refresh"},
    {"Записи (*.ZDB)", "Records (*.ZDB)"},
    {"Кольцевые записи (*.CDB)", "Records (*.CDB)"},
    {"Все файлы (*.*)", "All files (*.*)"},
    {"Тип записи", "Record type"},
    {"Параметры", "Parameters"},
    {"Данные", "Data"},
    {"Пуск", "Start"},
    {"Запустить приложение", "Start application"},
    {"Синхронно", "Synchronously"},
    {"Установка IP-адреса РСС", "Set SSR IP-address"},
    {"Определение номера РСС", "Detect SSR number"},
    {"Чтение системных параметров", "Get system parameters"},
    {"Список дисков", "Drives list"},
    {"Размер диска", "Drive size"},
    {"Список файлов", "Files list"},
    {"Чтение заголовка ZDB-файла", "Read ZDB-file header"},
    {"Смена текущей папки", "Change current folder"},
    {"Сброс", "Reset"},
    {"Чтение времени РСС", "Get SSR time"},
    {"Успешно", "Success"},
    {"Время РСС: %s", "SSR time: %s"},
    {": Uп = выкл", ": Up = off"},
    {": Uп = %4.1f В", ": Up = %4.1f V"},
    {" (обновлено %s)", " (updated %s)"},
    {"Всего %d K", "Total %d K"},
    {"Свободно %d K", "Free %d K"},
    {"Камера ВКЛ", "Camera ON"},
    {"Камера ВЫКЛ", "Camera OFF"},
    {"%s связь потеряна", "%s connection broken"},
    {"%s связь восстановлена", "%s connection OK"},
    {"Версия ПО", "Soft Version"},
    {"Соединение", "Connection"},
    {"Номер РСС", "SSR number"},
    {"Номер профиля", "Profile number"},
    {"Номер пункта наблюдения", "Watching point number"},
    {"Номер пункта взрыва", "Explosion point number"},
    {"Частота дискретизации, Гц", "Sample frequency, Hz"},
    {"Усилитель 1", "Amplifier 1"},
    {"Усилитель 2", "Amplifier 2"},
    {"Число каналов", "Channel count"},
    {"Интегратор", "Integrator"},
    {"РСС %s: на диске нет папки %s", "SSR %s: no folder %s on the drive"},
    {"<ПАПКА>", "<DIR>"},
    {"Файл", "File"},
    {"Время записи", "Record time"},
    {"Размер", "Size"},
};
}  // namespace

core::TTextTable& PageTexts() {
    static core::TTextTable table("RSSTabWin", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString PgText(TPageText t) { return PageTexts().Text(t); }

}  // namespace pages
