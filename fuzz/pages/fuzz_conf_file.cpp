// Both readers of the recorder parameter file over arbitrary bytes. Whatever they are
// given, the image keeps its list limits, a strict failure leaves the image untouched, a
// strict success reads the same leniently, and what the writer makes reads back equal.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "pages/conf_file.h"

using namespace pages;

namespace {

void CheckLimits(const TRSSConfImage& im) {
    if (im.TimeFreq.empty() || im.TimeFreq.size() > size_t(kMaxTimeFreq)) std::abort();
    if (im.Alarms.empty() || im.Alarms.size() > size_t(kMaxAlarms)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const TRSSConfImage before = DefaultImage();

    TRSSConfImage lenient = before;
    LoadFromBytes(lenient, bytes, false);
    CheckLimits(lenient);

    TRSSConfImage strict = before;
    bool ok = true;
    try {
        LoadFromBytes(strict, bytes, true);
    } catch (const EParamsError&) {
        ok = false;
    }
    if (!ok && !(strict == before)) std::abort();
    if (ok && !(strict == lenient)) std::abort();
    CheckLimits(strict);

    // The writer's own file has the layout's size and reads back equal in both modes, unless
    // the records themselves hold a marker's bytes (the layout cannot tell those apart).
    TRSSConfImage written = lenient;
    const QByteArray out = SaveToBytes(written);
    if (size_t(out.size()) != GetImageSize(written)) std::abort();
    for (std::string_view m : {kMarkerSystem, kMarkerDetect, kMarkerTimeFreq, kMarkerAlarm, kMarkerLink})
        if (out.count(QByteArrayView(m.data(), qsizetype(m.size()))) != 1) return 0;
    for (bool mode : {true, false}) {
        TRSSConfImage back = before;
        LoadFromBytes(back, out, mode);
        if (!(back == written)) std::abort();
    }
    return 0;
}
