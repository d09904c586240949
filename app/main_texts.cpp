#include "app/main_texts.h"

#include <iterator>

namespace app {

namespace {
constexpr core::TTextPair kTexts[] = {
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
    {"Это первый запуск программы. Произвести регистрацию файлов QDB и ZDB?",
     "The program starts first time. Do you want to register QDB and ZDB files?"},
    {"РСС", "SSR"},
    {"Соединить", "Connect"}, {"Соединиться с РСС", "Connect to SSR"},
    {"Соединить все", "Connect all"}, {"Соединиться со всеми РСС", "Connect to all SSR"},
    {"Разъединить", "Disconnect"}, {"Разъединиться с РСС", "Disconnect from SSR"},
    {"Автосоединение (Зельво-06Р)", "Autoconnect (Zelvo-06R)"},
    {"Определить номер РСС и соединиться (Зельво-06Р)", "Detect SSR number and connect (Zelvo-06R)"},
    {"Автосоединение (Зельво-41)", "Autoconnect (Zelvo-41)"},
    {"Определить номер РСС и соединиться (Зельво-41)", "Detect SSR number and connect (Zelvo-41)"},
    {"Параметры", "Parameters"}, {"Настройка", "Setup"}, {"Настройка параметров РСС", "Setup SSR parameters"},
    {"Применить", "Apply"}, {"Применить параметры РСС", "Apply SSR parameters"},
    {"Открыть файл", "Open file"}, {"Открыть файл из РСС", "Open file from SSR"},
    {"Копировать файл", "Copy file"}, {"Копировать файл из РСС", "Copy file from SSR"},
    {"Удалить файл", "Delete file"}, {"Удалить файл из РСС", "Delete file from SSR"},
    {"Резервное копирование", "Backup"}, {"Копировать файлы между дисками РСС", "Copy files between SSR drives"},
    {"Установка времени", "Time setup"}, {"Установка времени по GPS", "Time setup with GPS"},
    {"УУТВ", "UUTV"}, {"Поиск УУТВ", "Detect UUTV"}, {"Начать поиск УУТВ", "Start UUTV detection"},
    {"Установка времени по УУТВ", "Use UUTV to set time"}, {"Открыть окно управления УУТВ", "Open UUTV control window"},
    {"Прямой просмотр", "Direct view"}, {"Открыть окно прямого просмотра", "Open direct view window"},
    {"Прямая запись", "Direct record"}, {"Прямая запись с нескольких РСС", "Direct record from several SSR"},
    {"Режим записи", "Record mode"}, {"Выбрать режим записи", "Select record mode"},
    {"Сброс РСС", "Reset SSR"},
    {"Очистить диск", "Clear drive"}, {"Очистить диск РСС", "Clear SSR drive"},
    {"Кэш", "Cache"}, {"Очистить кэш списка дисков", "Clear drive list cache"},
    {"Очистить кэш списка файлов", "Clear file list cache"}, {"Очистить кэш файлов", "Clear file cache"},
    {"Очистить весь кэш", "Clear all cache"},
    {"Соединения", "Connections"}, {"Маршрутизатор", "Router"}, {"Показать/скрыть маршрутизатор", "Show/Hide router"},
    {"МАК-104", "MAK-104"}, {"Показать/скрыть окно МАК-104", "Show/Hide MAK-104 window"},
    {"Вид", "View"}, {"Панель ПК", "PC panel"}, {"Файловый менеджер ПК", "PC file manager"}, {"База данных", "Database"},
    {"Обновить дерево папок", "Refresh folders tree"}, {"Панель РСС", "SSR panel"},
    {"Параметры файла", "File parameters"}, {"IP-адреса", "IP-addresses"}, {"Загрузка", "Loading"},
    {"Сообщения РСС", "SSR messages"}, {"Тревоги РСС", "SSR alarms"}, {"Открыть", "Open"}, {"Закрыть", "Close"},
    {"Восстанавливать по тревоге", "Restore on alarm"}, {"Камера", "Camera"}, {"Карта", "Map"},
    {"Помощь", "Help"}, {"О программе", "About"}, {"Не посылать секунды в WD", "Don't send seconds to WD"},
    {"Не посылать прямой просмотр в WD", "Don't send direct view to WD"}, {"Тест WD", "WD test"},
    {"РСС", "SSR"}, {"Любой", "Any"}, {"Удалить выбранные файлы?", "Delete selected files?"},
    {"РСС", "SSR"}, {"IP-адрес", "IP address"}, {"Маска", "Mask"}, {"X", "X"}, {"+", "+"}, {"Параметр", "Parameter"},
    {"Значение", "Value"},
    {"Восстановление соединений TCP: %d", "Restoring TCP connections: %d"},
    {"Восстановление обменов UDP: %d", "Restoring UDP connections: %d"},
    {"Восстановление прямой записи...", "Restoring direct recording..."},
    {"Проверка изменений списка файлов...", "Checking file list changes..."},
    {"Через сетевой адаптер\r\n\"%s\"\r\nне получено ни одного сообщения с адресом РСС.\r\nИспользовать другой сетевой "
     "адаптер?",
     "Using network adapter\r\n\"%s\"\r\nthere are no any messages with SSR address info.\r\nDo you wish to use other "
     "network adapter?"},
    {"Выберите сетевой адаптер и подсеть", "Select network adapter and subnet"},
    {"Выбор подсети", "Subnet selection"}, {"Неверный выбор подсети", "Wrong subnet selection"},
    {"РСС %s: соединение TCP разорвано", "SSR %s: TCP connection broken"},
    {"%d исключений\r\nс %s\r\nпо %s", "%d exceptions\r\nfrom %s\r\nto %s"},
    {"Размер", "Size"},
    {"локально", "local"},
    {"Файл", "File"},
    {"Время", "Time"},
    {"Открыть", "Open"}, {"Копировать", "Copy"}, {"Копировать всем", "Copy to all"}, {"Удалить", "Delete"},
    {"Преобразовать", "Convert"}, {"Интегрировать", "Integrate"}, {"Дифференцировать", "Differentiate"},
    {"Удалить постоянную составляющую", "Remove average"}, {"Устранить повреждения...", "Repair..."},
    {"Анализ файла", "Analize file"}, {"Комплексное преобразование...", "Advanced..."}, {"Датчики", "Sensors"},
    {"Добавить", "Add"}, {"Удалить", "Remove"}, {"Координаты", "Coordinates"}, {"Отобрать файлы", "Select files"},
    {"Создать файл параметров РСС", "Create SSR parameters file"},
    {"Создать файл датчиков РСС", "Create SSR sensors file"}, {"Общий", "Common"},
    {"Преобразователь CSS", "CSS converter"}, {"Преобразователь MiniSEED (float)", "MiniSEED float converter"},
    {"Преобразователь MiniSEED (STEIM1)", "MiniSEED STEIM1 converter"}, {"Преобразователь DAT", "DAT converter"},
    {"Фрагментировать ZDB или QDB", "ZDB or QDB fragmentation"}, {"Настройка", "Setup"},
    {"Регистрация", "Register"}, {"Сбросить лог", "Reset log"},
    {"Время записи", "Record time"}, {"Длина записи", "Record length"},
    {"Данные QDB (*.qdb)|*.qdb|Данные ZDB (*.zdb)|*.zdb|Данные CDB (*.cdb)|*.cdb|Данные MiniSEED (*.mseed)|*.mseed|"
     "Настройки РСС (*.cfg)|*.cfg|Все файлы (*.*)|*.*",
     "QDB-files (*.qdb)|*.qdb|ZDB-files (*.zdb)|*.zdb|CDB-files (*.cdb)|*.cdb|MiniSEED-files (*.mseed)|*.mseed|"
     "SSR config (*.cfg)|*.cfg|All files (*.*)|*.*"},
    {"%s (%d из %d)", "%s (%d from %d)"},
    {"%s -> %s", "%s -> %s"},
    {"Не удалось удалить файлы:\r\n%s", "These files could not be deleted:\r\n%s"},
    {"Копирование всем РСС", "Copy to all SSR"},
    {"... и ещё %d", "... and %d more"},
    {"Всего файлов: %d", "Files: %d"},
};
static_assert(std::size(kTexts) == MainTextCount, "one text pair per text");
}  // namespace

core::TTextTable& MainTexts() {
    static core::TTextTable table("Zelvo41Win", core::kKeyZelvo, kTexts);
    return table;
}

}  // namespace app
