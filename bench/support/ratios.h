#pragma once
// The closing "ratios" summary of a benchmark program: a console reporter that keeps every
// finished run (never the trial runs that size the iteration count), and the summary of
// named figures, each the median over the runs of its benchmarks (one per repetition), one
// "name value" line each, "n/a" for a figure whose benchmarks did not run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    using Run = benchmark::BenchmarkReporter::Run;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) runs_[Key(r)].push_back(r);
        ConsoleReporter::ReportRuns(runs);
    }
    // The runs of one benchmark by its name without the time type and repetition parts
    // ("BM_Redraw/25/4").
    const std::vector<Run>& Runs(const std::string& name) const {
        static const std::vector<Run> none;
        const auto it = runs_.find(name);
        return it == runs_.end() ? none : it->second;
    }
    // The median of value(run) over the runs of the benchmark; false when it did not run.
    bool Median(const std::string& name, const std::function<double(const Run&)>& value, double& out) const {
        std::vector<double> v;
        for (const Run& r : Runs(name)) v.push_back(value(r));
        if (v.empty()) return false;
        std::sort(v.begin(), v.end());
        out = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        return true;
    }
    bool MedianCounter(const std::string& name, const std::string& counter, double& out) const {
        return Median(
            name,
            [&](const Run& r) {
                const auto it = r.counters.find(counter);
                return it == r.counters.end() ? 0.0 : static_cast<double>(it->second);
            },
            out);
    }
    // Milliseconds per iteration, whatever unit the benchmark reports in.
    bool MedianMs(const std::string& name, double& out) const {
        return Median(
            name,
            [](const Run& r) {
                return r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                       benchmark::GetTimeUnitMultiplier(r.time_unit);
            },
            out);
    }

private:
    static std::string Key(const Run& r) {
        std::string k = r.run_name.function_name;
        if (!r.run_name.args.empty()) k += "/" + r.run_name.args;
        return k;
    }
    std::map<std::string, std::vector<Run>> runs_;
};

struct TFigure {
    std::string name;
    bool ok = false;
    double value = 0;
};

inline void PrintRatios(const std::vector<TFigure>& figures) {
    std::printf("\nratios\n");
    for (const TFigure& f : figures) {
        if (f.ok)
            std::printf("%s %.3f\n", f.name.c_str(), f.value);
        else
            std::printf("%s n/a\n", f.name.c_str());
    }
    std::fflush(stdout);
}

}  // namespace benchsupport
