#pragma once
// The PC's Ethernet adapters as the connection pages list them, read from the adapter
// library's records.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zlink {

// One IPv4 address of one adapter: a private copy of the adapter's 648-byte record whose
// next-adapter link is cleared and whose address list holds only this address.
class TIPAdapterInfo {
public:
    static constexpr int kSize = 648;
    explicit TIPAdapterInfo(const uint8_t* record, const uint8_t* addrString);
    std::string Description() const;
    std::string IPText() const;
    std::string MaskText() const;
    std::string GatewayText() const;
    std::string GatewayMaskText() const;
    uint32_t IPv4() const;  // network order
    const uint8_t* Record() const { return rec_; }

private:
    std::string TextAt(int offset, int width) const;
    uint8_t rec_[kSize];
};

struct TAdapterEntry {
    std::string text;                     // "%s:%s" address and mask, then " - %s" description
    std::shared_ptr<TIPAdapterInfo> info;  // none for the loopback entry
};

using TEnumAdaptersFn = std::function<int(uint8_t* buffer, uint32_t* size)>;

// 0 or an error; the loopback entry 127.0.0.1:255.255.255.0 always comes last.
int GetAdapterList(std::vector<TAdapterEntry>* list, const TEnumAdaptersFn& enumFn = {});
// Clears the neighbour cache of the adapter that has this address or whose subnet holds it.
// Returns whether an adapter was found and cleared; a refusal is traced.
bool ClearARPTableFor(const std::string& ipText);

}  // namespace zlink
