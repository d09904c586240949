#pragma once
// The recorder network as one model, keyed by recorder number: for each recorder the program
// deals with, its route and link kind, its connection lights, its last address report, the
// files it announced that wait to be fetched, the page bound to it with that page's busy
// state and waiting operation, and its alarm line. The main window, the recorder pages, the
// loader queue and the alarm window are views over it: they read the entries and follow
// their signals, and none of them keeps a second copy of this state or finds a recorder by
// a widget's text.
//
// Threads: everything here is GUI-thread only, the signals included (direct connections).
// The link feed (registry_link.h) brings the transports' events to the GUI thread first.
//
// Ownership: the registry owns its entries. An entry lives at least as long as a page is
// bound to it or it has files waiting; views that keep an entry past a call hold it in a
// QPointer. Every signal argument is either a plain value (the receiver copies what it
// keeps) or a reference into the registry's own state that is valid only during the call.

#include "link/conn/conn_routes.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace network {

enum class TLinkKind : uint8_t { None, Udp, Tcp };

// The recorder's link as its route and, on TCP, the PC's sockets show it.
struct TRecorderLink {
    TLinkKind kind = TLinkKind::None;
    uint32_t addr = 0;     // the route's address, network order; 0 none
    uint32_t port = 0;     // the route's port
    bool command = false;  // TCP: a command connection from the route's address and port is open
    bool data = false;     // TCP: a data connection from the route's address is open
    bool operator==(const TRecorderLink&) const = default;
};

// The hint of a connection light: "%s:%4.4x" of the peer address and port.
QString PeerHint(uint32_t addr, uint32_t port);

// A recorder's answer to the address poll (message 0x104F).
struct TAddressReport {
    int rss = 0;
    QString ip, mask;  // dotted; empty when the message was too short for them
    bool locked = false;
};
TAddressReport ReadAddressReport(const zlink::TRSSMessage& m);

// A file a recorder announced (message 0x112), waiting until its page has fetched it.
struct TAnnouncedFile {
    int rss = 0;
    int drive = 0;
    QString dir;   // empty for the root
    QString name;  // 8.3, as announced
    uint32_t size = 0;
    bool overTcp = false;
    bool operator==(const TAnnouncedFile&) const = default;
};

class TRecorderRegistry;

// One recorder of the registry.
class TRecorder final : public QObject {
    Q_OBJECT
public:
    int Number() const { return rss_; }
    const TRecorderLink& Link() const { return link_; }
    // The information label is highlighted: a TCP announcement less than a second ago.
    bool Highlighted() const { return announcedMs_ >= 0; }
    // The page bound to the number; none.
    QObject* Page() const { return page_.data(); }
    // No operation of the page waits for the recorder (true without a page).
    bool PageIdle() const { return idle_; }
    // The text of the operation the page waits for; empty when it waits for none.
    const QString& PageWaiting() const { return waiting_; }
    // An announced file has brought the page forward once already.
    bool BroughtForward() const { return broughtForward_; }
    void SetBroughtForward() { broughtForward_ = true; }
    int AlarmLine() const { return alarmLine_; }
    const std::vector<TAnnouncedFile>& Waiting() const { return waiting_files_; }
    bool HasAddressReport() const { return hasAddress_; }
    const TAddressReport& AddressReport() const { return address_; }

signals:
    // The link changed; link is the entry's own value, valid during the call.
    void linkChanged(const network::TRecorderLink& link);
    void highlightChanged(bool on);
    // The bound page went busy (false) or idle (true).
    void pageStateChanged(bool idle);
    // The page's waiting operation is to end now (its link was lost, or the recorder called
    // again as a new connection): the page presses its own Cancel.
    void cancelRequested();
    // A UDP route of the recorder has just delivered a message.
    void activity();
    void alarmLineChanged(int id);
    void waitingChanged();

private:
    friend class TRecorderRegistry;
    explicit TRecorder(int rss, QObject* parent) : QObject(parent), rss_(rss) {}
    int rss_;
    TRecorderLink link_;
    double announcedMs_ = -1;
    QPointer<QObject> page_;
    bool idle_ = true;
    QString waiting_;
    bool broughtForward_ = false;
    int alarmLine_ = -1;
    std::vector<TAnnouncedFile> waiting_files_;
    bool hasAddress_ = false;
    TAddressReport address_;
};

// Pages that announcements of numbers the settings do not know may open at one time.
inline constexpr int kUnknownPageBound = 16;

