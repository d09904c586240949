// The companion program's router and its command set: what each request becomes on the port,
// and the router over real UDP sockets against recorders that answer from their own
// addresses, with answers that claim more than they carry and listings with a rest.
#include "sorvik/router.h"
#include "settings/names_recorder.h"
#include "sorvik/router_commands.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

using namespace sorvik;

namespace {

TRouterEnvironment Env() {
    TRouterEnvironment e;
    e.stationAddress = [](int r) { return QStringLiteral("10.0.0.%1").arg(r); };
    e.stationPhone = [](int) { return QStringLiteral("5551234"); };
    e.stationByAddress = [](const QString& a) { return a.section('.', 3).toInt(); };
    return e;
}

TRouterRequest Req(uint16_t recorder, uint16_t command, std::vector<uint8_t> params = {}) {
    TRouterRequest r;
    r.recorder = recorder;
    r.command = command;
    r.params = std::move(params);
    return r;
}

// A recorder on its own address: receives one request, answers it in the short form.
struct Recorder {
    int fd = -1;
    explicit Recorder(const char* addr, uint16_t port = kRouterRecorderPort) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, addr, &sa.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    }
    ~Recorder() { ::close(fd); }
    struct Got {
        std::vector<uint8_t> packet;
        sockaddr_in from{};
        uint16_t Command() const { return static_cast<uint16_t>(packet[4] | (packet[5] << 8)); }
        std::vector<uint8_t> Params() const {
            const size_t plen = packet[6] | (packet[7] << 8);
            return std::vector<uint8_t>(packet.begin() + 10, packet.begin() + 10 + static_cast<ptrdiff_t>(plen));
        }
    };
    std::optional<Got> Receive(int ms = 3000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return std::nullopt;
        Got g;
        g.packet.resize(2048);
        socklen_t l = sizeof g.from;
        const ssize_t n = ::recvfrom(fd, g.packet.data(), g.packet.size(), 0, reinterpret_cast<sockaddr*>(&g.from), &l);
        g.packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return g;
    }
    // The answer: flags of the request with receipt and answer bits, its ID, then u16 code,
    // u16 declared length and the bytes actually sent.
    void Answer(const Got& g, uint16_t code, uint16_t declared, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> p = {static_cast<uint8_t>((g.packet[0] | 6) & ~1), g.packet[1], 0, 0,
                                  static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                                  static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8)};
        p.insert(p.end(), data.begin(), data.end());
        if (p.size() % 2)
            p.push_back(0);
        const size_t words = (p.size() - 4) / 2;
        p[2] = static_cast<uint8_t>(words);
        p[3] = static_cast<uint8_t>(words >> 8);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&g.from), sizeof g.from);
    }
};

struct Answers {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, TRouterAnswer>> got;
    TRouterCallback Callback() {
        return [this](int, int command, const TRouterAnswer& a) {
            std::lock_guard l(m);
            got.emplace_back(command, a);
            cv.notify_all();
        };
    }
    bool WaitFor(size_t n, int ms = 10000) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
    }
};

uint32_t Ip(const char* dotted) {
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

struct RouterScope {
    TTransportCallbackOwner router;
    explicit RouterScope(int kind = rpEthernet, const QString& port = {}) {
        PortChoice() = TPortChoice{};
        PortChoice().kind = kind;
        PortChoice().portName = port;
        router.SetEnvironment(Env());
        router.SetAddressTable(true);
        EXPECT_TRUE(router.Start(Ip("10.0.0.1")));
        SetRouter(&router);
    }
    ~RouterScope() { SetRouter(nullptr); }
};

}  // namespace

TEST(RouterPlan, EthernetPeersByCommand) {
    const auto env = Env();
    auto p = PlanRequest(rpEthernet, true, 1, Req(5, 0x12, {0, 0}), 150, dmTone, env);
    EXPECT_TRUE(p.setPeerIP);
    EXPECT_EQ(p.peerIP, "10.0.0.5");
    EXPECT_TRUE(p.setPeerPort);
    EXPECT_EQ(p.peerPort, 6784);
    EXPECT_EQ(p.wait, 0);
    EXPECT_EQ(p.payload, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0}));

    EXPECT_EQ(PlanRequest(rpEthernet, true, 1, Req(5, 0x49), 150, dmTone, env).peerIP, "10.0.0.200");
    // Without the address table only the two fixed peers are set, and no port.
    p = PlanRequest(rpEthernet, false, 1, Req(5, 0x12), 150, dmTone, env);
    EXPECT_FALSE(p.setPeerIP);
    EXPECT_FALSE(p.setPeerPort);

    // Setting an address: to everyone, no receipt, the 8 parameter bytes alone.
    p = PlanRequest(rpEthernet, true, 1, Req(5, 0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 150, dmTone, env);
    EXPECT_EQ(p.peerIP, "255.255.255.255");
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // The time-service unit keeps the current peer; its stop goes without a receipt.
    p = PlanRequest(rpEthernet, true, 1, Req(kCTIDNumber, 0x1027), 150, dmTone, env);
    EXPECT_FALSE(p.setPeerIP);
    EXPECT_FALSE(p.setPeerPort);
    EXPECT_EQ(p.wait, -1);
    EXPECT_EQ(PlanRequest(rpEthernet, true, 1, Req(5, 0x1027), 150, dmTone, env).wait, 0);

    // The clock check may take ten minutes in all, the reset ten seconds more.
    EXPECT_EQ(PlanRequest(rpEthernet, true, 1, Req(5, 0x22), 150, dmTone, env).wait, 600000 - 150);
    EXPECT_EQ(PlanRequest(rpEthernet, true, 1, Req(5, 0x45), 150, dmTone, env).wait, 10000);

    // A request never carries more than 548 bytes after its command.
    TRouterRequest big = Req(5, 0x16, std::vector<uint8_t>(300, 1));
    big.data.assign(400, 2);
    EXPECT_EQ(PlanRequest(rpEthernet, true, 1, big, 150, dmTone, env).payload.size(), 548u);
}

