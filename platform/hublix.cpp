#include "platform/hublix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

thread_local std::string t_lastError;

struct Address {
    std::string addr, mask;
};

struct Adapter {
    std::string name;
    unsigned index = 0;
    uint8_t mac[8] = {};
    int macLen = 0;
    std::vector<Address> addrs;
};

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutText(uint8_t* p, const std::string& s, size_t width) {
    std::memset(p, 0, width);
    std::memcpy(p, s.data(), std::min(s.size(), width - 1));
}

std::string Text(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET)
        return "0.0.0.0";
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    return buf;
}

// IPv4 adapters other than loopback, in the order the system lists them.
std::vector<Adapter> ListAdapters() {
    std::vector<Adapter> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    auto find = [&](const char* name) -> Adapter* {
        for (auto& a : out)
            if (a.name == name)
                return &a;
        return nullptr;
    };
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || i->ifa_addr->sa_family != AF_INET)
            continue;
        Adapter* a = find(i->ifa_name);
        if (!a) {
            out.push_back({});
            a = &out.back();
            a->name = i->ifa_name;
            a->index = if_nametoindex(i->ifa_name);
        }
        a->addrs.push_back({Text(i->ifa_addr), Text(i->ifa_netmask)});
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET)
            continue;
        if (Adapter* a = find(i->ifa_name)) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            a->macLen = std::min<int>(ll->sll_halen, 8);
            std::memcpy(a->mac, ll->sll_addr, static_cast<size_t>(a->macLen));
        }
    }
    freeifaddrs(list);
    return out;
}

void PutAddrString(uint8_t* p, const Address& a) {
    std::memset(p, 0, kAddrStringSize);
    PutText(p + 4, a.addr, 16);
    PutText(p + 20, a.mask, 16);
}

bool Unset(const Address& a) {
    return (a.addr == "0.0.0.0" && a.mask == "0.0.0.0") || (a.addr.empty() && a.mask.empty());
}

int Fail(const std::string& why, int code) {
    t_lastError = why;
    return code;
}

// Sends one netlink request and reads the replies until the end of the dump or the ack.
template <class OnMsg>
int Talk(int fd, const void* req, size_t len, OnMsg onMsg) {
    if (send(fd, req, len, 0) < 0)
        return errno;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0)
            return errno;
        size_t at = 0;
        for (;;) {
            const size_t remaining = static_cast<size_t>(n) - at;
            auto* h = reinterpret_cast<nlmsghdr*>(buf.data() + at);
            if (remaining < sizeof(nlmsghdr) || h->nlmsg_len < sizeof(nlmsghdr) || size_t{h->nlmsg_len} > remaining)
                break;
            at += NLMSG_ALIGN(h->nlmsg_len);
            if (h->nlmsg_type == NLMSG_DONE)
                return 0;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                return -e->error;
            }
            onMsg(h);
        }
    }
}

}  // namespace

