#pragma once
// Feeds the recorder registry from the connection window: the recorders' announcements of
// their numbers, their address reports, their file announcements and event messages, the
// activity of their UDP routes and the TCP connect notifications become the registry's
// state and signals. It takes the connection window's handler slots and its TCP connect
// hook while it lives, and gives them back when it goes.
//
// Threads: the dispatch runs every handler here in the GUI thread; the connect hook is
// called in a transport thread and only asks the GUI thread for one link refresh, never
// waiting for it, so no lock is held across the GUI thread's work.

#include "link/conn/conn_manager.h"
#include "network/recorder_registry.h"

#include <QObject>

#include <atomic>
#include <functional>

namespace network {

struct TRegistryLinkOptions {
    // While it says true, link refreshes wait (the main window is being made).
    std::function<bool()> held;
};

class TRegistryLink final : public QObject {
    Q_OBJECT
public:
    // conn and registry outlive the feed; commands (the command layer) may be none.
    TRegistryLink(TRecorderRegistry& registry, zlink::TRSSConnForm& conn, zlink::IRecorderCommands* commands,
                  TRegistryLinkOptions options = {});
    ~TRegistryLink() override;

    // GUI thread: every entry's link from its route and the PC's sockets; a recorder whose
    // TCP command connection is down has its command in flight ended, its data connections
    // closed and its page's waiting operation cancelled (unless a TCP download runs).
    void SyncLinks();
    int SyncRuns() const { return syncRuns_; }

    // The handlers of the dispatch, public for the tests (GUI thread).
    void OnDeviceNum(int rss, const zlink::TRSSMessage& msg);
    void OnAddress(int rss, const zlink::TRSSMessage& msg);
    void OnFileReady(int rss, int drive, const QString& dir, const QString& file, uint32_t size, bool overTcp);

private:
    void InstallConnectHook();
    void RequestSync();
    // The link of one recorder as its routes and sockets show it now.
    TRecorderLink LinkOf(int rss, zlink::TRSSAbstractTransport** tcp);
    int Terminate(int rss);

    TRecorderRegistry& registry_;
    zlink::TRSSConnForm& conn_;
    zlink::IRecorderCommands* commands_;
    TRegistryLinkOptions opts_;
    std::atomic<bool> syncPending_{false};
    int syncRuns_ = 0;
};

}  // namespace network
