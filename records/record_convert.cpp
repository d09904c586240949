#include "records/record_convert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "core/arr_classes.h"
#include "core/codepage.h"
#include "core/format.h"
#include "core/progress_copy.h"
#include "gaugix/gaugix.h"
#include "records/convert_hooks.h"
#include "records/convert_texts.h"
#include "records/record_progress.h"
#include "records/qdb_time.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

namespace records {
namespace {

std::mutex& HookLock() {
    static std::mutex m;
    return m;
}
TMiniSeedHooks& Hooks() {
    static TMiniSeedHooks h;
    return h;
}

std::string Text(ConvertText t) { return ConvertTexts().Utf8(t); }
std::string U8(const QString& s) { return s.toStdString(); }

QString FolderOf(const QString& fileName) {
    const QString dir = QFileInfo(fileName).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

std::atomic<uint32_t> gTempCounter{0};

// The largest count magnitude of n items, as the QDB channel prefix counts it.
int64_t MaxMagnitude(int dataType, const uint8_t* p, size_t n, int64_t b) {
    int64_t m = 0;
    for (size_t i = 0; i < n; ++i, p += b) {
        int64_t v;
        if (dataType == 1 || dataType == 2) {
            uint32_t u = 0;
            for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(p[k]) << (8 * k);
            v = static_cast<int32_t>(u);
        } else if (dataType == 3) {
            v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        } else {
            v = QDBDecodeDataItem(dataType, p);
        }
        m = std::max(m, v < 0 ? -v : v);
    }
    return m;
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Free space available to the user on the drive of fileName's folder; -1 when unknown.
int64_t FreeSpaceFor(const QString& fileName) {
    const QStorageInfo si(FolderOf(fileName));
    if (!si.isValid()) return -1;
    return si.bytesAvailable();
}

void RequireSpace(const QString& dest, int64_t bytes) {
    const int64_t free = FreeSpaceFor(dest);
    if (free < 0 || free <= bytes)
        throw EFilerError(core::Format(Text(cvCantCreate).c_str(), U8(dest).c_str()));
}

bool IsIntegerText(const QString& s) {
    bool ok = false;
    s.toLongLong(&ok, 10);
    return ok;
}

QString CaptionOf(ConvertText t, const QString& a, const QString& b) {
    return QString::fromStdString(core::Format(Text(t).c_str(), U8(a).c_str(), U8(b).c_str()));
}

TQDBHeader ReadHeaderOf(const QString& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    THeaderBytes raw{};
    f.ReadExact(0, raw.data(), raw.size());
    return DecodeHeader(raw.data());
}

// Raw copy of one QDB channel block (prefix and items) between two records of one layout.
void CopyQdbChannel(TFileStream& from, TFileStream& to, const TQDBHeader& h, int channel) {
    const int64_t b = QDBItemSize(h.DataType);
    const int64_t block = static_cast<int64_t>(h.Length) * b + kQdbPrefixSize;
    const int64_t start = static_cast<int64_t>(kQDBHeaderSize) + channel * block;
    constexpr int64_t kPiece = 8 << 20;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min(block, kPiece)));
    for (int64_t done = 0; done < block; done += kPiece) {
        const size_t n = static_cast<size_t>(std::min(kPiece, block - done));
        from.ReadExact(start + done, buf.data(), n);
        to.WriteAt(start + done, buf.data(), n);
    }
}

// Blocks of a channel-wise conversion: the first holds the remainder.
struct TBlocks {
    int64_t count = 0, first = 0;
    explicit TBlocks(int64_t length) {
        count = (length + kConversionBlock - 1) / kConversionBlock;
        first = length % kConversionBlock;
        if (first == 0) first = kConversionBlock;
    }
    int64_t Start(int64_t i) const { return i == 0 ? 0 : first + (i - 1) * kConversionBlock; }
    int64_t Size(int64_t i) const { return i == 0 ? first : kConversionBlock; }
};

void ShowCancel() { ShowRecordMessage(ConvertTextOf(cvCancelCopy), false); }

}  // namespace

// ---- hooks ----

void SetMiniSeedHooks(TMiniSeedHooks hooks) {
    std::lock_guard g(HookLock());
    Hooks() = std::move(hooks);
}

TMiniSeedHooks GetMiniSeedHooks() {
    std::lock_guard g(HookLock());
    return Hooks();
}

// ---- outputs ----

TOutputFile::TOutputFile(QString finalName) : final_(std::move(finalName)) {
    const QString b = QString::number(static_cast<qint64>(::getpid())) + QChar('_') +
                      QString::number(gTempCounter.fetch_add(1) + 1);
    MakeTempFileName(temp_, FolderOf(final_), QFileInfo(final_).fileName(), b);
}

TOutputFile::~TOutputFile() {
    if (!done_) QFile::remove(temp_);
}

void TOutputFile::Commit() {
    const QByteArray from = QFile::encodeName(temp_), to = QFile::encodeName(final_);
    if (::rename(from.constData(), to.constData()) != 0) {
        const std::string why = std::strerror(errno);
        QFile::remove(temp_);
        done_ = true;
        throw EFilerError(
            core::Format(Text(cvCantRename).c_str(), from.constData(), to.constData(), why.c_str()));
    }
    done_ = true;
}

void TOutputFile::Discard() {
    if (!done_) QFile::remove(temp_);
    done_ = true;
}

bool SameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString SafePathComponent(const QString& text) {
    QString s = text;
    for (QChar& c : s)
        if (c == QChar('/') || c == QChar('\\') || c == QChar(':') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar('_');
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return QString();
    return s;
}

void CheckOutputSize(const QString& fileName, int64_t size) {
    if (size >= kOutputSizeLimit || size < 0)
        throw EFilerError(core::Format(Text(cvTooLarge).c_str(), U8(fileName).c_str(),
                                       std::to_string(size).c_str()));
}

// ---- copy ----

bool CopyFileWithProgress(const QString& src, const QString& dest, QString* error) {
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) {
        const QString why = QString::fromStdString(
            core::Format(Text(cvCopyFailed).c_str(), U8(src).c_str(), U8(dest).c_str(), U8(in.errorString()).c_str()));
        ShowRecordMessage(why, true);
        if (error) *error = why;
        return false;
    }
    const int64_t size = in.size();
    in.close();
    constexpr int64_t kPanelFrom = 4194304;
    TPanelSteps panel(size > kPanelFrom, CaptionOf(cvCopyCaption, src, dest), kPanelFrom);
    core::TCopyOptions o;
    if (panel.Shown()) {
        o.cancelFlag = panel.State()->CancelFlagAddress();
        o.progress = [&](int64_t done, int64_t total) {
            panel.SetPosition(total > 0 ? std::llround(static_cast<double>(done) / static_cast<double>(total) *
                                                       static_cast<double>(kPanelFrom))
                                        : 0);
            panel.Pump();
            return !panel.CancelPressed();
        };
    }
    QString why;
    const core::TCopyResult r = core::CopyFileWithProgress(src, dest, o, &why);
    if (r == core::TCopyResult::Ok) return true;
    if (r == core::TCopyResult::Cancelled) {
        ShowCancel();
        if (error) *error = ConvertTextOf(cvCancelCopy);
        return false;
    }
    const QString msg = QString::fromStdString(
        core::Format(Text(cvCopyFailed).c_str(), U8(src).c_str(), U8(dest).c_str(), U8(why).c_str()));
    if (error) *error = msg;
    return false;
}

// ---- ZDB or CDB to QDB ----

bool ConvertZDBToQDB(const QString& src, const QString& dest) {
    TFileStream in(src, fmOpenRead | fmShareDenyWrite);
    const int64_t srcSize = in.Size();
    if (srcSize < kZdbPreamble) throw EWrongFileFormat(TFormatFault::WrongLength, src);
    std::vector<uint8_t> pre(static_cast<size_t>(kZdbPreamble));
    if (in.ReadAt(0, pre.data(), pre.size()) != pre.size()) throw EWrongFileFormat(TFormatFault::WrongLength, src);
    TQDBHeader h = DecodeHeader(pre.data());
    // Every divisor and count is checked before it is used.
    if (h.ChannelCount == 0 || h.ChannelCount > kMaxChannels) throw EWrongFileFormat(TFormatFault::ChannelCount, src);
    if (h.Length < 1) throw EWrongFileFormat(TFormatFault::RecordLength, src);
    const int64_t b = h.DataType <= 3 ? QDBItemSize(h.DataType) : 0;
    if (b <= 0)
        throw EFilerError(core::Format(Text(cvBadDataType).c_str(), U8(src).c_str(), static_cast<int>(h.DataType)));
    const int64_t c = h.ChannelCount;
    const int64_t row = c * b;
    int64_t s = h.Length;
    int64_t data = row * s;
    if (srcSize - kZdbPreamble - data < 0) {
        const int64_t ns = (srcSize - kZdbPreamble) / row;
        if (ns < 1) throw EWrongFileFormat(TFormatFault::RecordLength, src);
        ShowRecordMessage(QString::fromStdString(core::Format(
                              Text(cvTruncated).c_str(), U8(src).c_str(), static_cast<int>(h.Length),
                              static_cast<long long>(srcSize), U8(dest).c_str(), static_cast<int>(ns))),
                          false);
        s = ns;
        data = row * s;
        h.Length = static_cast<int32_t>(s);
    }
    const int64_t outSize = c * kQdbPrefixSize + data + static_cast<int64_t>(kQDBHeaderSize);
    CheckOutputSize(dest, outSize);
    RequireSpace(dest, outSize);

    TOutputFile out(dest);
    {
        TFileStream o(out.TempName(), fmCreate);
        try {
            o.SetSize(outSize);
        } catch (const EFilerError&) {
            throw EFilerError(core::Format(Text(cvCantCreate).c_str(), U8(dest).c_str()));
        }
        h.StartTime.Fraction = static_cast<uint16_t>(Ticks1024ToMs(h.StartTime.Fraction));
        const THeaderBytes raw = EncodeHeader(h);
        o.WriteAt(0, raw.data(), raw.size());

        const int64_t chunk = std::max<int64_t>(row, (b * 65536) / row * row);
        const int64_t steps = (outSize - row - static_cast<int64_t>(kQDBHeaderSize)) / chunk;
        TPanelSteps panel(steps > 16, CaptionOf(cvConvertCaption, src, dest), steps);
        std::vector<int64_t> pos(static_cast<size_t>(c)), maxMag(static_cast<size_t>(c), 0);
        for (int64_t ch = 0; ch < c; ++ch)
            pos[static_cast<size_t>(ch)] = static_cast<int64_t>(kQDBHeaderSize) + ch * (s * b + kQdbPrefixSize) +
                                           kQdbPrefixSize;
        std::vector<uint8_t> buf(static_cast<size_t>(chunk));
        std::vector<uint8_t> plane(static_cast<size_t>(chunk / c));
        try {
            for (int64_t done = 0; done < data;) {
                const size_t want = static_cast<size_t>(std::min(chunk, data - done));
                const size_t got = in.ReadAt(kZdbPreamble + done, buf.data(), want);
                if (got != want) throw EWrongFileFormat(TFormatFault::WrongLength, src);
                const int64_t rows = static_cast<int64_t>(got) / row;
                for (int64_t ch = 0; ch < c; ++ch) {
                    uint8_t* p = plane.data();
                    for (int64_t r = 0; r < rows; ++r, p += b)
                        std::memcpy(p, buf.data() + r * row + ch * b, static_cast<size_t>(b));
                    const size_t n = static_cast<size_t>(rows * b);
                    o.WriteAt(pos[static_cast<size_t>(ch)], plane.data(), n);
                    pos[static_cast<size_t>(ch)] += static_cast<int64_t>(n);
                    int64_t& m = maxMag[static_cast<size_t>(ch)];
                    m = std::max(m, MaxMagnitude(h.DataType, plane.data(), static_cast<size_t>(rows), b));
                }
                done += static_cast<int64_t>(got);
                panel.Advance();
            }
        } catch (const core::ECancelOperation&) {
            ShowCancel();
            return false;
        }
        for (int64_t ch = 0; ch < c; ++ch) {
            const int64_t m = maxMag[static_cast<size_t>(ch)];
            uint8_t prefix[4];
            PutLE32(prefix, m < 1 ? 2147483647u : static_cast<uint32_t>(std::min<int64_t>(m, 2147483647)));
            o.WriteAt(static_cast<int64_t>(kQDBHeaderSize) + ch * (s * b + kQdbPrefixSize), prefix, sizeof prefix);
        }
    }
    out.Commit();
    return true;
}

// ---- channel-wise conversions ----

TConversionPair::~TConversionPair() = default;

bool TConversionPair::Open(const QString& src, const QString& dest) {
    srcName_ = src;
    destName_ = dest;
    srcQdb_ = RecordFileKindOf(src) == TRecordFileKind::Qdb;
    inPlace_ = SameFile(src, dest);
    if (inPlace_ && !srcQdb_) return false;
    if (srcQdb_)
        src_ = std::make_unique<TQDBFile>(src, fmOpenRead | fmShareDenyWrite);
    else
        src_ = std::make_unique<TZDBFile>(src, fmOpenRead | fmShareDenyWrite);
    TQDBHeader h = src_->Header();
    CheckOutputSize(dest, QDBFileSize(h.DataType, h.ChannelCount, h.Length));
    if (!srcQdb_) h.StartTime.Fraction = static_cast<uint16_t>(Ticks1024ToMs(h.StartTime.Fraction));
    out_ = std::make_unique<TOutputFile>(dest);
    dest_ = std::make_unique<TQDBFile>(out_->TempName(), fmCreate);
    dest_->WriteHeader(h);
    return true;
}

void TConversionPair::Commit() {
    src_.reset();
    dest_.reset();
    if (out_) out_->Commit();
}

bool OpenConversionPair(const QString& src, const QString& dest, TConversionPair& pair) { return pair.Open(src, dest); }

namespace {

double IntegratorCut() {
    app::TGlbDlg* g = app::GlbDlg();
    const double fc = g ? g->GetIntegratorCutFreq() : 1.0;
    return fc > 0 && std::isfinite(fc) ? fc : 1.0;
}

double RateOf(const TQDBHeader& h, const QString& name) {
    const double fs = QDBRealDiscrFreq(h.DiscrFreq);
    if (!(fs > 0) || !std::isfinite(fs))
        throw EFilerError(core::Format(Text(cvBadRate).c_str(), U8(name).c_str(), core::Format("%g", fs).c_str()));
    return fs;
}

}  // namespace

bool IntegrateOrDifferentiate(const QString& src, const QString& dest, int kind, const TSensorTypes& sensorTypes,
                              const TSensorScales* sensorScales, uint32_t channelMask) {
    TConversionPair pair;
    if (!pair.Open(src, dest)) return false;
    TQDBHeader h = pair.Dest().Header();
    int32_t types[kMaxChannels];
    for (size_t i = 0; i < kMaxChannels; ++i) types[i] = sensorTypes[i] == 1 || sensorTypes[i] == 2 ? sensorTypes[i] : 0;
    h.SenType = 0;
    h.SenWord = static_cast<uint16_t>(QDBSenArrayToWord(types));
    if (sensorScales) h.SenScales = *sensorScales;
    if (kind == kIntegrate) h.Processing = static_cast<int16_t>(h.Processing + 1);
    if (kind == kDifferentiate) h.Processing = static_cast<int16_t>(h.Processing - 1);
    pair.Dest().WriteHeader(h);

    const double fs = RateOf(h, src);
    const double fc = IntegratorCut();
    const double a = std::exp(-2.0 * M_PI * fc / fs);
    const double gain = -1.0 / (2.0 * M_PI * fc);
    const int c = h.ChannelCount;
    const TBlocks blocks(h.Length);
    const ConvertText caption =
        kind == kIntegrate ? cvIntegrateCaption : kind == kDifferentiate ? cvDifferentiateCaption : cvOtherCaption;
    TPanelSteps panel(blocks.count > 16, CaptionOf(caption, src, dest), c * blocks.count);
    try {
        core::TArr_r_d arr;
        for (int ch = 0; ch < c; ++ch) {
            const bool on = (channelMask >> ch) & 1u;
            if (!on && pair.Src().Layout() == TRecordLayout::Qdb) {
                // A channel left alone keeps its bytes, prefix included.
                CopyQdbChannel(pair.Src(), pair.Dest(), h, ch);
                panel.Advance(blocks.count);
                continue;
            }
            double y = 0.0, p = 0.0;
            for (int64_t k = 0; k < blocks.count; ++k) {
                const int64_t n = blocks.Size(k);
                arr.SetCount(static_cast<size_t>(n));
                pair.Src().ReadChannel(&arr, ch, false, blocks.Start(k));
                if (on) {
                    double* v = static_cast<double*>(arr.Data());
                    if (kind == kIntegrate) {
                        for (int64_t i = 0; i < n; ++i) {
                            y = v[i] * (1.0 - a) + a * y;
                            v[i] = y * gain;
                        }
                    } else if (kind == kDifferentiate) {
                        for (int64_t i = 0; i < n; ++i) {
                            const double x = v[i];
                            v[i] = (x - p) * fs;
                            p = x;
                        }
                    }
                }
                pair.Dest().WriteChannel(&arr, ch, false, n, blocks.Start(k), 0);
                panel.Advance();
            }
        }
    } catch (const core::ECancelOperation&) {
        ShowCancel();
        return false;
    }
    pair.Commit();
    return true;
}

bool IntegrateAll(const QString& src, const QString& dest, int kind, const TSensorTypes& sensorTypes,
                  const TSensorScales* sensorScales) {
    return IntegrateOrDifferentiate(src, dest, kind, sensorTypes, sensorScales, 0xFFFFFFFFu);
}

bool RemoveMean(const QString& src, const QString& dest, uint32_t channelMask) {
    TConversionPair pair;
    if (!pair.Open(src, dest)) return false;
    const TQDBHeader h = pair.Dest().Header();
    const int c = h.ChannelCount;
    const TBlocks blocks(h.Length);
    TPanelSteps panel(blocks.count > 8, CaptionOf(cvRemoveMeanCaption, src, dest), c * blocks.count * 2);
    try {
        core::TArr_r_d arr;
        for (int ch = 0; ch < c; ++ch) {
            const bool on = (channelMask >> ch) & 1u;
            if (!on && pair.Src().Layout() == TRecordLayout::Qdb) {
                CopyQdbChannel(pair.Src(), pair.Dest(), h, ch);
                panel.Advance(2 * blocks.count);
                continue;
            }
            double mean = 0.0;
            if (on) {
                double sum = 0.0;
                for (int64_t k = 0; k < blocks.count; ++k) {
                    arr.SetCount(static_cast<size_t>(blocks.Size(k)));
                    pair.Src().ReadChannel(&arr, ch, false, blocks.Start(k));
                    const double* v = static_cast<const double*>(arr.Data());
                    for (int64_t i = 0; i < blocks.Size(k); ++i) sum += v[i];
                    panel.Advance();
                }
                mean = sum / static_cast<double>(h.Length);
            } else {
                panel.Advance(blocks.count);
            }
            for (int64_t k = 0; k < blocks.count; ++k) {
                const int64_t n = blocks.Size(k);
                arr.SetCount(static_cast<size_t>(n));
                pair.Src().ReadChannel(&arr, ch, false, blocks.Start(k));
                if (on) {
                    double* v = static_cast<double*>(arr.Data());
                    for (int64_t i = 0; i < n; ++i) v[i] -= mean;
                }
                pair.Dest().WriteChannel(&arr, ch, false, n, blocks.Start(k), 0);
                panel.Advance();
            }
        }
    } catch (const core::ECancelOperation&) {
        ShowCancel();
        return false;
    }
    pair.Commit();
    return true;
}

bool RemoveMeanAll(const QString& src, const QString& dest) { return RemoveMean(src, dest, 0xFFFFFFFFu); }

// ---- names ----

void MakeTempFileName(QString& name, const QString& dir, const QString& a, const QString& b) {
    QString d = dir;
    // The folder's own delimiter style is kept (a folder written with backslashes gets one).
    if (!d.endsWith(QChar('/')) && !d.endsWith(QChar('\\')))
        d += d.contains(QChar('\\')) && !d.contains(QChar('/')) ? QChar('\\') : QChar('/');
    name = d + a + QChar('-') + b + QStringLiteral(".tmp");
}

void MakeOutputFileName(QString& name, const QString& destDir, const QString& srcFile, const QString& nameSource,
                        const QString& ext, bool noSubfolder) {
    const QString base = nameSource.isEmpty() ? srcFile : nameSource;
    const TQDBHeader h = ReadHeaderOf(srcFile);
    QString file = QFileInfo(base).fileName().toLower();
    QString ownExt;
    const int dot = file.lastIndexOf(QChar('.'));
    if (dot >= 0) {
        ownExt = file.mid(dot);
        file.truncate(dot);
    }
    const QString useExt = ext.isEmpty() ? ownExt : ext;
    const int l = static_cast<int>(file.size());
    const QString number = QString::asprintf("%4.4d", static_cast<int>(h.StationNum));
    if (l < 5 || l > 8) {
        file = number + file;
    } else if (IsIntegerText(file.left(l - 4)) && IsIntegerText(file.right(4))) {
        file = number + file.right(4);
    }
    QString sub;
    app::TGlbDlg* g = app::GlbDlg();
    if (g && g->DataSubdirSltr() != 0 && !noSubfolder) {
        if (g->DataSubdirSltr() == 1) {
            sub = app::DeviceNumberToStr5(h.StationNum);
        } else if (g->DataSubdirSltr() == 2 && HeaderVersionAbove(h, 5, 4)) {
            const auto nul = std::find(h.PointCode.begin(), h.PointCode.end(), '\0');
            sub = core::Decode8Bit(std::string_view(h.PointCode.data(), static_cast<size_t>(nul - h.PointCode.begin())));
        }
        // A header field never names anything but one folder inside destDir.
        sub = SafePathComponent(sub);
    }
    QString folder = destDir;
    if (!folder.endsWith(QChar('/'))) folder += QChar('/');
    if (!sub.isEmpty()) folder += sub + QChar('/');
    QDir().mkpath(folder);
    name = folder + file + useExt;
}

void MakeChannelFileName(QString& name, const QString& fileName, int channel) {
    QString part;
    if (app::TGlbDlg* g = app::GlbDlg()) part = SafePathComponent(g->GetChannelName(channel));
    if (part.isEmpty()) part = QString::asprintf("%2.2d", channel);
    const QFileInfo fi(fileName);
    const QString file = fi.fileName();
    const int dot = file.lastIndexOf(QChar('.'));
    const qsizetype at = fileName.size() - file.size() + (dot >= 0 ? dot : file.size());
    name = fileName.left(at) + QChar('_') + part + fileName.mid(at);
}

std::unique_ptr<TZDBFile> OpenRecordForReading(const QString& fileName, bool& fractionIs1024) {
    const TRecordFileKind kind = RecordFileKindOf(fileName);
    fractionIs1024 = kind == TRecordFileKind::Zdb || kind == TRecordFileKind::Cdb;
    if (kind == TRecordFileKind::Qdb) return std::make_unique<TQDBFile>(fileName, fmOpenRead | fmShareDenyWrite);
    if (fractionIs1024) return std::make_unique<TZDBFile>(fileName, fmOpenRead | fmShareDenyWrite);
    const TMiniSeedHooks hooks = GetMiniSeedHooks();
    if (!hooks.OpenForReading)
        throw EFilerError(core::Format(Text(cvNotInstalled).c_str(), "miniSEED"));
    return hooks.OpenForReading(fileName);
}

}  // namespace records

namespace records {

std::string FixedText(double v, int prec) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    if (r.ec != std::errc()) return std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
    return std::string(buf, r.ptr);
}

}  // namespace records
