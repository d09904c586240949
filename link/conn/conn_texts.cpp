#include "link/conn/conn_texts.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "link/conn/conn_tcpdump.h"

#include <atomic>
#include <iterator>
#include <mutex>

namespace zlink {
namespace {

// Russian first, then English; the texts are kept exactly as the recorders' operators know them.
constexpr core::TTextPair kTexts[] = {
    {"РСС %s: %s", "SSR %s: %s"},
    // link status
    {"Нет ошибок", "No errors"},
    {"Соединение не создано", "The Connection is not created"},
    {"Соединение занято", "The connection is busy"},
    {"Соединение не установлено", "The Connection is not connected"},
    {"Неожиданная последовательность обменов", "Unexpected command sequence"},
    {"Ошибка при ожидании ответа", "Error when wait answer"},
    {"Неизвестная ошибка (%d)", "Unknown error (%d)"},
    // recorder answers
    {"нет ошибок", "no errors"},
    {"неверная команда", "wrong command"},
    {"диск не готов", "drive not ready"},
    {"файл не найден", "file not found"},
    {"диспетчер файлов занят", "file manager busy"},
    {"неверный логический номер", "wrong logic number"},
    {"попытка установки позиции за пределами файла", "try seek out of file"},
    {"диск не форматирован", "drive not formatted"},
    {"недостаточно свободного места на диске", "insufficient space"},
    {"неверный номер кластера", "wrong cluster number"},
    {"файл недоступен", "file access denied"},
    {"попытка работы с закрытым файлом", "try access to closed file"},
    {"достигнут конец файла", "end of file"},
    {"существует следующий сектор корневого оглавления", "next root catalog sector exists"},
    {"неверная длина параметров диспетчеру времени", "wrong time manager parameters length"},
    {"неверное значение контрольного байта", "wrong control byte value"},
    {"таймер неисправен", "timer broken"},
    {"минутный импульс не получен", "no minute pulse"},
    {"блок данных не подготовлен", "no data block"},
    {"блок данных не считан вовремя", "data block overrun"},
    {"ошибка при проведении сброса", "error when reset"},
    {"приложение не запущено", "application not started"},
    {"ошибка приложения", "application error"},
    {"приложение уже запущено", "application already started"},
    {"ошибка контрольной суммы РСС", "SSR checksum erros"},
    {"неизвестная ошибка (%d)", "unknown error (%d)"},
    // transport errors 0, -1 .. -20
    {"Нет ошибки", "No errors"},
    {"Ожидание прервано", "Cancel wating"},
    {"Очередь запросов переполнена", "Output queue overrun"},
    {"Ошибка записи", "Write error"},
    {"Ошибка при ожидании", "Wait error"},
    {"Отказ от ожидания", "Abandon waiting"},
    {"Ошибка чтения", "Read error"},
    {"Ошибка контрольной суммы маршрутизатора", "Router checksum error"},
    {"Неожиданная длина данных или параметров", "Unexpected data or parameters length"},
    {"Нет ответа", "No answer"},
    {"Ошибка принятия команды", "Receive command error"},
    {"Ошибка при изменении параметров порта", "Change baudrate error"},
    {"Ошибка записи в модем", "Modem write error"},
    {"Ошибка сброса модема", "Modem reset error"},
    {"Модем не отвечает", "Modem not answer"},
    {"Неожиданный ответ от модема", "Unexpected modem answer"},
    {"Модем: номер занят", "Modem: phone busy"},
    {"Модем: потеря или неудачная попытка связи", "Modem: no carrier"},
    {"Модем: не обнаружен сигнал коммутатора", "Modem: no dial tone"},
    {"Модем: неверная команда модема", "Modem: wrong command"},
    {"Модем: номер не отвечает", "Modem: no answer"},
    {"Неизвестная ошибка (%d)", "Unknown error (%d)"},
    // applications
    {"Нет приложения", "No applications"},
    {"Принудительная запись", "Forced record"},
    {"Запись по обнаружению", "Detection record"},
    {"Запись по календарю", "Calendar record"},
    {"Калибровочная запись", "Calibration record"},
    {"Изменение системных параметров", "Change system parameters"},
    {"Резервное копирование", "Backup"},
    {"Изменение скорости COM-порта", "Change COM baudrate"},
    {"Морская запись по календарю", "Calendar sea record"},
    {"Запись по импульсу", "Pulse record"},
    {"Автоматическая установка времени", "Auto set time"},
    {"Кольцевая запись", "Circular record"},
    {"Эмулятор УУТВ", "Emulator UUTV"},
    {"Неизвестное приложение", "Unknown application"},
    // window and command texts
    {"Распределитель РСС", "SSR distributor"},
    {"Отсутствуют адаптеры Ethernet. Выполнение програмы невозможно.",
     "Ethernet adapters are missing. The program can't start."},
    {"Создается транспорт %s...", "The %s transport is creating..."},
    {"Останавливается транспорт %s...", "The %s transport is stoping..."},
    {"Обновить", "Refresh"},
    {"Задействовать", "Use"},
    {"Не использовать", "Not use"},
    {"РСС %d: транспорт занят\r\nОтправляемая команда 0x%x\r\nДоставляемая команда 0x%x\r\nПодождать еще?",
     "SSR %d: transport is busy\r\nTrying to send command 0x%x\r\nNow transporting command 0x%x\r\nWait?"},
    {"Сетевой адаптер для UDP изменен", "Network adapter for UDP replaced"},
    {"Напряжения питания ниже допустимого: %.2fВ", "Power supply level too low: %.2fV"},
    {"Внимание!!! Напряжения ниже допустимого: %.2fВ", "Attention!!! Low power supply: %.2fV"},
    {"Падение напряжения питания ниже критического уровня: %.2fВ", "Power supply level too low: %.2fV"},
    {"Напряжение питания восстановлено: %.2fВ", "Power supply level OK: %.2fV"},
    {"%d", "%d"},
    {"Запрещено использовать файл %s в РСС %s на диске %s.\r\nВозможно, он занят в режиме \"%s\".\r\n"
     "Остановите запись и попытайтесь снова.",
     "File access denied %s in SSR %s on drive %s.\r\nMay be, it busy with \"%s\".\r\nStop recording and try again."},
    {"Запись %s в %s://%s", "Write %s to %s://%s"},
    {"Чтение %s из %s://%s (%s %s)", "Read %s from %s://%s (%s %s)"},
    {"Возникла ошибка \"%s\" при записи файла %s в РСС %s на диск %s.\r\nПопытайтесь восстановить связь и нажмите "
     "\"OK\" для продолжения. Если не нажата ни одна кнопка, то запись продолжится автоматически через %d секунд.",
     "Error \"%s\" when write file %s to SSR %s drive %s.\r\nTry reconnect and click \"OK\" to continue. If no "
     "button pressed, writing continues automatically after %d second."},
    {"Возникла ошибка \"%s\" при чтении файла %s из РСС %s с диска %s.\r\nПопытайтесь восстановить связь и нажмите "
     "\"OK\" для продолжения. Если не нажата ни одна кнопка, то чтение продолжится автоматически через %d секунд.",
     "Error \"%s\" when read file %s from РСС %s drive %s.\r\nTry reconnect and click \"OK\" to continue. If no "
     "button pressed, reading continues automatically after %d second."},
    {"Возникла ошибка \"%s\" при чтении списка файловиз РСС %s с диска %s.\r\nПопытайтесь восстановить связь и "
     "нажмите \"OK\" для продолжения. Если не нажата ни одна кнопка, то чтение продолжится автоматически через %d "
     "секунд.",
     "Error \"%s\" when read list of filesfrom РСС %s drive %s.\r\nTry reconnect and click \"OK\" to continue. If "
     "no button pressed, reading continues automatically after %d second."},
    {"ВУ", "SD"},
    {"БУС", "SCD"},
    {"TCP", "TCP"},
    {"UDP", "UDP"},
    {"%s: %s", "%s: %s"},
    {"%s %s", "%s %s"},
};
static_assert(std::size(kTexts) == ctTextCount);

core::TTextTable& Table() {
    static core::TTextTable table("Connection", core::kKeyZelvo, kTexts);
    return table;
}

// Answer codes that have a text of their own, in table order.
constexpr int kAnswerCodes[] = {0,  15, 16, 17, 18, 19, 23, 24, 25, 26, 27, 28, 29,
                                31, 33, 34, 35, 36, 65, 66, 67, 68, 69, 70, 85};
static_assert(std::size(kAnswerCodes) == ctAnsUnknown - ctAns0);

std::atomic<int> gTraceLevel{-1};
std::mutex gDefragLock;
core::TDebugFilePtr gDefragFile;

QString Framed(int recorder, const QString& text) {
    return QString::fromStdString(core::Format(CTextStd(ctSSRFrame).c_str(), RecorderText(recorder).toStdString().c_str(),
                                               text.toStdString().c_str()));
}

QString WithCode(TConnText t, int code) { return QString::fromStdString(core::Format(CTextStd(t).c_str(), code)); }

}  // namespace

core::TTextTable& ConnTexts() { return Table(); }
void LoadConnTexts() { Table().Load(); }
QString CText(TConnText i) { return Table().Text(i); }
std::string CTextStd(TConnText i) { return Table().Utf8(i); }

QString RecorderText(int number) {
    if (number == 65500)
        return CText(ctSCD);
    if (number == 65501)
        return CText(ctSD);
    return QString::number(number);
}

QString RouterErrorText(int code) {
    if (code <= 0 && code >= -20)
        return CText(static_cast<TConnText>(ctRouter0 - code));
    return WithCode(ctRouterUnknown, code);
}

QString ConnectorStatusText(int code) {
    if (code < 0)
        return RouterErrorText(code);
    if (code <= 5)
        return CText(static_cast<TConnText>(ctStatus0 + code));
    return WithCode(ctStatusUnknown, code);
}

QString RSSErrorText(int code) {
    for (size_t i = 0; i < std::size(kAnswerCodes); ++i)
        if (kAnswerCodes[i] == code)
            return CText(static_cast<TConnText>(ctAns0 + i));
    return WithCode(ctAnsUnknown, code);
}

QString ConnectorStatusStr(int recorder, int code) { return Framed(recorder, ConnectorStatusText(code)); }
QString RSSErrorStr(int recorder, int code) { return Framed(recorder, RSSErrorText(code)); }
QString RouterErrorStr(int recorder, int code) { return Framed(recorder, RouterErrorText(code)); }

QString RSSAppTypeStr(int type) {
    const int t = type & 0xFF;
    if (t <= 12)
        return CText(static_cast<TConnText>(ctApp0 + t));
    return CText(ctAppUnknown);
}

void ConnWinInit() {
    LoadConnTexts();
    gTraceLevel = core::TraceLevelFor("2", 2);
    if (gTraceLevel >= 0)
        core::OpenDebugFile("RSSSplitter");
    TCPDumpRing().Reset(core::IsCmdLineParam(QStringLiteral("TCPLog")));
    std::lock_guard lock(gDefragLock);
    if (core::IsCmdLineParam(QStringLiteral("TCPDefrag")))
        core::CreateDebugFile(gDefragFile, "TCPDefrag.log", false);
    else
        core::FreeDebugFile(gDefragFile);
}

void ConnWinFinal() {
    std::lock_guard lock(gDefragLock);
    core::FreeDebugFile(gDefragFile);
}

int ConnTraceLevel() { return gTraceLevel.load(); }

core::TDebugFile* DefragTraceFile() {
    std::lock_guard lock(gDefragLock);
    return gDefragFile ? gDefragFile.get() : core::DebugFile();
}

}  // namespace zlink
