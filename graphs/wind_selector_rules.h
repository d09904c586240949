#pragma once
// The weighting-window selector without its window: which windows the list offers, which
// parameters go with each entry and how they are checked on OK, the three figures of merit,
// the window's shape and spectrum as polylines, and the start and length spin limits.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace graphs {

using TWindowParamSet = std::array<double, 4>;

// What the caller says about the samples the window is laid over: Count samples of Step
// (in UnitText) each; a Step of 0 hides the start and length.
struct TWindLengthParams {
    int32_t Count = 0;
    double Step = 0;
    QString UnitText;
};

// The three figures of one parameter set: c the coherent gain (mean |w|), e the equivalent
// noise bandwidth in bins (N sum w^2 / (sum |w|)^2) and 1/e, over 100 samples.
struct TWindowFigures3 {
    bool valid = false;
    double coherentGain = 0, enbw = 0, inverseEnbw = 0;
};

class TWindSelectorModel {
public:
    // useAllWindows: the program's first argument is exactly "UseAllWindows".
    TWindSelectorModel(uint16_t allowed, uint8_t windType, const TWindowParamSet& params, int64_t start,
                       int64_t length, const TWindLengthParams& lengthParams, bool useAllWindows);

    // The list: codes in code order and their names.
    const std::vector<uint8_t>& Codes() const { return codes_; }
    QStringList Names() const;
    int Selected() const { return selected_; }
    uint8_t SelectedCode() const;
    void Select(int index);

    // Parameter edits: "Parameter 1" for codes 3..6 and 13, "Parameter 2" only for 6.
    static bool HasParameter1(uint8_t code);
    static bool HasParameter2(uint8_t code);
    bool Par1Visible() const { return HasParameter1(SelectedCode()); }
    bool Par2Visible() const { return HasParameter2(SelectedCode()); }
    const QString& Par1Text() const { return par1_; }
    const QString& Par2Text() const { return par2_; }
    void SetParTexts(const QString& p1, const QString& p2);

    // The parameters of a code with the edits' texts (the fixed sets, or the edited values;
    // codes 0 and 1 keep what came in). False when an edit it needs holds no number.
    bool ParamsOf(uint8_t code, TWindowParamSet& out) const;
    // The figures of the selected entry; not valid when its parameters do not parse or the
    // window gives no finite figure.
    TWindowFigures3 Figures() const;
    // The three label texts "ENB", "TA", "MA" (empty when the figures are not valid).
    QStringList FigureTexts() const;

    // The window over w samples scaled by h: row of sample i, h - w_i rounded.
    std::vector<int> ShapeRows(int w, int h) const;
    // The spectrum's polyline over a box of w x h (160 dB over the height, 0 dB at the top):
    // x and y in turn. Empty when the parameters do not parse.
    std::vector<int> SpectrumPolyline(int w, int h) const;

    // OK: false with the message when a parameter is no number or fails its code's test;
    // else the results below are set.
    bool Accept(QString& error);
    uint8_t ResultType() const { return resultType_; }
    const TWindowParamSet& ResultParams() const { return resultParams_; }

    // Start and length (shown only when Step > 0); each change limits the other.
    bool LengthShown() const { return lengthParams_.Step > 0; }
    int64_t Start() const { return start_; }
    int64_t Length() const { return length_; }
    int64_t StartMax() const { return startMax_; }
    int64_t LengthMax() const { return lengthMax_; }
    void SetStart(int64_t start);
    void SetLength(int64_t length);
    QString StartValueText() const;
    QString LengthValueText() const;

private:
    std::vector<uint8_t> codes_;
    int selected_ = 0;
    TWindowParamSet in_;
    QString par1_, par2_;
    TWindLengthParams lengthParams_;
    int64_t start_, length_, startMax_, lengthMax_;
    uint8_t resultType_ = 0;
    TWindowParamSet resultParams_{};
};

// The switch that offers all sixteen windows: the first argument after the program's name
// is exactly "UseAllWindows" (case matters).
bool UseAllWindowsArg(const QStringList& arguments);
// The "Window..." texts of a code: its name in the current language.
QString WindowNameText(uint8_t code);
// The default floating-point text of a value.
QString FloatText(double v);
// The test of a code's parameters on OK: the message when they fail, empty when they pass.
QString CheckWindowParams(uint8_t code, const TWindowParamSet& p);

}  // namespace graphs
