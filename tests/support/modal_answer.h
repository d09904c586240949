#pragma once
// Shared by the window tests: answering the next modal window a test's action brings up.
// It polls for the active modal window, so it works inside that window's own event loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <type_traits>
#include <utility>

namespace testsupport {

// Runs act on the next active modal window that is a W, once; modal windows of other kinds
// are passed over. The poll stops before act runs, so a window act opens in turn is left to
// the next call.
template <class W = QWidget>
void WhenModal(std::type_identity_t<std::function<void(W*)>> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w)
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(1);
}

}  // namespace testsupport
