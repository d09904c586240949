#pragma once
// The configuration of a serial line as the transport keeps and hands it around: the device
// name and a 28-byte device-control block in the layout of the Windows DCB (the serial
// ports' parameter record carries it), with explicit little-endian encode and decode.
//
// The parameter record of the serial ports: the first 4 characters of the name, the 28-byte
// control block, then the whole name and a NUL. Readers of the old 32-byte form get the
// 4 characters; the whole name is what the port opens, so "COM10" never opens "COM1".

#include <cstdint>
#include <string>
#include <vector>

namespace zlink {

// Bits of the control block's flag word.
enum TDcbFlag : uint32_t {
    dcbBinary = 0x0001,
    dcbParity = 0x0002,         // check the parity of received bytes
    dcbOutxCtsFlow = 0x0004,    // output waits for CTS
    dcbOutxDsrFlow = 0x0008,
    dcbDtrControlMask = 0x0030, // 0 off, 1 on, 2 handshake
    dcbDsrSensitivity = 0x0040,
    dcbTxContinueOnXoff = 0x0080,
    dcbOutX = 0x0100,           // XON/XOFF on output
    dcbInX = 0x0200,            // XON/XOFF on input
    dcbErrorChar = 0x0400,
    dcbNull = 0x0800,
    dcbRtsControlMask = 0x3000, // 0 off, 1 on, 2 handshake, 3 toggle
    dcbAbortOnError = 0x4000,
};
constexpr uint32_t kDcbRtsHandshake = 0x2000;

enum TParity : uint8_t { parNone = 0, parOdd = 1, parEven = 2, parMark = 3, parSpace = 4 };
enum TStopBits : uint8_t { stopOne = 0, stopOneHalf = 1, stopTwo = 2 };

struct TComDcb {
    static constexpr int kSize = 28;
    uint32_t baudRate = 9600;
    uint32_t flags = dcbBinary | 0x10;  // binary, DTR on
    uint16_t xonLim = 0;
    uint16_t xoffLim = 0;
    uint8_t byteSize = 8;
    uint8_t parity = parNone;
    uint8_t stopBits = stopOne;
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
    uint8_t errorChar = 0;
    uint8_t eofChar = 0;
    uint8_t evtChar = 0;

    // 28 bytes; the length field is always written as 28.
    void Encode(uint8_t* out) const;
    // False when fewer than 28 bytes are given (the block is left as it was).
    bool Decode(const uint8_t* in, int size);
    bool operator==(const TComDcb&) const = default;
};

struct TComPortParams {
    std::string name;  // "COM1", "ttyUSB0", or a device path as the user gives it
    TComDcb dcb;

    std::vector<uint8_t> Encode() const;
    // With at least 32 bytes: the control block, and the whole name when the record carries
    // it (else the 4 characters up to the first NUL). False for a shorter record.
    static bool Decode(const uint8_t* params, int size, TComPortParams& out);
};

// The device a port name opens: a name that starts with "/" is a path and is used as it
// stands; "COMn" (n from 1) is the n-th serial port, /dev/ttyS<n-1>; any other name is a
// device under /dev ("ttyUSB0" opens /dev/ttyUSB0).
std::string ComDevicePath(const std::string& name);

// The rates the serial ports accept (the standard rates of the line driver).
const std::vector<uint32_t>& ComBaudRates();
bool IsComBaudRate(uint32_t rate);

}  // namespace zlink
