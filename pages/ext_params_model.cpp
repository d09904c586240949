#include "pages/ext_params_model.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "link/conn/conn_texts.h"
#include "pages/pages_texts.h"
#include "records/header_text.h"
#include "records/record_texts.h"

namespace pages {
namespace {

constexpr int kSensorCustom = 0, kSensorSPV3K = 1, kSensorLE3D = 2, kSensorA0531 = 3, kSensorSK1P = 4;

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

void Trace(const QString& line) { core::DebugWriteLn(core::DebugFile(), 2, QStringLiteral("ExtPar: ") + line); }

}  // namespace

QString FormatFloat1To2(double v) {
    QString s = QString::number(v, 'f', 2);
    if (s.endsWith(QLatin1Char('0'))) s.chop(1);
    return s;
}

QString FormatFixed2(double v) { return QString::number(v, 'f', 2); }

QString FormatDateText(uint16_t day, uint16_t month, uint16_t year) {
    const QString d = day >= 1 && day <= 31 ? Two(day) : QStringLiteral("  ");
    const QString m = month >= 1 && month <= 12 ? Two(month) : QStringLiteral("  ");
    // The field has two digits for the year; a stored four-digit year shows its last two.
    const QString y = year <= 9998 ? Two(year % 100) : QStringLiteral("  ");
    return d + QLatin1Char('/') + m + QLatin1Char('/') + y;
}

QString FormatTimeText(uint16_t hour, uint16_t minute, uint16_t second) {
    const QString h = hour <= 23 ? Two(hour) : QStringLiteral("  ");
    const QString m = minute <= 59 ? Two(minute) : QStringLiteral("  ");
    const QString s = second <= 59 ? Two(second) : QStringLiteral("  ");
    return h + QLatin1Char(':') + m + QLatin1Char(':') + s;
}

std::array<std::optional<int>, 3> ParseTriple(const QString& text) {
    std::array<std::optional<int>, 3> r;
    for (int i = 0; i < 3; ++i) {
        const QString part = text.mid(i * 3, 2).trimmed();
        bool ok = false;
        const int v = part.toInt(&ok);
        if (ok && !part.isEmpty() && v >= 0) r[size_t(i)] = v;
    }
    return r;
}

TExtParamsModel::TExtParamsModel() : image_(DefaultImage()) { Show(); }

QString TExtParamsModel::Caption() const { return PText(ptConfigCaption).replace(QLatin1String("%s"), fileName_); }

void TExtParamsModel::LoadFile(const QString& name) {
    QByteArray bytes;
    if (auto it = cache_.find(name); it != cache_.end()) {
        bytes = it->second;
    } else {
        bytes = ReadConfFile(name);
        cache_[name] = bytes;
    }
    LoadFromBytes(image_, bytes, true);
    compare_ = bytes;
    intervalIndex_ = 0;
    alarmIndex_ = 0;
    Show();
}

void TExtParamsModel::SetDefaults() {
    image_ = DefaultImage();
    intervalIndex_ = 0;
    alarmIndex_ = 0;
    Show();
}

TSaveAction TExtParamsModel::SaveAction() const {
    return QFileInfo(fileName_).suffix().compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0
               ? TSaveAction::WriteFile
               : TSaveAction::AskFileName;
}

void TExtParamsModel::WriteFile(const QString& name) {
    saving_ = true;
    const QByteArray bytes = SaveToBytes(image_);
    WriteConfFile(name, bytes);
    cache_[name] = bytes;
}

TCloseAction TExtParamsModel::CloseAction() const {
    if (!compare_) return TCloseAction::Close;
    TRSSConfImage copy = image_;
    return SaveToBytes(copy) == *compare_ ? TCloseAction::Close : TCloseAction::AskToSave;
}

void TExtParamsModel::ApplyRecorder(int recorder, const TRSSInfo& info) {
    recorder_ = recorder;
    info_ = info;
    channelMax_ = std::clamp<int>(info.ChannelCount, 1, 8);
    ChannelRule();
    if (info.SoftMajor < 5 || (info.SoftMajor == 5 && info.SoftMinor < 10)) {
        const uint16_t shown = RateCodes()[size_t(rateIndex_)];
        oldRates_ = true;
        const auto codes = RateCodes();
        const auto it = std::find(codes.begin(), codes.end(), shown);
        rateIndex_ = it == codes.end() ? 0 : int(it - codes.begin());
        RateRule();
    }
    if (info.SoftMajor < 5 || (info.SoftMajor == 5 && info.SoftMinor < 12)) noForcedT1T2_ = true;
    zelvo5R_ = (info.Flags & 1) != 0;
    const bool g1 = (info.Flags & 4) != 0, g2 = (info.Flags & 8) != 0;
    if (!g1) {
        calibrVisible_ = {false, false};
    } else if (g2) {
        calibrVisible_ = {true, info.ChannelCount > 4};
        calibrCaption_ = {QStringLiteral("1-4"), QStringLiteral("5-8")};
    } else {
        calibrVisible_ = {true, false};
        calibrCaption_[0] = info.ChannelCount >= 8 ? QStringLiteral("1-8") : QStringLiteral("1-4");
    }
    // The mode list may have lost an entry: show the selected alarm again.
    ShowAlarm();
}

QString TExtParamsModel::ClockCaption() const { return PText(HasRecorder() ? ptDeviceTime : ptCurrentTime); }

void TExtParamsModel::Show() {
    if (!HasRecorder()) {
        calibrVisible_ = {true, channelMax_ > 4};
        calibrCaption_ = {QStringLiteral("1-4"), QStringLiteral("5-8")};
    }
    auto& s = image_.System;
    for (int k = 0; k < 8; ++k) checked_[size_t(k)] = ((s.ChannelMask >> k) & 1) == 0;
    ChannelRule();
    const auto codes = RateCodes();
    const double f = QDBRealDiscrFreq(s.Freq);
    rateIndex_ = 0;
    for (size_t i = 0; i < codes.size(); ++i)
        if (QDBRealDiscrFreq(codes[i]) == f) rateIndex_ = int(i);
    RateRule();
    dhcp_ = RSSAddress() == QLatin1String("0.0.0.0");
    intervalIndex_ = std::clamp(intervalIndex_, 0, int(image_.TimeFreq.size()) - 1);
    SelectInterval(intervalIndex_);
    alarmIndex_ = std::clamp(alarmIndex_, 0, int(image_.Alarms.size()) - 1);
    ShowAlarm();
}

// ---- channels ----

void TExtParamsModel::SetChannelCount(int count) {
    image_.System.ChannelNum = uint16_t(std::clamp(count, 1, channelMax_));
    ChannelRule();
}

void TExtParamsModel::ChannelRule() {
    const int count = image_.System.ChannelNum;
    int n = 0;
    for (int ch = 1; ch <= channelMax_; ++ch) n += checked_[size_t(ch - 1)];
    bool changed = false;
    for (int ch = 1; ch <= channelMax_ && n < count; ++ch)
        if (!checked_[size_t(ch - 1)]) {
            checked_[size_t(ch - 1)] = true;
            ++n;
            changed = true;
        }
    for (int ch = channelMax_; ch >= 1 && n > count; --ch)
        if (checked_[size_t(ch - 1)]) {
            checked_[size_t(ch - 1)] = false;
            --n;
            changed = true;
        }
    if (changed && n == count) RebuildMask();
    ampChannels_.clear();
    for (int ch = 1; ch <= 8 && int(ampChannels_.size()) < count; ++ch)
        if (((image_.System.ChannelMask >> (ch - 1)) & 1) == 0) ampChannels_.push_back(ch);
    ampChannelIndex_ = 0;
    ShowGain();
}

void TExtParamsModel::RebuildMask() {
    uint16_t mask = 0;
    for (int ch = 1; ch <= channelMax_; ++ch)
        if (!checked_[size_t(ch - 1)]) mask |= uint16_t(1u << (ch - 1));
    image_.System.ChannelMask = mask;
}

void TExtParamsModel::ClickChannel(int ch, bool on) {
    if (!ChannelVisible(ch)) return;
    checked_[size_t(ch - 1)] = on;
    RebuildMask();
    int n = 0;
    for (int c = 1; c <= channelMax_; ++c) n += checked_[size_t(c - 1)];
    SetChannelCount(n);  // the spin keeps 1..maximum: no box left checks channel 1 again
}

QStringList TExtParamsModel::AmpChannelList() const {
    QStringList all, list;
    for (int ch : ampChannels_) all << QString::number(ch);
    list << all.join(QStringLiteral(", "));
    list << all;
    return list;
}

void TExtParamsModel::SelectAmpChannel(int index) {
    ampChannelIndex_ = std::clamp(index, 0, int(ampChannels_.size()));
    ShowGain();
}

void TExtParamsModel::ShowGain() {
    const auto& s = image_.System;
    const uint16_t code = ampChannelIndex_ == 0 ? s.Amp : s.AmpChannel[size_t(ampChannels_[size_t(ampChannelIndex_ - 1)] - 1)];
    const auto it = std::find(kAmpCodes.begin(), kAmpCodes.end(), code);
    gainIndex_ = it == kAmpCodes.end() ? 0 : int(it - kAmpCodes.begin());
}

QString TExtParamsModel::AmpChannelHint() const {
    QStringList lines;
    for (int ch : ampChannels_)
        lines << QStringLiteral("%1: %2").arg(ch).arg(records::AttAliasToLabel(image_.System.AmpChannel[size_t(ch - 1)]));
    return lines.join(QStringLiteral("\r\n"));
}

QStringList TExtParamsModel::GainList() const {
    QStringList l;
    for (int g : zelvo5R_ ? kGainDB5R : kGainDB) l << QStringLiteral("%1 %2").arg(g).arg(PText(ptDB));
    return l;
}

void TExtParamsModel::PickGain(int index) {
    if (index < 0 || index >= int(kAmpCodes.size())) return;
    gainIndex_ = index;
    auto& s = image_.System;
    const uint16_t code = kAmpCodes[size_t(index)];
    if (ampChannelIndex_ == 0) {
        s.Amp = code;
        s.AmpChannel.fill(code);
    } else {
        s.AmpChannel[size_t(ampChannels_[size_t(ampChannelIndex_ - 1)] - 1)] = code;
    }
}

QString TExtParamsModel::OldSoftFactorText() const {
    const double f = kOldSoftFactor[size_t(gainIndex_)];
    const bool amp = f < 1;
    const QString word = records::RecordTextOf(amp ? records::txAmplification : records::txAttenuation);
    const std::string fmt = PText(ptOldSoftFactor).toStdString();
    return QString::fromStdString(core::Format(fmt.c_str(), word.toStdString().c_str(), amp ? 1.0 / f : f));
}

// ---- rates ----

std::vector<uint16_t> TExtParamsModel::RateCodes() const {
    if (oldRates_) return {kOldRateCodes.begin(), kOldRateCodes.end()};
    return {kRateCodes.begin(), kRateCodes.end()};
}

QStringList TExtParamsModel::RateList() const {
    QStringList l;
    for (uint16_t c : RateCodes()) l << FormatFloat1To2(QDBRealDiscrFreq(c));
    return l;
}

void TExtParamsModel::SelectRate(int index) {
    rateIndex_ = std::clamp(index, 0, int(RateCodes().size()) - 1);
    RateRule();
}

void TExtParamsModel::RateRule() {
    image_.System.Freq = uint16_t(QDBIntDiscrFreq(QDBRealDiscrFreq(RateCodes()[size_t(rateIndex_)])));
}

double TExtParamsModel::SampleRate() const { return QDBRealDiscrFreq(image_.System.Freq); }

QString TExtParamsModel::BandText() const {
    return FormatFloat1To2(QDBDiscrFreqToBand(SampleRate())) + QLatin1Char(' ') + PText(ptHz);
}

// ---- region ----

void TExtParamsModel::TypeRegion(const QString& text) {
    auto& f = image_.System.RegionID;
    f.fill(0);
    const QString up = text.toUpper();
    for (int i = 0; i < up.size() && i < int(f.size()); ++i) {
        const QChar c = up[i];
        const bool ok = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        c == QLatin1Char('-') || c == QLatin1Char('_');
        f[size_t(i)] = ok ? char(c.toLatin1()) : '_';
    }
}

QString TExtParamsModel::RegionText() const {
    QString s;
    for (char c : image_.System.RegionID) {
        if (c == '\0') break;
        const char u = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        s += QLatin1Char(ok ? u : '_');
    }
    return s;
}

// ---- autostart, lists ----

QStringList TExtParamsModel::AutostartList() const {
    QStringList l;
    for (uint16_t c : kAutostartCodes) l << zlink::RSSAppTypeStr(c);
    return l;
}

int TExtParamsModel::AutostartIndex() const {
    const auto it = std::find(kAutostartCodes.begin(), kAutostartCodes.end(), image_.System.Autostart);
    return it == kAutostartCodes.end() ? 0 : int(it - kAutostartCodes.begin());
}

void TExtParamsModel::SelectAutostart(int index) {
    if (index >= 0 && index < int(kAutostartCodes.size())) image_.System.Autostart = kAutostartCodes[size_t(index)];
}

int TExtParamsModel::ShownIndex(int stored, int listSize) { return std::clamp(stored, 0, listSize - 1); }

// ---- calibration and correction dates ----

QString TExtParamsModel::CalibrationDateText() const {
    const auto& t = image_.System.CalibrationTime;
    return FormatDateText(t[2], t[1], t[0]);
}
QString TExtParamsModel::CalibrationTimeText() const {
    const auto& t = image_.System.CalibrationTime;
    return FormatTimeText(t[3], t[4], t[5]);
}
QString TExtParamsModel::CorrectionDateText() const {
    const auto& t = image_.System.CorrectionTime;
    return FormatDateText(t[2], t[1], t[0]);
}
QString TExtParamsModel::CorrectionTimeText() const {
    const auto& t = image_.System.CorrectionTime;
    return FormatTimeText(t[3], t[4], t[5]);
}

namespace {
void ReadDate(const QString& text, std::array<uint16_t, 6>& t) {
    const auto p = ParseTriple(text);
    t[2] = uint16_t(p[0].value_or(kFieldNotSet));
    t[1] = uint16_t(p[1].value_or(kFieldNotSet));
    t[0] = uint16_t(p[2].value_or(kYearNotSet));
}
void ReadTime(const QString& text, std::array<uint16_t, 6>& t, uint16_t secondDefault) {
    const auto p = ParseTriple(text);
    t[3] = uint16_t(p[0].value_or(kFieldNotSet));
    t[4] = uint16_t(p[1].value_or(kFieldNotSet));
    t[5] = uint16_t(p[2].value_or(secondDefault));
}
}  // namespace

void TExtParamsModel::LeaveCalibrationDate(const QString& text) { ReadDate(text, image_.System.CalibrationTime); }
void TExtParamsModel::LeaveCalibrationTime(const QString& text) { ReadTime(text, image_.System.CalibrationTime, 0); }
void TExtParamsModel::LeaveCorrectionDate(const QString& text) { ReadDate(text, image_.System.CorrectionTime); }
void TExtParamsModel::LeaveCorrectionTime(const QString& text) { ReadTime(text, image_.System.CorrectionTime, 0); }

// ---- calibration groups ----

int TExtParamsModel::CalibrPolarity(int group) const { return (image_.System.CalibrSettings >> (group - 1)) & 1; }
int TExtParamsModel::CalibrType(int group) const { return (image_.System.CalibrSettings >> (group + 1)) & 1; }
int TExtParamsModel::CalibrSensor(int group) const {
    return (image_.System.CalibrSettings >> (group == 1 ? 4 : 10)) & 0x3F;
}

void TExtParamsModel::SetCalibrBit(int bit, int value) {
    auto& w = image_.System.CalibrSettings;
    w = uint16_t((w & ~(1u << bit)) | (uint32_t(value & 1) << bit));
}

void TExtParamsModel::DeriveSensor(int group) {
    const int pol = CalibrPolarity(group), type = CalibrType(group), old = CalibrSensor(group);
    const bool le = old == kSensorLE3D || old == kSensorSK1P;
    int sensor = kSensorCustom;
    if (pol == 0 && type == 1) sensor = le ? kSensorLE3D : kSensorSPV3K;
    else if (pol == 1 && type == 0) sensor = le ? kSensorSK1P : kSensorA0531;
    const int shift = group == 1 ? 4 : 10;
    auto& w = image_.System.CalibrSettings;
    w = uint16_t((w & ~(0x3Fu << shift)) | (uint32_t(sensor) << shift));
}

void TExtParamsModel::SetCalibrPolarity(int group, int index) {
    SetCalibrBit(group - 1, index);
    DeriveSensor(group);
    if (group == 1 && !calibrVisible_[1]) {
        SetCalibrBit(1, index);
        DeriveSensor(2);
    }
}

void TExtParamsModel::SetCalibrType(int group, int index) {
    SetCalibrBit(group + 1, index);
    DeriveSensor(group);
    if (group == 1 && !calibrVisible_[1]) {
        SetCalibrBit(3, index);
        DeriveSensor(2);
    }
}

void TExtParamsModel::PickCalibrSensor(int group, int sensor) {
    auto apply = [&](int g) {
        const int shift = g == 1 ? 4 : 10;
        auto& w = image_.System.CalibrSettings;
        w = uint16_t((w & ~(0x3Fu << shift)) | (uint32_t(sensor & 0x3F) << shift));
        if (sensor == kSensorSPV3K || sensor == kSensorLE3D) {
            SetCalibrBit(g - 1, 0);
            SetCalibrBit(g + 1, 1);
        } else if (sensor == kSensorA0531 || sensor == kSensorSK1P) {
            SetCalibrBit(g - 1, 1);
            SetCalibrBit(g + 1, 0);
        }
    };
    apply(group);
    if (group == 1 && !calibrVisible_[1]) apply(2);
}

// ---- detection ----

void TExtParamsModel::SetDetectChannel(int oneBased) { image_.Detect.Channel = uint16_t(std::clamp(oneBased, 1, 16) - 1); }

// ---- intervals ----

void TExtParamsModel::SelectInterval(int row) {
    intervalIndex_ = std::clamp(row, 0, int(image_.TimeFreq.size()) - 1);
    StartRule(Interval().Start);
    EndRule(Interval().End);
}

QStringList TExtParamsModel::LengthList() const {
    QStringList l;
    const double f = SampleRate();
    for (int k = 4; k <= 10; ++k) l << FormatFixed2(f > 0 ? double(1 << k) / f : 0.0);
    return l;
}

int TExtParamsModel::LengthIndex() const {
    for (int k = 4; k <= 10; ++k)
        if (Interval().Length == (1 << k)) return k - 4;
    return 0;
}

void TExtParamsModel::SelectLength(int index) {
    Interval().Length = uint16_t(1u << (std::clamp(index, 0, 6) + 4));
    StartRule(Interval().Start);
    EndRule(Interval().End);
}

QString TExtParamsModel::SamplesText() const {
    const int n = Interval().Length;
    return QStringLiteral("%1 %2").arg(n).arg(PText(n == 32 || n == 64 || n == 1024 ? ptSamples3 : ptSamples));
}

void TExtParamsModel::StartRule(int line) {
    auto& r = Interval();
    int v = line;
    if (v >= r.End) v = int(r.End) - 1;
    if (v < 0) v = 0;
    r.Start = uint16_t(v);
}

void TExtParamsModel::EndRule(int line) {
    auto& r = Interval();
    int v = line;
    if (r.Start >= v) v = r.Start + 1;
    const int top = std::max(int(r.Length) / 2 - 1, 1);
    if (v >= top + 1) v = top;
    r.End = uint16_t(v);
    // A shorter signal can put the end below the start: the start follows it down.
    if (r.Start >= r.End) r.Start = uint16_t(r.End - 1);
}

void TExtParamsModel::SetIntervalStart(int line) { StartRule(line); }
void TExtParamsModel::SetIntervalEnd(int line) { EndRule(line); }
void TExtParamsModel::SetIntervalThreshold(int threshold) { Interval().Threshold = uint16_t(std::clamp(threshold, 1, 32)); }

QString TExtParamsModel::LineFrequencyText(int line) const {
    const int n = Interval().Length;
    return FormatFixed2(n > 0 ? line * SampleRate() / n : 0.0) + QLatin1Char(' ') + PText(ptHz);
}

QStringList TExtParamsModel::IntervalRow(int row) const {
    if (row < 0 || row >= int(image_.TimeFreq.size())) return {QString(), QString(), QString(), QString(), QString()};
    const auto& r = image_.TimeFreq[size_t(row)];
    const double f = SampleRate();
    auto freq = [&](int line) { return FormatFixed2(r.Length ? line * f / r.Length : 0.0) + QLatin1Char(' ') + PText(ptHz); };
    return {QString::number(row + 1), FormatFixed2(f > 0 ? r.Length / f : 0.0) + QLatin1Char(' ') + PText(ptSec),
            freq(r.Start), freq(r.End), QString::number(r.Threshold)};
}

void TExtParamsModel::AddInterval() {
    if (!CanAddInterval()) return;
    TRSSConfTimeFreq r;
    DefaultTimeFreqParams(r);
    image_.TimeFreq.push_back(r);
    SelectInterval(int(image_.TimeFreq.size()) - 1);
}

void TExtParamsModel::DeleteInterval() {
    if (!CanDeleteInterval()) return;
    image_.TimeFreq.erase(image_.TimeFreq.begin() + intervalIndex_);
    SelectInterval(0);
}

// ---- calendar ----

QStringList TExtParamsModel::ModeList() const {
    QStringList l{PText(ptModeForced), PText(ptModeDetection), PText(ptModeCalibration), PText(ptModeGPS)};
    if (!noForcedT1T2_) l << PText(ptModeForcedT1T2);
    return l;
}

QStringList TExtParamsModel::AlarmList() const {
    QStringList l;
    for (size_t i = 0; i < image_.Alarms.size(); ++i) l << PText(ptAlarm) + QString::number(i);
    return l;
}

void TExtParamsModel::SelectAlarm(int index) {
    alarmIndex_ = std::clamp(index, 0, int(image_.Alarms.size()) - 1);
    ShowAlarm();
}

void TExtParamsModel::ShowAlarm() {
    auto& a = Alarm();
    startDate_ = FormatDateText(a.Start[2], a.Start[1], a.Start[0]);
    startTime_ = FormatTimeText(a.Start[3], a.Start[4], a.Start[5]);
    if (a.Mode >= ModeList().size()) a.Mode = 0;
    if (a.Mode == 1 || a.Mode == 2 || a.Mode == 4)
        workDate_ = FormatDateText(a.Param[2], a.Param[1], a.Param[0]);
    else
        interval_ = FormatTimeText(a.Param[0], a.Param[1], a.Param[2]);
    ModeRule(a.Mode, a.Mode);
}

void TExtParamsModel::PickMode(int mode) {
    if (mode < 0 || mode >= ModeList().size()) return;
    ModeRule(mode, Alarm().Mode);
}

void TExtParamsModel::ModeRule(int mode, int previous) {
    auto& a = Alarm();
    a.Mode = uint16_t(mode);
    if (mode == 0 || mode == 3 || mode == 4) {
        if (previous != 0) {
            interval_ = workDate_;
            ReadInterval();
        }
        if (mode == 4)
            workTime_ = FormatTimeText(a.Param[3], a.Param[4], a.Param[5]);
        else
            workTime_ = FormatTimeText(a.Param[3] <= 23 ? a.Param[3] : 0, a.Param[4] <= 59 ? a.Param[4] : 0,
                                       a.Param[5] <= 59 ? a.Param[5] : 1);
        ReadWorkTime();
    } else if (mode == 1) {
        if (previous != 1) {
            workDate_ = interval_;
            ReadWorkDate();
        }
        workTime_ = FormatTimeText(a.Param[3], a.Param[4], a.Param[5]);
        ReadWorkTime();
    }
}

bool TExtParamsModel::WorkTimeIsEndTime() const { return Mode() == 1 || Mode() == 2 || Mode() == 4; }

QString TExtParamsModel::WorkTimeLabel() const { return PText(Mode() == 0 || Mode() == 3 ? ptWorkTime : ptWorkEnd); }

void TExtParamsModel::ReadWorkTime() {
    auto& a = Alarm();
    const auto p = ParseTriple(workTime_);
    if (WorkTimeIsEndTime()) {
        a.Param[3] = uint16_t(p[0].value_or(kFieldNotSet));
        a.Param[4] = uint16_t(p[1].value_or(kFieldNotSet));
        a.Param[5] = uint16_t(p[2].value_or(kFieldNotSet));
    } else {
        a.Param[3] = uint16_t(p[0].value_or(0));
        a.Param[4] = uint16_t(p[1].value_or(0));
        a.Param[5] = uint16_t(p[2].value_or(1));
        if (a.Param[3] == 0 && a.Param[4] == 0 && a.Param[5] == 0) a.Param[5] = 1;
    }
}

void TExtParamsModel::ReadInterval() {
    auto& a = Alarm();
    if (a.Mode != 0) return;
    const auto p = ParseTriple(interval_);
    a.Param[0] = uint16_t(p[0].value_or(0));
    a.Param[1] = uint16_t(p[1].value_or(0));
    a.Param[2] = uint16_t(p[2].value_or(2));
    if (a.Param[0] == 0 && a.Param[1] == 0 && a.Param[2] < 2) a.Param[2] = 2;
}

void TExtParamsModel::ReadWorkDate() {
    auto& a = Alarm();
    if (a.Mode == 0) return;
    const auto p = ParseTriple(workDate_);
    a.Param[2] = uint16_t(p[0].value_or(kFieldNotSet));
    a.Param[1] = uint16_t(p[1].value_or(kFieldNotSet));
    a.Param[0] = uint16_t(p[2].value_or(kYearNotSet));
}

void TExtParamsModel::LeaveStartDate(const QString& text) {
    startDate_ = text;
    auto& a = Alarm();
    const auto p = ParseTriple(text);
    a.Start[2] = uint16_t(p[0].value_or(kFieldNotSet));
    a.Start[1] = uint16_t(p[1].value_or(kFieldNotSet));
    a.Start[0] = uint16_t(p[2].value_or(kYearNotSet));
}

void TExtParamsModel::LeaveStartTime(const QString& text) {
    startTime_ = text;
    auto& a = Alarm();
    const auto p = ParseTriple(text);
    a.Start[3] = uint16_t(p[0].value_or(kFieldNotSet));
    a.Start[4] = uint16_t(p[1].value_or(kFieldNotSet));
    a.Start[5] = uint16_t(p[2].value_or(kFieldNotSet));
}

void TExtParamsModel::LeaveWorkDate(const QString& text) {
    workDate_ = text;
    ReadWorkDate();
}

void TExtParamsModel::LeaveWorkTime(const QString& text) {
    workTime_ = text;
    ReadWorkTime();
    if (!WorkTimeIsEndTime()) {
        const auto& a = Alarm();
        workTime_ = FormatTimeText(a.Param[3] <= 23 ? a.Param[3] : 0, a.Param[4] <= 59 ? a.Param[4] : 0,
                                   a.Param[5] <= 59 ? a.Param[5] : 1);
    }
}

void TExtParamsModel::LeaveInterval(const QString& text) {
    interval_ = text;
    ReadInterval();
}

void TExtParamsModel::SetWorkCount(int count) { Alarm().Count = uint16_t(Mode() == 3 ? 1 : std::clamp(count, 1, 500)); }

void TExtParamsModel::AddAlarm() {
    if (!CanAddAlarm()) return;
    TRSSConfAlarm a;
    DefaultAlarmParams(a);
    image_.Alarms.push_back(a);
    SelectAlarm(int(image_.Alarms.size()) - 1);
}

void TExtParamsModel::DeleteAlarm() {
    if (!CanDeleteAlarm()) return;
    image_.Alarms.erase(image_.Alarms.begin() + alarmIndex_);
    SelectAlarm(0);
}

// ---- link ----

void TExtParamsModel::SetLinkMode(int mode) { image_.Link.Mode = uint16_t(std::clamp(mode, 0, 2)); }

void TExtParamsModel::SetLinkText(TLinkText field, const QString& text) {
    auto& l = image_.Link;
    switch (field) {
        case TLinkText::User: StoreConfText(text, l.User); Trace(QStringLiteral("GPRS user ") + text); break;
        // The password goes to the file, as the recorder needs it, but never to a trace.
        case TLinkText::Password: StoreConfText(text, l.Password); Trace(QStringLiteral("GPRS password changed")); break;
        case TLinkText::APN: StoreConfText(text, l.APN); Trace(QStringLiteral("GPRS APN ") + text); break;
        case TLinkText::Server1: StoreConfText(text, l.Server1); Trace(QStringLiteral("server 1 ") + text); break;
        case TLinkText::Server2: StoreConfText(text, l.Server2); Trace(QStringLiteral("server 2 ") + text); break;
        case TLinkText::Server3: StoreConfText(text, l.Server3); Trace(QStringLiteral("server 3 ") + text); break;
        case TLinkText::Gateway: StoreConfText(text, l.Gateway); Trace(QStringLiteral("gateway ") + text); break;
    }
}

void TExtParamsModel::SetRSSAddress(const QString& text) {
    StoreConfText(text, image_.System.IPAddr);
    dhcp_ = text == QLatin1String("0.0.0.0");
}

void TExtParamsModel::SetDhcp(bool checked) {
    QString text = RSSAddress();
    if (checked)
        text = QStringLiteral("0.0.0.0");
    else if (text.isEmpty() || text == QLatin1String("0.0.0.0"))
        text = QStringLiteral("10.0.0.200");
    SetRSSAddress(text);
    dhcp_ = checked;
}

}  // namespace pages
