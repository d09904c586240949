#include "records/css_export.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>

#include "core/codepage.h"
#include "core/format.h"
#include "gaugix/gaugix.h"
#include "records/convert_texts.h"
#include "records/qdb_time.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "records/zdb_file.h"

namespace records {
namespace {

constexpr size_t kCssChannels = 4;
constexpr size_t kDfileSize = 32;
constexpr int64_t kChunkSamples = 1 << 18;

std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }
std::string Right(const std::string& s, size_t w) { return s.size() < w ? std::string(w - s.size(), ' ') + s : s; }
std::string Left(const std::string& s, size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; }
std::string Int(int32_t v, size_t w) { return Right(std::to_string(v), w); }
std::string Fixed(double v, size_t w, int prec) { return Right(FixedText(v, prec), w); }

bool HasBlankOrControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

[[noreturn]] void Refuse(ConvertText t, const std::string& a, const std::string& b = std::string()) {
    throw EFilerError(core::Format(ConvertTexts().Utf8(t), a.c_str(), b.c_str()));
}

// The dfile names an existing descriptor already uses (the fourth field from the end).
QSet<QString> NamedDataFiles(const QString& desc) {
    QSet<QString> names;
    QFile f(desc);
    if (!f.open(QIODevice::ReadOnly)) return names;
    while (!f.atEnd()) {
        const QList<QByteArray> t = f.readLine().simplified().split(' ');
        if (t.size() >= 4) names.insert(core::Decode8Bit(t[t.size() - 4]));
    }
    return names;
}

void PutLE32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Counts of n items of b bytes (stride apart) as 32-bit little-endian values: 4-byte items
// as they are, 16-bit integers shifted left by 16 - ScaleExp, 16-bit float items as the
// counts they decode to.
void Widen(const TQDBHeader& h, const uint8_t* src, size_t stride, size_t n, uint8_t* out) {
    const int b = QDBItemSize(h.DataType);
    for (size_t i = 0; i < n; ++i, src += stride, out += 4) {
        if (b == 4) {
            std::memcpy(out, src, 4);
        } else if (h.DataType == 3) {
            const int shift = std::clamp(16 - static_cast<int>(h.ScaleExp), 0, 16);
            const int64_t v = static_cast<int64_t>(static_cast<int16_t>(static_cast<uint16_t>(src[0] | (src[1] << 8))))
                              << shift;
            PutLE32(out, static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                                   std::numeric_limits<int32_t>::max())));
        } else {
            PutLE32(out, QDBDecodeDataItem(h.DataType, src));
        }
    }
}

