// The serial and radio ports over pseudo-terminals: the test writes and reads the frames on
// the master side with a frame codec of its own, or joins two ports of two transport engines
// with a crossed cable.
#include "link/transport/com_config.h"
#include "link/transport/com_setup.h"
#include "link/transport/port_serial.h"
#include "link/transport/transport_engine.h"
#include "tests/peers/recorder/sim_recorder.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace zlink;
using testsupport::NullModem;
using testsupport::PtyPair;

namespace {

using Bytes = std::vector<uint8_t>;

// The far end's frames come from the simulated recorder's own codec.
Bytes Frame(uint16_t dest, uint16_t src, const Bytes& data, int lengthField = -1, int sum = -1) {
    return simrec::wire::SerialFrame(dest, src, data, lengthField, sum);
}

// A kind-0 message: flags, ID, one word of length, the command.
Bytes Message(uint8_t id, uint16_t command, uint8_t flags = 0x00) {
    return {flags, id, 1, 0, uint8_t(command), uint8_t(command >> 8)};
}

Bytes ParamsFor(const std::string& path, uint32_t baud = 115200, uint8_t bits = 8) {
    TComPortParams p;
    p.name = path;
    p.dcb.baudRate = baud;
    p.dcb.byteSize = bits;
    return p.Encode();
}

struct Sink {
    std::mutex m;
    std::vector<TPacketRecord> messages, answers, reports;
    void Wire(TUDPTransport& t) {
        THandlerSet s;
        s.recMsg = [this](TMsgHandler*, bool, const TPacketRecord& r, int) {
            std::lock_guard l(m);
            messages.push_back(r);
        };
        s.recAns = [this](TWaitPortThread*, const TPacketRecord& r, int) {
            std::lock_guard l(m);
            answers.push_back(r);
        };
        s.transp = [this](TUDPTransport*, TUDPTransport*, const TPacketRecord& r, int) {
            std::lock_guard l(m);
            reports.push_back(r);
        };
        t.SetMessageSet(s);
        t.SetStreamSet(s);
    }
    size_t Count(std::vector<TPacketRecord>& v) {
        std::lock_guard l(m);
        return v.size();
    }
};

template <class F>
bool Until(F f, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::unique_ptr<TUDPTransport> MakeSerial(const PtyPair& pty, uint32_t own, int kind = pkCom, bool bcFlag = false,
                                          uint32_t bcAddr = 0, uint32_t baud = 115200) {
    const Bytes params = ParamsFor(pty.Path(), baud);
    return std::make_unique<TUDPTransport>(nullptr, kind, own, bcFlag, bcAddr, params.data(),
                                           static_cast<int>(params.size()));
}

}  // namespace

TEST(SerialFrame, ReceiptFrameCarriesTheChecksumOfItsWords) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Sink sink;  // outlives the transport, whose handler thread writes into it
    auto t = MakeSerial(pty, 1);
    sink.Wire(*t);
    t->Resume();
    // A kind-0 message with ID 5 from address 2: the port answers with the receipt
    // 02 05 00 00 from 1 to 2, whose checksum is ~(2 + 1 + 4 + 0x0502 + 0x0000) = 0xFAF6.
    ASSERT_TRUE(pty.Write(Frame(1, 2, Message(5, 0x25))));
    const Bytes expected = {0xAA, 0xAB, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x02, 0x05, 0x00, 0x00, 0xF6, 0xFA};
    EXPECT_EQ(pty.Read(expected.size()), expected);
    ASSERT_TRUE(Until([&] { return sink.Count(sink.messages) == 1; }));
    EXPECT_EQ(sink.messages[0].peerAddr, 0u);
    EXPECT_EQ(sink.messages[0].peerPort, 2u);
    EXPECT_EQ(sink.messages[0].Command(), 0x25);
}

