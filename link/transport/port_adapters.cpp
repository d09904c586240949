#include "link/transport/port_adapters.h"

#include "core/format.h"
#include "core/trace.h"
#include "link/transport/packet_record.h"
#include "link/transport/port_ip.h"
#include "platform/hublix.h"

#include <cstring>

namespace zlink {

TIPAdapterInfo::TIPAdapterInfo(const uint8_t* record, const uint8_t* addrString) {
    std::memcpy(rec_, record, kSize);
    PutU32(rec_, 0);
    std::memcpy(rec_ + 428, addrString, 40);
    PutU32(rec_ + 428, 0);
}

std::string TIPAdapterInfo::TextAt(int offset, int width) const {
    const char* p = reinterpret_cast<const char*>(rec_ + offset);
    return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

std::string TIPAdapterInfo::Description() const { return TextAt(268, 132); }
std::string TIPAdapterInfo::IPText() const { return TextAt(432, 16); }
std::string TIPAdapterInfo::MaskText() const { return TextAt(448, 16); }
std::string TIPAdapterInfo::GatewayText() const { return TextAt(472, 16); }
std::string TIPAdapterInfo::GatewayMaskText() const { return TextAt(488, 16); }
uint32_t TIPAdapterInfo::IPv4() const { return ParseIPv4(IPText()); }

int GetAdapterList(std::vector<TAdapterEntry>* list, const TEnumAdaptersFn& enumFn) {
    if (!list)
        return 232;
    const TEnumAdaptersFn fn = enumFn ? enumFn : TEnumAdaptersFn(&EnumEthAdapters);
    uint32_t size = TIPAdapterInfo::kSize;
    std::vector<uint8_t> buf(size);
    int rc = fn(buf.data(), &size);
    if (rc != 0 && size > buf.size()) {
        buf.assign(size, 0);
        rc = fn(buf.data(), &size);
    }
    if (rc != 0)
        return rc;
    list->clear();
    const size_t total = buf.size();
    size_t at = 0;
    // Links are offsets into the buffer; a link that does not point forward ends the walk,
    // so a damaged chain cannot loop.
    for (int guard = 0; guard < 4096; ++guard) {
        if (at + TIPAdapterInfo::kSize > total)
            break;
        const uint8_t* rec = buf.data() + at;
        size_t addrAt = at + 428;
        for (int g2 = 0; g2 < 4096 && addrAt + 40 <= total; ++g2) {
            auto info = std::make_shared<TIPAdapterInfo>(rec, buf.data() + addrAt);
            const std::string ip = info->IPText(), mask = info->MaskText();
            if (!((ip == "0.0.0.0" && mask == "0.0.0.0") || (ip.empty() && mask.empty()))) {
                std::string text = core::Format("%s:%s", ip.c_str(), mask.c_str());
                const std::string d = info->Description();
                if (!d.empty())
                    text = core::Format("%s - %s", text.c_str(), d.c_str());
                list->push_back({text, info});
            }
            const uint32_t next = GetU32(buf.data() + addrAt);
            if (next == 0 || next <= addrAt)
                break;
            addrAt = next;
        }
        const uint32_t next = GetU32(rec);
        if (next == 0 || next <= at)
            break;
        at = next;
    }
    list->push_back({core::Format("%s:%s", "127.0.0.1", "255.255.255.0"), nullptr});
    return 0;
}

bool ClearARPTableFor(const std::string& ipText) {
    const uint32_t target = ParseIPv4(ipText);
    if (target == 0)
        return false;
    std::vector<TAdapterEntry> list;
    if (GetAdapterList(&list) != 0)
        return false;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& info = list[i].info;
        if (!info)
            continue;
        const uint32_t mask = ParseIPv4(info->MaskText());
        if (info->IPv4() != target && (mask == 0 || (info->IPv4() & mask) != (target & mask)))
            continue;
        if (ClearARPTable(static_cast<int>(i)) == 0)
            return true;
        core::DebugWriteLn(core::DebugFile(), -1,
                           core::Format("ClearARPTableFor %s: %s", ipText.c_str(), HublixLastError()), true, false);
        return false;
    }
    return false;
}

}  // namespace zlink
