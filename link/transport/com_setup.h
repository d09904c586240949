#pragma once
// The rules of the serial port's setup dialog, without widgets: the choices it offers for a
// line (rate, data bits, parity, stop bits, flow control) and how they map onto the port's
// configuration record. A rate or data-bit count that the line cannot take is refused here,
// before it reaches the port.

#include "link/transport/com_config.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace zlink {

enum TComFlow : int { flowNone = 0, flowXonXoff = 1, flowHardware = 2 };

class TComSetupModel {
public:
    explicit TComSetupModel(const TComPortParams& cfg);

    static std::vector<uint32_t> Rates();
    static QStringList ParityNames();    // index = parity code
    static QStringList StopBitNames();   // index = stop-bit code
    static QStringList FlowNames();      // index = TComFlow

    QString device;
    uint32_t baud = 9600;
    int bits = 8;
    int parity = parNone;
    int stopBits = stopOne;
    int flow = flowNone;

    // The flow control a control block asks for.
    static int FlowOf(const TComDcb& dcb);
    // Empty when the choices can be applied, else why not.
    QString Validate() const;
    // The record with these choices; the flag bits that the dialog does not show are kept.
    TComPortParams Apply() const;

private:
    TComPortParams base_;
};


}  // namespace zlink