HUBLIX_API int EnumEthAdapters(uint8_t* buffer, uint32_t* size) {
    t_lastError.clear();
    if (!size)
        return Fail("no size", 87);
    const std::vector<Adapter> adapters = ListAdapters();
    size_t extra = 0;
    for (const auto& a : adapters)
        extra += a.addrs.size() > 1 ? a.addrs.size() - 1 : 0;
    const size_t needed = std::max<size_t>(adapters.size(), 1) * kAdapterRecordSize + extra * kAddrStringSize;
    if (adapters.empty()) {
        // No adapter: one empty record, as an empty chain cannot be told from a failure.
        if (*size < kAdapterRecordSize || !buffer) {
            *size = kAdapterRecordSize;
            return kHublixBufferOverflow;
        }
        std::memset(buffer, 0, kAdapterRecordSize);
        PutAddrString(buffer + 428, {"0.0.0.0", "0.0.0.0"});
        return 0;
    }
    if (!buffer || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        return kHublixBufferOverflow;
    }
    std::memset(buffer, 0, needed);
    size_t extraAt = adapters.size() * kAdapterRecordSize;
    for (size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& a = adapters[i];
        uint8_t* r = buffer + i * kAdapterRecordSize;
        PutU32(r, i + 1 < adapters.size() ? static_cast<uint32_t>((i + 1) * kAdapterRecordSize) : 0);
        PutU32(r + 4, a.index);
        PutText(r + 8, a.name, 260);
        PutText(r + 268, a.name, 132);
        PutU32(r + 400, static_cast<uint32_t>(a.macLen));
        std::memcpy(r + 404, a.mac, 8);
        PutU32(r + 412, a.index);
        PutU32(r + 416, 6);  // Ethernet
        PutAddrString(r + 428, a.addrs[0]);
        PutAddrString(r + 468, {"", ""});
        uint8_t* link = r + 428;
        for (size_t k = 1; k < a.addrs.size(); ++k) {
            PutU32(link, static_cast<uint32_t>(extraAt));
            PutAddrString(buffer + extraAt, a.addrs[k]);
            link = buffer + extraAt;
            extraAt += kAddrStringSize;
        }
    }
    return 0;
}

HUBLIX_API int ClearARPTable(int index) {
    t_lastError.clear();
    unsigned ifindex = 0;
    int pos = 0;
    for (const auto& a : ListAdapters())
        for (const auto& ad : a.addrs) {
            if (Unset(ad))
                continue;
            if (pos++ == index)
                ifindex = a.index;
        }
    if (ifindex == 0)
        return Fail("no adapter at this position", 87);
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return Fail(std::string("netlink: ") + std::strerror(errno), errno);
    struct {
        nlmsghdr h;
        ndmsg n;
    } dump{};
    dump.h.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    dump.h.nlmsg_type = RTM_GETNEIGH;
    dump.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    dump.h.nlmsg_seq = 1;
    dump.n.ndm_family = AF_INET;
    std::vector<in_addr> neighbours;
    int rc = Talk(fd, &dump, dump.h.nlmsg_len, [&](nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWNEIGH)
            return;
        const auto* n = static_cast<const ndmsg*>(NLMSG_DATA(h));
        if (n->ndm_family != AF_INET || static_cast<unsigned>(n->ndm_ifindex) != ifindex ||
            (n->ndm_state & (NUD_PERMANENT | NUD_NOARP)))
            return;
        int len = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
        for (auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(NLMSG_DATA(h)) + NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(a, len); a = RTA_NEXT(a, len))
            if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == sizeof(in_addr)) {
                in_addr d;
                std::memcpy(&d, RTA_DATA(a), sizeof d);
                neighbours.push_back(d);
            }
    });
    uint32_t seq = 2;
    for (const in_addr& d : neighbours) {
        if (rc != 0)
            break;
        struct {
            nlmsghdr h;
            ndmsg n;
            char attrs[64];
        } del{};
        del.h.nlmsg_type = RTM_DELNEIGH;
        del.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        del.h.nlmsg_seq = seq++;
        del.n.ndm_family = AF_INET;
        del.n.ndm_ifindex = static_cast<int>(ifindex);
        auto* a = reinterpret_cast<rtattr*>(del.attrs);
        a->rta_type = NDA_DST;
        a->rta_len = RTA_LENGTH(sizeof(in_addr));
        std::memcpy(RTA_DATA(a), &d, sizeof d);
        del.h.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg)) + RTA_ALIGN(a->rta_len);
        const int r = Talk(fd, &del, del.h.nlmsg_len, [](nlmsghdr*) {});
        if (r != 0 && r != ENOENT)
            rc = r;
    }
    close(fd);
    if (rc != 0)
        return Fail(std::string("neighbour flush: ") + std::strerror(rc), rc);
    return 0;
}

HUBLIX_API const char* HublixLastError() { return t_lastError.c_str(); }
