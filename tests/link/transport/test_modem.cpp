// The modem port over a pseudo-terminal with a scripted modem on the other end: the AT
// exchange, the connect report and its speed, the loss of carrier and the hang-up. While
// "connected" the scripted modem is the far end of the line and answers frames itself.
#include "link/transport/port_modem.h"
#include "link/transport/transport_engine.h"
#include "tests/peers/recorder/sim_recorder.h"
#include "tests/support/link_fixture.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

using namespace zlink;
using Bytes = std::vector<uint8_t>;
using testsupport::Pump;
using testsupport::PtyPair;

namespace {

class ScriptedModem {
public:
    explicit ScriptedModem(PtyPair& pty) : pty_(pty), thread_([this] { Run(); }) {}
    ~ScriptedModem() {
        stop_ = true;
        thread_.join();
    }
    // What the modem answers a dial command with ("CONNECT 9600", "CONNECT", "BUSY", ...).
    void SetDialAnswer(std::string a) {
        std::lock_guard l(m_);
        dialAnswer_ = std::move(a);
    }
    void SetAnswerFrames(bool on) { answerFrames_ = on; }
    void Say(const std::string& text) { pty_.Write("\r\n" + text + "\r\n"); }
    std::vector<std::string> Commands() {
        std::lock_guard l(m_);
        return commands_;
    }
    int Dials() {
        int n = 0;
        for (const auto& c : Commands())
            n += c.rfind("ATD", 0) == 0;
        return n;
    }
    int Frames() const { return frames_.load(); }
    bool Online() const { return online_.load(); }

private:
    void Run() {
        std::string line;
        simrec::wire::SerialReader frames;
        while (!stop_) {
            const Bytes b = pty_.Read(0, 20);
            for (uint8_t c : b) {
                if (online_) {
                    line += static_cast<char>(c);
                    if (line.size() >= 3 && line.compare(line.size() - 3, 3, "+++") == 0) {
                        std::lock_guard l(m_);
                        commands_.push_back("+++");
                        online_ = false;
                        line.clear();
                    }
                    if (line.size() > 64)
                        line.erase(0, line.size() - 3);
                    continue;
                }
                if (c == '\r') {
                    Command(line);
                    line.clear();
                } else {
                    line += static_cast<char>(c);
                }
            }
            if (online_ && !b.empty()) {
                frames.Add(b.data(), b.size());
                simrec::wire::SerialParsed f;
                while (frames.Next(f)) {
                    ++frames_;
                    if (answerFrames_ && f.data.size() >= 4 && !(f.data[0] & 0x0E))
                        pty_.Write(simrec::wire::SerialFrame(f.src, f.dest, {static_cast<uint8_t>((f.data[0] & ~3) | 2), f.data[1], 0, 0}));
                }
            }
        }
    }
    void Command(const std::string& cmd) {
        std::string answer;
        {
            std::lock_guard l(m_);
            commands_.push_back(cmd);
            answer = dialAnswer_;
        }
        if (cmd.rfind("ATD", 0) == 0) {
            Say(answer);
            online_ = answer.rfind("CONNECT", 0) == 0;
        } else if (cmd == "ATH0") {
            Say("OK");
        } else {
            Say("OK");
        }
    }

    PtyPair& pty_;
    std::mutex m_;
    std::string dialAnswer_ = "CONNECT 9600";
    std::vector<std::string> commands_;
    std::atomic<bool> online_{false};
    std::atomic<bool> answerFrames_{true};
    std::atomic<int> frames_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Messages {
    std::mutex m;
    QStringList shown;
    Messages() {
        SetComMessageHandler([this](const QString& t) {
            std::lock_guard l(m);
            shown << t;
        });
    }
    ~Messages() { SetComMessageHandler(nullptr); }
    QStringList Get() {
        std::lock_guard l(m);
        return shown;
    }
};

struct ModemLine {
    PtyPair pty;
    std::unique_ptr<TUDPTransport> transport;
    TVarkoModemComSocket* modem = nullptr;
    std::mutex m;
    std::vector<TPacketRecord> reports;

