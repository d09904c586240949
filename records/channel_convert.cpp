#include "records/channel_convert.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/arr_classes.h"
#include "core/format.h"
#include "core/math_routines.h"
#include "core/spin_fmt.h"
#include "gaugix/gaugix.h"
#include "platform/registry.h"
#include "records/convert_texts.h"
#include "records/qdb_time.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "records/zdb_file.h"

namespace records {

namespace {

const QString kSection = QStringLiteral("Data");

// The registry names of the toggle masks, in the order of TConvToggle.
const char* const kToggleValues[ctToggleCount] = {
    "cFileConvMidBtns",    "cFileConvIntBtns",        "cFileConvDiffBtns",     "cFileConvSinAddBtns",
    "cFileConvSinReplaceBtns", "cFileConvSinCosBtns", "cFileConvNoiseAddBtns", "cFileConvNoiseReplaceBtns",
};
const char* const kFieldValues[cfFieldCount] = {"cFileConvSinAmp", "cFileConvSinFreq", "cFileConvNoiseAmp"};

// The toggle that a toggle releases when pressed; -1 for none.
int PartnerOf(int t) {
    switch (t) {
        case ctInt: return ctDiff;
        case ctDiff: return ctInt;
        case ctSinAdd: return ctSinReplace;
        case ctSinReplace: return ctSinAdd;
        case ctNoiseAdd: return ctNoiseReplace;
        case ctNoiseReplace: return ctNoiseAdd;
        default: return -1;
    }
}

bool Bit(uint32_t mask, int f) { return ((mask >> f) & 1u) != 0; }

}  // namespace

// ---- destination objects ----

int TDestFileObject::ChannelCount() const {
    int n = 0;
    while (n < kConvChannels && Channels[static_cast<size_t>(n)] != 0) ++n;
    return n;
}

QString ChannelConvOutputName(const TDestFileObject& d) {
    const QFileInfo fi(d.SourceName);
    QString name = fi.completeBaseName();
    for (int f = 0; f < d.ChannelCount(); ++f) name += QChar('_') + QString::number(d.Channels[static_cast<size_t>(f)]);
    const QString folder = d.SourceName.left(d.SourceName.size() - fi.fileName().size());
    return folder + name + QStringLiteral(".qdb");
}

double ConvFieldValue(const QString& text) { return core::ParseUserFloat(text.trimmed(), false).value_or(0.0); }

std::vector<int64_t> ChannelConvBlocks(int64_t n) {
    std::vector<int64_t> blocks;
    if (n <= 0)
        return blocks;
    const int64_t first = n % kChannelConvBlock;
    blocks.push_back(first == 0 ? kChannelConvBlock : first);
    for (int64_t done = blocks.front(); done < n; done += kChannelConvBlock) blocks.push_back(kChannelConvBlock);
    return blocks;
}

TQDBHeader ChannelConvHeader(const TQDBHeader& source, const TDestFileObject& d, bool fractionIs1024) {
    TQDBHeader h = source;
    const int c = d.ChannelCount();
    h.ChannelCount = static_cast<uint16_t>(c);
    h.ChannelMask = 0;
    h.ChannelAtt.fill(0);
    h.SenScales.fill(0.0f);
    int32_t types[kMaxChannels] = {};
    QDBSenWordToArray(source.SenType, source.SenWord, types);
    int32_t outTypes[kMaxChannels] = {};
    for (int f = 0; f < c; ++f) {
        const int in = d.Channels[static_cast<size_t>(f)] - 1;
        if (in < 0 || in >= static_cast<int>(kMaxChannels))
            continue;
        if (Bit(source.ChannelMask, in))
            h.ChannelMask = static_cast<uint16_t>(h.ChannelMask | (1u << f));
        h.ChannelAtt[static_cast<size_t>(f)] = source.ChannelAtt[static_cast<size_t>(in)];
        h.SenScales[static_cast<size_t>(f)] = source.SenScales[static_cast<size_t>(in)];
        outTypes[f] = types[in];
    }
    // The per-channel sensor types travel with their channels; a common type alone (no
    // per-channel word) holds for every channel as before.
    if (source.SenWord != 0)
        h.SenWord = static_cast<uint16_t>(QDBSenArrayToWord(outTypes));
    if (fractionIs1024)
        h.StartTime.Fraction = static_cast<uint16_t>(Ticks1024ToMs(h.StartTime.Fraction));
    return h;
}

// ---- the model ----

TChannelConvModel::TChannelConvModel() {
    for (int i = 0; i < kConvChannels; ++i) {
        inputOf_[static_cast<size_t>(i)] = outputOf_[static_cast<size_t>(i)] = i + 1;
        widths_[static_cast<size_t>(i)] = kConvSlot;
        for (QString& f : fields_[static_cast<size_t>(i)]) f = QStringLiteral("0");
    }
}

void TChannelConvModel::SetSources(std::vector<TConvSource> sources) {
    sources_ = std::move(sources);
    BuildDestinations();
}

void TChannelConvModel::Connect(int input, int output) {
    if (input < 1 || input > kConvChannels || output < 1 || output > kConvChannels)
        return;
    const int b = InputOf(output);
    const int c = OutputOf(input);
    inputOf_[static_cast<size_t>(output - 1)] = input;
    outputOf_[static_cast<size_t>(input - 1)] = output;
    outputOf_[static_cast<size_t>(b - 1)] = c;
    inputOf_[static_cast<size_t>(c - 1)] = b;
    BuildDestinations();
}

void TChannelConvModel::ResetConnections() {
    for (int i = 0; i < kConvChannels; ++i) inputOf_[static_cast<size_t>(i)] = outputOf_[static_cast<size_t>(i)] = i + 1;
    BuildDestinations();
}

void TChannelConvModel::Sections() {
    int begin = 0;
    for (int& w : widths_) {
        if (begin >= kConvSpan)
            break;
        w = std::max(kConvSlot, w / kConvSlot * kConvSlot);
        if (begin + w > kConvSpan)
            w = kConvSpan - begin;
        begin += w;
    }
}

void TChannelConvModel::ResizeSection(int section, int width) {
    if (section < 0 || section >= kConvChannels)
        return;
    widths_[static_cast<size_t>(section)] = std::max(kConvSlot, width / kConvSlot * kConvSlot);
    Sections();
    BuildDestinations();
}

int TChannelConvModel::SectionNumber(int section) const {
    int begin = 0;
    for (int s = 0; s < section; ++s) begin += widths_[static_cast<size_t>(s)];
    return begin < kConvSpan ? section + 1 : 0;
}

int TChannelConvModel::SectionOfTile(int output) const {
    const int x = (output - 1) * kConvSlot;
    int begin = 0;
    for (int s = 0; s < kConvChannels; ++s) {
        const int w = widths_[static_cast<size_t>(s)];
        if (x >= begin && x < begin + w)
            return s;
        begin += w;
    }
    return kConvChannels - 1;
}

int TChannelConvModel::TileCaption(int output) const {
    int begin = 0;
    for (int s = 0; s < SectionOfTile(output); ++s) begin += widths_[static_cast<size_t>(s)];
    return ((output - 1) * kConvSlot - begin) / kConvSlot + 1;
}

void TChannelConvModel::SetDown(TConvToggle t, int output, bool down) {
    if (output < 1 || output > kConvChannels || t < 0 || t >= ctToggleCount)
        return;
    auto& d = down_[static_cast<size_t>(output - 1)];
    d[t] = down;
    if (down && PartnerOf(t) >= 0)
        d[static_cast<size_t>(PartnerOf(t))] = false;
    BuildDestinations();
}

QString TChannelConvModel::SinCosCaption(int output) const {
    return Down(ctSinCos, output) ? QStringLiteral("S") : QStringLiteral("C");
}

void TChannelConvModel::SetField(TConvField f, int output, const QString& text) {
    if (output < 1 || output > kConvChannels || f < 0 || f >= cfFieldCount)
        return;
    fields_[static_cast<size_t>(output - 1)][f] = text;
    BuildDestinations();
}

void TChannelConvModel::BuildDestinations() {
    dests_.clear();
    for (const TConvSource& src : sources_) {
        if (!src.Header || !QFileInfo(src.Path).isFile())
            continue;
        const int channels = src.Header->ChannelCount;
        for (int s = 0; s < kConvChannels && SectionNumber(s) != 0; ++s) {
            TDestFileObject d;
            d.SourceName = src.Path;
            int f = 0;
            int prev = 0;
            for (int o = 1; o <= kConvChannels; ++o) {
                if (SectionOfTile(o) != s || InputOf(o) > channels)
                    continue;
                auto& dn = down_[static_cast<size_t>(o - 1)];
                // The file's later channels follow its first in mean removal, integration
                // and differentiation.
                if (prev != 0)
                    for (int t : {ctMid, ctInt, ctDiff}) dn[t] = down_[static_cast<size_t>(prev - 1)][t];
                const uint32_t bit = 1u << f;
                d.Channels[static_cast<size_t>(f)] = InputOf(o);
                if (dn[ctMid])
                    d.MeanMask |= bit;
                if (dn[ctInt])
                    d.IntegrateMask |= bit;
                if (dn[ctDiff])
                    d.DifferentiateMask |= bit;
                if (dn[ctSinCos])
                    d.SinCosMask |= bit;
                if (dn[ctSinAdd])
                    d.SinAddMask |= bit;
                if (dn[ctSinReplace])
                    d.SinReplaceMask |= bit;
                if (dn[ctNoiseAdd])
                    d.NoiseAddMask |= bit;
                if (dn[ctNoiseReplace])
                    d.NoiseReplaceMask |= bit;
                const auto& fl = fields_[static_cast<size_t>(o - 1)];
                if (dn[ctSinAdd] || dn[ctSinReplace]) {
                    d.SinAmplitude[static_cast<size_t>(f)] = ConvFieldValue(fl[cfSinAmp]);
                    d.SinFrequency[static_cast<size_t>(f)] = ConvFieldValue(fl[cfSinFreq]);
                }
                if (dn[ctNoiseAdd] || dn[ctNoiseReplace])
                    d.NoiseDeviation[static_cast<size_t>(f)] = ConvFieldValue(fl[cfNoiseAmp]);
                prev = o;
                ++f;
            }
            if (f == 0)
                continue;
            dests_.emplace_back(ChannelConvOutputName(d), d);
        }
    }
}

void TChannelConvModel::Load(const platform::RegistryKey& key) {
    for (int t = 0; t < ctToggleCount; ++t) {
        const uint32_t mask = static_cast<uint32_t>(key.ReadInteger(kSection, QString::fromLatin1(kToggleValues[t]), 0));
        for (int o = 0; o < kConvChannels; ++o) down_[static_cast<size_t>(o)][t] = Bit(mask, o);
    }
    // Two options that release each other cannot both be down: the first of the pair holds.
    for (auto& d : down_)
        for (int t : {ctInt, ctSinAdd, ctNoiseAdd})
            if (d[t])
                d[static_cast<size_t>(PartnerOf(t))] = false;
    for (int o = 0; o < kConvChannels; ++o)
        for (int f = 0; f < cfFieldCount; ++f)
            fields_[static_cast<size_t>(o)][f] =
                key.ReadString(kSection, QString::fromLatin1(kFieldValues[f]) + QString::number(o + 1), QStringLiteral("0"));

    std::array<int, kConvChannels> in{}, out{};
    for (int n = 1; n <= kConvChannels; ++n) {
        const uint32_t v = static_cast<uint32_t>(
            key.ReadInteger(kSection, QStringLiteral("cFileConvConnections") + QString::number(n), n * 65536 + n));
        out[static_cast<size_t>(n - 1)] = static_cast<int>(v >> 16);
        in[static_cast<size_t>(n - 1)] = static_cast<int>(v & 0xFFFFu);
    }
    bool map = true;
    for (int n = 1; n <= kConvChannels && map; ++n) {
        const int i = in[static_cast<size_t>(n - 1)], o = out[static_cast<size_t>(n - 1)];
        map = i >= 1 && i <= kConvChannels && o >= 1 && o <= kConvChannels && out[static_cast<size_t>(i - 1)] == n &&
              in[static_cast<size_t>(o - 1)] == n;
    }
    for (int n = 0; n < kConvChannels; ++n) {
        inputOf_[static_cast<size_t>(n)] = map ? in[static_cast<size_t>(n)] : n + 1;
        outputOf_[static_cast<size_t>(n)] = map ? out[static_cast<size_t>(n)] : n + 1;
    }

    std::array<int, kConvChannels> w{};
    bool widths = true;
    for (int n = 1; n <= kConvChannels; ++n) {
        const int v = key.ReadInteger(kSection, QStringLiteral("cFileConvFiles") + QString::number(n), kConvSlot);
        widths = widths && v >= kConvSlot && v <= kConvSpan && v % kConvSlot == 0;
        w[static_cast<size_t>(n - 1)] = v;
    }
    for (int n = 0; n < kConvChannels; ++n) widths_[static_cast<size_t>(n)] = widths ? w[static_cast<size_t>(n)] : kConvSlot;
    Sections();
    BuildDestinations();
}

void TChannelConvModel::Save(platform::RegistryKey& key) const {
    for (int t = 0; t < ctToggleCount; ++t) {
        uint32_t mask = 0;
        for (int o = 0; o < kConvChannels; ++o)
            if (down_[static_cast<size_t>(o)][t])
                mask |= 1u << o;
        key.WriteInteger(kSection, QString::fromLatin1(kToggleValues[t]), static_cast<int>(mask));
    }
    for (int o = 0; o < kConvChannels; ++o)
        for (int f = 0; f < cfFieldCount; ++f)
            key.WriteString(kSection, QString::fromLatin1(kFieldValues[f]) + QString::number(o + 1),
                            fields_[static_cast<size_t>(o)][f]);
    for (int n = 1; n <= kConvChannels; ++n) {
        key.WriteInteger(kSection, QStringLiteral("cFileConvConnections") + QString::number(n),
                         OutputOf(n) * 65536 + InputOf(n));
        key.WriteInteger(kSection, QStringLiteral("cFileConvFiles") + QString::number(n),
                         widths_[static_cast<size_t>(n - 1)]);
    }
}

// ---- the run ----

bool ConvertChannels(const TDestFileObject& d, const QString& outName, const TChannelConvRunHooks& hooks) {
    const QString& src = d.SourceName;
    if (src.isEmpty() || !QFileInfo(src).isFile() || outName.compare(src, Qt::CaseInsensitive) == 0 ||
        SameFile(outName, src))
        return false;
    const TRecordFileKind kind = RecordFileKindOf(src);
    const bool zdb = kind == TRecordFileKind::Zdb || kind == TRecordFileKind::Cdb;
    std::unique_ptr<TZDBFile> in = zdb ? std::make_unique<TZDBFile>(src, fmOpenRead | fmShareDenyWrite)
                                       : std::make_unique<TQDBFile>(src, fmOpenRead | fmShareDenyWrite);
    const TQDBHeader& sh = in->Header();
    // A rate code of 0 names no rate (the library would fall back to 1 Hz and shape the
    // sine and the derivatives on a wrong time base).
    const double fs = sh.DiscrFreq == 0 ? 0.0 : QDBRealDiscrFreq(sh.DiscrFreq);
    if (!(fs > 0) || !std::isfinite(fs))
        throw EFilerError(core::Format(ConvertTexts().Utf8(cvBadRate), src.toStdString().c_str(),
                                       core::Format("%g", fs).c_str()));
    const int c = d.ChannelCount();
    if (c == 0)
        return false;
    for (int f = 0; f < c; ++f)
        if (d.Channels[static_cast<size_t>(f)] > sh.ChannelCount)
            throw EWrongFileFormat(TFormatFault::ChannelCount, src);
    const TQDBHeader oh = ChannelConvHeader(sh, d, zdb);
    CheckOutputSize(outName, QDBFileSize(oh.DataType, oh.ChannelCount, oh.Length));
    const double dt = 1.0 / fs;
    const std::vector<int64_t> blocks = ChannelConvBlocks(oh.Length);

    {
        TOutputFile out(outName);
        auto o = std::make_unique<TQDBFile>(out.TempName(), fmCreate);
        o->WriteHeader(oh);
        if (hooks.progressStart)
            hooks.progressStart(static_cast<int64_t>(c) * static_cast<int64_t>(blocks.size()));
        LetGuiRun();
        core::TArr_r_d block, wave, noise;
        for (int f = 0; f < c; ++f) {
            const int h = d.Channels[static_cast<size_t>(f)] - 1;
            bool sinAdd = Bit(d.SinAddMask, f);
            bool sinReplace = !sinAdd && Bit(d.SinReplaceMask, f);
            const bool noiseAdd = Bit(d.NoiseAddMask, f);
            const bool noiseReplace = !noiseAdd && Bit(d.NoiseReplaceMask, f);
            if (noiseReplace)
                sinAdd = sinReplace = false;
            const bool sine = Bit(d.SinCosMask, f);
            const double amp = d.SinAmplitude[static_cast<size_t>(f)];
            const double w = 2.0 * M_PI * d.SinFrequency[static_cast<size_t>(f)] * dt;
            int64_t pos = 0;
            for (const int64_t n : blocks) {
                block.SetCount(static_cast<size_t>(n));
                in->ReadChannel(&block, h, false, pos);
                if (sinAdd || sinReplace) {
                    wave.SetCount(static_cast<size_t>(n));
                    double* v = static_cast<double*>(wave.Data());
                    for (int64_t j = 0; j < n; ++j) {
                        const double arg = w * static_cast<double>(pos + j);
                        v[j] = amp * (sine ? std::sin(arg) : std::cos(arg));
                    }
                    sinAdd ? block.Add(&wave) : block.Assign(&wave);
                }
                if (noiseAdd || noiseReplace) {
                    noise.SetCount(static_cast<size_t>(n));
                    noise.Fill(0.0);
                    noise.AddNoise(d.NoiseDeviation[static_cast<size_t>(f)]);
                    noiseAdd ? block.Add(&noise) : block.Assign(&noise);
                }
                o->WriteChannel(&block, f, false, n, pos, 0);
                if (hooks.onBlock)
                    hooks.onBlock(f, pos, n);
                pos += n;
                if (hooks.progressStep)
                    hooks.progressStep();
                LetGuiRun();
            }
        }
        o.reset();
        out.Commit();
    }
    in.reset();
    try {
        if (d.MeanMask != 0)
            RemoveMean(outName, outName, d.MeanMask);
        int32_t t[kMaxChannels] = {};
        QDBSenWordToArray(oh.SenType, oh.SenWord, t);
        TSensorTypes types{};
        std::copy(std::begin(t), std::end(t), types.begin());
        if (d.DifferentiateMask != 0)
            IntegrateOrDifferentiate(outName, outName, kDifferentiate, types, nullptr, d.DifferentiateMask);
        if (d.IntegrateMask != 0)
            IntegrateOrDifferentiate(outName, outName, kIntegrate, types, nullptr, d.IntegrateMask);
    } catch (...) {
        QFile::remove(outName);
        throw;
    }
    return true;
}

int RunChannelConversion(TChannelConvModel& model, const TChannelConvRunHooks& hooks) {
    model.BuildDestinations();
    core::SeedRandom(hooks.noiseSeed);
    // A copy: the window may rebuild the list while the GUI runs between blocks.
    const auto dests = model.Destinations();
    int written = 0;
    for (size_t i = 0; i < dests.size(); ++i) {
        const auto& [name, d] = dests[i];
        if (d.SourceName.isEmpty() || !QFileInfo(d.SourceName).isFile() ||
            name.compare(d.SourceName, Qt::CaseInsensitive) == 0)
            continue;
        if (hooks.selectSource) {
            const auto& sources = model.Sources();
            for (size_t s = 0; s < sources.size(); ++s)
                if (sources[s].Path == d.SourceName)
                    hooks.selectSource(static_cast<int>(s));
        }
        LetGuiRun();
        if (hooks.selectDest)
            hooks.selectDest(static_cast<int>(i));
        if (ConvertChannels(d, name, hooks))
            ++written;
    }
    return written;
}

}  // namespace records