// Each row sends its bytes, then one good frame with a fresh ID; only that good frame (and
// those the row expects) may be delivered.
TEST(SerialFrame, WhatTheReaderDrops) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Sink sink;  // outlives the transport, whose handler thread writes into it
    auto t = MakeSerial(pty, 1, pkCom, false, 0xFFFF);
    auto* port = dynamic_cast<TVarkoComSocket*>(t->Port());
    ASSERT_NE(port, nullptr);
    port->AddOwnAddress(7);
    sink.Wire(*t);
    t->Resume();
    const Bytes body = Frame(1, 2, Message(0x41, 0x12));
    const Bytes withoutSync(body.begin() + 2, body.end());
    Bytes reversed = {0xAB, 0xAA};
    reversed.insert(reversed.end(), withoutSync.begin(), withoutSync.end());
    Bytes tooLong = {0xAA, 0xAB, 1, 0, 2, 0, 0x3B, 0x02};  // 571 data bytes announced, none sent
    struct Case {
        const char* what;
        Bytes before;
        size_t delivered;  // the good frame included
    } cases[] = {
        {"noise before the sync word", {0x00, 0xAB, 0x13, 0xAA, 0x55, 0xAA}, 1},
        {"a lone AB before AA is no sync", reversed, 1},
        {"a length of 571 is dropped without waiting for its data", tooLong, 1},
        {"a bad checksum", Frame(1, 2, Message(0x42, 0x13), -1, 0x1234), 1},
        {"a foreign destination", Frame(3, 2, Message(0x43, 0x14)), 1},
        {"the broadcast address while the broadcast setting is off", Frame(0xFFFF, 2, Message(0x44, 0x15)), 1},
        {"a further own address is taken", Frame(7, 2, Message(0x45, 0x16)), 2},
    };
    uint8_t id = 0x50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard l(sink.m);
            sink.messages.clear();
        }
        Bytes all = c.before;
        const Bytes tail = Frame(1, 2, Message(id++, 0x11));
        all.insert(all.end(), tail.begin(), tail.end());
        ASSERT_TRUE(pty.Write(all));
        ASSERT_TRUE(Until([&] { return sink.Count(sink.messages) >= c.delivered; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sink.Count(sink.messages), c.delivered);
        pty.Read(0, 100);  // the receipts
    }
    // The reply to the further own address went out with that address as its source.
    {
        std::lock_guard l(sink.m);
        sink.messages.clear();
    }
    ASSERT_TRUE(pty.Write(Frame(7, 2, Message(0x60, 0x17))));
    const Bytes receipt = pty.Read(14);
    ASSERT_EQ(receipt.size(), 14u);
    EXPECT_EQ(receipt[4], 7);  // source address
    EXPECT_EQ(receipt[2], 2);  // to the sender
}

TEST(SerialFrame, BroadcastAddressTakenWithTheSetting) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Sink sink;  // outlives the transport, whose handler thread writes into it
    auto t = MakeSerial(pty, 1, pkCom, true, 0);
    sink.Wire(*t);
    t->Resume();
    ASSERT_TRUE(pty.Write(Frame(0, 2, Message(0x21, 0x49))));
    ASSERT_TRUE(Until([&] { return sink.Count(sink.messages) == 1; }));
}

TEST(SerialPort, BaseWaitFollowsTheLineRate) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    struct Row {
        uint32_t baud;
        int interval, base;
    } rows[] = {{9600, 1667, 1477}, {115200, 500, 581}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.baud);
        auto t = MakeSerial(pty, 1, pkCom, false, 0, r.baud);
        auto* port = dynamic_cast<TVarkoComSocket*>(t->Port());
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->ReadInterval(), r.interval);
        EXPECT_EQ(port->BaseWaitTime(), r.base);
    }
}

TEST(SerialPort, SetUpRefusals) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    struct Row {
        const char* what;
        uint32_t baud;
        uint8_t bits;
    } rows[] = {{"zero baud rate", 0, 8}, {"zero byte size", 9600, 0}, {"a rate the line cannot take", 14400, 8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes params = ParamsFor(pty.Path(), r.baud, r.bits);
        try {
            TUDPTransport t(nullptr, pkCom, 1, false, 0, params.data(), static_cast<int>(params.size()));
            ADD_FAILURE() << "opened";
        } catch (const EUDPSocketError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Port setup error: " + pty.Path() + ": ", 0), 0u) << e.what();
        }
    }
    // A line that is in use is not opened a second time; a missing one says so with its
    // whole name.
    auto first = MakeSerial(pty, 1);
    const Bytes again = ParamsFor(pty.Path());
    EXPECT_THROW(TUDPTransport(nullptr, pkCom, 2, false, 0, again.data(), static_cast<int>(again.size())),
                 EUDPSocketError);
    const Bytes missing = ParamsFor("/dev/zelvo-no-such-line10");
    try {
        TUDPTransport t(nullptr, pkCom, 1, false, 0, missing.data(), static_cast<int>(missing.size()));
        ADD_FAILURE() << "opened";
    } catch (const EUDPSocketError& e) {
        EXPECT_EQ(std::string(e.what()), "Port create error: /dev/zelvo-no-such-line10: No such file or directory");
    }
}

