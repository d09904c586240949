#pragma once
// The UUTV time-service device as a test peer, over real UDP sockets: it answers the search
// broadcast, takes the address it is told to, answers its address and status requests, lists
// its recorders, takes the recorder list and reports a set or check per listed recorder (an
// intermediate status 1 first, then the final one). Its codec is its own, written from the
// device's message tables; nothing here includes the program's code. The transport side
// (receipts, answers, repeats) is the simulated recorder's.
//
// A second peer, SimDeviceRecorder, is a recorder of the simulated command set with a GPS
// receiver of its own (commands 0x1021, 0x1022, 0x1026, 0x1027) that can also stand in for
// the device: while its application 12 runs it takes the device's requests inside command
// 0x47 and sends the device's time messages from its own socket.

#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder/sim_recorder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simuutv {

constexpr uint16_t kPort = 6912;

// The device's wire layouts.
namespace wire {
void Put16(std::vector<uint8_t>& b, uint16_t v);
void Put32(std::vector<uint8_t>& b, uint32_t v);
void PutAddr(std::vector<uint8_t>& b, uint32_t hostOrder);  // the dotted address's bytes in order
uint16_t Get16(const uint8_t* p);
uint32_t GetAddr(const uint8_t* p);
uint32_t Parse(const std::string& dotted);  // host order, 0 when not dotted
std::string Dotted(uint32_t hostOrder);
}  // namespace wire

// The status answer's fields.
struct Status {
    int16_t result = 0;
    uint8_t state = 0;
    uint8_t errors = 0;
    uint16_t day = 7, month = 5, year = 2018, hour = 1, minute = 0, second = 43;
    float latitude = 0.9599311f, longitude = 0.6544985f, height = 150.5f;  // 55 N, 37.5 E
    uint16_t clockDay = 7, clockMonth = 5, clockYear = 2018, clockHour = 1, clockMinute = 0, clockSecond = 44;
    int words = 22;  // 16 or 22
};

// What the device reports for one recorder of a set or check.
struct Outcome {
    bool intermediate = true;  // a status 1 first
    bool final = true;         // false: the final report is lost
    uint16_t status = 0;
    int32_t errorMs = 3;
    bool fromWrongPort = false;  // the final comes from port 6913
};

class SimUUTV {
public:
    SimUUTV(std::string addr, uint16_t number, uint32_t mask = 0xFFFFFF00u, uint8_t major = 2, uint8_t minor = 5);
    ~SimUUTV();
    SimUUTV(const SimUUTV&) = delete;
    SimUUTV& operator=(const SimUUTV&) = delete;

    bool Start(std::string* error = nullptr);
    void Stop();

    // Behaviour.
    void SetStatus(const Status& s);
    // The recorders a recorder search finds (number, dotted address).
    void SetRecorders(std::vector<std::pair<uint16_t, std::string>> list);
    // What a set or check reports for a recorder (others: the default outcome).
    void SetOutcome(uint16_t rss, Outcome o);
    // Answer the searches or not.
    void SetSearchSilent(bool on) { searchSilent_ = on; }
    // The device's current address in its address answer (default: its own).
    void SetReportedAddress(const std::string& dotted);
    // A cAnsGPSProhibit instead of the results of the next set or check.
    void SetProhibit(bool on) { prohibit_ = on; }

    // What it was told.
    uint16_t Number() const { return number_; }
    std::string Address() const;
    std::vector<uint16_t> Requests() const;  // the codes in order (broadcasts too)
    int Count(uint16_t code) const;
    std::vector<std::pair<uint16_t, uint32_t>> List() const;  // the last recorder list
    uint32_t AssignedAddress() const { return assigned_.load(); }
    bool Saved() const { return saved_.load(); }

private:
    void Loop();
    void OnBroadcast(const uint8_t* data, size_t n, uint32_t fromNet, uint16_t port);
    void OnPlain(const simrec::Delivered& d);
    std::vector<uint8_t> Answer(const simrec::Delivered& d);
    void Note(uint16_t code);
    void Report(uint32_t pcNet, uint16_t pcPort, uint16_t code);
    bool SendTo(uint32_t pcNet, uint16_t pcPort, const std::vector<uint8_t>& payload, bool wrongPort);

    std::string addr_;
    uint16_t number_;
    uint32_t mask_;
    uint8_t major_, minor_;
    std::unique_ptr<simrec::SimRecorder> udp_;
    int bcFd_ = -1;
    int altFd_ = -1;  // port 6913 of the same address
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    Status status_;
    std::vector<std::pair<uint16_t, std::string>> recorders_;
    std::map<uint16_t, Outcome> outcomes_;
    std::vector<std::pair<uint16_t, uint32_t>> list_;
    std::vector<uint16_t> requests_;
    std::string reported_;
    std::atomic<bool> searchSilent_{false};
    std::atomic<bool> prohibit_{false};
    std::atomic<uint32_t> assigned_{0};
    std::atomic<bool> saved_{false};
    uint8_t id_ = 1;
};

// The GPS receiver's state as the recorder reports it (0x1026).
struct GPSState {
    uint8_t state = 0;
    uint8_t errors = 0;
    uint8_t setTimeStatus = 0;
    float timeOfWeek = 90061.0f;
    uint16_t week = 2000;
    float utcOffset = 18.0f;
    uint32_t clockErrorTicks = 1024;
    float latitude = 0.9599311f, longitude = 0.6544985f, height = 150.5f;
    uint16_t clock[6] = {2018, 5, 7, 1, 0, 44};
};

class SimDeviceRecorder {
public:
    // The recorder's transport and command set; both must outlive this object.
    SimDeviceRecorder(simrec::SimRecorder& udp, simrec::SimCommandSet& set);
    ~SimDeviceRecorder();

    void SetGPS(const GPSState& s);
    GPSState GPS() const;
    // How many state queries a set or check keeps running before it is done.
    void SetOperationPolls(int n) { polls_ = n; }
    // The device's status answer while it stands in for the device.
    void SetStatus(const Status& s);
    void SetOutcome(uint16_t rss, Outcome o);
    // The UUTV codes it took inside 0x47, in order.
    std::vector<uint16_t> DeviceRequests() const;
    std::vector<std::pair<uint16_t, uint32_t>> List() const;
    // The GPS commands taken (0x1021, 0x1022, 0x1026, 0x1027), in order.
    std::vector<uint16_t> GPSCommands() const;

private:
    std::vector<uint8_t> Respond(const simrec::Delivered& d);
    std::vector<uint8_t> GPSAnswer(uint16_t cmd);
    std::vector<uint8_t> DeviceAnswer(uint16_t code, const uint8_t* data, size_t n);
    void DevicePlain(const simrec::Delivered& d);
    void Loop();

    simrec::SimRecorder& udp_;
    simrec::SimCommandSet& set_;
    mutable std::mutex lock_;
    GPSState gps_;
    int polls_ = 2;
    int left_ = 0;
    Status status_;
    std::map<uint16_t, Outcome> outcomes_;
    std::vector<std::pair<uint16_t, uint32_t>> list_;
    std::vector<uint16_t> deviceRequests_, gpsCommands_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    uint8_t id_ = 1;
};

}  // namespace simuutv