    ModemLine() {
        testsupport::App();
        TComPortParams p;
        p.name = pty.Path();
        p.dcb.baudRate = 115200;
        const Bytes params = p.Encode();
        transport = std::make_unique<TUDPTransport>(nullptr, pkModem, 65502, false, 0, params.data(),
                                                    static_cast<int>(params.size()));
        modem = dynamic_cast<TVarkoModemComSocket*>(transport->Port());
        modem->SetEscapeGuardMs(50);
        THandlerSet s;
        s.transp = [this](TUDPTransport*, TUDPTransport*, const TPacketRecord& r, int) {
            std::lock_guard l(m);
            reports.push_back(r);
        };
        transport->SetMessageSet(s);
        transport->SetDialString("DT5551234");
        transport->Resume();
    }
    size_t Reports() {
        std::lock_guard l(m);
        return reports.size();
    }
    TPacketRecord Last() {
        std::lock_guard l(m);
        return reports.back();
    }
};

}  // namespace

TEST(ModemPort, CommandsThatDoNotFitTheStateAreRefused) {
    Messages box;
    ModemLine line;
    ASSERT_NE(line.modem, nullptr);
    EXPECT_EQ(line.modem->GetPortName(), "MODEM");
    EXPECT_FALSE(line.modem->SendATCommand(""));
    EXPECT_FALSE(line.modem->SendATCommand("+++"));  // not connected
    // Dial mode 3 waits for a signal report first; none came yet.
    line.modem->SetDialMode(3);
    EXPECT_FALSE(line.modem->Dial("DT5551234"));
    EXPECT_EQ(box.Get(), QStringList{"Can't call modem: unknown (-1)."});
    EXPECT_TRUE(line.pty.Read(0, 200).empty()) << "nothing was written";
    // A console command goes out as "AT" + the upper-cased text + CR.
    EXPECT_TRUE(line.modem->SendATCommand("i4"));
    const Bytes written = line.pty.Read(5);
    EXPECT_EQ(std::string(written.begin(), written.end()), "ATI4\r");
    // A signal report ("RSSI: 15" after the colon and one more character) while not connected.
    line.pty.Write("\r\nRSSI: 15\r\n");
    ASSERT_TRUE(Pump([&] { return line.modem->RSSI() == 15; }));
    line.pty.Write("\r\nRSSI: strong\r\n");
    Pump([&] { return line.modem->LastModemText() == "RSSI: STRONG"; });
    EXPECT_EQ(line.modem->RSSI(), 15) << "a report that is no number leaves it";
}

TEST(ModemPort, ConnectReportSetsTheSpeedOfTheBaseWait) {
    Messages box;
    struct Row {
        const char* answer;
        int speed;
        int baseWait;
    } rows[] = {{"CONNECT 9600", 9600, 1477}, {"CONNECT", -1, 3 * 581}, {"CONNECT 9601", -1, 3 * 581}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        ModemLine line;
        ScriptedModem modem(line.pty);
        modem.SetDialAnswer(r.answer);
        EXPECT_EQ(line.modem->BaseWaitTime(), 3 * 581);  // not connected: three times the line's
        EXPECT_TRUE(line.modem->Dial("DT5551234"));
        EXPECT_TRUE(line.modem->Connected());
        EXPECT_EQ(line.modem->ConnectSpeed(), r.speed);
        EXPECT_EQ(line.modem->BaseWaitTime(), r.baseWait);
        EXPECT_EQ(line.modem->ConnectedNumber(), "DT5551234");
        EXPECT_FALSE(line.modem->SendATCommand("I")) << "no commands while connected";
        // The hang-up writes the escape and ATH0 and waits for OK.
        EXPECT_TRUE(line.modem->HangUp());
        EXPECT_FALSE(line.modem->Connected());
        EXPECT_EQ(line.modem->BaseWaitTime(), 3 * 581);
        const auto cmds = modem.Commands();
        ASSERT_GE(cmds.size(), 3u);
        EXPECT_EQ(cmds[0], "ATDT5551234");
        EXPECT_EQ(cmds[1], "+++");
        EXPECT_EQ(cmds[2], "ATH0");
    }
    EXPECT_TRUE(box.Get().isEmpty());
}

TEST(ModemPort, FailedDialNamesTheWordAndSendsNothing) {
    Messages box;
    ModemLine line;
    ScriptedModem modem(line.pty);
    modem.SetDialAnswer("BUSY");
    ASSERT_TRUE(line.transport->TransportUDP(0, 17, 0x25, 0, 0, nullptr, 0));
    ASSERT_TRUE(Pump([&] { return line.Reports() == 1; }));
    EXPECT_TRUE(line.Last().IsFailure());
    EXPECT_EQ(box.Get(), QStringList{"Can't call modem: BUSY."});
    EXPECT_EQ(modem.Frames(), 0);
}

TEST(ModemPort, SecondMessageToTheSameNumberDoesNotDialAgain) {
    Messages box;
    ModemLine line;
    ScriptedModem modem(line.pty);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(line.transport->TransportUDP(0, 17, static_cast<uint16_t>(0x25 + i), 0, 0, nullptr, 0));
        ASSERT_TRUE(Pump([&] { return line.Reports() == static_cast<size_t>(i + 1); }, 8000));
        EXPECT_FALSE(line.Last().IsFailure());
    }
    EXPECT_EQ(modem.Dials(), 1);
    EXPECT_EQ(modem.Frames(), 2);
    // Another number hangs up first, then dials it.
    line.transport->SetDialString("DT5550000");
    ASSERT_TRUE(line.transport->TransportUDP(0, 17, 0x30, 0, 0, nullptr, 0));
    ASSERT_TRUE(Pump([&] { return line.Reports() == 3; }, 8000));
    EXPECT_FALSE(line.Last().IsFailure());
    const auto cmds = modem.Commands();
    EXPECT_EQ(cmds, (std::vector<std::string>{"ATDT5551234", "+++", "ATH0", "ATDT5550000"}));
    EXPECT_TRUE(box.Get().isEmpty());
}

