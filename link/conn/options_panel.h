#pragma once
// The per-page link options that the connection window places at the top of each of its
// transport pages: state and layout rules, without any window.

#include "core/lang.h"

#include <QRect>
#include <QString>

namespace zlink {

enum TConnToolsText : size_t { txtOldVer, txtUseExtConn, txtUseTimeout, txtConnToolsCount };
core::TTextTable& ConnToolsTexts();

class TRSSConnToolsState {
public:
    static constexpr int kMinTimeout = 0;
    static constexpr int kMaxTimeout = 300000;

    bool RSSOldVerFlag = false;
    int RSSOldVerTag = 0;  // kept for the connection window
    bool RSSUseExtConnFlag = false;
    bool RSSUseTimeoutFlag = false;

    // Stored clamped to the spin edit's range.
    void SetTimeout(int value);
    int Timeout() const { return timeout_; }
    // The additional time-out that recorder commands get: 0 unless the box is checked.
    int EffectiveTimeout() const { return RSSUseTimeoutFlag ? timeout_ : 0; }

    // Captions in the language of the program's texts.
    static QString OldVerCaption();
    static QString UseExtConnCaption();
    static QString UseTimeoutCaption();

    struct Layout {
        QRect oldVer, useExtConn, useTimeout, timeout;
    };
    // Two columns: the two check boxes in the left half, the time-out check box from the
    // middle up to the spin edit, which keeps its own width at the right.
    // left: the check boxes' left edge; rows: their top and height; spin: its geometry.
    static Layout ComputeLayout(int clientWidth, int left, const QRect& oldVer, const QRect& useExtConn,
                                const QRect& useTimeout, const QRect& spin);

private:
    int timeout_ = 0;
};

}  // namespace zlink