TEST(RouterPlan, SerialAndModem) {
    const auto env = Env();
    auto p = PlanRequest(rpSerial, false, 1, Req(0, 0x12), 150, dmTone, env);
    EXPECT_EQ(p.kind, 0);  // recorder 0 is everyone's address
    EXPECT_TRUE(p.setDestination);
    EXPECT_EQ(p.destination, 0);
    EXPECT_TRUE(p.broadcastHandling);
    p = PlanRequest(rpSerial, false, 1, Req(0, 0x49), 150, dmTone, env);
    EXPECT_EQ(p.kind, 1);
    EXPECT_FALSE(p.broadcastHandling);
    p = PlanRequest(rpSerial, false, 1, Req(7, 0x12), 150, dmTone, env);
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.destination, 7);
    EXPECT_FALSE(PlanRequest(rpSerial, false, 1, Req(kCTIDNumber, 0x12), 150, dmTone, env).setDestination);
    EXPECT_TRUE(PlanRequest(rpRadioModem, false, 1, Req(7, 0x12), 150, dmTone, env).dialString.empty());

    const std::pair<int, const char*> dials[] = {
        {dmTone, "DT5551234"}, {dmPulse, "DP5551234"}, {dmGsm, "D5551234"}, {dmGlobalstar, "DT5551234"}};
    for (const auto& [mode, text] : dials)
        EXPECT_EQ(PlanRequest(rpPhoneModem, false, 1, Req(7, 0x12), 150, mode, env).dialString, text) << mode;
    EXPECT_EQ(ComPortNumber("COM3"), 3);
    EXPECT_EQ(ComPortNumber("COMX"), 0);
    EXPECT_EQ(ComPortNumber(""), 0);
}

TEST(Router, NothingWithoutARouter) {
    app::SetCompanionBuild(true);  // names the time-service unit "CTID"
    SetRouter(nullptr);
    EXPECT_EQ(RouterAskDirFirst(5, 0, {}), rrNoRouter);
    EXPECT_EQ(RouterAskOpenFile(5, 0, "A.QDB", 0, {}), rrNoRouter);
    EXPECT_EQ(RouterCheckStation(5), rrNoRouter);
    EXPECT_EQ(RouterIsBusy(5), rrNoRouter);
    TDirList list;
    EXPECT_EQ(RouterGetDirList(5, list), rrNoRouter);
    std::array<uint8_t, 64> st{};
    EXPECT_EQ(RouterGetAppStatus(5, st), rrNoRouter);
    // The texts still work.
    EXPECT_EQ(RouterConnectorStatusStr(5, 2), "SSR5: Connector busy");
    EXPECT_EQ(RouterConnectorStatusStr(5, -9), "SSR 5: No answer");
    EXPECT_EQ(RouterAnswerStr(5, 29), "SSR 5: end of file");
    EXPECT_EQ(RouterAnswerStr(5, 99), "SSR 5: unknown error (99)");
    EXPECT_EQ(RouterAnswerStr(kCTIDNumber, 36), "SSR CTID: no seconds pulses");
    EXPECT_EQ(RouterAnswerStr(kCTIDNumber, 0), "SSR CTID: no errors");
    EXPECT_EQ(RouterTransportErrorStr(65500, -17), "SSR SCD: Modem: no carrier");
    EXPECT_EQ(RouterTransportErrorStr(5, -21), "SSR 5: Unknown error (-21)");
    EXPECT_EQ(RouterAppTypeStr(9), "Pulse record");
    EXPECT_EQ(RouterAppTypeStr(10), "Unknown application");
    std::unique_ptr<TDirList> owned = std::make_unique<TDirList>(2);
    TTransportCallbackOwner::ClearList(owned, false);
    EXPECT_TRUE(owned && owned->empty());
    TTransportCallbackOwner::ClearList(owned, true);
    EXPECT_FALSE(owned);
    TTransportCallbackOwner::ClearList(owned, true);  // nothing to do for a missing list
}

