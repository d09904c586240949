#include "link/transport/transport_texts.h"

#include "core/format.h"

#include <array>

namespace zlink {

namespace {
constexpr core::TTextPair kTexts[] = {
    {"Сокет %s:%d ошибка создания:\r\n%s", "Socket %s:%d create error:\r\n%s"},
    {"Сокет %s:%d ошибка настройки: %s", "Socket %s:%d setup error: %s"},
    {"Ошибка чтения параметров сокета %s:%d:\r\n%s", "Get socket %s:%d parameters error:\r\n%s"},
    {"Сокет %s:%d ошибка привязки:\r\n%s", "Socket %s:%d bind error:\r\n%s"},
    {"Неизвестная ошибка создания сокета (%8.8d)", "Unknown socket create error (%8.8d)"},
    {"Неизвестная ошибка настройки сокета (%8.8d)", "Unknown socket setup error (%8.8d)"},
    {"Неизвестная ошибка чтения параметров сокета (%8.8d)", "Unknown get socket parameters error (%8.8d)"},
    {"Неизвестная ошибка привязки сокета (%8.8d)", "Unknown socket bind error (%8.8d)"},
    {"Ошибка инициализации WSA: %s", "WSA init error: %s"},
    {"Неизвестная ошибка инициализации WSA (%8.8d)", "Unknown WSA init error (%8.8d)"},
    {"Ошибка создания нити чтения порта", "Can't create reader thread"},
    {"Параметр не является допустимым указателем", "Parameter is not valid pointer"},
    {"Неверный параметр", "Wrong parameter"},
    {"Привязка уже выполнена", "Alredy make BIND"},
    {"Нет свободных дескрипторов для сокета", "No free handles for socket"},
    {"Уже выполняется блокирующий вызов или функция обратного вызова",
     "Already make blocking call or callback function"},
    {"Дескриптор не является сокетом", "Handle is not socket"},
    {"Неверный тип протокола", "Wrong protocol type"},
    {"Неизвестный параметр", "Unknown parameter"},
    {"Протокол не поддерживается", "Protoclol not supported"},
    {"Неверный тип сокета", "Wrong socket type"},
    {"Семейство адресов не поддерживается", "Address family not supporterd"},
    {"Адрес уже используется", "Address alredy in use"},
    {"Сетевая подсистема не готова", "Net subsystem not ready"},
    {"Тайм-аут SO_KEEPALIVE", "SO_KEEPALIVE timeout"},
    {"Нет места для буферов. Невозможно создать сокет", "No free space for buffers. Can't create socket"},
    {"Слишком много соединений. Нет свободных буферов", "Too many connections. No free buffers"},
    {"Сброс соединения при установке SO_KEEPALIVE", "Reset connection when set SO_KEEPALIVE"},
    {"Достигнуто максимальное число задач", "Amount to max task count"},
    {"WSA не готова", "WSA not ready"},
    {"Версия WSA не поддерживается", "WSA version not supported"},
    {"Сначала необходимо успешно вызвать WSAStartup", "Mast successfully call WSAStartup first"},
    {"Отладка", "Debug"},
    {"Клиенты", "Clients"},
    {"Сообщения", "Messages"},
    {"Пакеты", "Packets"},
    {"Исходящие сообщения", "Out messages"},
    {"Исходящие ответы", "Out answers"},
    {"Транспорт", "Transport"},
    {"Ответы", "Answers"},
    {"Сообщения", "Messages"},
    {"Отладка", "Debug"},
    {"Очистить", "Clear"},
    {"Очистить списки", "Clear lists"},
    {"Исх.", "Out"},
    {"Очистить список исходящих", "Clear out list"},
    {"Вх.", "In"},
    {"Очистить список входящих", "Clear in list"},
    {":", ":"},
    {"Тестовый адрес", "Test address"},
    {"Время", "Time"},
    {"Настройка", "Setup"},
    {"Настройка порта", "Port setup"},
    {"Послать 0 без данных в ответе", "Send 0 without data in answer"},
    {"Послать 0 без ответа", "Send 0 without answer"},
    {"Послать макс. массив без данных в ответе", "Send max. array without data in answer"},
    {"Послать макс. массив без ответа", "Send max. without answer"},
    {"Сохранить", "Save"},
    {"При отправке массива\r\nдвойной щелчок останавливает отправку.\r\nИспользуйте контекстное меню",
     "If sending array,\r\ndouble click stops sending.\r\nUse popup menu"},
    {"Ошибка отправки", "Send error"},
    {"Ошибка транспорта", "Transport error"},
    {"Успешная доставка", "Transport success"},
    {"Ошибка отправки тестового массива", "Test array send error"},
    {"Транспорт отправил:\r\n%d сообщений, из них %d повторных\r\n%d квитанций от приложения, %d квитанций от "
     "транспорта\r\nТранспорт принял:\r\n%d сообщений, %d квитанций\r\nЧитатель сокета принял:\r\n%d пакетов, из "
     "них %d успешно\r\nЧитатель сокета отправил:\r\n%d пакетов, из них %d успешно",
     "Transport sent:\r\n%d messages, %d of them repeats\r\n%d application receipts, %d transport "
     "receipts\r\nTransport received:\r\n%d messages, %d receipts\r\nSocket reader received:\r\n%d packets, %d of "
     "them successfully\r\nSocket reader sent:\r\n%d packets, %d of them successfully"},
    {"Показать статистику", "Show statistics"},
    {"Очистить статистику", "Clear statistics"},
    {"Message to %s %4.4x: %4.4x: %2.2x: %4.4x: %s", "Message to %s %4.4x: %4.4x: %2.2x: %4.4x: %s"},
    {"Message to %4.4x: %4.4x: %2.2x: %4.4x: %s", "Message to %4.4x: %4.4x: %2.2x: %4.4x: %s"},
    {"Answer from %s %4.4x: %2.2x: %2.2x: %4.4x: %s", "Answer from %s %4.4x: %2.2x: %2.2x: %4.4x: %s"},
    {"Answer from %4.4x: %2.2x: %2.2x: %4.4x: %s", "Answer from %4.4x: %2.2x: %2.2x: %4.4x: %s"},
    {"Message from %s %4.4x: %2.2x: %2.2x: %4.4x: %s", "Message from %s %4.4x: %2.2x: %2.2x: %4.4x: %s"},
    {"Message from %4.4x: %2.2x: %2.2x: %4.4x: %s", "Message from %4.4x: %2.2x: %2.2x: %4.4x: %s"},
};
static_assert(std::size(kTexts) == txTextCount);

core::TTextTable& Table() {
    static core::TTextTable table("Transport", core::kKeyCommon, kTexts);
    return table;
}

struct CodeText {
    int code;
    TTransportText text;
    unsigned steps;  // bit 0 start, 1 create, 2 options, 3 get, 4 bind
};
constexpr unsigned S = 1, C = 2, O = 4, G = 8, B = 16;
constexpr CodeText kCodes[] = {
    {10014, txE10014, S | O | G | B}, {10022, txE10022, O | G},       {10022, txE10022Bind, B},
    {10024, txE10024, C},             {10036, txE10036, S | C | O | G | B}, {10038, txE10038, O | G | B},
    {10041, txE10041, C},             {10042, txE10042, O | G},       {10043, txE10043, C},
    {10044, txE10044, C},             {10047, txE10047, C},           {10048, txE10048, B},
    {10050, txE10050, C | O | G | B}, {10052, txE10052, O},           {10055, txE10055, C},
    {10055, txE10055Bind, B},         {10057, txE10057, O},           {10067, txE10067, S},
    {10091, txE10091, S},             {10092, txE10092, S},           {10093, txE10093, C | O | G | B},
};

std::string CodeTextFor(unsigned step, int code) {
    for (const auto& c : kCodes)
        if (c.code == code && (c.steps & step))
            return TTextStd(c.text);
    return {};
}
}  // namespace

const core::TTextTable& TransportTexts() { return Table(); }
void LoadTransportTexts() { Table().Load(); }
QString TText(TTransportText i) { return Table().Text(static_cast<size_t>(i)); }
std::string TTextStd(TTransportText i) { return Table().Utf8(static_cast<size_t>(i)); }

std::string SocketCodeText(TSocketStep step, int code) {
    static constexpr unsigned kBits[] = {C, O, G, B};
    return CodeTextFor(kBits[static_cast<int>(step)], code);
}

std::string SocketErrorText(TSocketStep step, const std::string& addr, int port, int code) {
    static constexpr TTransportText kFrame[] = {txSockCreate, txSockSetup, txSockGet, txSockBind};
    static constexpr TTransportText kUnknown[] = {txUnknownCreate, txUnknownSetup, txUnknownGet, txUnknownBind};
    const int i = static_cast<int>(step);
    const std::string text = SocketCodeText(step, code);
    if (text.empty())
        return core::Format(TTextStd(kUnknown[i]).c_str(), code);
    return core::Format(TTextStd(kFrame[i]).c_str(), addr.c_str(), port, text.c_str());
}

std::string WinsockStartErrorText(int code) {
    const std::string text = CodeTextFor(S, code);
    if (text.empty())
        return core::Format(TTextStd(txUnknownWsaInit).c_str(), code);
    return core::Format(TTextStd(txWsaInit).c_str(), text.c_str());
}

}  // namespace zlink
