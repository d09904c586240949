#include "network/registry_link.h"

#include "core/format.h"
#include "core/trace.h"
#include "link/conn/conn_texts.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace network {

namespace {

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), 1, line); }

bool ValidNumber(int rss) { return rss >= 1 && rss <= 65501; }

std::string Text(int rss) { return zlink::RecorderText(rss).toStdString(); }

}  // namespace

TRegistryLink::TRegistryLink(TRecorderRegistry& registry, zlink::TRSSConnForm& conn, zlink::IRecorderCommands* commands,
                             TRegistryLinkOptions options)
    : registry_(registry), conn_(conn), commands_(commands), opts_(std::move(options)) {
    zlink::TRSSConnDispatch& d = conn_.Dispatch();
    d.SetDeviceNumHandler([this](int rss, const zlink::TRSSMessage& m) { OnDeviceNum(rss, m); });
    d.SetAddressHandler([this](int rss, const zlink::TRSSMessage& m) { OnAddress(rss, m); });
    d.SetFileReadyHandler([this](int rss, int drive, const QString& dir, const QString& file, uint32_t size,
                                 zlink::TRSSTableAbstractItem* route) {
        OnFileReady(rss, drive, dir, file, size, route && route->IsTcp());
    });
    d.SetAlarmHandler([this](int rss, const zlink::TRSSMessage& m) { registry_.ReportAlarmMessage(rss, m); });
    d.SetActivityHandler([this](int rss) { registry_.ReportActivity(rss); });
    connect(&conn_, &zlink::TRSSConnForm::PagesChanged, this, [this] { InstallConnectHook(); });
    InstallConnectHook();
}

TRegistryLink::~TRegistryLink() {
    zlink::TRSSConnDispatch& d = conn_.Dispatch();
    d.SetDeviceNumHandler({});
    d.SetAddressHandler({});
    d.SetFileReadyHandler({});
    d.SetAlarmHandler({});
    d.SetActivityHandler({});
    // The hook stays: a transport thread may be inside it. It only posts to the connection
    // window, which outlives its transports, and the posted call finds this feed gone.
}

void TRegistryLink::InstallConnectHook() {
    // What the transport threads reach: the flag that folds a burst of reports into one
    // refresh, and the feed while it lives (read in the GUI thread only).
    struct TState {
        std::atomic<bool> pending{false};
        QPointer<TRegistryLink> feed;
    };
    auto state = std::make_shared<TState>();
    state->feed = this;
    zlink::TRSSConnForm* conn = &conn_;
    conn_.SetOnConnectHandler([state, conn](zlink::TWaitPortThread*, uint32_t, uint32_t, uint32_t, uint32_t, bool) {
        if (state->pending.exchange(true))
            return;  // one refresh queued already: it reads the state as it is when it runs
        QMetaObject::invokeMethod(
            conn,
            [state] {
                state->pending = false;
                if (state->feed)
                    state->feed->RequestSync();
            },
            Qt::QueuedConnection);
    });
}

void TRegistryLink::RequestSync() {
    if (opts_.held && opts_.held()) {
        if (!syncPending_.exchange(true))
            QTimer::singleShot(100, this, [this] {
                syncPending_ = false;
                RequestSync();
            });
        return;
    }
    SyncLinks();
}

TRecorderLink TRegistryLink::LinkOf(int rss, zlink::TRSSAbstractTransport** tcp) {
    TRecorderLink link;
    *tcp = nullptr;
    if (!ValidNumber(rss))
        return link;
    if (zlink::TRSSAbstractTransport* t = conn_.GetTCPTransport(static_cast<uint32_t>(rss))) {
        *tcp = t;
        link.kind = TLinkKind::Tcp;
        uint32_t addr = 0, port = 0;
        link.command = conn_.TCPTransportConnected(t, static_cast<uint32_t>(rss), &addr, &port);
        link.addr = addr;
        link.port = port;
        link.data = conn_.DataSocketConnected(t, static_cast<uint32_t>(rss));
        return link;
    }
    // A lookup that makes no route: a UDP route is only reported where one exists.
    for (int p = 1; p < conn_.PageCount(); p += 2)
        if (zlink::TRSSPageTransport* t = conn_.PageTransport(p))
            if (zlink::TRoutePtr r = t->FindRSSTableItem(static_cast<uint32_t>(rss))) {
                link.kind = TLinkKind::Udp;
                link.addr = r->FIP;
                link.port = r->FPort;
                return link;
            }
    return link;
}

int TRegistryLink::Terminate(int rss) { return commands_ ? commands_->TerminateRSSConnector(rss, false) : 1; }