struct TRegistryOptions {
    // Whether the settings know the number; none: every number counts as known.
    std::function<bool(int rss)> configured;
    int unknownPageBound = kUnknownPageBound;
    // Monotonic ms for the highlight; none: a steady clock.
    std::function<double()> nowMs;
    // One trace line; none: the process trace.
    std::function<void(const std::string& line)> trace;
};

class TRecorderRegistry final : public QObject {
    Q_OBJECT
public:
    static constexpr int kUnknownPageBound = network::kUnknownPageBound;
    // Files of a number the settings do not know that may wait at one time.
    static constexpr size_t kUnknownWaitingBound = 64;


    explicit TRecorderRegistry(TRegistryOptions options = {}, QObject* parent = nullptr);
    ~TRecorderRegistry() override;

    // The entry of the number; none when the registry keeps none. O(log n).
    TRecorder* Find(int rss) const;
    // The entry of the number, made when there is none (recorderAdded).
    TRecorder* Entry(int rss);
    // The entries in number order.
    std::vector<TRecorder*> Recorders() const;
    int Count() const { return static_cast<int>(entries_.size()); }
    bool Configured(int rss) const;

    // ---- admission of pages for announced numbers ----
    // Whether an announcement of the number may open a page: one is open already, the
    // settings know the number, or fewer pages of unknown numbers than the bound are open.
    // A refusal is counted and traced, the first and then every 1000th.
    bool AdmitPage(int rss);
    int UnknownPages() const { return unknownPages_; }
    uint64_t Refusals() const { return refusals_; }

    // ---- pages ----
    // Binds the page (which must outlive the binding or unbind first) to the number. False,
    // and nothing changes, when another page holds the number: two pages never bind one.
    // A page bound to another number leaves that one first.
    bool BindPage(int rss, QObject* page);
    // The page leaves the number it holds; nothing when it holds none. (A slot: a page that
    // goes leaves its number by its destroyed signal, so only its address is used.)
    void UnbindPage(QObject* page);
    QObject* PageOf(int rss) const;
    // The page's busy state and the text of the operation it waits for (empty: none).
    void SetPageState(QObject* page, bool idle, const QString& waiting);
    // Asks the bound page to end its waiting operation (cancelRequested), when it has one.
    // True when it was asked.
    bool RequestCancel(int rss);

    // ---- the link's events (the feed) ----
    void SetLink(int rss, const TRecorderLink& link);
    // The recorder announced its number on a TCP connection: the highlight comes on; then
    // announced. resume: bit 0 of the announcement's fourth parameter word.
    void Announce(int rss, bool resume);
    void ReportAddress(const TAddressReport& report);
    // Queues the announced file (fileAnnounced). False when it was dropped: a number the
    // settings do not know has its bound of waiting files already.
    bool AnnounceFile(const TAnnouncedFile& file);
    // The file is no longer waiting (its download started, or it was given up).
    void TakeFile(int rss, const QString& name);
    void ReportActivity(int rss);
    // msg is the route's record, valid only during the call.
    void ReportAlarmMessage(int rss, const zlink::TRSSMessage& msg);
    void SetAlarmLine(int rss, int id);

    // The one-second timer: highlights older than a second go.
    void Tick();
    double NowMs() const;

signals:
    void recorderAdded(int rss);
    // The entry goes once this returns; views drop what they hold of it.
    void recorderRemoved(int rss);
    void linkChanged(int rss, const network::TRecorderLink& link);
    void announced(int rss, bool resume);
    void addressReported(const network::TAddressReport& report);
    void fileAnnounced(const network::TAnnouncedFile& file);
    void pageBound(int rss);
    void pageUnbound(int rss);
    void pageStateChanged(int rss, bool idle);
    // A recorder event message (code 2); msg is the route's record, valid only during the call.
    void alarmMessage(int rss, const zlink::TRSSMessage& msg);

private:
    void Trace(const std::string& line) const;
    // Drops the entry when nothing keeps it: no page, no waiting file, a number the
    // settings do not know.
    void MaybeDrop(TRecorder* r);
    TRecorder* EntryOfPage(const QObject* page) const;

    struct TBinding {
        int rss = 0;
        bool unknown = false;  // counted against the bound of unknown pages
    };

    TRegistryOptions opts_;
    std::map<int, TRecorder*> entries_;  // owned (children of the registry)
    std::map<const QObject*, TBinding> pages_;
    int unknownPages_ = 0;
    uint64_t refusals_ = 0;
    std::vector<TRecorder*> highlighted_;
};

}  // namespace network

Q_DECLARE_METATYPE(network::TRecorderLink)
Q_DECLARE_METATYPE(network::TAddressReport)
Q_DECLARE_METATYPE(network::TAnnouncedFile)
