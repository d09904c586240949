// Random recorder event messages through the alarm window's rules, one input a sequence of
// messages from any recorder numbers, with the group layer on or off, a relay route or not,
// and a group (ASSK or LSS) whose member rows come from the input too. A message may be cut
// short or announce more parameters than it carries: nothing is read past what came, the
// alarm list and the event log keep their caps, and a recorder that is no relay never
// speaks for another.
#include "monitor/rss_alarm.h"

#include "link/conn/conn_routes.h"
#include "settings/names_recorder.h"

#include <QCoreApplication>
#include <QDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The daily alarm files go to a folder below the run's own scratch folder.
QString g_logFolder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    g_logFolder = QDir::currentPath() + QStringLiteral("/alarm-files/");
    QDir().mkpath(g_logFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool useGroups = in.ConsumeBool(), relay = in.ConsumeBool(), save = in.ConsumeBool();
    const int fixedMult = in.ConsumeIntegralInRange(0, 3);
    monitor::TRSSGroup group;
    group.name = QStringLiteral("G");
    group.params.ASSK = in.ConsumeBool() ? -1 : 0;
    group.rows = monitor::ParseGroupList(QString::fromStdString(in.ConsumeRandomLengthString(200)));

    monitor::TAlarmEnv env;
    env.Now = [] { return 45000.5; };
    env.UseGroups = [useGroups] { return useGroups; };
    env.FindGroup = [&group](int rss) -> const monitor::TRSSGroup* {
        return group.Member(app::DeviceNumberToStr(rss)) ? &group : nullptr;
    };
    env.LogFolder = [] { return g_logFolder; };
    env.FixedMult = [fixedMult] { return fixedMult; };
    env.IsRelay = [relay](int, int) { return relay; };
    env.DirectRecvExists = [] { return false; };
    int downloads = 0;
    env.StartASSKDownload = [&downloads](int, double) { ++downloads; };
    monitor::TRSSAlarmModel model(env);
    model.SaveEvents = save;
    model.AppendFile = false;

    while (in.remaining_bytes() > 0) {
        const int rss = in.ConsumeIntegralInRange(1, 65501);
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, zlink::kMaxMsgBuf));
        zlink::TRSSMessage msg;
        msg.Set(0, 0, bytes.data(), static_cast<int>(bytes.size()));
        const monitor::TAlarmRow before = model.Alarms().empty() ? monitor::TAlarmRow{} : model.Alarms().front();
        const size_t countBefore = model.Alarms().size();
        model.DetectHandler(rss, msg);
        const auto& alarms = model.Alarms();
        Check(static_cast<int>(alarms.size()) <= monitor::TRSSAlarmModel::kDetectRowCap);
        Check(model.Events().size() <= monitor::TRSSAlarmModel::kEventLogCap);
        const bool added = alarms.size() != countBefore || (!alarms.empty() && (alarms.front().time != before.time ||
                                                                                alarms.front().station != before.station ||
                                                                                alarms.front().params != before.params));
        if (added && !relay)
            Check(alarms.front().station == app::DeviceNumberToStr(rss));
    }
    Check(downloads == 0 || useGroups);
    return 0;
}
