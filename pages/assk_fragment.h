#pragma once
// The range of a closed record file that covers a group event (pre-history plus
// post-history), the file-list row that holds the file the restarted recording closed, and
// the name the downloaded fragment gets with the event time. The page's event worker asks
// these before it downloads; nothing here touches a page or a link.

#include "records/qdb_header.h"
#include "records/qdb_time.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace pages {

enum class TFragmentVerdict { ok, beforeStart, afterEnd, noData };

struct TFragmentRange {
    TFragmentVerdict verdict = TFragmentVerdict::noData;
    records::TDateTime fileStart = 0, fileEnd = 0;
    int64_t firstBlock = 0;  // 512-byte blocks from the start of the samples
    int64_t blockCount = 0;
};

// The file's samples: its start, samples per channel, rate (Hz) and bytes per sample row
// (item size times channels). pre and post are the group's seconds. The count never runs
// past the samples the file holds.
TFragmentRange FragmentRange(records::TDateTime fileStart, int64_t samplesPerChannel, double rate, int64_t rowBytes,
                             records::TDateTime eventTime, int preSeconds, int postSeconds);
// The same from a decoded record header (the rate and item size from the measuring library).
TFragmentRange FragmentRangeOfHeader(const records::TQDBHeader& h, records::TDateTime eventTime, int preSeconds,
                                     int postSeconds);

// The row of the file just closed: the second-to-last of the rows that are records (the
// last one is the file the restarted recording writes); -1 with fewer than two.
int ClosedRecordRow(const std::vector<bool>& rowIsRecord);

// "dir/base_yyyy-MM-dd_hh-mm-ss.ext", or "dir/base_... (n).ext" with the first n from 1 for
// which exists() is false while the plain name is taken.
QString FragmentFileName(const QString& destFile, records::TDateTime eventTime,
                         const std::function<bool(const QString&)>& exists);

}  // namespace pages
