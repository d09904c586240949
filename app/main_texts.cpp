#include "app/main_texts.h"

namespace app {

namespace {
constexpr core::TTextPair kTexts[MainTextCount] = {
    {"Программа управления РСС Зельво-41", "SSR Zelvo-41 control program"},
    {"Программа просмотра файлов QDB и ZDB", "QDB and ZDB files viewer"},
    {"Для смены языка программу следует перезапустить", "Restart program to complete change language"},
    {"&Файл", "&File"},
    {"&Выход", "E&xit"},
    {"&Язык", "&Language"},
    {"Zelvo 41 WD memory handle is NULL", "Zelvo 41 WD memory handle is NULL"},
    {"Zelvo 41 WD memory pointer is NULL", "Zelvo 41 WD memory pointer is NULL"},
    {"Ошибка проверки измерительной библиотеки: %s", "Measuring library check failed: %s"},
    {"Открыть файл %s", "Open file %s"},
};
}  // namespace

core::TTextTable& MainTexts() {
    static core::TTextTable table("Zelvo41Win", core::kKeyZelvo, kTexts);
    return table;
}

}  // namespace app
