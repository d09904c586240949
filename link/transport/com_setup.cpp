#include "link/transport/com_setup.h"

#include "core/format.h"
#include "link/transport/port_serial.h"

namespace zlink {

TComSetupModel::TComSetupModel(const TComPortParams& cfg) : base_(cfg) {
    device = QString::fromStdString(cfg.name);
    baud = cfg.dcb.baudRate;
    bits = cfg.dcb.byteSize;
    parity = cfg.dcb.parity;
    stopBits = cfg.dcb.stopBits;
    flow = FlowOf(cfg.dcb);
}

std::vector<uint32_t> TComSetupModel::Rates() {
    // The rates a modem or recorder line uses, from the slowest the drivers still take.
    std::vector<uint32_t> r;
    for (uint32_t b : ComBaudRates())
        if (b >= 110 && b <= 921600)
            r.push_back(b);
    return r;
}

QStringList TComSetupModel::ParityNames() {
    return {ComText(ctxParityNone), ComText(ctxParityOdd), ComText(ctxParityEven), ComText(ctxParityMark),
            ComText(ctxParitySpace)};
}

QStringList TComSetupModel::StopBitNames() { return {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}; }

QStringList TComSetupModel::FlowNames() { return {ComText(ctxFlowNone), ComText(ctxFlowXon), ComText(ctxFlowHardware)}; }

int TComSetupModel::FlowOf(const TComDcb& dcb) {
    if ((dcb.flags & dcbOutxCtsFlow) || (dcb.flags & dcbRtsControlMask) == kDcbRtsHandshake)
        return flowHardware;
    if (dcb.flags & (dcbOutX | dcbInX))
        return flowXonXoff;
    return flowNone;
}

QString TComSetupModel::Validate() const {
    if (device.trimmed().isEmpty())
        return ComText(ctxNoPort);
    if (baud == 0 || !IsComBaudRate(baud))
        return QString::fromStdString(core::Format(ComText(ctxBadRate).toStdString().c_str(), static_cast<int>(baud)));
    if (bits < 5 || bits > 8)
        return QString::fromStdString(core::Format(ComText(ctxBadBits).toStdString().c_str(), bits));
    if (parity < parNone || parity > parSpace || stopBits < stopOne || stopBits > stopTwo)
        return ComText(ctxBadFraming);
    return {};
}

TComPortParams TComSetupModel::Apply() const {
    TComPortParams p = base_;
    p.name = device.trimmed().toStdString();
    p.dcb.baudRate = baud;
    p.dcb.byteSize = static_cast<uint8_t>(bits);
    p.dcb.parity = static_cast<uint8_t>(parity);
    p.dcb.stopBits = static_cast<uint8_t>(stopBits);
    if (parity == parNone)
        p.dcb.flags &= ~static_cast<uint32_t>(dcbParity);
    else
        p.dcb.flags |= dcbParity;
    p.dcb.flags &= ~static_cast<uint32_t>(dcbOutxCtsFlow | dcbRtsControlMask | dcbOutX | dcbInX);
    p.dcb.flags |= 0x1000;  // RTS on
    if (flow == flowHardware)
        p.dcb.flags = (p.dcb.flags & ~static_cast<uint32_t>(dcbRtsControlMask)) | dcbOutxCtsFlow | kDcbRtsHandshake;
    else if (flow == flowXonXoff)
        p.dcb.flags |= dcbOutX | dcbInX;
    return p;
}

}  // namespace zlink
