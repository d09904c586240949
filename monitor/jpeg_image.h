#pragma once
// JPEG decoding through libjpeg-turbo. A damaged or hostile picture yields an error text,
// never an exit or an unbounded allocation: the decoder's error handler returns here and the
// picture's size is checked before any pixel is decoded.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace monitor {

struct TJpegLimits {
    int maxSide = 16384;
    qint64 maxPixels = 64LL * 1024 * 1024;
};

// Decoded pixels, 8-bit RGB rows without padding.
struct TJpegPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool IsNull() const { return rgb.empty(); }
};

// The picture, or an empty one with error set.
TJpegPicture DecodeJpeg(const QByteArray& data, QString* error = nullptr, TJpegLimits limits = {});
// Reads only the header: true when it is a JPEG within the limits; width and height set.
bool ProbeJpeg(const QByteArray& data, int* width, int* height, QString* error = nullptr, TJpegLimits limits = {});
// The start every JPEG file has (SOI and the next marker's 0xFF).
bool LooksLikeJpeg(const QByteArray& data);

}  // namespace monitor
