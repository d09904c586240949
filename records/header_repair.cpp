#include "records/header_repair.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/format.h"
#include "gaugix/gaugix.h"
#include "records/qdb_header.h"
#include "records/tool_texts.h"

namespace records {

namespace {

int64_t Expected(TRecordLayout layout, int dataType, int64_t channels, int64_t samples) {
    return layout == TRecordLayout::Qdb ? QDBFileSize(dataType, channels, samples)
                                        : ZDBFileSize(dataType, channels, samples);
}

QString Three(uint32_t a, uint32_t b, uint32_t c) { return QString::asprintf("%u, %u, %u", a, b, c); }

QString Fmt(RepairText t, int v) { return QString::fromStdString(core::Format(RepairTexts().Utf8(t), v)); }
QString Fmt(RepairText t, const QString& s) {
    return QString::fromStdString(core::Format(RepairTexts().Utf8(t), s.toStdString().c_str()));
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

QString TRepairCandidate::Text() const {
    return Three(static_cast<uint32_t>(DataType), static_cast<uint32_t>(Channels), static_cast<uint32_t>(Length)) +
           (Cut ? QStringLiteral(" (<-)") : QString());
}

std::vector<TRepairCandidate> RepairCandidates(TRecordLayout layout, int64_t size) {
    std::vector<TRepairCandidate> out;
    for (int t = 0; t <= 3; ++t) {
        const int64_t s = QDBItemSize(t);
        for (int c = 1; c <= static_cast<int>(kMaxChannels); ++c) {
            const int64_t base = Expected(layout, t, c, 0);
            if (s <= 0 || size <= base)
                continue;
            const int64_t n = (size - base) / (s * c);
            if (n < 1 || n > kMaxRecordLength)
                continue;
            const int64_t expected = Expected(layout, t, c, n);
            if (layout == TRecordLayout::Qdb && expected != size)
                continue;
            out.push_back({t, c, n, expected != size});
        }
    }
    return out;
}

QString TRepairRow::CandidateList() const {
    QString s;
    for (const TRepairCandidate& c : Candidates) s += c.Text() + QStringLiteral("\r\n");
    return s;
}

QString TRepairRow::ChosenText() const {
    return Chosen >= 0 && Chosen < static_cast<int>(Candidates.size()) ? Candidates[static_cast<size_t>(Chosen)].Text()
                                                                      : QString();
}

uint32_t TRepairRow::PackedChoice() const {
    return (static_cast<uint32_t>(Candidates.size()) << 16) | (static_cast<uint32_t>(Chosen) & 0xFFFFu);
}

TFileRepairModel::TFileRepairModel(QStringList files) : files_(std::move(files)) { CheckFiles(); }

TRepairRow TFileRepairModel::Check(const QString& path) const {
    TRepairRow row;
    row.Path = path;
    if (!QFileInfo(path).isFile()) {
        row.Result = RpText(rpAbsent);
        return row;
    }
    const TRecordFileKind kind = RecordFileKindOf(path);
    if (kind != TRecordFileKind::Qdb && kind != TRecordFileKind::Zdb && kind != TRecordFileKind::Cdb) {
        row.Result = RpText(rpWrongExt);
        return row;
    }
    row.Layout = kind == TRecordFileKind::Qdb ? TRecordLayout::Qdb : TRecordLayout::Zdb;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        row.Result = RpText(rpBusy);
        return row;
    }
    row.Size = f.size();
    const int64_t least = row.Layout == TRecordLayout::Qdb ? static_cast<int64_t>(kQDBHeaderSize) : kZdbPreamble;
    if (row.Size <= least) {
        row.Result = RpText(rpTooSmall);
        return row;
    }
    THeaderBytes raw{};
    if (f.read(reinterpret_cast<char*>(raw.data()), static_cast<qint64>(raw.size())) != static_cast<qint64>(raw.size())) {
        row.Result = RpText(rpBusy);
        return row;
    }
    const TQDBHeader h = DecodeHeader(raw.data());
    if (!IsValidHeaderId(h)) {
        row.Result = RpText(rpWrongStation);
        return row;
    }
    if (h.DataType > 3) {
        row.Kind = rkDataType;
        row.Result = Fmt(rpWrongType, h.DataType);
    } else if (h.ChannelCount < 1 || h.ChannelCount > kMaxChannels) {
        row.Kind = rkChannels;
        row.Result = Fmt(rpWrongChannels, h.ChannelCount);
    } else if (row.Size != Expected(row.Layout, h.DataType, h.ChannelCount, h.Length)) {
        row.Kind = rkLength;
        row.Result = Fmt(rpWrongLength, static_cast<int>(h.Length));
    } else {
        return row;
    }
    row.Values = Three(h.DataType, h.ChannelCount, static_cast<uint32_t>(h.Length));
    row.Candidates = RepairCandidates(row.Layout, row.Size);
    for (size_t i = 0; i < row.Candidates.size(); ++i)
        if (row.Candidates[i].DataType == h.DataType && row.Candidates[i].Channels == h.ChannelCount) {
            row.Chosen = static_cast<int>(i);
            break;
        }
    return row;
}

void TFileRepairModel::CheckFiles() {
    rows_.clear();
    for (const QString& f : files_) rows_.push_back(Check(f));
}

void TFileRepairModel::Select(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    TRepairRow& r = rows_[static_cast<size_t>(row)];
    if (!r.Candidates.empty())
        r.Chosen = (r.Chosen + 1) % static_cast<int>(r.Candidates.size());
}

bool TFileRepairModel::Repair(const std::vector<int>& rows, const TRepairUi& ui) {
    struct TJob {
        TRepairRow row;
        TRepairCandidate cand;
        int64_t expected;
    };
    std::vector<TJob> jobs;
    std::vector<int> seen;
    for (int i : rows) {
        if (i < 0 || i >= static_cast<int>(rows_.size()) || std::find(seen.begin(), seen.end(), i) != seen.end())
            continue;
        seen.push_back(i);
        const TRepairRow& r = rows_[static_cast<size_t>(i)];
        if (!r.Repairable())
            continue;
        const TRepairCandidate& c = r.Candidates[static_cast<size_t>(r.Chosen)];
        jobs.push_back({r, c, Expected(r.Layout, c.DataType, c.Channels, c.Length)});
    }
    QString cuts;
    for (const TJob& j : jobs)
        if (j.row.Size > j.expected)
            cuts += QString::fromStdString(core::Format(RepairTexts().Utf8(rpCutLine), j.row.Path.toStdString().c_str(),
                                                        static_cast<long long>(j.row.Size - j.expected))) +
                    QStringLiteral("\r\n");
    const bool mayCut = cuts.isEmpty() || (ui.confirmCut && ui.confirmCut(Fmt(rpCutAsk, cuts)));

    bool any = false;
    auto recheck = [&] {
        if (any)
            CheckFiles();
    };
    try {
        for (const TJob& j : jobs) {
            const bool cut = j.row.Size > j.expected;
            if (cut && !mayCut)
                continue;
            TFileStream f(j.row.Path, fmOpenReadWrite | fmShareDenyWrite);
            // The file may have changed since it was checked: its size decides the cut.
            if (f.Size() != j.row.Size) {
                if (ui.message)
                    ui.message(Fmt(rpChanged, j.row.Path));
                continue;
            }
            THeaderBytes raw{};
            f.ReadExact(0, raw.data(), raw.size());
            Put16(raw.data() + hdr::DataType, static_cast<uint16_t>(j.cand.DataType));
            Put16(raw.data() + hdr::ChannelCount, static_cast<uint16_t>(j.cand.Channels));
            Put32(raw.data() + hdr::Length, static_cast<uint32_t>(j.cand.Length));
            f.WriteAt(0, raw.data(), raw.size());
            any = repaired_ = true;
            if (cut) {
                try {
                    f.SetSize(j.expected);
                } catch (const EFilerError&) {
                    if (ui.message)
                        ui.message(Fmt(rpCantCreate, j.row.Path));
                }
            }
        }
    } catch (...) {
        recheck();
        throw;
    }
    recheck();
    return any;
}

}  // namespace records
