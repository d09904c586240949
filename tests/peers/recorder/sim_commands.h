#pragma once
// The simulated recorder's command set: drives and files (over SimDrives), the clock and
// status with the supply voltage, setting and checking the clock, applications, system
// parameters, backup, reset, direct data, camera power, the TCP connection time, detection,
// the address poll and the address command. One object serves a recorder over UDP (as the
// SimRecorder's responder, plus a listener for broadcasts) and over TCP (frame by frame).
// Its codec is its own, written from the command table.

#include "tests/peers/recorder/sim_drives.h"
#include "tests/peers/recorder/sim_recorder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simrec {

struct SimAnswer {
    uint16_t code = 0;
    std::vector<uint8_t> data;
};

class SimCommandSet {
public:
    SimCommandSet(std::filesystem::path root, uint16_t rss);
    ~SimCommandSet();
    SimCommandSet(const SimCommandSet&) = delete;
    SimCommandSet& operator=(const SimCommandSet&) = delete;

    SimDrives& Drives() { return drives_; }
    uint16_t Number() const { return rss_; }

    // One command: msg is what follows the command word (parameter length, data length,
    // parameters, data).
    SimAnswer Execute(uint16_t cmd, const uint8_t* msg, size_t len);
    // The UDP answer payload: code, data length, data.
    static std::vector<uint8_t> UdpPayload(const SimAnswer& a);
    // The TCP answer frame: code | 0x8000, data length, data.
    static std::vector<uint8_t> TcpFrame(const SimAnswer& a);

    // Serves rec's commands: those that ask for an answer as its responder, plain messages
    // (answered by the transport receipt alone) from its delivered list. rec must outlive
    // this object or be detached first.
    void Attach(SimRecorder& rec);
    void Detach();
    // Receives broadcasts to 255.255.255.255 on the port: 0x4F is answered with 0x104F
    // from rec to the sender's address and port; 0xFFFF for this number takes the address.
    bool StartBroadcastListener(SimRecorder& rec, uint16_t port = 32794, uint32_t mask = 0xFFFFFF00u);
    void StopBroadcastListener();
    int BroadcastsSeen() const { return broadcasts_.load(); }

    // Behaviour.
    void SetStatusLength(int n) { statusLen_ = n; }          // 14 or 16 bytes
    void SetVoltageDecivolts(uint16_t v) { voltage_ = v; }
    void SetCheckTimeDelayMs(int ms) { checkDelayMs_ = ms; }  // the slow answer of 0x22
    void SetCheckTimeResult(uint32_t ticks) { checkResult_ = ticks; }
    void SetTimeStateCode(uint16_t code) { timeStateCode_ = code; }
    void SetListPageEntries(int n) { pageEntries_ = n; }
    // Stop answering (the command is taken, no answer leaves): for busy and time-out tests.
    void SetSilent(bool on) { silent_ = on; }
    // The running application as 0x44 reports it, without starting anything (0x43 still
    // refuses a second start while it is not 0). Types 1-4, 8, 9, 11 also refuse writes.
    void SetRunningApp(uint16_t type) { app_ = type; }
    // Bytes 1..63 of the 0x44 answer (byte 0 is always the running application); a shorter
    // answer when fewer than 64 bytes are given in all.
    void SetStatusRecord(std::vector<uint8_t> record);
    // Byte 5 of the 0x46 answer (bit 1: the recorder can lend itself as the time unit).
    void SetHardwareFlags(uint8_t flags) { hwFlags_ = flags; }
    // 0x43 is answered 0 but nothing starts (a recorder that takes the command and then
    // does not run the application).
    void SetStartIgnored(bool on) { startIgnored_ = on; }
    // The next count executions of cmd answer code (no data) and do nothing else.
    void FailNext(uint16_t cmd, uint16_t code, int count = 1);
    // Every next-page request (0x1C) hands out the page sent last once more, code 31.
    void SetRepeatListPage(bool on) { repeatPage_ = on; }
    // Listings never end: each page (0x12 and 0x1C) holds fresh names, code 31.
    void SetEndlessListing(bool on) { endless_ = on; }

