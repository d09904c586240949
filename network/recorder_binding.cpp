#include "network/recorder_binding.h"

#include "link/conn/conn_manager.h"

namespace network {

QString CommandHint(const TRecorderLink& link) { return link.command ? PeerHint(link.addr, link.port) : QString(); }

QString DataHint(const TRecorderLink& link) { return link.data ? PeerHint(link.addr, zlink::kPCDataPort) : QString(); }

TRecorderBinding::TRecorderBinding(TBindingHooks hooks) : hooks_(std::move(hooks)) {}

TRecorderBinding::~TRecorderBinding() { Unbind(); }

void TRecorderBinding::Attach(TRecorderRegistry* registry, QObject* page) {
    Unbind();
    registry_ = registry;
    page_ = page;
}

TRecorder* TRecorderBinding::Recorder() const { return registry_ && rss_ >= 0 ? registry_->Find(rss_) : nullptr; }

void TRecorderBinding::Disconnect() {
    for (const QMetaObject::Connection& c : conns_)
        QObject::disconnect(c);
    conns_.clear();
}

void TRecorderBinding::Unbind() {
    Disconnect();
    if (registry_ && page_ && rss_ >= 0)
        registry_->UnbindPage(page_);
    rss_ = -1;
}

bool TRecorderBinding::Bind(int rss) {
    if (registry_ && rss == rss_ && Recorder())
        return true;
    Unbind();
    if (!registry_ || !page_ || !registry_->BindPage(rss, page_))
        return false;
    rss_ = rss;
    TRecorder* r = registry_->Find(rss);
    conns_.push_back(connect(r, &TRecorder::linkChanged, this, [this](const TRecorderLink& l) {
        if (hooks_.link)
            hooks_.link(l);
    }));
    conns_.push_back(connect(r, &TRecorder::highlightChanged, this, [this](bool on) {
        if (hooks_.highlight)
            hooks_.highlight(on);
    }));
    conns_.push_back(connect(r, &TRecorder::cancelRequested, this, [this] {
        if (hooks_.cancel)
            hooks_.cancel();
    }));
    conns_.push_back(connect(r, &TRecorder::activity, this, [this] {
        if (hooks_.activity)
            hooks_.activity();
    }));
    registry_->SetPageState(page_, idle_, waiting_);
    if (hooks_.link)
        hooks_.link(r->Link());
    if (hooks_.highlight)
        hooks_.highlight(r->Highlighted());
    return true;
}

void TRecorderBinding::SetState(bool idle, const QString& waiting) {
    idle_ = idle;
    waiting_ = idle ? QString() : waiting;
    if (registry_ && page_ && rss_ >= 0)
        registry_->SetPageState(page_, idle_, waiting_);
}

}  // namespace network
