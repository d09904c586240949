#include "pages/assk_fragment.h"

#include "gaugix/gaugix.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace pages {

namespace {
constexpr double kSecondsPerDay = 86400.0;
constexpr int64_t kBlock = 512;
}  // namespace

TFragmentRange FragmentRange(records::TDateTime fileStart, int64_t samplesPerChannel, double rate, int64_t rowBytes,
                             records::TDateTime eventTime, int preSeconds, int postSeconds) {
    TFragmentRange r;
    r.fileStart = fileStart;
    if (!(rate > 0) || rowBytes <= 0 || samplesPerChannel <= 0)
        return r;
    r.fileEnd = fileStart + double(samplesPerChannel) / rate / kSecondsPerDay;
    if (eventTime < fileStart) {
        r.verdict = TFragmentVerdict::beforeStart;
        return r;
    }
    if (eventTime > r.fileEnd) {
        r.verdict = TFragmentVerdict::afterEnd;
        return r;
    }
    const double pre = std::max(0, preSeconds), post = std::max(0, postSeconds);
    const records::TDateTime fragmentStart = std::max(fileStart, eventTime - pre / kSecondsPerDay);
    // Seconds from the file start, rounded to the millisecond first: a start held in days
    // loses the last digits, and a fragment at the file start must begin at block 0.
    const double offsetSec = std::round((fragmentStart - fileStart) * kSecondsPerDay * 1000.0) / 1000.0;
    const int64_t firstRow = int64_t(std::floor(offsetSec * rate));
    r.firstBlock = firstRow * rowBytes / kBlock;
    r.blockCount = int64_t(std::floor((pre + post) * rate)) * rowBytes / kBlock;
    if (r.blockCount <= 0)
        r.blockCount = 1;
    // Past the file's samples there is nothing to fetch: the count stops at its last block.
    const int64_t fileBlocks = (samplesPerChannel * rowBytes + kBlock - 1) / kBlock;
    r.firstBlock = std::min(r.firstBlock, std::max<int64_t>(0, fileBlocks - 1));
    r.blockCount = std::max<int64_t>(1, std::min(r.blockCount, fileBlocks - r.firstBlock));
    r.verdict = TFragmentVerdict::ok;
    return r;
}

TFragmentRange FragmentRangeOfHeader(const records::TQDBHeader& h, records::TDateTime eventTime, int preSeconds,
                                     int postSeconds) {
    records::TDateTime start = 0;
    try {
        start = records::HeaderTimeToDateTime(h.StartTime, 0, false);
    } catch (const records::EConvertError&) {
        return {};
    }
    const double rate = QDBRealDiscrFreq(h.DiscrFreq);
    const int64_t rowBytes = int64_t(QDBItemSize(h.DataType)) * h.ChannelCount;
    return FragmentRange(start, h.Length, rate, rowBytes, eventTime, preSeconds, postSeconds);
}

int ClosedRecordRow(const std::vector<bool>& rowIsRecord) {
    int seen = 0;
    for (int i = int(rowIsRecord.size()) - 1; i >= 0; --i)
        if (rowIsRecord[size_t(i)] && ++seen == 2)
            return i;
    return -1;
}

QString FragmentFileName(const QString& destFile, records::TDateTime eventTime,
                         const std::function<bool(const QString&)>& exists) {
    const QFileInfo fi(destFile);
    QString dir = fi.path();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString base = fi.completeBaseName();
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    // Days since 1899-12-30 as the records count them; whole milliseconds first, so that
    // 10:00:00 held as 0.41666... days is not shown as 09:59:59.
    const qint64 ms = qint64(std::llround(eventTime * kSecondsPerDay * 1000.0));
    const QDateTime at = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
    const QString time = at.toString(QStringLiteral("_yyyy-MM-dd_hh-mm-ss"));
    QString name = dir + base + time + ext;
    for (int n = 1; exists && exists(name); ++n)
        name = QStringLiteral("%1%2%3 (%4)%5").arg(dir, base, time).arg(n).arg(ext);
    return name;
}

}  // namespace pages
