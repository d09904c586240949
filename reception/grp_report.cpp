#include "reception/grp_report.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace reception {

namespace {
double Seconds(double a, double b) { return std::fabs(a - b) * 86400.0; }
}

void TGroupReport::DropOldest() {
    rows_.pop_front();
    // Every index moves down with its row; an index that pointed at the deleted row 0 is
    // clamped to the new row 0 rather than going negative.
    for (int* i : {&gFirst_, &gLast_, &kFirst_, &kLast_})
        if (*i >= 0)
            *i = std::max(*i - 1, 0);
}

void TGroupReport::Fill(TGroupEventBlock& b, const std::deque<int>& seq) const {
    b = {};
    for (int r : seq) {
        if (b.count >= 16)
            break;
        const TASSKEventParams& p = rows_[static_cast<size_t>(r)].params;
        TGroupEventEntry& e = b.entries[static_cast<size_t>(b.count++)];
        e.rss = rows_[static_cast<size_t>(r)].rss;
        for (int c = 0; c < 3; ++c) {
            e.time[c] = p.time[c];
            e.index[c] = p.index[c];
            e.amplitude[c] = p.amplitude[c];
        }
    }
    for (int c = 0; c < 3; ++c) {
        int n = 0;
        for (int r : seq) {
            const TASSKEventParams& p = rows_[static_cast<size_t>(r)].params;
            if (p.amplitude[c] > 0) {
                b.avgAmplitude[c] += p.amplitude[c];
                b.avgDuration[c] += p.duration[c];
                b.avgScore[c] += p.score[c];
                ++n;
            }
        }
        if (n) {
            b.avgAmplitude[c] /= n;
            b.avgDuration[c] /= n;
            b.avgScore[c] /= n;
        }
    }
}

int TGroupReport::Add(double time, int32_t rss, bool key, bool asskGroup, const TASSKEventParams& params,
                      TGroupDetectionResult& result) {
    if (rows_.size() > kMaxRows)
        DropOldest();
    rows_.push_back({time, rss, key, params, {}});
    const int row = static_cast<int>(rows_.size()) - 1;
    result = {};
    auto far = [&](int r) { return Seconds(rows_[static_cast<size_t>(r)].time, time) >= g_.intervalSec; };
    // Distinct recorders of a window in row order, each with its first row there.
    auto distinct = [&](int first, int last, bool keysOnly) {
        std::deque<int> firsts;
        std::vector<int32_t> seen;
        for (int r = first; r <= last; ++r) {
            const TReportRow& x = rows_[static_cast<size_t>(r)];
            if (keysOnly && !x.key)
                continue;
            if (std::find(seen.begin(), seen.end(), x.rss) == seen.end()) {
                seen.push_back(x.rss);
                firsts.push_back(r);
            }
        }
        return firsts;
    };

    if (key && asskGroup && g_.keys > 0) {
        if (g_.keys == 1) {
            result.keyEvent = true;
            Fill(result.key, {row});
        } else {
            kLast_ = row;
            if (kFirst_ < 0)
                kFirst_ = row;
            while (kFirst_ < kLast_ && far(kFirst_))
                ++kFirst_;
            const std::deque<int> ks = distinct(kFirst_, kLast_, true);
            if (static_cast<int>(ks.size()) >= g_.keys) {
                result.keyEvent = true;
                Fill(result.key, ks);
            }
        }
    }

    gLast_ = row;
    if (gFirst_ < 0)
        gFirst_ = row;
    while (gFirst_ < gLast_ && far(gFirst_))
        ++gFirst_;
    if (gLast_ - gFirst_ + 1 >= g_.criticalCount) {
        const std::deque<int> rs = distinct(gFirst_, gLast_, false);
        if (static_cast<int>(rs.size()) >= g_.criticalCount) {
            result.groupEvent = true;
            std::deque<int> all;
            for (int r = gFirst_; r <= gLast_; ++r)
                all.push_back(r);
            Fill(result.group, all);
        }
    }
    rows_.back().result = result;
    return row;
}

}  // namespace reception
