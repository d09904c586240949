#include "link/conn/options_panel.h"

#include <algorithm>

namespace zlink {

namespace {
// The Russian caption names the first version that is no longer compatible, the English
// one the last that is: both describe the same recorders.
const core::TTextPair kTexts[] = {
    {"Совместимость с ПО РСС версии до 5.12", "SSR soft version up to 5.11 compatible"},
    {"Использовать для выхода в Интернет", "Use to Integnet connections"},
    {"Использовать дополнительный\r\nтаймаут, мс", "Use additional\r\ntimeout, ms"},
};
static_assert(std::size(kTexts) == txtConnToolsCount);
}  // namespace

core::TTextTable& ConnToolsTexts() {
    static core::TTextTable table("RSSConnTools", core::kKeyZelvo, kTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

void TRSSConnToolsState::SetTimeout(int value) { timeout_ = std::clamp(value, kMinTimeout, kMaxTimeout); }

QString TRSSConnToolsState::OldVerCaption() { return ConnToolsTexts().Text(txtOldVer); }
QString TRSSConnToolsState::UseExtConnCaption() { return ConnToolsTexts().Text(txtUseExtConn); }
QString TRSSConnToolsState::UseTimeoutCaption() { return ConnToolsTexts().Text(txtUseTimeout); }

TRSSConnToolsState::Layout TRSSConnToolsState::ComputeLayout(int clientWidth, int left, const QRect& oldVer,
                                                              const QRect& useExtConn, const QRect& useTimeout,
                                                              const QRect& spin) {
    Layout l;
    const int middle = clientWidth / 2;
    const int leftWidth = std::max(0, middle - 4 - left);
    l.oldVer = QRect(left, oldVer.top(), leftWidth, oldVer.height());
    l.useExtConn = QRect(left, useExtConn.top(), leftWidth, useExtConn.height());
    const int spinLeft = std::max(middle + 4, clientWidth - spin.width() - 4);
    l.timeout = QRect(spinLeft, spin.top(), spin.width(), spin.height());
    l.useTimeout = QRect(middle + 4, useTimeout.top(), std::max(0, spinLeft - 4 - (middle + 4)), useTimeout.height());
    return l;
}

}  // namespace zlink
