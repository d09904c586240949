#pragma once
// The companion program's own link to the recorders: one router on one port (Ethernet, a
// serial line, a telephone or radio modem) with one request in flight, the answer of the last
// request kept for the readers, the requester called back when it arrives, and the texts of
// status and answer codes. The program never creates a router; the command set and the file
// readers stand on it all the same and answer "no router" without one.
//
// The router's host is its own: one transport with one client (the router) and the block
// streamer on it, in place of the program's multi-client transport window.

#include "link/transport/transport_engine.h"
#include "sorvik/block_streamer.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvik {

enum TRouterPortKind : int { rpEthernet = 0, rpSerial = 1, rpPhoneModem = 2, rpRadioModem = 3 };
enum TDialMode : int { dmTone = 0, dmPulse = 1, dmGsm = 2, dmGlobalstar = 3 };

// Results of the sending operations.
enum TRouterResult : int { rrSent = 0, rrNoRouter = 1, rrBusy = 2, rrOtherRecorder = 3, rrNotSent = 4 };

constexpr uint16_t kRouterPcPort = 6783;
constexpr uint16_t kRouterRecorderPort = 6784;
constexpr int kCTIDNumber = 0xFFE0;
constexpr uint16_t kSerialOwnAddress = 65502;

// The answer of the last request: code (signed when read as a status), length and data, and
// -1 as packet status for a notice that came without a packet.
struct TRouterAnswer {
    uint16_t code = 0;
    uint16_t length = 0;
    std::array<uint8_t, 512> data{};
    int32_t packetStatus = 0;
    int16_t Status() const { return static_cast<int16_t>(code); }
};

struct TRouterMessage {
    int recorder = 0;
    uint8_t flags = 0;
    uint8_t id = 0;
    int length = 0;
    std::array<uint8_t, 550> payload{};  // u16 command, data
};

// A directory entry of a collected list: the name and its 32-byte record.
struct TDirEntry {
    QString name;
    std::array<uint8_t, 32> record{};
};
using TDirList = std::vector<TDirEntry>;

using TRouterCallback = std::function<void(int recorder, int command, const TRouterAnswer& answer)>;
using TRouterMsgHandler = std::function<void(int recorder, const TRouterMessage& message)>;

// A request: u16 recorder, u16 command, u16 parameter length, u16 data length, parameters,
// data (little-endian).
struct TRouterRequest {
    uint16_t recorder = 0;
    uint16_t command = 0;
    std::vector<uint8_t> params;
    std::vector<uint8_t> data;
};

// What one request becomes on the port: the peer, the message kind, the wait and the payload
// after the command word. Decided apart from the sending, so each rule can be checked alone.
struct TRequestPlan {
    bool setPeerIP = false;
    std::string peerIP;        // dotted
    bool setPeerPort = false;
    uint16_t peerPort = 0;
    bool setDestination = false;
    uint16_t destination = 0;  // serial: the recorder's address
    bool broadcastHandling = false;
    std::string dialString;    // phone modem only
    int kind = 1;
    int wait = 0;              // 0 default, -1 no receipt, else extra ms
    std::vector<uint8_t> payload;
};

struct TRouterEnvironment {
    // The recorder's address text from the settings; "10.0.0.200" for an unknown one.
    std::function<QString(int recorder)> stationAddress;
    std::function<QString(int recorder)> stationPhone;
    // The settings' recorder for a sender's address (0 for none).
    std::function<int(const QString& address)> stationByAddress;
};
// The settings' answers, or their fallbacks without settings.
TRouterEnvironment DefaultEnvironment();

// "DT" for tone and Globalstar, "DP" for pulse, "D" for GSM, then the number.
std::string DialString(int mode, const QString& phone);
TRequestPlan PlanRequest(int portKind, bool addressTable, int kind, const TRouterRequest& request,
                         int defaultWait, int dialMode, const TRouterEnvironment& env);

// Process-wide port choice (as the setup dialog leaves it).
struct TPortChoice {
    TPortChoice();  // the serial line's default setup: 9600 baud, 8 bits, no parity
    int kind = rpEthernet;
    QString portName;                    // only the first 4 characters count, e.g. "COM3"
    std::array<uint8_t, 28> setup{};     // the serial line's control block
    int dialMode = dmTone;
};
TPortChoice& PortChoice();
// Which of "COM" 1..9 open for reading and writing; bit n-1 for COMn. Replaceable for tests.
using TComProbe = std::function<uint32_t()>;
void SetComProbe(TComProbe probe);
uint32_t ProbeComPorts();
// The last character of a port name as a digit, 0 when it is no digit.
int ComPortNumber(const QString& name);
// Where the fall-back message goes (a message box in a program, a list in tests).
void SetRouterMessageHandler(std::function<void(const QString&)> handler);