bool Convert(const TCssTable& table, const QString& srcFile, const QString& descFile, bool rewrite, bool zdb) {
    const TRecordFileKind want = zdb ? TRecordFileKind::Zdb : TRecordFileKind::Qdb;
    if (RecordFileKindOf(srcFile) != want) return false;
    QString desc = descFile;
    {
        const QFileInfo fi(desc);
        if (fi.suffix().toLower() != QLatin1String("wfd")) {
            const QString name = fi.fileName();
            const int dot = name.lastIndexOf(QChar('.'));
            desc.chop(dot >= 0 ? name.size() - dot : 0);
            desc += QStringLiteral(".wfd");
        }
    }

    // The source is checked whole (layout, sizes, channels, samples) before anything is written.
    const std::unique_ptr<TZDBFile> src = zdb ? std::make_unique<TZDBFile>(srcFile, fmOpenRead | fmShareDenyWrite)
                                              : std::make_unique<TQDBFile>(srcFile, fmOpenRead | fmShareDenyWrite);
    const TQDBHeader& h = src->Header();
    const bool frac1024 = zdb;

    TWfdisc row;
    const QString number = QString::number(h.StationNum);
    for (const auto& [num, code] : table)
        if (num.trimmed() == number) row.sta = core::Encode8BitStd(code);
    if (HasBlankOrControl(row.sta)) Refuse(cvWhiteSpace, row.sta);
    row.time = HeaderEpochSeconds(h.StartTime, frac1024);
    const int year = ExpandYear(h.StartTime.Year);
    row.jdate = year * 1000 + QDate(year, h.StartTime.Month, h.StartTime.Day).dayOfYear();
    row.nsamp = h.Length;
    row.samprate = static_cast<float>(QDBRealDiscrFreq(h.DiscrFreq));
    if (!(row.samprate > 0) || !std::isfinite(row.samprate))
        Refuse(cvBadRate, srcFile.toStdString(), core::Format("%g", static_cast<double>(row.samprate)));
    row.endtime = row.time + (row.nsamp - 1) / static_cast<double>(row.samprate);
    row.instype = h.SenType == 1 ? "Vel" : h.SenType == 2 ? "Aks" : "N/A";

    // The data files sit beside the descriptor, each named exactly as its line says.
    std::string base = core::Encode8BitStd(QFileInfo(srcFile).fileName());
    base.resize(base.size() >= 3 ? base.size() - 3 : 0);
    const QString folder = QFileInfo(desc).path();
    const size_t channels = std::min<size_t>(h.ChannelCount, kCssChannels);
    const QSet<QString> named = rewrite ? QSet<QString>() : NamedDataFiles(desc);
    std::vector<TWfdisc> rows;
    QSet<QString> mine;
    for (size_t n = 1; n <= channels; ++n) {
        TWfdisc r = row;
        r.chan = CssChannelCode(static_cast<int>(n)).toStdString();
        r.dfile = Cut(base, kDfileSize - r.chan.size()) + r.chan;
        if (HasBlankOrControl(r.dfile)) Refuse(cvWhiteSpace, r.dfile);
        const QString df = core::Decode8Bit(r.dfile);
        if (mine.contains(df) || named.contains(df)) Refuse(cvNameClash, r.dfile, desc.toStdString());
        mine.insert(df);
        rows.push_back(r);
    }

    TOutputFile descOut(desc);
    std::vector<std::unique_ptr<TOutputFile>> dataOut;
    {
        TFileStream d(descOut.TempName(), fmCreate);
        int64_t pos = 0;
        if (!rewrite && QFileInfo(desc).isFile()) {
            QFile old(desc);
            if (!old.open(QIODevice::ReadOnly)) throw EFOpenError(old.errorString().toStdString());
            const QByteArray bytes = old.readAll();
            d.WriteAt(0, bytes.constData(), static_cast<size_t>(bytes.size()));
            pos = bytes.size();
        }
        for (const TWfdisc& r : rows) {
            const std::string line = FormatWfdiscLine(r);
            d.WriteAt(pos, line.data(), line.size());
            pos += static_cast<int64_t>(line.size());
        }
    }

    std::vector<std::unique_ptr<TFileStream>> files;
    for (const TWfdisc& r : rows) {
        dataOut.push_back(std::make_unique<TOutputFile>(folder + QChar('/') + core::Decode8Bit(r.dfile)));
        files.push_back(std::make_unique<TFileStream>(dataOut.back()->TempName(), fmCreate));
    }
    const int64_t b = QDBItemSize(h.DataType);
    const int64_t c = h.ChannelCount;
    const int64_t s = h.Length;
    const int64_t chunks = (s + kChunkSamples - 1) / kChunkSamples;
    TPanelSteps panel(chunks > 16,
                      QString::fromStdString(core::Format(ConvertTexts().Utf8(cvConvertCaption),
                                                          srcFile.toStdString().c_str(), desc.toStdString().c_str())),
                      chunks);
    std::vector<uint8_t> in, out;
    try {
        for (int64_t first = 0; first < s; first += kChunkSamples) {
            const int64_t k = std::min(kChunkSamples, s - first);
            out.resize(static_cast<size_t>(k * 4));
            if (src->Layout() == TRecordLayout::Zdb) {
                in.resize(static_cast<size_t>(k * c * b));
                src->ReadExact(kZdbPreamble + first * c * b, in.data(), in.size());
                for (size_t ch = 0; ch < channels; ++ch) {
                    Widen(h, in.data() + ch * static_cast<size_t>(b), static_cast<size_t>(c * b), static_cast<size_t>(k),
                          out.data());
                    files[ch]->WriteAt(first * 4, out.data(), out.size());
                }
            } else {
                in.resize(static_cast<size_t>(k * b));
                for (size_t ch = 0; ch < channels; ++ch) {
                    const int64_t block = static_cast<int64_t>(kQDBHeaderSize) +
                                          static_cast<int64_t>(ch) * (s * b + kQdbPrefixSize) + kQdbPrefixSize;
                    src->ReadExact(block + first * b, in.data(), in.size());
                    Widen(h, in.data(), static_cast<size_t>(b), static_cast<size_t>(k), out.data());
                    files[ch]->WriteAt(first * 4, out.data(), out.size());
                }
            }
            panel.Advance();
        }
    } catch (const core::ECancelOperation&) {
        ShowRecordMessage(ConvertTextOf(cvCancelCopy), false);
        return false;
    }
    files.clear();
    for (auto& o : dataOut) o->Commit();
    descOut.Commit();
    return true;
}

}  // namespace

