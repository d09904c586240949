#include "graphs/viewer_tools.h"

#include "records/qdb_time.h"
#include "records/zdb_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace graphs {

core::TArrayPtr BlockSpectrum(const core::TArray& src, int64_t first, int64_t n, uint8_t code,
                              const core::TWindowParams& params, double gain) {
    if (n < 1 || first < 0) return nullptr;
    core::TArr_r_d work(static_cast<size_t>(n));
    const int64_t avail = std::min<int64_t>(n, static_cast<int64_t>(src.GetCount()) - first);
    for (int64_t i = 0; i < avail; ++i) work.SetRe(static_cast<size_t>(i), src.GetRe(static_cast<size_t>(first + i)));
    if (!work.ApplyWindow(code, 0, n, params)) return nullptr;
    core::TArrayPtr spectrum;
    work.Spectrum(spectrum, -1);
    const double g = std::isfinite(gain) && gain > 0 ? gain : 1.0;
    auto* c = dynamic_cast<core::TArr_c_s*>(spectrum.get());
    if (c) c->MulScalar(core::TComplex_d{2.0 / (static_cast<double>(n) * g), 0.0});
    return spectrum;
}

records::TQDBHeader FragmentHeader(const records::TQDBHeader& src, bool srcTicks, double startSec, int64_t n) {
    records::TQDBHeader h = src;
    std::array<uint16_t, 7> f{};
    records::HeaderTimeToFields(src.StartTime, startSec, srcTicks, false, f);
    h.StartTime = {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
    h.Length = static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
    return h;
}

void SaveFragment(const QString& fileName, const records::TQDBHeader& header,
                  const std::vector<const core::TArray*>& arrays, int64_t first, int64_t n, bool useSensors) {
    const QFileInfo target(fileName);
    const QString temp = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
    QFile::remove(temp);
    try {
        {
            records::TQDBFile file(temp, records::fmCreate);
            file.WriteHeader(header);
            const int channels = std::min<int>(header.ChannelCount, static_cast<int>(arrays.size()));
            for (int c = 0; c < channels; ++c) {
                if (!arrays[static_cast<size_t>(c)]) continue;
                const int64_t written = file.WriteChannel(arrays[static_cast<size_t>(c)], c, useSensors, n, 0, first);
                if (written != n) throw std::runtime_error("the block holds fewer samples than the fragment");
            }
        }
        // rename() does not replace: the old file goes only once the new one is complete.
        if (QFile::exists(fileName) && !QFile::remove(fileName))
            throw std::runtime_error("the existing file cannot be replaced");
        if (!QFile::rename(temp, fileName)) throw std::runtime_error("the file cannot be renamed");
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

bool FilterWithEndRepair(const std::vector<core::TArr_r_d*>& arrays, const core::TArr_r_d& taps,
                         const TFilterBlock& block, const TMarginReader& read) {
    for (core::TArr_r_d* a : arrays)
        if (a && !a->ApplyFIR(&taps)) return false;
    if (arrays.empty() || !arrays[0] || block.halfLength <= 0 || !read) return true;
    const int64_t fl = block.halfLength;
    const int64_t length = static_cast<int64_t>(arrays[0]->GetCount());
    // Replacing 2 FL samples at each end needs a block of at least the filter twice over;
    // a shorter one keeps its plain filtering.
    if (length < 2 * (2 * fl + 1)) return true;
    std::vector<std::unique_ptr<core::TArr_r_d>> own;
    std::vector<core::TArr_r_d*> margins;
    for (size_t c = 0; c < arrays.size(); ++c) {
        own.push_back(std::make_unique<core::TArr_r_d>());
        margins.push_back(own.back().get());
    }
    // Margin [from, to) around the stretch [at, at + 2 FL) of the block, clamped to the record;
    // the stretch then equals filtering of the record there.
    auto repair = [&](int64_t at) {
        const int64_t from = std::max<int64_t>(block.blockStart + at - 4 * fl, 0);
        const int64_t to = std::min<int64_t>(block.blockStart + at + 6 * fl, block.recordLength);
        if (to <= from) return;
        for (auto* m : margins) m->SetCount(static_cast<size_t>(to - from));
        read(from, margins);
        for (size_t c = 0; c < arrays.size(); ++c) {
            if (!arrays[c]) continue;
            core::TArr_r_d& m = *margins[c];
            if (block.means && c < block.means->size()) m.AddScalar(-(*block.means)[c]);
            m.ApplyFIR(&taps);
            for (int64_t i = 0; i < 2 * fl; ++i) {
                const int64_t j = block.blockStart + at + i - from;
                if (j >= 0 && j < to - from) arrays[c]->SetRe(static_cast<size_t>(at + i), m.GetRe(static_cast<size_t>(j)));
            }
        }
    };
    if (block.repairLeading) repair(0);
    if (block.repairTrailing) repair(length - 2 * fl);
    return true;
}

QString QtFileFilter(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    if (parts.size() < 2) return pipeFilter;
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i].section(QLatin1Char('('), 0, 0).trimmed() + QStringLiteral(" (") + patterns.trimmed() +
                   QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

void RemoveMeans(const std::vector<core::TArr_r_d*>& arrays, std::vector<double>& means,
                 std::vector<double>& deviations) {
    means.assign(arrays.size(), 0.0);
    deviations.assign(arrays.size(), 0.0);
    for (size_t c = 0; c < arrays.size(); ++c) {
        if (!arrays[c] || arrays[c]->GetCount() == 0) continue;
        arrays[c]->MeanDeviation(means[c], deviations[c]);
        arrays[c]->AddScalar(-means[c]);
    }
}

}  // namespace graphs
