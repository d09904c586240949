#include "graphs/fir_dialog_rules.h"

#include "graphs/analysis_texts.h"
#include "graphs/dialog_rules.h"
#include "graphs/wind_selector_rules.h"

#include <algorithm>
#include <cmath>

namespace graphs {

TFilterDlgModel::TFilterDlgModel(const app::TFilterParams& params, uint16_t allowedWindows)
    : work_(params), backup_(params), allowed_(allowedWindows) {
    count_ = std::clamp(params.BandCount, 1, app::kMaxFilterBands);
}

QStringList TFilterDlgModel::Items() const {
    QStringList out;
    const QByteArray f = FilterDlgText(fdFilterItem).toUtf8();
    for (int i = 0; i < count_; ++i) out << QString::asprintf(f.constData(), i);
    return out;
}

void TFilterDlgModel::Select(int index) {
    if (index >= 0 && index < count_) selected_ = index;
}

QString TFilterDlgModel::HighText() const { return FloatText(Band().HiFreq); }
QString TFilterDlgModel::LowText() const { return FloatText(Band().LoFreq); }
QString TFilterDlgModel::GainText() const { return FloatText(Band().Amp); }
QString TFilterDlgModel::LengthText() const { return QString::number(work_.Length); }

bool TFilterDlgModel::InBand(double f) const {
    if (!(work_.SampleRate > 0)) return false;
    const double r = f / work_.SampleRate;
    return r >= 0 && r <= 0.5;
}

bool TFilterDlgModel::CommitHigh(const QString& text) {
    double h = 0;
    if (!ParseFiniteNumber(text, h) || !InBand(h) || !(h > Band().LoFreq)) return false;
    Band().HiFreq = h;
    return true;
}

bool TFilterDlgModel::CommitLow(const QString& text) {
    double l = 0;
    if (!ParseFiniteNumber(text, l) || !InBand(l) || !(Band().HiFreq > l)) return false;
    Band().LoFreq = l;
    return true;
}

bool TFilterDlgModel::CommitGain(const QString& text) {
    double g = 0;
    if (!ParseFiniteNumber(text, g) || !(g >= 0)) return false;
    Band().Amp = g;
    return true;
}

void TFilterDlgModel::Add() {
    if (!AddEnabled()) return;
    selected_ = count_++;
    Band() = app::TFilterBand{work_.SampleRate / 4, 0.0, 1.0};
}

void TFilterDlgModel::Remove() {
    if (!RemoveEnabled()) return;
    auto first = work_.Bands.begin() + selected_;
    std::rotate(first, first + 1, work_.Bands.begin() + count_);
    --count_;
    selected_ = 0;
}

void TFilterDlgModel::SetWindow(uint8_t code, const app::TWindowParams& params) {
    work_.WindType = code;
    work_.WindParams = params;
}

bool TFilterDlgModel::Accept(const QString& lengthText, QString& error) {
    bool ok = false;
    const int n = lengthText.trimmed().toInt(&ok);
    if (!ok) {
        error = QStringLiteral("'%1' is not a valid integer value").arg(lengthText);
        return false;
    }
    if (n < 8 || n > 1024) {
        error = FilterDlgText(fdWrongLength);
        return false;
    }
    work_.Length = n;
    work_.BandCount = count_;
    return true;
}

core::TFIRParams ToFIRParams(const app::TFilterParams& f) {
    core::TFIRParams p;
    p.SampleRate = f.SampleRate;
    p.HalfLength = f.Length;
    p.BandCount = std::clamp(f.BandCount, 0, core::kMaxFIRBands);
    p.WindowCode = f.WindType;
    p.WindowParams = f.WindParams;
    for (int i = 0; i < p.BandCount; ++i) {
        const app::TFilterBand& b = f.Bands[static_cast<size_t>(i)];
        p.Bands[static_cast<size_t>(i)] = core::TFIRBand{b.HiFreq, b.LoFreq, b.Amp};
    }
    return p;
}

}  // namespace graphs
