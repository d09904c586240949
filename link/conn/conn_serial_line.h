#pragma once
// The connection window's serial line, shown with the switch "SerialLine": one serial,
// radio or modem port on which the recorders that no Ethernet adapter reaches are
// addressed by their number (a recorder's serial address is its number, the PC's is 65502,
// address 0 is everyone on the line). Its settings live in the connection window's values.

#include "link/transport/com_config.h"

#include <QString>

#include <cstdint>
#include <string>

namespace zlink {

constexpr uint32_t kSerialLinePCAddress = 65502;
constexpr uint32_t kSerialLineBroadcast = 0;

struct TSerialLineOptions {
    int kind = 3;  // 3 serial line, 4 radio modem, 5 dial-up or GSM modem
    TComPortParams port;
    uint32_t ownAddress = kSerialLinePCAddress;
    int keyUpMs = 0;          // radio: the transmitter's key-up delay
    std::string dialNumber;   // modem: the number to dial
    int dialMode = 0;         // modem: 1 pulse, 2 plain, other tone (3 also waits for a signal)
    bool use = false;         // the line was in use when the program last ended

    TSerialLineOptions() { port.name = "COM1"; }
    // Registry "Software\Varko\ZELVO_41", section "COM", values "SerialLine_...".
    static TSerialLineOptions Load();
    void Save() const;
};

// True when the program was started with the switch "SerialLine".
bool SerialLineSwitch();

// Texts of the serial line's page (Russian and English).
enum TSerialLineText : int {
    slCaption = 0,   // "COM"
    slPageCaption,   // "COM: %s"
    slKind,          // "Line"
    slKindSerial,    // "Serial line"
    slKindRadio,     // "Radio modem"
    slKindModem,     // "Modem"
    slPort,          // "Port"
    slAddress,       // "Own address"
    slKeyUp,         // "Key-up delay, ms"
    slPhone,         // "Phone"
    slDialMode,      // "Dialling"
    slDialTone, slDialPulse, slDialPlain, slDialSignal,
    slSetup,         // "Setup..."
    slSerialLineTextCount
};
QString SlText(int index);

}  // namespace zlink
