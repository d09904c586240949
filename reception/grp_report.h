#pragma once
// The group detection report of one group: every analysed detection as a row, and the
// decision whether the group's key recorders, or its critical number of recorders, detected
// within the group's interval. Row times are kept as moments in the rows, never read back
// from their captions.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace reception {

struct TASSKEventParams {
    int32_t rss = 0;
    std::string file;
    std::array<double, 8> time{};  // moment of the maximum per channel
    std::array<int32_t, 8> index{};
    std::array<double, 8> amplitude{};
    std::array<double, 8> duration{};
    std::array<double, 8> score{};
};

struct TGroupEventEntry {
    int32_t rss = 0;
    std::array<double, 8> time{};
    std::array<int32_t, 8> index{};
    std::array<double, 8> amplitude{};
};

struct TGroupEventBlock {
    int32_t count = 0;
    std::array<TGroupEventEntry, 16> entries{};
    std::array<double, 8> avgAmplitude{}, avgDuration{}, avgScore{};
};

struct TGroupDetectionResult {
    bool keyEvent = false;
    bool groupEvent = false;
    TGroupEventBlock key;
    TGroupEventBlock group;
};

struct TReportGroup {
    double intervalSec = 1;   // LSSTimeInterval
    int criticalCount = 1;    // ASSKCriticalCount
    int keys = 0;             // key recorders of the group
};

struct TReportRow {
    double time = 0;  // the detection moment (day count)
    int32_t rss = 0;
    bool key = false;
    TASSKEventParams params;
    TGroupDetectionResult result;
};

class TGroupReport {
public:
    static constexpr size_t kMaxRows = 1024;
    explicit TGroupReport(TReportGroup g = {}) : g_(g) {}
    void SetGroup(const TReportGroup& g) { g_ = g; }

    // Appends the detection and decides; returns the new row's index.
    int Add(double time, int32_t rss, bool key, bool asskGroup, const TASSKEventParams& params,
            TGroupDetectionResult& result);

    const std::deque<TReportRow>& Rows() const { return rows_; }
    int GroupFirst() const { return gFirst_; }
    int GroupLast() const { return gLast_; }
    int KeyFirst() const { return kFirst_; }
    int KeyLast() const { return kLast_; }

private:
    void Fill(TGroupEventBlock& b, const std::deque<int>& seq) const;
    void DropOldest();
    TReportGroup g_;
    std::deque<TReportRow> rows_;
    int gFirst_ = -1, gLast_ = -1, kFirst_ = -1, kLast_ = -1;
};

}  // namespace reception
