#include "graphs/multi_record_rules.h"

#include "graphs/analysis_texts.h"

#include <algorithm>
#include <cmath>

namespace graphs {

namespace {
int64_t Round64(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
}  // namespace

bool BuildTimeline(const std::vector<TTimelineRecord>& records, TTimeline& out, QString& error) {
    out = TTimeline{};
    if (records.empty()) {
        error = ToolText(ttNoRecords);
        return false;
    }
    out.firstStart = 1.7e308;
    out.lastEnd = -1.7e308;
    for (const TTimelineRecord& r : records) {
        if (!std::isfinite(r.rate) || !(r.rate > 0) || !std::isfinite(r.start)) {
            error = ToolText(ttZeroRate);
            return false;
        }
        out.firstStart = std::min(out.firstStart, r.start);
        out.lastEnd = std::max(out.lastEnd, r.start + static_cast<double>(std::max<int64_t>(r.samples, 0)) / r.rate / 86400.0);
        out.maxRate = std::max(out.maxRate, r.rate);
    }
    for (const TTimelineRecord& r : records) out.commonRate = out.commonRate && r.rate == out.maxRate;
    out.length = std::max<int64_t>(Round64((out.lastEnd - out.firstStart) * 86400000.0 * out.maxRate * 0.001), 0);
    for (const TTimelineRecord& r : records)
        out.firstSample.push_back(Round64((r.start - out.firstStart) * 86400000.0 * out.maxRate * 0.001));
    std::vector<bool> processed(records.size(), false);
    for (size_t i = 0; i < records.size(); ++i) {
        if (processed[i]) continue;
        TTimelineGroup g;
        g.firstRow = out.rowCount;
        for (size_t j = i; j < records.size(); ++j) {
            if (processed[j] || records[j].key != records[i].key) continue;
            processed[j] = true;
            g.records.push_back(j);
            g.rows = std::max(g.rows, records[j].channels);
        }
        out.rowCount += g.rows;
        out.groups.push_back(std::move(g));
    }
    return true;
}

TPlacement PlaceRecord(int64_t fs, double ratio, int64_t n, int64_t bs, int64_t blockLength) {
    TPlacement p;
    if (!(ratio > 0) || !std::isfinite(ratio) || n <= 0 || blockLength <= 0) return p;
    const int64_t fe = fs + Round64(static_cast<double>(n) * ratio);
    const int64_t be = bs + blockLength;
    if (!(bs < fe && be >= fs)) return p;
    if (fs < bs) {
        p.from = Round64(static_cast<double>(bs - fs) / ratio);
        p.count = fe > be ? Round64(static_cast<double>(blockLength) / ratio) : Round64(static_cast<double>(fe - bs) / ratio);
        p.offset = 0;
    } else {
        p.from = 0;
        p.count = fe <= be ? n : Round64(static_cast<double>(be - fs) / ratio);
        p.offset = fs - bs;
    }
    p.count = std::clamp<int64_t>(p.count, 0, std::max<int64_t>(n - p.from, 0));
    return p;
}

void FillRow(const TPlacement& p, double ratio, const double* samples, double* row, int64_t blockLength) {
    for (int64_t i = 0; i < p.count; ++i) {
        const int64_t at = p.offset + Round64(static_cast<double>(i) * ratio);
        if (at >= 0 && at < blockLength) row[at] = samples[i];
    }
}

void ReadTimelineBlock(const std::vector<TTimelineRecord>& records, const TTimeline& t, int64_t bs,
                       int64_t blockLength, const TRecordReader& read, const std::vector<double*>& rows) {
    std::vector<double> buf;
    for (const TTimelineGroup& g : t.groups) {
        for (int r = 0; r < g.rows; ++r) {
            const size_t row = static_cast<size_t>(g.firstRow + r);
            if (row < rows.size() && rows[row]) std::fill(rows[row], rows[row] + blockLength, 0.0);
        }
        for (size_t idx : g.records) {
            const TTimelineRecord& rec = records[idx];
            const double ratio = t.maxRate / rec.rate;
            const TPlacement p = PlaceRecord(t.firstSample[idx], ratio, rec.samples, bs, blockLength);
            if (p.count <= 0) continue;
            buf.assign(static_cast<size_t>(p.count), 0.0);
            for (int c = 0; c < rec.channels; ++c) {
                const size_t row = static_cast<size_t>(g.firstRow + c);
                if (row >= rows.size() || !rows[row]) continue;
                read(idx, c, p.from, p.count, buf.data());
                FillRow(p, ratio, buf.data(), rows[row], blockLength);
            }
        }
    }
}

double TimelineOpenTime(const TTimeline& t, double requested, int64_t blockLength) {
    double target = std::max(requested, t.firstStart);
    const double half = t.maxRate > 0 ? static_cast<double>(blockLength) / 2 / t.maxRate / 86400.0 : 0;
    return std::max(t.firstStart, std::min(target, t.lastEnd - half));
}

}  // namespace graphs
