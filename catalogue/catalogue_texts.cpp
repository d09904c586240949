#include "catalogue/catalogue_texts.h"

#include <mutex>

namespace catalogue {
namespace {
constexpr core::TTextPair kTexts[CatalogueTextCount] = {
    {"Сменный", "Removable"},
    {"HDD", "HDD"},
    {"Сетевой", "Network"},
    {"CD-ROM", "CD-ROM"},
    {"RAM", "RAM"},
    {"???", "???"},
    {"Сборка списка каталогов и файлов", "Building folders and files list"},
    {"База данных занята сборкой списков файлов, повторите позже",
     "The database is busy building its file lists; try again later"},
    {"Не удается прочитать файл базы данных \"%s\": %s", "Cannot read the database file \"%s\": %s"},
    {"Не удается записать файл базы данных \"%s\": %s", "Cannot write the database file \"%s\": %s"},
    {"Не удалось записать пункт наблюдения в заголовки %d файлов, первый: \"%s\": %s",
     "The watching point could not be written into the headers of %d files, the first \"%s\": %s"},
    {"\"%s\" не является шестнадцатеричным серийным номером", "\"%s\" is not a hexadecimal serial number"},
    {"Пункты наблюдения", "Пункты наблюдения"},
    {"Файлы", "Файлы"},
    {"Описания дисков", "Описания дисков"},
    {"№", "#"},
    {"Название пункта наблюдения", "Watching point name"},
    {"Корневые папки", "Root folders"},
    {"Добавить", "Add"},
    {"Удалить", "Delete"},
    {"Добавить корневую папку", "Add root folder"},
    {"Удалить корневую папку", "Delete root folder"},
    {"Учитывать вложенные папки", "Use subfolders"},
    {"Не следить за изменениями", "No monitoring"},
    {"Использовать файлы ZDB", "Use ZDB files"},
    {"Собрать список файлов", "Build file list"},
    {"Собрать список файлов выбранного каталога", "Build file list of the selected folder"},
    {"Собрать все списки файлов", "Build all of file lists"},
    {"Собрать списки файлов всех каталогов", "Build file lists of all folders"},
    {"Список файлов корневой папки", "Root folder file list"},
    {"Имя файла", "File name"},
    {"Пункт наблюдения по заголовку", "Watching point in file header"},
    {"Пункт наблюдения по базе данных", "Watching point in database"},
    {"Пункт наблюдения", "Watching point"},
    {"Применить", "Apply"},
    {"По заголовкам файлов", "By files headers"},
    {"Автоматически корректировать заголовки файлов", "Auto update files headers"},
    {"Выделить все", "Select all"},
    {"Использовать файл", "Use file"},
    {"Список файлов не собран", "File list is not collected"},
    {"Введите описание диска", "Enter description"},
    {"%s (S/N 0x%8.8x)", "%s (S/N 0x%8.8x)"},
    {"OK", "OK"},
    {"Отмена", "Cancel"},
    {"Корневая папка", "Root folder"},
};
}  // namespace

core::TTextTable& CatalogueTexts() {
    static core::TTextTable table("PCDBEditor", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString CatalogueTextOf(CatalogueText t) { return CatalogueTexts().Text(t); }

}  // namespace catalogue
