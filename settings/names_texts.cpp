#include "settings/names_texts.h"

namespace app {

namespace {
// The velocity and acceleration units mix Cyrillic "с" and Latin "c" on purpose: other
// programs compare these texts byte for byte.
const core::TTextPair kTexts[] = {
    {"БУС", "SCD"},
    {"ВУ", "SD"},
    {"УУТВ", "CTID"},
    {"Нет диска", "No drive"},
    {"Сейсмические записи \"Пекста\"", "\"Pexta\" seismic records"},
    {"Сейсмические записи \"Зельво\"", "\"Zelvo\" seismic records"},
    {"Сейсмические кольцевые записи \"Зельво\"", "\"Zelvo\" ring seismic records"},
    {"Открыть", "Open"},
    {"Данные ", "Data "},
    {"Все файлы (", "All files ("},
    {"Номер", "Number"},
    {"IP-адрес", "IP-address"},
    {"Телефон", "Phone"},
    {"Указан несуществующий каталог", "Folder not exists"},
    {"Неверный номер РСС: %s", "Wrong SSR number: %s"},
    {"Не удалось создать каталог %s", "Cannot create folder %s"},
    {"Это первый запуск программы. Произвести регистрацию файлов QDB и ZDB?",
     "The program starts first time. Do you want to register QDB and ZDB files?"},
    {"Регистрация", "Register"},
    {"Регистрация в системном реестре", "Register QDB-files"},
    {"РСС", "SSR"},
    {"Отмена", "Cancel"},
    {"Всегда конвертировать файлы ZDB в QDB", "Always convert ZDB to QDB"},
    {"АССК", "ASSK"},
    {"ЛСС", "LSS"},
    {"Файл %s%s%s существует. Перезаписать?", "File %s%s%s exists. Overwrite?"},
    {"сек", "sec"},
    {"мсек", "msec"},
    {"мксек", "mksec"},
    {"В", "V"},
    {"мВ", "mV"},
    {"мкВ", "microV"},
    {"Вт", "W"},
    {"мВт", "mW"},
    {"мкВт", "microW"},
    {"нВт", "nanoW"},
    {"пВт", "picoW"},
    {"дБ", "dB"},
    {"Гц", "Hz"},
    {"мкм", "mikrom"},
    {"мм", "millim"},
    {"м", "m"},
    {"мкм/с", "mikrom/с"},
    {"мм/с", "millim/с"},
    {"м/с", "m/с"},
    {"мкм/(с*c)", "mikrom/(с*c)"},
    {"мм/(с*c)", "millim/(с*c)"},
    {"м/(с*c)", "m/(с*c)"},
};
static_assert(std::size(kTexts) == txtGlbTextCount);
}  // namespace

core::TTextTable& GlbTexts() {
    static core::TTextTable table("GlbForm", core::kKeyZelvo, kTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

QString GlbText(TGlbText t) { return GlbTexts().Text(t); }

}  // namespace app
