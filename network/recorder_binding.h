#pragma once
// A recorder page's side of the registry: the binding of the page's number, the entry's
// signals brought to the page's own hooks, and the page's busy state reported back. Every
// page (the recorder page, the placeholder, the tests' doubles) holds one. GUI thread only.

#include "network/recorder_registry.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace network {

// What a page does with its entry's signals; each may be empty.
struct TBindingHooks {
    // The link (also once at binding, with the entry's state then).
    std::function<void(const TRecorderLink& link)> link;
    // The information label's highlight (also once at binding).
    std::function<void(bool on)> highlight;
    // End the waiting operation: the page's Cancel.
    std::function<void()> cancel;
    // A UDP route of the recorder delivered a message.
    std::function<void()> activity;
};

// The connection lights as a page shows them: the command light's hint is the route's
// address and port, the data light's the route's address and the PC's data port; both
// empty while their connection is down.
QString CommandHint(const TRecorderLink& link);
QString DataHint(const TRecorderLink& link);

class TRecorderBinding final : public QObject {
    Q_OBJECT
public:
    explicit TRecorderBinding(TBindingHooks hooks = {});
    // Unbinds.
    ~TRecorderBinding() override;
    void SetHooks(TBindingHooks hooks) { hooks_ = std::move(hooks); }

    // The registry (outliving the binding, or none) and the page object the registry gives
    // out for the number (the page's widget, which owns this binding).
    void Attach(TRecorderRegistry* registry, QObject* page);
    TRecorderRegistry* Registry() const { return registry_.data(); }
    // Binds the number, leaving the one held. False when another page holds it: then this
    // page holds no number. Without a registry: false.
    bool Bind(int rss);
    void Unbind();
    // The bound number; -1 none.
    int Number() const { return rss_; }
    TRecorder* Recorder() const;
    // The page's busy state and the text of its waiting operation (kept for a later bind).
    void SetState(bool idle, const QString& waiting);

private:
    void Disconnect();
    TBindingHooks hooks_;
    QPointer<TRecorderRegistry> registry_;
    QPointer<QObject> page_;
    int rss_ = -1;
    bool idle_ = true;
    QString waiting_;
    std::vector<QMetaObject::Connection> conns_;
};

}  // namespace network
