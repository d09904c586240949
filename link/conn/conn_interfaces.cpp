#include "link/conn/conn_interfaces.h"

#include <atomic>
#include <mutex>

namespace zlink {
namespace {
std::atomic<IAlarmLog*> gLog{nullptr};
std::atomic<IRecorderCommands*> gCommands{nullptr};
std::mutex gLookupLock;
TRecorderAddressLookup gLookup;
}  // namespace

void SetAlarmLog(IAlarmLog* log) { gLog = log; }
void SetRecorderCommands(IRecorderCommands* commands) { gCommands = commands; }
IRecorderCommands* RecorderCommands() { return gCommands.load(); }

void SetRecorderAddressLookup(TRecorderAddressLookup lookup) {
    std::lock_guard lock(gLookupLock);
    gLookup = std::move(lookup);
}

std::string RecorderConfiguredAddress(int rss) {
    TRecorderAddressLookup f;
    {
        std::lock_guard lock(gLookupLock);
        f = gLookup;
    }
    return f ? f(rss) : std::string();
}

void AddLogEvent(const QString& text, bool flag) {
    if (IAlarmLog* l = gLog.load())
        l->AddLogEvent(text, flag);
}

void NotifyStationState(int rss, const std::string& code, bool flag) {
    if (IAlarmLog* l = gLog.load())
        l->NotifyStationState(rss, code, flag);
}

}  // namespace zlink
