#pragma once
// The small record that the listing and cataloguing benchmarks fill their folders with: one
// channel of 200 32-bit samples. The caller gives each file its own start time.
#include "records/qdb_header.h"

#include <cstddef>

namespace benchsupport {

// The header, the channel block's 4-byte prefix, the samples.
constexpr size_t kSmallRecordSize = records::kQDBHeaderSize + 4 + 4 * 200;

inline records::TQDBHeader SmallRecordHeader() {
    records::TQDBHeader h;
    records::SetHeaderIdText(h, 5, 7);
    h.StationNum = 17;
    h.DiscrFreq = 100;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = 1;
    h.Length = 200;
    h.DataType = 1;
    h.ChannelAtt.fill(100);
    return h;
}

}  // namespace benchsupport