void TRegistryLink::SyncLinks() {
    ++syncRuns_;
    const std::vector<TRecorder*> all = registry_.Recorders();
    Trace(core::Format("TRegistryLink.SyncLinks: enter, RSS count = %d", static_cast<int>(all.size())));
    for (TRecorder* r : all) {
        const int rss = r->Number();
        if (!ValidNumber(rss))
            continue;
        const std::string text = Text(rss);
        zlink::TRSSAbstractTransport* t = nullptr;
        const TRecorderLink link = LinkOf(rss, &t);
        if (!t) {
            Trace(core::Format("TRegistryLink.SyncLinks: РСС %s не использует TCP", text.c_str()));
            registry_.SetLink(rss, link);
            continue;
        }
        if (link.command) {
            Trace(core::Format("TRegistryLink.SyncLinks: РСС %s, сокет команд соединен", text.c_str()));
        } else {
            Trace(core::Format("TRegistryLink.SyncLinks: РСС %s, сокет команд не соединен, вызывается "
                               "RSSTerminateConnector и рассоединяется сокет данных",
                               text.c_str()));
            Terminate(rss);
            if (zlink::TRoutePtr route = t->FindRSSTableItem(static_cast<uint32_t>(rss)))
                t->CloseDataClients(route->FIP);
        }
        Trace(core::Format(link.data ? "TRegistryLink.SyncLinks: РСС %s, сокет данных соединен"
                                     : "TRegistryLink.SyncLinks: РСС %s, сокет данных не соединен",
                           text.c_str()));
        // The entry may go with a view's reaction to its link: read what the cancel needs first.
        const bool idle = r->PageIdle();
        registry_.SetLink(rss, link);
        if (link.command)
            continue;
        if (idle || conn_.GetRSSTCPFileReader(t, static_cast<uint32_t>(rss))) {
            Trace(core::Format("TRegistryLink.SyncLinks: РСС %s не ждет квитанций либо выполняется прием файла по TCP",
                               text.c_str()));
        } else {
            Trace(core::Format("TRegistryLink.SyncLinks: РСС %s, вызывается CancelBtn.OnClick", text.c_str()));
            registry_.RequestCancel(rss);
        }
    }
}

void TRegistryLink::OnDeviceNum(int rss, const zlink::TRSSMessage& msg) {
    if (!ValidNumber(rss)) {
        core::DebugWriteLn(core::DebugFile(), -1,
                           core::Format("TRegistryLink.OnDeviceNum: недопустимый номер РСС %d, страница не открыта", rss),
                           true, true);
        return;
    }
    const bool resume = (msg.ParamWord(3) & 1) != 0;
    TRecorder* r = registry_.Find(rss);
    const bool hasPage = r && r->Page();
    // A number that may open no page costs nothing more: no entry, no light, no signal.
    if (!hasPage && !registry_.AdmitPage(rss))
        return;
    r = registry_.Entry(rss);
    zlink::TRSSAbstractTransport* t = nullptr;
    TRecorderLink link = LinkOf(rss, &t);
    // The recorder has just spoken on its command connection.
    if (t)
        link.command = true;
    const bool idle = r->PageIdle();
    registry_.SetLink(rss, link);
    // Called again as a new connection while its page waits: the waiting operation ends,
    // unless a TCP download is under way (it resumes by itself).
    if (hasPage && resume && !idle && t && !conn_.GetRSSTCPFileReader(t, static_cast<uint32_t>(rss)))
        registry_.RequestCancel(rss);
    registry_.Announce(rss, resume);
}

void TRegistryLink::OnAddress(int rss, const zlink::TRSSMessage& msg) {
    TAddressReport r = ReadAddressReport(msg);
    if (r.rss == 0)
        r.rss = rss;
    registry_.ReportAddress(r);
}

void TRegistryLink::OnFileReady(int rss, int drive, const QString& dir, const QString& file, uint32_t size,
                                bool overTcp) {
    // The names come from the recorder: only plain 8.3 names ever reach a local path.
    if (!ValidNumber(rss) || file.isEmpty() || !zlink::IsPlainDosName(file) ||
        (!dir.isEmpty() && !zlink::IsPlainDosName(dir))) {
        core::DebugWriteLn(core::DebugFile(), -1,
                           core::Format("TRegistryLink.OnFileReady: РСС %d: недопустимое объявление отброшено", rss),
                           true, true);
        return;
    }
    TAnnouncedFile f;
    f.rss = rss;
    f.drive = drive;
    f.dir = dir;
    f.name = file;
    f.size = size;
    f.overTcp = overTcp;
    registry_.AnnounceFile(f);
}

}  // namespace network
