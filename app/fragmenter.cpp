#include "app/fragmenter.h"

#include <QFileInfo>

#include <cmath>
#include <memory>

#include "app/record_commands_texts.h"
#include "core/arr_classes.h"
#include "core/format.h"
#include "core/progress_state.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "records/qdb_time.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "records/zdb_file.h"
#include "settings/settings_overwrite.h"

namespace app {

std::optional<TFragmentPlan> PlanFragments(int64_t samples, double rateHz, int minutes) {
    if (samples < 1 || minutes < 1 || !(rateHz > 0) || !std::isfinite(rateHz))
        return std::nullopt;
    const double seconds = minutes * 60.0;
    if (seconds >= static_cast<double>(samples) / rateHz)
        return std::nullopt;
    const int64_t n = static_cast<int64_t>(seconds * rateHz);
    if (n < 1)
        return std::nullopt;
    TFragmentPlan p;
    p.PerFragment = n;
    const int64_t k = samples / n, r = samples % n;
    if (r > n / 16) {
        p.Count = k + 1;
        p.Last = r;
    } else {
        p.Count = k;
        p.Last = n + r;
    }
    return p;
}

QString FragmentFileName(const QString& source, int64_t index) {
    const QFileInfo fi(source);
    QString base = fi.fileName();
    const qsizetype dot = base.lastIndexOf(QChar('.'));
    if (dot > 0)
        base.truncate(dot);
    QString dir = fi.path();
    if (!dir.endsWith(QChar('/')))
        dir += QChar('/');
    return dir + base + QString::asprintf("_%6.6lld", static_cast<long long>(index)) + QStringLiteral(".qdb");
}

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

struct TLongOperation {
    explicit TLongOperation(const std::function<void(bool)>& f) : f_(f) {
        if (f_)
            f_(true);
    }
    ~TLongOperation() {
        if (f_)
            f_(false);
    }
    std::function<void(bool)> f_;
};

// The stream of the record by its final extension, whatever else the name contains.
std::unique_ptr<records::TZDBFile> OpenSource(const QString& fileName, bool& fractionIs1024) {
    using records::TRecordFileKind;
    switch (records::RecordFileKindOf(fileName)) {
        case TRecordFileKind::Qdb:
            fractionIs1024 = false;
            return std::make_unique<records::TQDBFile>(fileName, records::fmOpenRead | records::fmShareDenyWrite);
        case TRecordFileKind::Zdb:
        case TRecordFileKind::Cdb:
            fractionIs1024 = true;
            return std::make_unique<records::TZDBFile>(fileName, records::fmOpenRead | records::fmShareDenyWrite);
        default:
            throw records::EFilerError(core::Format(RcText(rcNotRecordFile), fileName.toStdString().c_str()));
    }
}

}  // namespace

TFragmentReport FragmentRecord(const QString& fileName, int minutes, const TFragmentUi& ui, int& overwriteAnswer) {
    TFragmentReport report;
    bool is1024 = false;
    std::unique_ptr<records::TZDBFile> src = OpenSource(fileName, is1024);
    const records::TQDBHeader h = src->Header();
    const QString shortName = QFileInfo(fileName).fileName();

    // A rate code of 0 has no rate: the library's fallback of 1 Hz would cut the record into
    // fragments of the wrong duration.
    const double rate = h.DiscrFreq == 0 ? 0.0 : QDBRealDiscrFreq(h.DiscrFreq);
    if (!(rate > 0) || !std::isfinite(rate)) {
        report.Result = TFragmentResult::BadRate;
        if (ui.information)
            ui.information(U(core::Format(RcText(rcNoSampleRate), shortName.toStdString().c_str(), int{h.DiscrFreq})));
        return report;
    }
    const std::optional<TFragmentPlan> plan = PlanFragments(h.Length, rate, minutes);
    if (!plan)
        return report;
    if (plan->Count > kFragmentsRefused) {
        report.Result = TFragmentResult::TooMany;
        if (ui.information)
            ui.information(U(core::Format(RcText(rcTooManyFragments), static_cast<int>(plan->Count))));
        return report;
    }
    if (plan->Count > kFragmentsAsked &&
        !(ui.confirm && ui.confirm(U(core::Format(RcText(rcManyFragments), static_cast<int>(plan->Count)))))) {
        report.Result = TFragmentResult::Declined;
        return report;
    }

    TLongOperation running(ui.longOperation);
    records::TPanelSteps panel(true, U(core::Format(RcText(rcFragmentCaption), shortName.toStdString().c_str())),
                               plan->Count);
    // Doubles hold every 32-bit count exactly, so the samples come out as they went in.
    core::TArr_r_d arr;
    try {
        for (int64_t i = 0; i < plan->Count; ++i) {
            const int64_t first = i * plan->PerFragment, count = plan->Samples(i);
            const QString target = ResolveOverwrite(FragmentFileName(fileName, i), overwriteAnswer);
            if (overwriteAnswer == oaCancel) {
                report.Result = TFragmentResult::Stopped;
                return report;
            }
            if (target.isEmpty() || records::SameFile(target, fileName)) {
                panel.Advance();
                continue;
            }
            records::TQDBHeader fh = h;
            const double offset = static_cast<double>(first) / rate;
            records::DateTimeToHeaderTime(fh.StartTime, false,
                                          records::HeaderTimeToDateTime(h.StartTime, offset, is1024));
            fh.Length = static_cast<int32_t>(count);
            records::CheckOutputSize(target, records::QDBFileSize(fh.DataType, fh.ChannelCount, fh.Length));
            records::TOutputFile out(target);
            {
                records::TQDBFile dst(out.TempName(), records::fmCreate);
                dst.WriteHeader(fh);
                for (int ch = 0; ch < fh.ChannelCount; ++ch) {
                    for (int64_t done = 0; done < count; done += records::kConversionBlock) {
                        const int64_t n = std::min(records::kConversionBlock, count - done);
                        arr.SetCount(static_cast<size_t>(n));
                        src->ReadChannel(&arr, ch, false, first + done);
                        panel.Pump();
                        panel.CheckCancel();
                        dst.WriteChannel(&arr, ch, false, n, done, 0);
                        panel.Pump();
                        panel.CheckCancel();
                    }
                }
            }
            out.Commit();
            report.Written << target;
            core::DebugWriteLn(core::DebugFile(), 1, QStringLiteral("Fragment %1 written").arg(target));
            panel.Step();
        }
    } catch (const core::ECancelOperation&) {
        report.Result = TFragmentResult::Cancelled;
        return report;
    }
    report.Result = TFragmentResult::Done;
    return report;
}

}  // namespace app
