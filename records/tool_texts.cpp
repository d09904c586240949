#include "records/tool_texts.h"

#include <iterator>
#include <mutex>

namespace records {

namespace {

constexpr core::TTextPair kChannelConv[] = {
    {"Преобразование файлов", "File converter"},
    {"Закрыть", "Close"},
    {"Выполнить", "Convert"},
    {"Добавить", "Add"},
    {"Удалить", "Delete"},
    {"Каналы входного файла", "Input file channels"},
    {"Каналы выходных файлов", "Output files channels"},
    {"Выходные файлы", "Output files"},
    {"Исходные файлы", "Source files"},
    {"Двойное нажатие устанавливает связи по умолчанию", "Double click sets default links"},
    {"Канал входного файла", "Input file channel"},
    {"Канал выходного файла", "Output file channel"},
    {"Чтобы изменить число файлов, следует переместить разделители", "Drag dividers to change file count"},
    {"Удалить постоянную составляющую", "Remove average from file"},
    {"Интегрировать канал", "Integrate channel"},
    {"Дифференцировать канал", "Differentiate channel"},
    {"Добавить гармонический сигнал в канал", "Add sinusoidal signal to the channel"},
    {"Заменить гармоническим сигналом в канале", "Replace with sinusoidal signal in the channel"},
    {"C - cos(wt), S - sin(wt)", "C - cos(wt), S - sin(wt)"},
    {"Добавить случайный сигнал в канал", "Add noise signal to the channel"},
    {"Заменить случайный сигналом в канале", "Replace with noise signal in the channel"},
    {"Амплитуда гармонического сигнала в канале, мкВ", "Amplitude of the sinusoidal signal in the channel, microV"},
    {"Частота гармонического сигнала в канале, Гц", "Frequency of the sinusoidal signal in the channel, Hz"},
    {"СКО случайного сигнала в канале, мкВ", "Standard deviation of the noise signal in the channel, microV"},
};
static_assert(std::size(kChannelConv) == ChannelConvTextCount, "one text pair per text");

constexpr core::TTextPair kBatchConv[] = {
    {"Преобразование QDB и ZDB в MiniSEED", "QDB and ZDB to MiniSEED converter"},
    {"Преобразование QDB и ZDB в DAT", "QDB and ZDB to DAT converter"},
    {"Закрыть", "Close"},
    {"Все", "All"},
    {"MiniSEED float", "MiniSEED float"},
    {"MiniSEED STEIM1", "MiniSEED STEIM1"},
    {"Исходные файлы", "Source files"},
    {"Преобразованные файлы", "Converted files"},
};
static_assert(std::size(kBatchConv) == BatchConvTextCount, "one text pair per text");

constexpr core::TTextPair kRepair[] = {
    {"Восстановление файлов", "Repair files"},
    {"Закрыть", "Close"},
    {"Восстановить", "Восстановить"},
    {"Восстановить все", "Восстановить все"},
    {"Нет файла", "File is absent"},
    {"Неверное расширение", "Wrong file extension"},
    {"Файл занят", "File is busy"},
    {"Файл слишком короткий", "File too small"},
    {"Недопустимое имя станции", "Wrong station name"},
    {"Недопустимый тип данных (%d)", "Wrong data type (%d)"},
    {"Недопустимое число каналов (%d)", "Wrong channel count (%d)"},
    {"Недопустимая длина записи (%d)", "Wrong record length (%d)"},
    {"Невозможно создать файл %s", "Can't create file %s"},
    {"Эти файлы длиннее, чем нужно по новому заголовку, и будут укорочены:\r\n%s\r\nПродолжить?",
     "These files are longer than their new header needs and will be cut:\r\n%s\r\nProceed?"},
    {"%s: %lld байт", "%s: %lld bytes"},
    {"Файл %s изменился после проверки и не восстановлен", "File %s has changed since it was checked and was not repaired"},
};
static_assert(std::size(kRepair) == RepairTextCount, "one text pair per text");

constexpr core::TTextPair kCssDlg[] = {
    {"Конвертер файлов QDB/ZDB -> CSS", "File converter QDB/ZDB -> CSS"},
    {"Выбрать...", "Select..."},
    {"Выбрать файлы для конвертирования", "Select files to convert"},
    {"Добавить...", "Add..."},
    {"Добавить файлы для конвертирования", "Add files to convert"},
    {"Таблица", "Table"},
    {"Таблица соответствий имён станций", "Relations table"},
    {"Выбранные файлы:", "Selected files:"},
    {"Выбрать файлы для конвертирования...", "Open files to convert..."},
    {"Сохранить как...", "Save as..."},
    {"Удалить из списка", "Delete from list"},
    {"Выберите файлы для конвертирования", "Select files to be converted"},
    {"Имя файла-дескриптора:", "File-descriptor name"},
    {"Изменить имя выходного файла", "Change output file name"},
    {"Редактировать кэш выходных файлов", "Edit output files shortcuts"},
    {"Файл-дескриптор", "File-descriptor"},
    {"Файл уже существует. Что следует сделать?", "File is already exists. Choose action."},
    {"продолжить", "append"},
    {"перезаписать", "rewrite"},
    {"Старт", "Start"},
    {"Конвертировать файл в формат CSS", "Convert file(s) to CSS format"},
    {"Ошибка преобразования файла!", "File convert error!"},
    {"Преобразование завершено!", "Convert completed!"},
    {"Таблица соответствий номеров станций", "Number<->ID relations table"},
    {"Номер станции", "Station number"},
    {"Идентификатор станции в файле CSS", "Station IDs for CSS file"},
    {"Добавить Ins", "Insert (Ins)"},
    {"Удалить Del", "Delete (Del)"},
    {"Определение идентификатора для станции №%d", "ID definition for Station #%d"},
    {"Новое соответствие", "New relation"},
    {"Введите номер станции:", "Enter Station number:"},
    {"Введите идентификатор станции:", "Enter Station ID:"},
    {"Ok", "Ok"},
    {"Отмена", "Cancel"},
    {"Редактор списка использовавшихся имён файлов-дескрипторов", "File-descriptor name list editor"},
    {"Удалить", "Delete"},
    {"Удалить все", "Delete all"},
    {"Удалить некорректные", "Delete invalid names"},
    {"Данные (*.ZDB;*.QDB)|*.QDB;*.ZDB|Все файлы (*.*)|*.*", "Data  (*.ZDB;*.QDB)|*.QDB;*.ZDB|All files (*.*)|*.*"},
    {"Файл-дескриптор CSS (*.wfd)|*.wfd", "CSS Descriptor File (*.wfd)|*.wfd"},
    {"Идентификатор станции не может быть пустым или содержать пробелы",
     "A station ID cannot be empty or contain white space"},
    {"Номер станции должен быть числом от 0 до 65535", "A station number must be a number from 0 to 65535"},
};
static_assert(std::size(kCssDlg) == CssDlgTextCount, "one text pair per text");

core::TTextTable& Loaded(core::TTextTable& t, std::once_flag& once) {
    std::call_once(once, [&t] { t.Load(); });
    return t;
}

}  // namespace

core::TTextTable& ChannelConvTexts() {
    static core::TTextTable table("RSSFileConvWin", core::kKeyZelvo, kChannelConv);
    static std::once_flag once;
    return Loaded(table, once);
}

core::TTextTable& BatchConvTexts() {
    static core::TTextTable table("MSeedConverter", core::kKeyZelvo, kBatchConv);
    static std::once_flag once;
    return Loaded(table, once);
}

core::TTextTable& RepairTexts() {
    static core::TTextTable table("RSSFileRpr", core::kKeyZelvo, kRepair);
    static std::once_flag once;
    return Loaded(table, once);
}

core::TTextTable& CssDlgTexts() {
    static core::TTextTable table("CSSConverter", core::kKeyZelvo, kCssDlg);
    static std::once_flag once;
    return Loaded(table, once);
}

}  // namespace records