    // The software version (major, minor) and channel count of the 0x46 answer (4.0 and 0
    // by default).
    void SetSoftwareVersion(uint8_t major, uint8_t minor) { version_ = uint16_t(major << 8 | minor); }
    void SetChannelCount(uint16_t n) { channels_ = n; }
    // The sample-rate code of the 0x46 answer (0 by default).
    void SetSampleRateCode(uint16_t code) { rateCode_ = code; }
    // The result every later backup copy (0x47 while application 6 runs) answers without
    // copying; -1 (the default) copies for real.
    void SetBackupResult(int result) {
        std::lock_guard lock(lock_);
        backupResult_ = result;
    }
    // The names of the backup copies ordered, in order.
    std::vector<std::string> Backups() const {
        std::lock_guard lock(lock_);
        return backups_;
    }

    // What the recorder was told.
    std::vector<uint16_t> LastSetTime() const;
    uint16_t RunningApp() const { return app_.load(); }
    // The three words of every 0x43 taken (application, parameter drive, data drive).
    std::vector<std::array<uint16_t, 3>> Starts() const;
    int DirectMode() const { return directMode_.load(); }
    int Camera() const { return camera_.load(); }
    uint32_t ConnMinutes() const { return connMinutes_.load(); }
    uint32_t AssignedAddress() const { return assigned_.load(); }  // network order, 0 none
    int Resets() const { return resets_.load(); }
    int Executed(uint16_t cmd) const;
    // The commands executed, in order, with their first parameter word (the handle of a
    // close, the drive of most others).
    struct Call {
        uint16_t cmd = 0;
        uint16_t word0 = 0;
    };
    std::vector<Call> History() const;
    void ClearHistory();

private:
    void ListenLoop(SimRecorder* rec, uint32_t mask);

    SimDrives drives_;
    uint16_t rss_;
    mutable std::mutex lock_;
    std::vector<uint16_t> setTime_;
    std::vector<std::array<uint8_t, 32>> listing_;
    size_t listingPos_ = 0;
    int currentDrive_ = 0;
    int64_t clockOffsetSec_ = 0;
    std::vector<uint8_t> backup_;
    std::vector<std::string> backups_;
    int backupResult_ = -1;
    std::atomic<uint16_t> version_{4 << 8};
    std::atomic<uint16_t> channels_{0};
    std::atomic<uint16_t> rateCode_{0};
    std::map<uint16_t, int> executed_;
    std::atomic<int> statusLen_{16};
    std::atomic<uint16_t> voltage_{124};
    std::atomic<int> checkDelayMs_{300};
    std::atomic<uint32_t> checkResult_{5};
    std::atomic<uint16_t> timeStateCode_{0};
    std::atomic<int> pageEntries_{16};
    std::atomic<bool> silent_{false};
    std::atomic<bool> repeatPage_{false};
    std::atomic<bool> endless_{false};
    uint32_t endlessNext_ = 0;
    std::vector<uint8_t> lastPage_;
    std::map<uint16_t, std::pair<uint16_t, int>> failNext_;
    std::vector<Call> history_;
    std::atomic<uint16_t> app_{0};
    std::vector<uint8_t> statusRecord_;
    std::vector<std::array<uint16_t, 3>> starts_;
    std::atomic<uint8_t> hwFlags_{0};
    std::atomic<bool> startIgnored_{false};
    std::atomic<int> directMode_{-1};
    std::atomic<int> camera_{-1};
    std::atomic<uint32_t> connMinutes_{0};
    std::atomic<uint32_t> assigned_{0};
    std::atomic<int> resets_{0};
    std::atomic<int> broadcasts_{0};
    std::atomic<bool> plainStop_{false};
    std::thread plainThread_;
    int bcFd_ = -1;
    std::atomic<bool> bcStop_{false};
    std::thread bcThread_;
};

}  // namespace simrec