class TTransportCallbackOwner {
public:
    TTransportCallbackOwner();
    ~TTransportCallbackOwner();
    TTransportCallbackOwner(const TTransportCallbackOwner&) = delete;
    TTransportCallbackOwner& operator=(const TTransportCallbackOwner&) = delete;

    // Opens the port of the process-wide choice; localIP in network order. False when no port
    // at all could be made.
    bool Start(uint32_t localIP, uint16_t ownPort = kRouterPcPort);
    bool Started() const { return started_; }
    int PortKind() const { return portKind_; }

    void SetAddressTable(bool on) { addressTable_ = on; }
    void SetCacheOff(bool on) { cacheOff_ = on; }
    bool CacheOff() const { return cacheOff_; }
    void SetEnvironment(TRouterEnvironment env) { env_ = std::move(env); }
    void SetAlarmHandler(TRouterMsgHandler h);
    void SetDirectDataHandler(TRouterMsgHandler h);
    void SetMessageHandler(TRouterMsgHandler h);
    // How the callbacks reach the requester: directly by default; a program puts them into its
    // GUI thread.
    void SetCallbackRunner(std::function<void(std::function<void()>)> runner);

    int SendRSSCommand(const TRouterRequest& request, int kind, TRouterCallback callback);
    // A request carried by the block streamer: the command block (u16 command, u16 parameter
    // length, u16 data length, parameters) goes to the recorder's peer, the data into the
    // target; size 0 for a listing. The callback gets progress notices (code 0, packet status
    // -1) and the end. 0 started, 4 refused.
    int StreamRequest(int recorder, const std::vector<uint8_t>& command, uint32_t size, QIODevice* target,
                      TRouterCallback callback);

    int CurrentRecorder() const;
    int CurrentCommand() const;
    int CurrentDrive() const;
    void SetCurrentDrive(int drive);
    TRouterAnswer Answer() const;
    TRouterMessage LastMessage() const;
    bool TransportBusy() const;
    zlink::TUDPTransport* Transport() const { return transport_.get(); }
    TVarkoStreamer* Streamer() const { return streamer_.get(); }
    // The peer of Ethernet requests, network order; the serial destination.
    uint32_t PeerIP() const { return peerIP_.load(); }
    uint32_t PeerPort() const { return peerPort_.load(); }
    void SetPeer(uint32_t ip, uint32_t port);

    // The collected directory list of the last listing (the list readers leave it here).
    void SetCollected(TDirList list);
    TDirList TakeCollected();

    // Frees the entries of a list and, when asked, the list itself.
    static void ClearList(std::unique_ptr<TDirList>& list, bool free);

private:
    void OnAnswer(const zlink::TPacketRecord& rec);
    void OnMessage(const zlink::TPacketRecord& rec);
    void OnDelivery(const zlink::TPacketRecord& rec);
    void Deliver();
    void Run(std::function<void()> f);

    bool addressTable_ = false;
    bool cacheOff_ = false;
    bool started_ = false;
    int portKind_ = rpEthernet;
    std::array<uint8_t, 32> serialParams_{};
    TRouterEnvironment env_;
    std::unique_ptr<zlink::TUDPTransport> transport_;
    std::unique_ptr<TVarkoStreamer> streamer_;
    std::atomic<uint32_t> peerIP_{0};
    std::atomic<uint32_t> peerPort_{0};
    bool broadcastHandling_ = false;

    mutable std::mutex lock_;
    int recorder_ = 0;
    int drive_ = 0;
    int command_ = 0;
    TRouterAnswer answer_;
    TRouterMessage message_;
    TRouterCallback pending_;
    TRouterMsgHandler alarm_, direct_, other_;
    std::function<void(std::function<void()>)> runner_;
    TDirList collected_;
};

// The one router of the process, or none (the program never makes one).
TTransportCallbackOwner* Router();
void SetRouter(TTransportCallbackOwner* router);

// The request through the process router with message kind 1; 1 without a router.
int RouterSendCommand(const TRouterRequest& request, TRouterCallback callback);
int RouterCheckStation(int recorder);
int RouterIsBusy(int recorder);
int RouterWaitNotBusy(int recorder);

// Texts, each with the recorder's name in front.
QString RouterConnectorStatusStr(int recorder, int code);
QString RouterAnswerStr(int recorder, int code);
QString RouterTransportErrorStr(int recorder, int code);
QString RouterAppTypeStr(int type);
// "Can't use port %s or user has choosed CANCEL.\r\nETHERNET used"
QString RouterPortFallbackText(const QString& port);
// Loads the router's texts in the language of the program's key.
void LoadRouterTexts();

}  // namespace sorvik
