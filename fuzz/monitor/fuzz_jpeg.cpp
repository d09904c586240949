// Arbitrary bytes through the map and camera picture path: the header probe, then the full
// decode under tight limits. Neither may exit, hang or read outside the buffer, and a picture
// the probe accepts has the size the decode reports.
#include "monitor/jpeg_image.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const monitor::TJpegLimits limits{2048, 1 << 20};
    int w = 0, h = 0;
    QString err;
    const bool probed = monitor::ProbeJpeg(bytes, &w, &h, &err, limits);
    const monitor::TJpegPicture pic = monitor::DecodeJpeg(bytes, &err, limits);
    if (!pic.IsNull()) {
        if (!probed || pic.width != w || pic.height != h ||
            pic.rgb.size() != static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height) * 3)
            std::abort();
    }
    return 0;
}
