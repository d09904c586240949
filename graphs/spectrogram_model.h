#pragma once
// The spectrogram without its window: one short-time amplitude spectrum of 2N samples per
// pixel column of the box, coloured on a blue-to-red ramp, with zoom and scroll in time and
// frequency, a changeable resolution N and the average spectrum of the columns. The model
// knows the box only by its size and the source only by its samples (not owned).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/num_windows.h"

namespace graphs {

// The colour of v (0..1) on the ramp with offset a (0 for the image, 96 for the spectrum
// panels) as 0x00RRGGBB.
uint32_t SgRamp(int a, double v);
// The components of a ramp colour, each 0..255.
inline int SgRed(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
inline int SgGreen(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
inline int SgBlue(uint32_t c) { return static_cast<int>(c & 0xFF); }
constexpr uint32_t kSgGrey = 0x7F7F7F;

// The weighting applied while Windowed is on: the settings' window, or, without settings,
// Blackman-92 with its coefficient set and no gain correction.
struct TSgWindowing {
    bool fromSettings = false;
    uint8_t code = core::wcBlackman92;
    core::TWindowParams params{};
    double gain = 1.0;  // the window gain stored with the settings' window
};

// The largest frequency limit the window offers at a sample rate: rate / 2 rounded up.
int SgLimitMaximum(double rate);

class TSgModel {
public:
    static constexpr int kMaxResolution = 4096;
    static constexpr int kMinResolution = 128;
    static constexpr int kDefaultResolution = 256;

    TSgModel();
    ~TSgModel();
    TSgModel(const TSgModel&) = delete;
    TSgModel& operator=(const TSgModel&) = delete;

    // The paint box's size; then as Resize.
    void SetBox(int width, int height);
    int BoxWidth() const { return boxW_; }
    int BoxHeight() const { return boxH_; }
    void SetSource(const float* samples, int64_t count, double sampleRate);
    void SetWindowing(const TSgWindowing& w) { windowing_ = w; }
    void Resize();
    void Clear();
    bool Ready() const { return boxW_ > 0 && boxH_ > 0 && count_ > 0 && src_; }

    bool ResetAll();
    bool ResetFrequency();
    bool ResetTime();
    bool SetResolution(int n);
    bool ZoomInFrequency();
    bool ZoomOutFrequency();
    bool ScrollFrequency(int firstBin);
    bool ZoomInTime();
    bool ZoomOutTime();
    bool ScrollTime(int64_t viewStart);
    // A pixel rectangle of the box (corners included).
    bool ZoomToRect(int left, int top, int right, int bottom);
    // The band from 0 Hz to limitHz over the whole source: ResetAll, then the zoom to the
    // box's rectangle of that band. True when the zoom changed anything.
    bool ApplyFrequencyLimit(double limitHz);
    void SetAmplitudeLimit(double x);
    void SetScaleType(int t);
    void SetWindowed(bool on);

    int64_t SampleAtColumn(int x) const;
    int ColumnAtPixel(int x) const;
    int PixelOfSample(int64_t s) const;
    int BinAtRow(int y) const;
    int RowOfBin(int b) const;
    double FrequencyAtRow(int y) const;
    double TimeAtColumn(int x) const;

    int Resolution() const { return n_; }
    int FirstBin() const { return firstBin_; }
    int LastBin() const { return lastBin_; }
    int64_t ViewStart() const { return viewStart_; }
    int64_t ViewLength() const { return viewLength_; }
    int64_t SamplesPerColumn() const { return spc_; }
    int64_t SourceLength() const { return count_; }
    double SampleRate() const { return rate_; }
    int ScaleType() const { return scaleType_; }
    double AmplitudeLimit() const { return alim_; }
    bool Windowed() const { return windowed_; }
    float MinValue() const { return minValue_; }
    float MaxValue() const { return maxValue_; }

    // The matrix: ImageWidth() columns of N values, highest bin first (value k of a column
    // is bin N - 1 - k); -1 for a column without data.
    int ImageWidth() const { return cols_; }
    float Value(int column, int bin) const;
    const float* Column(int column) const;
    const std::vector<double>& AverageSpectrum() const { return average_; }
    // ImageWidth() x N pixels, row 0 the highest bin, 0x00RRGGBB.
    const std::vector<uint32_t>& Image() const { return image_; }
    // The rows of the visible band, LastBin at the top.
    const uint32_t* VisibleImage() const;
    int VisibleRows() const { return lastBin_ - firstBin_ + 1; }

    // The spectrum panel's curve of N bin values (bin order, low first): for each bin of the
    // band from the lowest (y = h - 1) to the highest (y = 0), x = round((1 - v) (w - 1));
    // points in turn x, y. Empty when the scale has no range or the values are empty (< 0).
    std::vector<int> SpectrumCurve(const std::vector<double>& bins, int w, int h, bool fromImage) const;
    // The bins shown for the cursor at sample s, low bin first: the image column under it
    // when it lies in the box, else the unweighted, unscaled amplitude spectrum of the 2N
    // samples from s (all -1 at or past the source's end).
    std::vector<double> CursorSpectrum(int64_t s) const;

    // The amplitude spectrum of 2N real samples (N bins), by one N-point complex transform.
    static void RealAmplitudeSpectrum(float* work, int n2, float* out, std::vector<float>& twiddle,
                                      std::vector<float>& scratch);

private:
    void Calculate();
    void Colour();
    bool SetBand(int first, int width);

    int boxW_ = 0, boxH_ = 0;
    const float* src_ = nullptr;
    int64_t count_ = 0;
    double rate_ = 0;
    TSgWindowing windowing_;
    int n_ = kDefaultResolution;
    int firstBin_ = 0, lastBin_ = kDefaultResolution - 1;
    int64_t viewStart_ = 0, viewLength_ = 0, spc_ = 0;
    int scaleType_ = 1;
    double alim_ = 1.0;
    bool windowed_ = false;
    float minValue_ = -1.0f, maxValue_ = -1.0f;
    int cols_ = 0;
    std::vector<float> matrix_;
    std::vector<double> average_;
    std::vector<uint32_t> image_;
    std::vector<float> twiddle_, weights_;
    int weightsFor_ = -1;
    uint8_t weightsCode_ = 0xFF;
    core::TWindowParams weightsParams_{};
};

}  // namespace graphs