TEST(SerialPort, ParameterRecordKeepsTheWholeName) {
    struct Row {
        const char* name;
        const char* device;
    } rows[] = {{"COM1", "/dev/ttyS0"},
                {"COM10", "/dev/ttyS9"},
                {"ttyUSB0", "/dev/ttyUSB0"},
                {"/dev/pts/17", "/dev/pts/17"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TComPortParams p;
        p.name = r.name;
        p.dcb.baudRate = 57600;
        p.dcb.parity = parEven;
        const Bytes rec = p.Encode();
        // Old readers find the first four characters and the control block where they were.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data()), 4), std::string(r.name).substr(0, 4));
        EXPECT_EQ(rec[4], 28);
        EXPECT_EQ(rec[8] | rec[9] << 8 | rec[10] << 16, 57600);
        TComPortParams back;
        ASSERT_TRUE(TComPortParams::Decode(rec.data(), static_cast<int>(rec.size()), back));
        EXPECT_EQ(back.name, r.name);
        EXPECT_EQ(back.dcb, p.dcb);
        EXPECT_EQ(ComDevicePath(back.name), r.device);
    }
    // The old 32-byte record: four characters.
    TComPortParams p;
    p.name = "COM2";
    const Bytes rec = p.Encode();
    TComPortParams back;
    ASSERT_TRUE(TComPortParams::Decode(rec.data(), 32, back));
    EXPECT_EQ(back.name, "COM2");
}

TEST(SerialEngines, TwoEnginesExchangeTheThreeKinds) {
    PtyPair a, b;
    ASSERT_TRUE(a.Ok() && b.Ok());
    NullModem cable(a, b);
    Sink pcSink, recSink;  // outlive the transports, whose handler threads write into them
    auto pc = MakeSerial(a, 65502);
    auto rec = MakeSerial(b, 17);
    pcSink.Wire(*pc);
    recSink.Wire(*rec);
    // The recorder's application answers kind 1 with the command and data doubled.
    THandlerSet s;
    s.recMsg = [&](TMsgHandler*, bool, const TPacketRecord& r, int) {
        {
            std::lock_guard l(recSink.m);
            recSink.messages.push_back(r);
        }
        if (r.Flags() & kFlagAppAnswers) {
            const uint8_t answer[4] = {0xAB, 0xCD, r.Payload()[2], r.Payload()[3]};
            rec->ClientAnswer(r.peerAddr, r.peerPort, r.ID(), r.Flags(), 4, answer);
        }
    };
    rec->SetMessageSet(s);
    pc->Resume();
    rec->Resume();

    const uint8_t data[2] = {0x34, 0x12};
    // The answer handler runs once per confirmed message: the receipt of kind 0, the
    // answer of kind 1; kind 2 is confirmed by nobody.
    struct Row {
        int kind;
        uint16_t command;
        size_t confirmed;
    } rows[] = {{0, 0x25, 1}, {1, 0x26, 2}, {2, 0x27, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        const size_t reports = pcSink.Count(pcSink.reports);
        ASSERT_TRUE(pc->TransportUDP(0, 17, r.command, r.kind, 2, data, 0));
        ASSERT_TRUE(Until([&] { return pcSink.Count(pcSink.reports) == reports + 1; }));
        EXPECT_FALSE(pcSink.reports.back().IsFailure());
        ASSERT_TRUE(Until([&] { return recSink.Count(recSink.messages) == static_cast<size_t>(r.kind) + 1; }));
        const TPacketRecord got = recSink.messages.back();
        EXPECT_EQ(got.Command(), r.command);
        EXPECT_EQ(got.peerPort, 65502u);
        EXPECT_EQ(pcSink.Count(pcSink.answers), r.confirmed);
    }
    ASSERT_EQ(pcSink.Count(pcSink.answers), 2u);
    EXPECT_EQ(pcSink.answers[0].DataSize(), 0);
    EXPECT_EQ(pcSink.answers[1].Flags(), 0x06);
    EXPECT_EQ(pcSink.answers[1].Payload()[0], 0xAB);
    EXPECT_EQ(pcSink.answers[1].Payload()[2], 0x34);
    // Kind 2 went once and wanted nothing back; kind 0 got the automatic receipt.
    EXPECT_EQ(pc->Counters().repeatsSent.load(), 0u);
    EXPECT_EQ(rec->Counters().receiptsSent.load(), 1u);
    EXPECT_EQ(rec->Counters().answersSent.load(), 1u);
}

TEST(RadioPort, FrameTrailerAndABoundedDrain) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    auto t = MakeSerial(pty, 1, pkRadio);
    auto* radio = dynamic_cast<TVarkoRadioComSocket*>(t->Port());
    ASSERT_NE(radio, nullptr);
    radio->SetKeyUpDelay(20);
    EXPECT_EQ(radio->BaseWaitTime(), 581 + 40);
    const Bytes packet = {0x08, 0x01, 0x01, 0x00, 0x25, 0x00};
    EXPECT_EQ(t->Port()->LockedSendTo(0, 9, packet.data(), static_cast<int>(packet.size())), 0);
    Bytes expected = Frame(9, 1, packet);
    expected.insert(expected.end(), {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(pty.Read(expected.size()), expected);
}

TEST(RadioPort, ALineThatDoesNotTakeTheFrameFailsTheSendInTime) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TComPortParams p;
    p.name = pty.Path();
    p.dcb.baudRate = 115200;
    p.dcb.flags |= dcbOutX;  // XON/XOFF: the far end can stop the line
    const Bytes params = p.Encode();
    TUDPTransport t(nullptr, pkRadio, 1, false, 0, params.data(), static_cast<int>(params.size()));
    ASSERT_TRUE(pty.Write(Bytes{0x13}));  // XOFF
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Bytes packet(500, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(t.Port()->LockedSendTo(0, 9, packet.data(), static_cast<int>(packet.size())), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(3 * 581));
    // Released again, the line carries the next frame whole.
    ASSERT_TRUE(pty.Write(Bytes{0x11}));  // XON
    pty.Read(0, 200);
    const Bytes small = {0x08, 0x02, 0x00, 0x00};
    EXPECT_EQ(t.Port()->LockedSendTo(0, 9, small.data(), 4), 0);
    Bytes expected = Frame(9, 1, small);
    expected.insert(expected.end(), {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(pty.Read(expected.size()), expected);
}

TEST(SerialPort, SetupDialogAppliesOrPutsTheOldLineBack) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    auto t = MakeSerial(pty, 1);
    auto* port = dynamic_cast<TVarkoComSocket*>(t->Port());
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->HasSetupDialog());
    QStringList shown;
    SetComMessageHandler([&](const QString& s) { shown << s; });
    uint32_t offered = 0;
    SetComSetupDialog([&](QObject*, TComPortParams& cfg) {
        cfg.dcb.baudRate = offered;
        return offered != 1;  // 1: the operator cancels
    });
    offered = 9600;
    EXPECT_TRUE(port->SetupDialog(nullptr));
    EXPECT_EQ(port->BaseWaitTime(), 1477);
    EXPECT_EQ(port->Config().dcb.baudRate, 9600u);
    // A rate the line refuses: the old configuration stays, and the operator is told.
    offered = 14400;
    EXPECT_FALSE(port->SetupDialog(nullptr));
    EXPECT_EQ(port->Config().dcb.baudRate, 9600u);
    EXPECT_EQ(port->BaseWaitTime(), 1477);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Port setup error: " + QString::fromStdString(pty.Path()))) << shown[0].toStdString();
    offered = 1;
    EXPECT_FALSE(port->SetupDialog(nullptr));
    EXPECT_EQ(port->Config().dcb.baudRate, 9600u);
    // The line still carries frames.
    const Bytes packet = {0x08, 0x01, 0x00, 0x00};
    EXPECT_EQ(t->Port()->LockedSendTo(0, 9, packet.data(), 4), 0);
    EXPECT_EQ(pty.Read(14), Frame(9, 1, packet));
    SetComSetupDialog({});
    SetComMessageHandler({});
}

TEST(SerialPort, SetupChoicesMapOntoTheRecord) {
    TComPortParams p;
    p.name = "COM3";
    p.dcb.flags = dcbBinary | 0x10 | dcbOutxDsrFlow;
    TComSetupModel m(p);
    EXPECT_EQ(m.flow, flowNone);
    m.device = " /dev/ttyUSB1 ";
    m.baud = 57600;
    m.bits = 7;
    m.parity = parEven;
    m.stopBits = stopTwo;
    m.flow = flowHardware;
    EXPECT_TRUE(m.Validate().isEmpty());
    const TComPortParams out = m.Apply();
    EXPECT_EQ(out.name, "/dev/ttyUSB1");
    EXPECT_EQ(out.dcb.baudRate, 57600u);
    EXPECT_EQ(out.dcb.byteSize, 7);
    EXPECT_EQ(out.dcb.parity, parEven);
    EXPECT_EQ(out.dcb.stopBits, stopTwo);
    EXPECT_TRUE(out.dcb.flags & dcbParity);
    EXPECT_TRUE(out.dcb.flags & dcbOutxDsrFlow) << "a bit the dialog does not show is kept";
    EXPECT_EQ(out.dcb.flags & (dcbOutxCtsFlow | dcbRtsControlMask), dcbOutxCtsFlow | kDcbRtsHandshake);
    EXPECT_EQ(TComSetupModel::FlowOf(out.dcb), flowHardware);
    m.flow = flowXonXoff;
    EXPECT_EQ(TComSetupModel::FlowOf(m.Apply().dcb), flowXonXoff);
    struct Bad {
        const char* what;
        uint32_t baud;
        int bits;
        const char* device;
    } bad[] = {{"no rate", 0, 8, "COM1"}, {"a rate the line cannot take", 14400, 8, "COM1"}, {"no bits", 9600, 0, "COM1"},
               {"nine bits", 9600, 9, "COM1"}, {"no port", 9600, 8, "  "}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        TComSetupModel x(p);
        x.baud = b.baud;
        x.bits = b.bits;
        x.device = b.device;
        EXPECT_FALSE(x.Validate().isEmpty());
    }
}
