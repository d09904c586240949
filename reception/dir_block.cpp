#include "reception/dir_block.h"

#include "records/qdb_time.h"

#include <cmath>

namespace reception {

namespace {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

const char* BlockErrorText(TBlockError e) {
    switch (e) {
    case TBlockError::None: return "ok";
    case TBlockError::Short: return "short message";
    case TBlockError::Code: return "not a data block";
    case TBlockError::ParamLen: return "parameter length is not 18";
    case TBlockError::DataLen: return "data length is not 512";
    }
    return "?";
}

TBlockError DecodeDirBlock(const uint8_t* msg, size_t len, TDirBlockView& out) {
    if (!msg || len < kDirBlockMsgLen)
        return TBlockError::Short;
    if (U16(msg) != kDirBlockCode)
        return TBlockError::Code;
    if (U16(msg + 2) != kDirBlockParamLen)
        return TBlockError::ParamLen;
    if (U16(msg + 4) != kDirBlockDataLen)
        return TBlockError::DataLen;
    const uint8_t* par = msg + 6;
    out.word0 = U16(par);
    out.number = U16(par + 2);
    for (int i = 0; i < 7; ++i)
        out.time[i] = U16(par + 4 + 2 * i);
    out.data = par + kDirBlockParamLen;
    return TBlockError::None;
}

bool BlockMoment(const TBlockTime& t, double& moment) {
    if (t[6] >= 1024)
        return false;
    try {
        moment = records::EncodeDateTime(records::ExpandYear(t[0]), t[1], t[2], t[3], t[4], t[5], 0) +
                 t[6] / 1024.0 / 86400.0;
        return true;
    } catch (const records::EConvertError&) {
        return false;
    }
}

bool MomentToBlockTime(double moment, TBlockTime& t) {
    // Whole seconds first, so that the fraction is counted in ticks without a millisecond step.
    const double secs = moment * 86400.0;
    double whole = std::floor(secs + 1e-7);
    int ticks = static_cast<int>(std::lround((secs - whole) * 1024.0));
    if (ticks >= 1024) {
        ticks -= 1024;
        whole += 1;
    }
    records::TDateTimeFields f;
    if (!records::DecodeDateTime(whole / 86400.0, f))
        return false;
    t = {static_cast<uint16_t>(f.Year % 100), static_cast<uint16_t>(f.Month), static_cast<uint16_t>(f.Day),
         static_cast<uint16_t>(f.Hour), static_cast<uint16_t>(f.Minute), static_cast<uint16_t>(f.Second),
         static_cast<uint16_t>(ticks)};
    return true;
}

size_t EncodeDirRequest(const TDirRequest& r, uint8_t* out) {
    uint16_t mode = r.mode > 2 ? 2 : r.mode;
    if (mode == 2 && !r.hasStart)
        mode = 1;
    Put16(out, mode);
    if (mode != 2)
        return 2;
    for (int i = 0; i < 6; ++i) {
        Put16(out + 2 + 2 * i, r.start[i]);
        Put16(out + 14 + 2 * i, r.end[i]);
    }
    return 26;
}

}  // namespace reception
