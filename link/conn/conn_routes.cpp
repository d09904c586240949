#include "link/conn/conn_routes.h"

#include <algorithm>
#include <cstring>

namespace zlink {

void TRSSMessage::Set(uint8_t f, uint8_t i, const uint8_t* msg, int n) {
    flags = f;
    id = i;
    len = std::clamp(n, 0, kMaxMsgBuf);
    buf.fill(0);
    if (len > 0)
        std::memcpy(buf.data(), msg, static_cast<size_t>(len));
}

TRoutePtr TRSSRouteTable::Find(uint32_t rss) const {
    std::lock_guard lock(lock_);
    for (const auto& r : routes_)
        if (r->FRSSNum.load() == rss)
            return r;
    return nullptr;
}

TRoutePtr TRSSRouteTable::FindByAddr(uint32_t addr, uint32_t port) const {
    std::lock_guard lock(lock_);
    for (const auto& r : routes_)
        if (r->FIP.load() == addr && (port == 0 || r->FPort.load() == port))
            return r;
    return nullptr;
}

TRoutePtr TRSSRouteTable::AddRoute(uint32_t rss, uint32_t addr, int64_t port, bool* created) {
    std::lock_guard lock(lock_);
    return AddLocked(rss, addr, port, created);
}

TRoutePtr TRSSRouteTable::AddPeerRoute(uint32_t rss, uint32_t addr, int64_t port, bool known, bool* created,
                                       bool* refused) {
    std::lock_guard lock(lock_);
    if (refused)
        *refused = false;
    const bool exists = std::any_of(routes_.begin(), routes_.end(), [rss](const TRoutePtr& r) { return r->FRSSNum == rss; });
    if (!exists && !known) {
        if (PeerRoutesLocked() >= peerLimit_.load()) {
            if (refused)
                *refused = true;
            if (created)
                *created = false;
            return nullptr;
        }
    }
    bool fresh = false;
    TRoutePtr route = AddLocked(rss, addr, port, &fresh);
    if (fresh && !known)
        route->peerMade = true;
    if (created)
        *created = fresh;
    return route;
}

size_t TRSSRouteTable::PeerRoutes() const {
    std::lock_guard lock(lock_);
    return PeerRoutesLocked();
}

size_t TRSSRouteTable::PeerRoutesLocked() const {
    return size_t(std::count_if(routes_.begin(), routes_.end(), [](const TRoutePtr& r) { return r->peerMade; }));
}

TRoutePtr TRSSRouteTable::AddLocked(uint32_t rss, uint32_t addr, int64_t port, bool* created) {
    TRoutePtr route;
    for (const auto& r : routes_)
        if (r->FRSSNum.load() == rss) {
            route = r;
            break;
        }
    const bool fresh = !route;
    if (fresh) {
        if (owner_ && owner_->IsTcp())
            route = std::make_shared<TRSSTableTCPItem>();
        else
            route = std::make_shared<TRSSTableUDPItem>();
        route->FRSSNum = rss;
        if (routes_.capacity() < kCapacity)
            routes_.reserve(kCapacity);
        routes_.push_back(route);
        if (owner_)
            owner_->OnRouteCreated(*route);
    }
    route->FIP = addr;
    if (port != -1)
        route->FPort = static_cast<uint32_t>(port);
    if (owner_)
        owner_->OnRouteAddress(*route, port != -1);
    if (created)
        *created = fresh;
    return route;
}

bool TRSSRouteTable::Remove(uint32_t rss) {
    TRoutePtr gone;
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(routes_.begin(), routes_.end(), [rss](const TRoutePtr& r) { return r->FRSSNum == rss; });
        if (it == routes_.end())
            return false;
        gone = *it;
        routes_.erase(it);
        if (owner_)
            owner_->OnRouteRemoved(*gone);
    }
    return true;
}

void TRSSRouteTable::Clear() {
    std::vector<TRoutePtr> gone;
    {
        std::lock_guard lock(lock_);
        // From the last to the first, as they were added.
        while (!routes_.empty()) {
            if (owner_)
                owner_->OnRouteRemoved(*routes_.back());
            gone.push_back(routes_.back());
            routes_.pop_back();
        }
    }
}

std::vector<TRoutePtr> TRSSRouteTable::Snapshot() const {
    std::lock_guard lock(lock_);
    return routes_;
}

size_t TRSSRouteTable::Size() const {
    std::lock_guard lock(lock_);
    return routes_.size();
}

}  // namespace zlink
