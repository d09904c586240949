#pragma once
// The CSS 3.0 export: a descriptor of fixed-width wfdisc lines (".wfd"), one per channel,
// and one data file of 32-bit little-endian counts ("i4") per channel beside it.

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records/qdb_header.h"

namespace records {

struct TWfdisc {
    std::string sta;
    std::string chan;
    double time = 0;
    int32_t wfid = -1;
    int32_t chanid = -1;
    int32_t jdate = 0;
    double endtime = 0;
    int32_t nsamp = 0;
    float samprate = 0;
    float calib = 1;
    float calper = -1;
    std::string instype = "N/A";
    std::string segtype = "-";
    std::string datatype = "i4";
    std::string clip = "-";
    std::string dir = ".";
    std::string dfile;
    int32_t foff = 0;
    int32_t commid = -1;
    std::string lddate = "-";
};

// The row's line with CR LF; numbers with a point whatever the locale.
std::string FormatWfdiscLine(const TWfdisc& row);

// Recorder number (decimal text) and CSS station code.
using TCssTable = std::vector<std::pair<QString, QString>>;

// chan of 1-based channel n: "Z", "N", "E", any other "Z2".
QString CssChannelCode(int n);
// Seconds from 1970-01-01 00:00:00 to the header time (negative before it).
double HeaderEpochSeconds(const TQDBTime& t, bool fractionIs1024);

// False, nothing touched, when the source's extension is not ".qdb" (".zdb" for the ZDB
// form) or the user cancelled. The source is checked before anything is written; the
// descriptor (given ".wfd") is created anew (rewrite) or appended to, and it and the data
// files appear only when all of them are complete. Errors raise.
bool ConvertQDBToCSS(const TCssTable& table, const QString& srcFile, const QString& descFile, bool rewrite);
bool ConvertZDBToCSS(const TCssTable& table, const QString& srcFile, const QString& descFile, bool rewrite);

}  // namespace records
