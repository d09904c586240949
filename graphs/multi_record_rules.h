#pragma once
// The multi-record time-line without its window: several records laid on one time axis
// sampled at the highest rate among them, records of one watching point sharing rows, and
// the placement of a record's samples into a block of that axis.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace graphs {

struct TTimelineRecord {
    uint32_t key = 0;       // records with equal keys share rows
    double start = 0;       // TDateTime
    double rate = 0;        // Hz
    int64_t samples = 0;
    int channels = 0;
};

struct TTimelineGroup {
    std::vector<size_t> records;  // indices into the list, in list order
    int firstRow = 0;
    int rows = 0;  // the largest channel count among the group's records
};

struct TTimeline {
    double firstStart = 0, lastEnd = 0;  // TDateTime
    double maxRate = 0;
    int64_t length = 0;                  // T: samples at maxRate from firstStart to lastEnd
    std::vector<TTimelineGroup> groups;
    std::vector<int64_t> firstSample;    // each record's first timeline sample (Fs)
    int rowCount = 0;
    bool commonRate = true;              // every record has maxRate
};

// The time-line of a list; false with the message for an empty list or a record whose rate
// is no positive number.
bool BuildTimeline(const std::vector<TTimelineRecord>& records, TTimeline& out, QString& error);

// Where a record of n samples at fs (ratio = maxRate / its rate) meets the block [bs, bs +
// blockLength): count samples from record sample from, sample i landing at offset +
// round(i x ratio) of the block; count 0 when they do not meet.
struct TPlacement {
    int64_t count = 0, from = 0, offset = 0;
};
TPlacement PlaceRecord(int64_t fs, double ratio, int64_t n, int64_t bs, int64_t blockLength);
// Writes the placed samples (samples[0] is record sample from) into the row; slots between
// them keep what they hold.
void FillRow(const TPlacement& p, double ratio, const double* samples, double* row, int64_t blockLength);

// Reads the block [bs, bs + blockLength) of the time-line into rows (rowCount arrays of
// blockLength): each group's rows are cleared, then every record of the group places its
// share of every channel (read with readChannel(record, channel, first, count, out)).
using TRecordReader = std::function<void(size_t record, int channel, int64_t first, int64_t count, double* out)>;
void ReadTimelineBlock(const std::vector<TTimelineRecord>& records, const TTimeline& t, int64_t bs,
                       int64_t blockLength, const TRecordReader& read, const std::vector<double*>& rows);

// The moment a requested time opens the view at: not before the first start, and at most
// half a block before the last end.
double TimelineOpenTime(const TTimeline& t, double requested, int64_t blockLength);

}  // namespace graphs
