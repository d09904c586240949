#pragma once
// The services that the connection window calls in windows built above it (the alarm
// window and its event log, the command layer, TCP file readers, the settings' recorder
// addresses). Each is an interface installed at run time, so those windows plug in
// without this layer including them. Everything here is called in the GUI thread unless a
// comment says otherwise.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace core {
class TThreadPublicSync;
}

namespace zlink {

struct TRSSMessage;

// The alarm window's event log and the station state hook.
class IAlarmLog {
public:
    virtual ~IAlarmLog() = default;
    virtual void AddLogEvent(const QString& text, bool flag) = 0;
    // code: two characters, "C+", "C-", "P+", "P-".
    virtual void NotifyStationState(int rss, const std::string& code, bool flag) = 0;
};

// The command layer, for what the dispatch needs of it.
class IRecorderCommands {
public:
    virtual ~IRecorderCommands() = default;
    // Ends a pending command of the recorder (drop: the route is freed too); returns a status.
    virtual int TerminateRSSConnector(int rss, bool drop) = 0;
    // Sends the stop command of the direct data stream (0x4D, mode 0); returns a status.
    virtual int AskRSSDirectDataStop(int rss) = 0;
};

// A resume of a TCP download, scheduled by the connection window after its data connection
// dropped; it runs in the GUI thread unless cancelled first.
class IResumeCall {
public:
    virtual ~IResumeCall() = default;
    virtual void Cancel() = 0;
};

// A TCP file download running for a route.
class ITCPFileReader {
public:
    virtual ~ITCPFileReader() = default;
    virtual void FileCloseHandler(int rss, const TRSSMessage& msg) = 0;
    virtual void FileReconnectHandler() = 0;
    // Raw bytes of the data connection (data socket reader thread). connection names the
    // accepted connection they came on (its accept serial, never 0): a slave thread accepts
    // one connection after another, so the thread does not name one.
    virtual void FileWriteHandler(int rss, core::TThreadPublicSync* thread, uint64_t connection,
                                  const uint8_t* bytes, int len) = 0;
    virtual void SetChangeDirFirst(bool on) = 0;
    // Supervision of the data connection: -1 unknown, else a clock time in ms.
    virtual double LastDataBlockTime() const = 0;
    virtual void SetLastDataBlockTime(double ms) = 0;
    // The wait for the last data after the close message runs.
    virtual bool LastDataWaitRunning() const = 0;
    // The local file and how far it has been written.
    virtual bool LocalFileOpen() const = 0;
    virtual int64_t FilePos() const = 0;
    virtual int64_t ExpectedSize() const = 0;
    // Takes the resume scheduled after a dropped data connection (any thread). False when
    // one is pending already: the earlier one stands and the caller drops the new one, so a
    // later loss of the same download's data never puts its resume off.
    virtual bool KeepReconnectCall(std::shared_ptr<IResumeCall> call) = 0;
};

// Installed by the windows above; none clears. Not thread-safe against concurrent calls of the
// services: install them in the GUI thread before the links start.
void SetAlarmLog(IAlarmLog* log);
void SetRecorderCommands(IRecorderCommands* commands);
IRecorderCommands* RecorderCommands();

// The settings' configured address of a recorder number (dotted), empty when unknown.
using TRecorderAddressLookup = std::function<std::string(int rss)>;
void SetRecorderAddressLookup(TRecorderAddressLookup lookup);
std::string RecorderConfiguredAddress(int rss);

// Forwarders of the alarm window's operations; nothing when no log is installed.
void AddLogEvent(const QString& text, bool flag);
void NotifyStationState(int rss, const std::string& code, bool flag);

}  // namespace zlink