TEST(ModemPort, LossOfCarrierEndsTheMessageInFlight) {
    Messages box;
    ModemLine line;
    ScriptedModem modem(line.pty);
    modem.SetAnswerFrames(false);
    ASSERT_TRUE(line.transport->TransportUDP(0, 17, 0x25, 0, 0, nullptr, 0));
    ASSERT_TRUE(Pump([&] { return modem.Frames() == 1; }, 8000));
    const auto start = std::chrono::steady_clock::now();
    modem.Say("NO CARRIER");
    ASSERT_TRUE(Pump([&] { return line.Reports() == 1; }, 8000));
    // Well before the first wait for the receipt (1.5 x 1477 ms) would have run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(line.Last().IsFailure());
    EXPECT_FALSE(line.modem->Connected());
    EXPECT_EQ(line.modem->ConnectSpeed(), -1);
    EXPECT_EQ(line.transport->Counters().repeatsSent.load(), 0u);
    // While not connected the same text only becomes the last modem text.
    modem.Say("NO CARRIER");
    ASSERT_TRUE(Pump([&] { return line.modem->LastModemText() == "NO CARRIER"; }));
    EXPECT_EQ(line.Reports(), 1u);
}

TEST(ModemPort, TextWithoutLineEndsIsCapped) {
    ModemLine line;
    ScriptedModem modem(line.pty);
    ASSERT_TRUE(line.modem->Dial("DT5551234"));
    // A connected line carries frames, which hold no line end.
    for (int i = 0; i < 10; ++i)
        line.pty.Write(std::string(1000, 'x'));
    ASSERT_TRUE(Pump([&] { return line.modem->TextBufferSize() == TVarkoModemComSocket::kMaxTextBuffer; }));
    line.pty.Write("\r\nNO CARRIER\r\n");
    ASSERT_TRUE(Pump([&] { return !line.modem->Connected(); }));
}
