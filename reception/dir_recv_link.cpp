#include "reception/dir_recv_link.h"

#include "link/conn/conn_texts.h"
#include "link/rss/rss_command_layer.h"

#include <QTimer>

namespace reception {

int TCommandLayerLink::AskSysParams(int rss, Outcome cb) {
    return zlink::AskRSSSysParams(rss, [cb](int, int, const zlink::TRSSAnswer& a) { cb(a.FAnsCode); });
}

bool TCommandLayerLink::GetSysParams(int rss, uint8_t* buf42) { return zlink::GetRSSSysParams(rss, buf42) == zlink::rsOk; }

int TCommandLayerLink::AskDirectData(int rss, const TDirRequest& r, Outcome cb) {
    std::array<uint8_t, 12> start{}, end{};
    for (int i = 0; i < 6; ++i) {
        start[size_t(2 * i)] = static_cast<uint8_t>(r.start[size_t(i)]);
        start[size_t(2 * i + 1)] = static_cast<uint8_t>(r.start[size_t(i)] >> 8);
        end[size_t(2 * i)] = static_cast<uint8_t>(r.end[size_t(i)]);
        end[size_t(2 * i + 1)] = static_cast<uint8_t>(r.end[size_t(i)] >> 8);
    }
    return zlink::AskRSSDirectData(rss, r.mode, r.mode == 2 ? &start : nullptr, r.mode == 2 ? &end : nullptr,
                                   [cb](int, int, const zlink::TRSSAnswer& a) { cb(a.FAnsCode); });
}

int TCommandLayerLink::RouteStatus(int rss) { return zlink::GetRSSDirectData(rss); }

void TCommandLayerLink::Post(int delayMs, std::function<void()> fn) { QTimer::singleShot(delayMs, context_, std::move(fn)); }

QString TCommandLayerLink::StatusText(int rss, int code) {
    if (code == 0)
        return {};
    return code < 0 ? zlink::ConnectorStatusStr(rss, code) : zlink::RSSErrorStr(rss, code);
}

QString TCommandLayerLink::RefusalText(int rss, int result) { return result ? zlink::ConnectorStatusStr(rss, result) : QString(); }

}  // namespace reception
