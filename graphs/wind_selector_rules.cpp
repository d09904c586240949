#include "graphs/wind_selector_rules.h"

#include "core/arr_classes.h"
#include "graphs/analysis_texts.h"
#include "graphs/dialog_rules.h"

#include <algorithm>
#include <cmath>

namespace graphs {

namespace {

// The constant coefficient sets, in the selector's own table.
bool FixedSet(uint8_t code, TWindowParamSet& p) {
    core::TWindowParams q{};
    if (!core::WindowCoefficients(code, q)) return false;
    p = q;
    return true;
}

int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

QString WindowNameText(uint8_t code) {
    return code < core::kWindowCodeCount ? WindSelText(static_cast<TWindSelText>(wsName0 + code)) : QString();
}

bool UseAllWindowsArg(const QStringList& arguments) {
    return arguments.size() > 1 && arguments[1] == QStringLiteral("UseAllWindows");
}

QString FloatText(double v) { return QString::number(v, 'g', 15); }

bool TWindSelectorModel::HasParameter1(uint8_t code) { return (code >= 3 && code <= 6) || code == 13; }
bool TWindSelectorModel::HasParameter2(uint8_t code) { return code == 6; }

TWindSelectorModel::TWindSelectorModel(uint16_t allowed, uint8_t windType, const TWindowParamSet& params,
                                       int64_t start, int64_t length, const TWindLengthParams& lengthParams,
                                       bool useAllWindows)
    : in_(params), lengthParams_(lengthParams), start_(start), length_(length) {
    for (uint8_t c = 0; c < core::kWindowCodeCount; ++c)
        if (useAllWindows || (allowed >> c & 1)) codes_.push_back(c);
    const auto it = std::find(codes_.begin(), codes_.end(), windType);
    selected_ = it == codes_.end() ? 0 : static_cast<int>(it - codes_.begin());
    par1_ = FloatText(params[0]);
    par2_ = FloatText(params[1]);
    const int64_t count = std::max<int64_t>(lengthParams_.Count, 0);
    startMax_ = std::max<int64_t>(count - length_, 0);
    lengthMax_ = std::max<int64_t>(count - start_, 0);
}

QStringList TWindSelectorModel::Names() const {
    QStringList out;
    for (uint8_t c : codes_) out << WindowNameText(c);
    return out;
}

uint8_t TWindSelectorModel::SelectedCode() const {
    return codes_.empty() ? 0 : codes_[static_cast<size_t>(std::clamp<int>(selected_, 0, int(codes_.size()) - 1))];
}

void TWindSelectorModel::Select(int index) {
    if (index >= 0 && index < static_cast<int>(codes_.size())) selected_ = index;
}

void TWindSelectorModel::SetParTexts(const QString& p1, const QString& p2) {
    par1_ = p1;
    par2_ = p2;
}

bool TWindSelectorModel::ParamsOf(uint8_t code, TWindowParamSet& out) const {
    out = in_;
    if (FixedSet(code, out)) return true;
    double v1 = 0, v2 = 0;
    if (HasParameter1(code) && !ParseFiniteNumber(par1_, v1)) return false;
    if (HasParameter2(code) && !ParseFiniteNumber(par2_, v2)) return false;
    if (HasParameter1(code)) out[0] = v1;
    if (HasParameter2(code)) out[1] = v2;
    return true;
}

TWindowFigures3 TWindSelectorModel::Figures() const {
    TWindowFigures3 f;
    TWindowParamSet p;
    if (!ParamsOf(SelectedCode(), p)) return f;
    constexpr size_t kN = 100;
    core::TArr_r_d w(kN);
    w.Fill(1.0);
    if (!w.ApplyWindow(SelectedCode(), 0, kN, p)) return f;
    double enbw = 0, inv = 0, cg = 0;
    w.WindowGain(0, kN, enbw, inv, cg);
    if (!std::isfinite(enbw) || !std::isfinite(cg) || !(enbw > 0) || !(cg > 0)) return f;
    f.valid = true;
    f.coherentGain = cg;
    f.enbw = enbw;
    f.inverseEnbw = 1.0 / enbw;
    return f;
}

QStringList TWindSelectorModel::FigureTexts() const {
    const TWindowFigures3 f = Figures();
    if (!f.valid) return {QString(), QString(), QString()};
    const QByteArray db = WindSelText(wsDb).toUtf8();
    auto text = [&db](TWindSelText name, double v) {
        return QString::asprintf("%s=%4.2f (%3.1f %s)", WindSelText(name).toUtf8().constData(), v,
                                 20.0 * std::log10(v), db.constData());
    };
    // "ENB" names the equivalent noise bandwidth: it shows e, and the main-lobe gain "MA"
    // shows the coherent gain c.
    return {text(wsENB, f.enbw), text(wsTA, f.inverseEnbw), text(wsMA, f.coherentGain)};
}

std::vector<int> TWindSelectorModel::ShapeRows(int w, int h) const {
    std::vector<int> rows;
    TWindowParamSet p;
    if (w <= 0 || !ParamsOf(SelectedCode(), p)) return rows;
    core::TArr_r_d a(static_cast<size_t>(w));
    a.Fill(1.0);
    if (!a.ApplyWindow(SelectedCode(), 0, w, p)) return rows;
    a.MulScalar(h);
    rows.reserve(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) {
        const double v = a.GetRe(static_cast<size_t>(i));
        if (!std::isfinite(v)) return {};
        rows.push_back(Round(h - v));
    }
    return rows;
}

std::vector<int> TWindSelectorModel::SpectrumPolyline(int w, int h) const {
    std::vector<int> line;
    TWindowParamSet p;
    if (w <= 0 || h <= 0 || !ParamsOf(SelectedCode(), p)) return line;
    const size_t n = static_cast<size_t>(4) * static_cast<size_t>(w);
    core::TArr_c_d a(n);
    a.Fill(core::TComplex_d{1.0, 0.0});
    // A floor of noise far below the picture's bottom keeps lg away from the zeros of an
    // exact spectrum.
    a.AddNoise(1e-9);
    if (!a.ApplyWindow(SelectedCode(), 0, w, p)) return line;
    core::TArrayPtr m;
    a.AmplitudeSpectrum(m, -1);
    if (auto* r = dynamic_cast<core::TArr_r_s*>(m.get())) r->MulScalar(1.0 / w);
    m->Rotate(static_cast<int64_t>(n / 2));
    auto y = [&](size_t i) {
        const double v = -std::log10(m->GetRe(i)) * h / 8;
        return std::isfinite(v) ? Round(std::clamp(v, -1e6, 1e6)) : 1000000;
    };
    const size_t from = static_cast<size_t>(w) * 3 / 2, to = static_cast<size_t>(w) * 5 / 2;
    line.reserve(2 * (to - from + 1));
    line.push_back(0);
    line.push_back(y(0));
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        line.push_back(static_cast<int>(i - from));
        line.push_back(y(i));
    }
    return line;
}

QString CheckWindowParams(uint8_t code, const TWindowParamSet& p) {
    switch (code) {
    case 3:
        if (!(p[0] > 0 && p[0] < 30)) return WindSelText(wsCosinusMsg);
        break;
    case 4:
        if (!(p[0] > 0 && p[0] < 1)) return WindSelText(wsTukeyMsg);
        break;
    case 5:
        if (!(p[0] > -30 && p[0] < 0)) return WindSelText(wsGaussMsg);
        break;
    case 6:
        if (!(p[0] > 0 && p[0] < 100 && p[1] > 0 && p[1] < 1))
            return WindSelText(wsErrorMsg1) + QStringLiteral("\r\n") + WindSelText(wsErrorMsg2);
        break;
    case 13:
        if (!(p[0] >= 0)) return WindSelText(wsKaizerMsg);
        break;
    default: break;
    }
    return QString();
}

bool TWindSelectorModel::Accept(QString& error) {
    // Both edits are parsed, shown or not, before any test.
    for (const QString* t : {&par1_, &par2_}) {
        double v = 0;
        if (!ParseFiniteNumber(*t, v)) {
            error = QStringLiteral("'%1' is not a valid floating point value").arg(*t);
            return false;
        }
    }
    const uint8_t code = SelectedCode();
    TWindowParamSet p;
    ParamsOf(code, p);
    error = CheckWindowParams(code, p);
    if (!error.isEmpty()) return false;
    resultType_ = code;
    resultParams_ = p;
    return true;
}

void TWindSelectorModel::SetStart(int64_t start) {
    const int64_t count = std::max<int64_t>(lengthParams_.Count, 0);
    start_ = std::clamp<int64_t>(start, 0, startMax_);
    lengthMax_ = std::max<int64_t>(count - start_, 0);
}

void TWindSelectorModel::SetLength(int64_t length) {
    const int64_t count = std::max<int64_t>(lengthParams_.Count, 0);
    length_ = std::clamp<int64_t>(length, 0, lengthMax_);
    startMax_ = std::max<int64_t>(count - length_, 0);
}

QString TWindSelectorModel::StartValueText() const {
    return QString::asprintf("%6.6g %s", static_cast<double>(start_) * lengthParams_.Step,
                             lengthParams_.UnitText.toUtf8().constData());
}

QString TWindSelectorModel::LengthValueText() const {
    return QString::asprintf("%6.6g %s", static_cast<double>(length_) * lengthParams_.Step,
                             lengthParams_.UnitText.toUtf8().constData());
}

}  // namespace graphs
