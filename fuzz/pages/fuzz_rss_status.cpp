// Random answers to the clock and status command (0x25), the application status (0x44) and
// the system parameters (0x46), read as the recorder page reads them: the clock through the
// answer reader to the page's clock label (a short answer carries no voltage), the status
// record through the Mode sheet's decoder to its level rows and start time, and the system
// parameters to the page's information hint. Any length up to 512, any bytes.
#include "link/conn/conn_texts.h"
#include "link/rss/rss_cmd_codec.h"
#include "pages/rss_page_files.h"
#include "pages/rss_page_mode.h"
#include "pages/rss_page_model.h"
#include "records/qdb_time.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

zlink::TRSSAnswer Answer(FuzzedDataProvider& in) {
    zlink::TRSSAnswer a;
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, zlink::kMaxAnswerData));
    a.FAnsLen = static_cast<uint16_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), a.FAnsData.begin());
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const records::TDateTime now = 45000.5;

    // 0x25: as the page's status callback.
    const zlink::TRSSAnswer clock = Answer(in);
    zlink::ans::Status st;
    if (zlink::ans::RSSStatus(clock, st)) {
        Check(clock.FAnsLen >= 14);
        if (clock.FAnsLen < 16)
            Check(st.voltage == -1);
        try {
            const records::TDateTime t = records::EncodeDateTime(records::ExpandYear(st.clock[0]), st.clock[1], st.clock[2],
                                                                 st.clock[3], st.clock[4], st.clock[5], 0);
            const int word = clock.FAnsLen >= 16 ? int(clock.Word(14)) : -1;
            Check(!pages::TimeLabelText(t, word, now).isEmpty());
        } catch (const records::EConvertError&) {
        }
    }

    // 0x44: the 64-byte status record (a shorter answer is zero-filled, as the reader copies).
    const zlink::TRSSAnswer app44 = Answer(in);
    std::array<uint8_t, 64> b{};
    (void)app44.CopyTo(b.data(), 64);
    const pages::TAppStatus s = pages::DecodeAppStatus(b.data());
    for (double c : s.counters)
        Check(std::isfinite(c) && c >= 0);
    (void)pages::DetectionRows(s);
    (void)pages::DetectedChannels(s);
    (void)zlink::RSSAppTypeStr(s.type);
    try {
        const records::TDateTime t = records::FileDateToHeaderDateTime(s.start, false);
        (void)records::DateTimeToDateText(t);
    } catch (const records::EConvertError&) {
    }

    // 0x46: the 42 bytes of the system parameters.
    const zlink::TRSSAnswer sys46 = Answer(in);
    std::array<uint8_t, 42> sys{};
    (void)sys46.CopyTo(sys.data(), 42);
    Check(!pages::SysParamsHint(sys, QStringLiteral("TCP")).isEmpty());
    (void)pages::SystemCheckNeeded(int(sys[2] | sys[3] << 8), sys[4]);
    return 0;
}
