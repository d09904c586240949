// The adapter library against a real network namespace (the wrapper adds a veth pair with
// two addresses on one end), and the adapter list built from its records.
#include "link/transport/port_adapters.h"
#include "platform/hublix.h"

#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

using namespace zlink;

namespace {
void PutText(std::vector<uint8_t>& b, size_t at, const char* s) { std::memcpy(b.data() + at, s, std::strlen(s)); }
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
std::string Arp() {
    std::ifstream f("/proc/net/arp");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
}  // namespace

TEST(Hublix, ListsOneAdapterWithTwoAddressesAndTheLoopbackEntry) {
    std::vector<TAdapterEntry> list;
    ASSERT_EQ(GetAdapterList(&list), 0);
    std::vector<std::string> texts;
    for (auto& e : list)
        texts.push_back(e.text);
    const std::vector<std::string> expect = {"10.9.0.5:255.255.255.0 - hbx0", "10.9.1.5:255.255.0.0 - hbx0",
                                             "127.0.0.1:255.255.255.0"};
    EXPECT_EQ(texts, expect);
    EXPECT_EQ(list[1].info->IPText(), "10.9.1.5");
    EXPECT_EQ(list.back().info, nullptr);
}

TEST(Hublix, ReportsTheSizeNeeded) {
    uint32_t size = 10;
    uint8_t small[10];
    EXPECT_EQ(EnumEthAdapters(small, &size), kHublixBufferOverflow);
    EXPECT_EQ(size, static_cast<uint32_t>(kAdapterRecordSize + kAddrStringSize));
    std::vector<uint8_t> buf(size);
    EXPECT_EQ(EnumEthAdapters(buf.data(), &size), 0);
}

TEST(Hublix, UnsetAddressesAreSkippedAndABadChainEnds) {
    // Two adapters: one with 0.0.0.0/0.0.0.0, one real; the second links back to itself.
    std::vector<uint8_t> b(2 * kAdapterRecordSize, 0);
    PutU32(b, 0, kAdapterRecordSize);
    PutText(b, 432, "0.0.0.0");
    PutText(b, 448, "0.0.0.0");
    PutText(b, kAdapterRecordSize + 268, "eth1");
    PutText(b, kAdapterRecordSize + 432, "192.168.5.2");
    PutText(b, kAdapterRecordSize + 448, "255.255.255.0");
    PutU32(b, kAdapterRecordSize, kAdapterRecordSize);
    std::vector<TAdapterEntry> list;
    const int rc = GetAdapterList(&list, [&](uint8_t* buf, uint32_t* size) {
        if (*size < b.size()) {
            *size = static_cast<uint32_t>(b.size());
            return kHublixBufferOverflow;
        }
        std::memcpy(buf, b.data(), b.size());
        return 0;
    });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "192.168.5.2:255.255.255.0 - eth1");
    EXPECT_EQ(GetAdapterList(nullptr), 232);
}

TEST(Hublix, ClearsTheNeighbourCacheOfOneAdapter) {
    ASSERT_EQ(std::system("ip neigh replace 10.9.0.7 lladdr 02:11:22:33:44:55 dev hbx0 nud stale"), 0);
    ASSERT_NE(Arp().find("10.9.0.7"), std::string::npos);
    EXPECT_TRUE(ClearARPTableFor("10.9.0.77"));  // a recorder in the adapter's subnet
    EXPECT_EQ(Arp().find("10.9.0.7 "), std::string::npos);
    EXPECT_NE(ClearARPTable(7), 0);
    EXPECT_STRNE(HublixLastError(), "");
    EXPECT_FALSE(ClearARPTableFor("172.31.0.1"));
}
