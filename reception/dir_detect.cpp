#include "reception/dir_detect.h"

#include <cmath>

namespace reception {

TDetectResult DetectBlock(const uint8_t* block, int channels, const std::array<double, 3>& mean,
                          const std::array<double, 3>& factor, const TDetectParams& p) {
    TDetectResult r;
    const TFrameLayout l = FrameLayout(channels);
    for (int c = 0; c < 3 && c < channels; ++c) {
        const bool armed = p.P[c] > 0 && p.K[c] > 0;
        for (int f = 0; f < l.frames && !r.flag[c]; ++f) {
            const double v = (SlotSample(block, l, f, c) - mean[c]) * factor[c];
            r.maximum[c] = std::max(r.maximum[c], std::fabs(v));
            r.flag[c] = armed && std::fabs(v / p.K[c]) > p.P[c];
        }
    }
    return r;
}

bool TEventCapture::Detection(double now, int postSeconds) {
    const double post = (postSeconds / 60 * 60 + postSeconds % 60) / 86400.0;
    ++detections_;
    closing_ = now + post;
    if (open_)
        return false;
    open_ = true;
    return true;
}

}  // namespace reception
