#include "records/convert_texts.h"

#include <mutex>

namespace records {
namespace {
constexpr core::TTextPair kTexts[ConvertTextCount] = {
    {"Копирование прервано", "Cancel copy"},
    {"Длина записи, указанная в заголовке файла %s, равна %d выборок, а длина файла составляет %d байт. Указанная "
     "длина записи слишком велика и будет ограничена в файле %s значением %d выборок",
     "Record length in file header %s, is %d samples and file length is %d byte. This record length too large and "
     "it will be truncated in file %s to %d samples"},
    {"Невозможно создать файл %s", "Can't create file %s"},
    {"Копирование %s в %s", "Copy %s в %s"},
    {"Преобразование %s в %s", "Convert %s to %s"},
    {"Интегрирование %s в %s", "Integrate %s to %s"},
    {"Дифференцирование %s в %s", "Differentiate %s to %s"},
    {"Удаление постоянной составляющей %s в %s", "Removing average %s в %s"},
    {"%s -> %s", "%s -> %s"},
    {"Файл %s: неизвестный тип данных %d", "File %s: unknown data type %d"},
    {"Файл %s получился бы размером %s байт; файлы от 2 ГБ не создаются",
     "File %s would be %s bytes long; files of 2 GiB or more are not written"},
    {"Файл %s: частота дискретизации %s Гц не больше 0", "File %s: sample rate %s Hz is not above 0"},
    {"Невозможно переименовать %s в %s: %s", "Can't rename %s to %s: %s"},
    {"Невозможно скопировать %s в %s: %s", "Can't copy %s to %s: %s"},
    {"Отсчеты", "Samples"},
    {"Дата", "Date"},
    {"Время", "Time"},
    {"\"%s\" содержит пробел или управляющий символ", "\"%s\" contains white space or a control character"},
    {"Файл данных %s уже назван в %s", "Data file %s is already named in %s"},
    {"Преобразование \"%s\" недоступно в этой сборке программы", "Conversion \"%s\" is not available in this build"},
    {"\"%s\" не может быть именем файла или папки", "\"%s\" cannot name a file or folder"},
    {"Файл %s не найден", "File %s not found"},
};
}  // namespace

core::TTextTable& ConvertTexts() {
    static core::TTextTable table("QDBConvert", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString ConvertTextOf(ConvertText t) { return ConvertTexts().Text(t); }

}  // namespace records
