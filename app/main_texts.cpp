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
    {"Запущенная программа просмотра не ответила за %d с; файл \"%s\" ей не передан",
     "The running viewer did not answer within %d s; the file \"%s\" was not handed over"},
    {"Сокет программы просмотра принадлежит другому пользователю; файл \"%s\" не передан",
     "The viewer's socket belongs to another user; the file \"%s\" was not handed over"},
    {"Программа просмотра завершилась; файл \"%s\" ей не передан",
     "The viewer has ended; the file \"%s\" was not handed over"},
    {"Файл настроек \"%s\" не является обычным файлом: он не читается и не изменяется, действуют "
     "значения по умолчанию",
     "The settings file \"%s\" is not a regular file: it is neither read nor changed, and the defaults "
     "are used"},
    {"Программа не может занять своё имя для других запусков: %s",
     "The program cannot take its name for other starts: %s"},
};
}  // namespace

core::TTextTable& MainTexts() {
    static core::TTextTable table("Zelvo41Win", core::kKeyZelvo, kTexts);
    return table;
}

}  // namespace app
