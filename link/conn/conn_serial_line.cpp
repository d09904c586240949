#include "link/conn/conn_serial_line.h"

#include "core/cmdline.h"
#include "core/lang.h"
#include "platform/registry.h"

#include <algorithm>
#include <mutex>

namespace zlink {

namespace {
const QString kSection = QStringLiteral("COM");

constexpr core::TTextPair kTexts[] = {
    {"COM", "COM"},
    {"COM: %s", "COM: %s"},
    {"Линия", "Line"},
    {"Последовательная линия", "Serial line"},
    {"Радиомодем", "Radio modem"},
    {"Модем", "Modem"},
    {"Порт", "Port"},
    {"Свой адрес", "Own address"},
    {"Задержка включения передатчика, мс", "Key-up delay, ms"},
    {"Телефон", "Phone"},
    {"Набор", "Dialling"},
    {"Тоновый", "Tone"},
    {"Импульсный", "Pulse"},
    {"Без префикса", "Plain"},
    {"Тоновый по уровню сигнала", "Tone, on signal"},
    {"Настройка...", "Setup..."},
};
static_assert(std::size(kTexts) == slSerialLineTextCount);

core::TTextTable& Table() {
    static core::TTextTable table("SerialLine", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}
QString Key(const char* name) { return QStringLiteral("SerialLine_") + QLatin1String(name); }
}  // namespace

TSerialLineOptions TSerialLineOptions::Load() {
    platform::RegistryKey reg(core::kKeyZelvo);
    TSerialLineOptions o;
    o.use = reg.ReadBool(kSection, Key("Use"), false);
    const int kind = reg.ReadInteger(kSection, Key("Kind"), 3);
    o.kind = kind >= 3 && kind <= 5 ? kind : 3;
    const QString name = reg.ReadString(kSection, Key("Port"), QStringLiteral("COM1")).trimmed();
    o.port.name = name.isEmpty() ? std::string("COM1") : name.toStdString();
    TComDcb& d = o.port.dcb;
    d.baudRate = static_cast<uint32_t>(std::max(0, reg.ReadInteger(kSection, Key("Baud"), 9600)));
    d.byteSize = static_cast<uint8_t>(std::clamp(reg.ReadInteger(kSection, Key("Bits"), 8), 0, 255));
    d.parity = static_cast<uint8_t>(std::clamp(reg.ReadInteger(kSection, Key("Parity"), parNone), 0, 255));
    d.stopBits = static_cast<uint8_t>(std::clamp(reg.ReadInteger(kSection, Key("Stop"), stopOne), 0, 255));
    d.flags = static_cast<uint32_t>(reg.ReadInteger(kSection, Key("Flags"), static_cast<int>(d.flags)));
    o.ownAddress =
        static_cast<uint32_t>(std::clamp(reg.ReadInteger(kSection, Key("Address"), kSerialLinePCAddress), 1, 65535));
    o.keyUpMs = std::clamp(reg.ReadInteger(kSection, Key("KeyUp"), 0), 0, 10000);
    o.dialNumber = reg.ReadString(kSection, Key("Phone"), QString()).toStdString();
    o.dialMode = reg.ReadInteger(kSection, Key("DialMode"), 0);
    return o;
}

void TSerialLineOptions::Save() const {
    platform::RegistryKey reg(core::kKeyZelvo);
    reg.WriteBool(kSection, Key("Use"), use);
    reg.WriteInteger(kSection, Key("Kind"), kind);
    reg.WriteString(kSection, Key("Port"), QString::fromStdString(port.name));
    reg.WriteInteger(kSection, Key("Baud"), static_cast<int>(port.dcb.baudRate));
    reg.WriteInteger(kSection, Key("Bits"), port.dcb.byteSize);
    reg.WriteInteger(kSection, Key("Parity"), port.dcb.parity);
    reg.WriteInteger(kSection, Key("Stop"), port.dcb.stopBits);
    reg.WriteInteger(kSection, Key("Flags"), static_cast<int>(port.dcb.flags));
    reg.WriteInteger(kSection, Key("Address"), static_cast<int>(ownAddress));
    reg.WriteInteger(kSection, Key("KeyUp"), keyUpMs);
    reg.WriteString(kSection, Key("Phone"), QString::fromStdString(dialNumber));
    reg.WriteInteger(kSection, Key("DialMode"), dialMode);
    reg.Flush();
}

bool SerialLineSwitch() { return core::IsCmdLineParam(QStringLiteral("SerialLine")); }

QString SlText(int index) { return Table().Text(static_cast<size_t>(index)); }

}  // namespace zlink
