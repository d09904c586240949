#include "app/record_commands_texts.h"

#include <iterator>

namespace app {

namespace {
constexpr core::TTextPair kTexts[] = {
    {"Количество фрагментов (%d) слишком велико.\r\nСледует увеличить длительность фрагмента",
     "Too many fragments count (%d).\r\nIncrease fragment length"},
    {"Количество фрагментов (%d) довольно велико.\r\nПродолжить?", "Quite many fragments count (%d).\r\nProceed?"},
    {"Фрагментация %s", "Fragmentation %s"},
    {"Файл %s: частота дискретизации не задана (код %d); фрагментация невозможна",
     "File %s: the sample rate is not set (code %d); it cannot be fragmented"},
    {"Файл %s не является файлом записи QDB, ZDB или CDB", "File %s is not a QDB, ZDB or CDB record file"},
    {"Удалить сведения о датчиках из заголовков выбранных файлов (%d)?",
     "Remove the sensor data from the headers of the selected files (%d)?"},
    {"Удалить координаты из заголовков выбранных файлов (%d)?",
     "Remove the coordinates from the headers of the selected files (%d)?"},
    {"Заголовок файла %s не прочитан", "The header of file %s could not be read"},
    {"Заголовок файла %s не записан:\r\n%s", "The header of file %s was not written:\r\n%s"},
    {"Общий", "Common"},
    {"Эта команда недоступна в данной сборке программы", "This command is not available in this build"},
    {"Записано фрагментов: %d", "Fragments written: %d"},
    {"Преобразовано файлов: %d", "Files converted: %d"},
    {"Данные QDB (*.qdb)|*.qdb|Все файлы (*.*)|*.*", "QDB-files (*.qdb)|*.qdb|All files (*.*)|*.*"},
};
static_assert(std::size(kTexts) == RecordCommandTextCount, "one text pair per text");
}  // namespace

core::TTextTable& RecordCommandTexts() {
    static core::TTextTable table("RecordCommands", core::kKeyZelvo, kTexts);
    return table;
}

}  // namespace app
