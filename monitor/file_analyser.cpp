#include "monitor/file_analyser.h"

#include "core/arr_classes.h"
#include "gaugix/gaugix.h"
#include "graphs/phys_value.h"
#include "monitor/watch_texts.h"
#include "records/qdb_time.h"
#include "records/record_convert.h"
#include "records/record_settings.h"
#include "records/zdb_file.h"

#include <QFileInfo>

#include <array>
#include <cmath>
#include <numeric>

namespace monitor {

namespace {

template <size_t N>
double Lookup(const std::array<double, N>& breaks, const std::array<double, N>& values, double v) {
    size_t k = 0;
    while (k < N && v > breaks[k])
        ++k;
    return values[k == 0 ? 0 : k - 1];
}

constexpr std::array<double, 15> kDurBreaks = {0.2, 0.3, 0.5, 0.8, 1.0, 1.5, 2.0, 3.0,
                                               5.0, 8.0, 10.0, 15.0, 20.0, 30.0, 50.0};
constexpr std::array<double, 15> kDurFactors = {0.2, 0.24, 0.31, 0.4, 0.45, 0.54, 0.62, 0.76,
                                                1.0, 1.2, 1.4, 1.7, 2.0, 2.4, 3.1};
constexpr std::array<double, 11> kLevelBreaks = {4.4, 7.0, 11.0, 17.5, 28.0, 44.0, 70.0, 110.0, 175.0, 280.0, 440.0};
constexpr std::array<double, 11> kScores = {1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0};

}  // namespace

double DurationFactor(double seconds) { return Lookup(kDurBreaks, kDurFactors, seconds); }
double IntensityScore(double level) { return Lookup(kLevelBreaks, kScores, level); }

int AnalyserWindow(double rate) {
    const int w = static_cast<int>(std::lround(0.2 * rate));
    return w < 3 ? 2 : w;
}

std::optional<TChannelIntensity> AnalyseChannel(std::vector<double> x, double rate, bool differentiate) {
    const size_t n = x.size();
    if (n == 0 || !(rate > 0))
        return std::nullopt;
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
    for (double& v : x)
        v -= mean;
    if (differentiate) {
        double prev = x[0];
        x[0] = 0;
        for (size_t k = 1; k < n; ++k) {
            const double cur = x[k];
            x[k] = (cur - prev) * rate;
            prev = cur;
        }
    }
    TChannelIntensity r;
    for (size_t k = 0; k < n; ++k)
        if (std::fabs(x[k]) > r.amplitude) {
            r.amplitude = std::fabs(x[k]);
            r.at = k;
        }
    const double half = r.amplitude / 2;
    const size_t w = static_cast<size_t>(AnalyserWindow(rate));
    const size_t i = r.at;

    // Walk right window by window until a window's largest value falls below half.
    size_t right = 0;
    {
        size_t start = i + 1 >= n ? n : i + 1;
        size_t stop = std::min(start + w, n);
        for (;;) {
            if (start == stop) {
                right = start;
                break;
            }
            size_t pos = start;
            double m = -1;
            for (size_t k = start; k < stop; ++k)
                if (std::fabs(x[k]) > m) {
                    m = std::fabs(x[k]);
                    pos = k;
                }
            if (m < half) {
                right = pos;
                break;
            }
            start = stop;
            stop = std::min(stop + w, n);
        }
    }
    size_t left = 0;
    {
        size_t start = i >= 1 ? i - 1 : 0;
        size_t stop = start >= w ? start - w : 0;
        for (;;) {
            if (start == stop) {
                left = start;
                break;
            }
            size_t pos = start;
            double m = -1;
            for (size_t k = start; k > stop; --k)
                if (std::fabs(x[k]) > m) {
                    m = std::fabs(x[k]);
                    pos = k;
                }
            if (m < half) {
                left = pos;
                break;
            }
            start = stop;
            stop = stop >= w ? stop - w : 0;
        }
    }
    r.duration = static_cast<double>(right > left ? right - left : 0) / rate;
    r.corrected = r.amplitude * DurationFactor(r.duration);
    r.score = IntensityScore(r.corrected * 0.001);
    return r;
}

}  // namespace monitor

namespace monitor {

std::optional<TFileIntensity> AnalyseRecordFile(const QString& fileName, int fixedMult, QString* error) {
    if (!QFileInfo::exists(fileName))
        return std::nullopt;  // gone meanwhile: skipped silently
    auto fail = [&](const QString& e) {
        if (error)
            *error = e;
        return std::nullopt;
    };
    try {
        bool fraction1024 = false;
        std::unique_ptr<records::TZDBFile> file = records::OpenRecordForReading(fileName, fraction1024);
        if (!file)
            return fail(QStringLiteral("%1: not a record file").arg(fileName));
        records::TQDBHeader h;
        file->ReadHeader(h);
        TFileIntensity r;
        r.samples = h.Length;
        r.rate = h.DiscrFreq ? QDBRealDiscrFreq(h.DiscrFreq) : 0.0;
        r.recorder = records::DeviceNumberText(h.StationNum);
        const int channels = std::min<int>(h.ChannelCount, 3);
        if (h.Length <= 0 || channels <= 0 || !(r.rate > 0))
            return fail(QStringLiteral("%1: no samples to analyse").arg(fileName));
        auto arr = std::make_unique<core::TArr_r_d>(static_cast<size_t>(h.Length));
        int lastAt = 0;
        QStringList texts;
        for (int c = 0; c < channels; ++c) {
            file->ReadChannel(arr.get(), c, true, 0);
            std::vector<double> v(static_cast<size_t>(h.Length));
            for (size_t k = 0; k < v.size(); ++k)
                v[k] = arr->GetRe(k);
            const int type = records::GetChannelSensorType(*file, c, false, true);
            const bool diff = type == 1 || (type == 2 && h.Processing > 0);
            const auto ch = AnalyseChannel(std::move(v), r.rate, diff);
            if (!ch)
                return fail(QStringLiteral("%1: no samples to analyse").arg(fileName));
            r.channels.push_back(*ch);
            lastAt = static_cast<int>(ch->at);
            // A velocity sensor's derivative is an acceleration.
            double value = ch->amplitude;
            QString unit;
            graphs::FormatPhysValue(type == 1 ? 2 : type, 0, value, fixedMult, value, unit);
            const bool ms = ch->duration < 1.0;
            QString t = QString::asprintf(WatchTexts().Utf8(wtAnChannel), records::ChannelName(c).toUtf8().constData(),
                                          ch->score, value, unit.toUtf8().constData(),
                                          ms ? ch->duration * 1000.0 : ch->duration,
                                          WatchTexts().Utf8(ms ? wtAnMsec : wtAnSec));
            texts << t;
        }
        r.text = texts.join(QString());
        if (r.text.endsWith(QStringLiteral("; ")))
            r.text.chop(2);
        r.eventTime = records::HeaderTimeToDateTime(h.StartTime, lastAt / r.rate, fraction1024);
        return r;
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace monitor
