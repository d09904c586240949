#include "records/dat_export.h"

#include <QDate>
#include <QFileInfo>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/arr_classes.h"
#include "core/codepage.h"
#include "core/format.h"
#include "gaugix/gaugix.h"
#include "records/convert_hooks.h"
#include "records/convert_texts.h"
#include "records/header_text.h"
#include "records/qdb_time.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "records/record_settings.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"

namespace records {
namespace {

constexpr int64_t kDatBlock = 1024;

// Appends to a file through a buffer of its own.
class TTextOut {
public:
    explicit TTextOut(const QString& name) : file_(name, fmCreate) {}
    void Add(const std::string& s) {
        buf_ += s;
        if (buf_.size() >= (1u << 20)) Flush();
    }
    void Flush() {
        file_.WriteAt(pos_, buf_.data(), buf_.size());
        pos_ += static_cast<int64_t>(buf_.size());
        buf_.clear();
    }

private:
    TFileStream file_;
    std::string buf_;
    int64_t pos_ = 0;
};

QString ChannelNameOf(int ch) {
    if (app::TGlbDlg* g = app::GlbDlg()) return g->GetChannelName(ch);
    return ChannelName(ch);
}

// "%12.12f" with the locale's decimal separator.
void AppendFixed(std::string& line, double v, char sep) {
    std::string t = FixedText(v, 12);
    if (t.size() < 12) t.insert(0, 12 - t.size(), ' ');
    if (sep != '.') std::replace(t.begin(), t.end(), '.', sep);
    line += t;
}

}  // namespace

bool ConvertToDAT(const QString& src, const QString& dest) {
    if (src.isEmpty() || !QFileInfo(src).isFile()) return false;
    bool frac1024 = false;
    std::unique_ptr<TZDBFile> in = OpenRecordForReading(src, frac1024);
    // A miniSEED stream builds its header when asked; the record streams keep the checked copy.
    TQDBHeader h = in->Header();
    if (RecordFileKindOf(src) == TRecordFileKind::Unknown || RecordFileKindOf(src) == TRecordFileKind::MiniSeed)
        in->ReadHeader(h);
    const double rate = QDBRealDiscrFreq(h.DiscrFreq);
    if (!(rate > 0) || !std::isfinite(rate))
        throw EFilerError(core::Format(ConvertTexts().Utf8(cvBadRate), src.toStdString().c_str(),
                                       core::Format("%g", rate).c_str()));
    const int channels = std::min<int>(h.ChannelCount, static_cast<int>(kMaxChannels));
    const int64_t length = h.Length;
    // Every sample's moment is the start plus its own offset, never a running sum.
    const TDateTime start = HeaderTimeToDateTime(h.StartTime, 0.0, frac1024);
    app::TGlbDlg* g = app::GlbDlg();
    const bool useSensors = g && g->UseVelAksSensorsFlag();
    const TRecordFormats fmt = GetRecordFormats();
    const char sep = fmt.DecimalSeparator.toLatin1() ? fmt.DecimalSeparator.toLatin1() : '.';

    TOutputFile out(dest);
    {
        TTextOut text(out.TempName());
        QStringList lines;
        HeaderToStrings(h, &lines, frac1024, true);
        for (const QString& l : lines) text.Add(core::Encode8BitStd(l) + "\r\n");
        QString title = ConvertTextOf(cvSamples) + QChar('\t') + ConvertTextOf(cvDate) + QChar('\t') +
                        ConvertTextOf(cvTime) + QChar('\t') + app::GlbText(app::txtMsec) + QChar('\t') +
                        app::GlbText(app::txtSec);
        for (int ch = 0; ch < channels; ++ch) title += QChar('\t') + ChannelNameOf(ch);
        text.Add(core::Encode8BitStd(title) + "\r\n");

        const int64_t blocks = (length + kDatBlock - 1) / kDatBlock;
        const int64_t firstBlock = length % kDatBlock == 0 ? kDatBlock : length % kDatBlock;
        TPanelSteps panel(blocks > 3, QString::fromStdString(core::Format(ConvertTexts().Utf8(cvConvertCaption),
                                                                          src.toStdString().c_str(),
                                                                          dest.toStdString().c_str())),
                          blocks);
        std::vector<core::TArr_r_s> arrays(static_cast<size_t>(channels));
        std::vector<core::TArray*> ptrs(static_cast<size_t>(channels));
        for (int ch = 0; ch < channels; ++ch) ptrs[static_cast<size_t>(ch)] = &arrays[static_cast<size_t>(ch)];
        int lastDay = -1, lastSecond = -1;
        std::string dateText, timeText, line;
        TDateTimeFields f;
        try {
            int64_t n = 0;
            for (int64_t k = 0; k < blocks; ++k) {
                const int64_t size = k == 0 ? firstBlock : kDatBlock;
                for (auto& a : arrays) a.SetCount(static_cast<size_t>(size));
                in->ReadChannels(ptrs, useSensors, n);
                for (int64_t i = 0; i < size; ++i, ++n) {
                    const double t = static_cast<double>(n) / rate;
                    if (!DecodeDateTime(start + t / 86400.0, f)) throw EConvertError("Invalid date-time value");
                    const int day = f.Year * 400 + f.Month * 32 + f.Day;
                    if (day != lastDay) {
                        dateText = core::Encode8BitStd(QDate(f.Year, f.Month, f.Day).toString(fmt.ShortDate));
                        lastDay = day;
                        lastSecond = -1;
                    }
                    const int second = (f.Hour * 60 + f.Minute) * 60 + f.Second;
                    if (second != lastSecond) {
                        timeText = core::Encode8BitStd(QTime(f.Hour, f.Minute, f.Second).toString(fmt.LongTime));
                        lastSecond = second;
                    }
                    char head[32];
                    std::snprintf(head, sizeof head, "%8.8lld\t", static_cast<long long>(n));
                    line.assign(head);
                    line += dateText;
                    line += '\t';
                    line += timeText;
                    std::snprintf(head, sizeof head, "\t%03d\t", f.Ms);
                    line += head;
                    AppendFixed(line, t, sep);
                    for (int ch = 0; ch < channels; ++ch) {
                        line += '\t';
                        AppendFixed(line, arrays[static_cast<size_t>(ch)].GetRe(static_cast<size_t>(i)), sep);
                    }
                    line += "\r\n";
                    text.Add(line);
                }
                panel.Advance();
            }
        } catch (const core::ECancelOperation&) {
            ShowRecordMessage(ConvertTextOf(cvCancelCopy), false);
            return false;
        }
        text.Flush();
    }
    // Records the reader left out or could not decode: told once the file is written.
    const TMiniSeedHooks hooks = GetMiniSeedHooks();
    const QStringList notices = hooks.TakeNotices ? hooks.TakeNotices(*in) : QStringList();
    in.reset();
    out.Commit();
    if (!notices.isEmpty()) ShowRecordMessage(notices.join(QStringLiteral("\r\n")), false);
    return true;
}

}  // namespace records