std::string FormatWfdiscLine(const TWfdisc& r) {
    std::string l;
    l += Right(Cut(r.sta, 6), 6) + ' ';
    l += Left(Cut(r.chan, 8), 8) + ' ';
    l += Fixed(r.time, 17, 5) + ' ';
    l += Int(r.wfid, 8) + ' ';
    l += Int(r.chanid, 8) + ' ';
    l += Int(r.jdate, 8) + ' ';
    l += Fixed(r.endtime, 17, 5) + ' ';
    l += Int(r.nsamp, 8) + ' ';
    l += Fixed(r.samprate, 11, 6) + ' ';
    l += Fixed(r.calib, 16, 6) + ' ';
    l += Fixed(r.calper, 16, 6) + ' ';
    l += Right(Cut(r.instype, 6), 6) + ' ';
    l += Right(Cut(r.segtype, 1), 1) + ' ';
    l += Right(Cut(r.datatype, 2), 2) + ' ';
    l += Right(Cut(r.clip, 1), 1) + ' ';
    l += Right(Cut(r.dir, 64), 64) + ' ';
    l += Right(Cut(r.dfile, 32), 32) + ' ';
    l += Int(r.foff, 10) + ' ';
    l += Int(r.commid, 8) + ' ';
    l += Right(Cut(r.lddate, 17), 17);
    l += "\r\n";
    return l;
}

QString CssChannelCode(int n) {
    switch (n) {
        case 1: return QStringLiteral("Z");
        case 2: return QStringLiteral("N");
        case 3: return QStringLiteral("E");
        default: return QStringLiteral("Z2");
    }
}

double HeaderEpochSeconds(const TQDBTime& t, bool fractionIs1024) {
    const int ms = fractionIs1024 ? Ticks1024ToMs(t.Fraction) : t.Fraction;
    // Whole days and the time of day apart, so the fraction keeps its digits.
    const double day = EncodeDateTime(ExpandYear(t.Year), t.Month, t.Day, 0, 0, 0, 0);
    const double epoch = EncodeDateTime(1970, 1, 1, 0, 0, 0, 0);
    if (ms < 0 || ms > 999 || t.Hour > 23 || t.Minute > 59 || t.Second > 59)
        EncodeDateTime(ExpandYear(t.Year), t.Month, t.Day, t.Hour, t.Minute, t.Second, ms);  // raises
    return (day - epoch) * 86400.0 + ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) + ms / 1000.0;
}

bool ConvertQDBToCSS(const TCssTable& table, const QString& srcFile, const QString& descFile, bool rewrite) {
    return Convert(table, srcFile, descFile, rewrite, false);
}

bool ConvertZDBToCSS(const TCssTable& table, const QString& srcFile, const QString& descFile, bool rewrite) {
    return Convert(table, srcFile, descFile, rewrite, true);
}

}  // namespace records