TEST(Router, BadPortNameFallsBackToEthernetWithTheMessage) {
    std::vector<QString> shown;
    SetRouterMessageHandler([&](const QString& t) { shown.push_back(t); });
    SetComProbe([] { return 1u; });  // COM1 opens
    {
        RouterScope r(rpSerial, "COMX");
        EXPECT_EQ(r.router.PortKind(), rpEthernet);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Can't use port COMX or user has choosed CANCEL.\r\nETHERNET used");
    }
    // No serial line at all: Ethernet without a word.
    shown.clear();
    SetComProbe([] { return 0u; });
    {
        RouterScope r(rpPhoneModem, "COM1");
        EXPECT_EQ(r.router.PortKind(), rpEthernet);
        EXPECT_TRUE(shown.empty());
    }
    SetComProbe({});
    SetRouterMessageHandler({});
}

TEST(Router, RequestsAndAnswersOverUdp) {
    app::SetCompanionBuild(true);
    Recorder five("10.0.0.5");
    RouterScope r;
    Answers answers;

    // The application status of recorder 5, from its own address.
    ASSERT_EQ(RouterAskAppStatus(5, answers.Callback()), rrSent);
    auto got = five.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Command(), 0x44);
    std::vector<uint8_t> status(64, 0);
    status[0] = 2;
    five.Answer(*got, 0, 64, status);
    ASSERT_TRUE(answers.WaitFor(1));
    std::array<uint8_t, 64> st{};
    EXPECT_EQ(RouterGetAppStatus(5, st), rrSent);
    EXPECT_EQ(RouterAppTypeStr(st[0]), "Detection record");
    EXPECT_EQ(RouterGetAppStatus(6, st), rrOtherRecorder);

    // An answer that claims more than it carries gives only what came; the rest is zero.
    ASSERT_EQ(RouterAskReadBlock(5, 3, 7, answers.Callback()), rrSent);
    got = five.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Command(), 0x17);
    EXPECT_EQ(got->Params(), (std::vector<uint8_t>{3, 1, 7, 0, 0, 0}));
    five.Answer(*got, 0, 400, std::vector<uint8_t>(10, 0xAB));
    ASSERT_TRUE(answers.WaitFor(2));
    EXPECT_EQ(r.router.Answer().length, 10);
    std::array<uint8_t, 512> block{};
    block.fill(0x11);
    int length = -1;
    EXPECT_EQ(RouterGetBlock(5, block, &length), rrSent);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(block[9], 0xAB);
    EXPECT_EQ(block[10], 0);

    // A listing of 70 bytes: two records, the rest is dropped.
    ASSERT_EQ(RouterAskDirFirst(5, 1, answers.Callback()), rrSent);
    EXPECT_EQ(r.router.CurrentDrive(), 1);
    got = five.Receive();
    ASSERT_TRUE(got);
    std::vector<uint8_t> listing(70, 0);
    std::memcpy(listing.data(), "DATA       \x10", 12);
    std::memcpy(listing.data() + 32, "EVENT01 QDB\x20", 12);
    five.Answer(*got, 0, 70, listing);
    ASSERT_TRUE(answers.WaitFor(3));
    TDirList list;
    EXPECT_EQ(RouterGetDirList(5, list), rrSent);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "DATA");
    EXPECT_EQ(list[1].name, "EVENT01.QDB");
    EXPECT_EQ(list[1].record[11], 0x20);

    // The time-service unit: the stop goes to the current peer and returns at once.
    ASSERT_EQ(RouterSendCommand(Req(kCTIDNumber, 0x1027), answers.Callback()), rrSent);
    got = five.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Command(), 0x1027);
    EXPECT_EQ(RouterWaitNotBusy(kCTIDNumber), rrSent);  // no receipt is awaited
}

TEST(Router, AFailedDeliveryReachesTheRequesterAsMinusFour) {
    RouterScope r;
    Answers answers;
    ASSERT_EQ(RouterAskAppStatus(9, answers.Callback()), rrSent);  // nobody at 10.0.0.9
    ASSERT_TRUE(answers.WaitFor(1, 30000));
    EXPECT_EQ(answers.got[0].second.Status(), -4);
}

TEST(RouterNames, RecorderNamesBecomePlainNames) {
    EXPECT_EQ(PlainRecorderName("EVENT01.QDB"), "EVENT01.QDB");
    EXPECT_EQ(PlainRecorderName(".."), "");
    EXPECT_EQ(PlainRecorderName("../../ETC"), "ETC");
    EXPECT_EQ(PlainRecorderName("A\\B:C\x01.QDB"), "ABC.QDB");
}
