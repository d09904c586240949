// The spectrogram model and the block spectrum; FFTW is the independent model of the
// transforms.

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/arr_classes.h"
#include "graphs/spectrogram_model.h"
#include "graphs/viewer_tools.h"

using namespace graphs;

namespace {

std::vector<float> Sine(size_t n, double rate, double freq, double amp) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * i / rate));
    return v;
}

// |X[k]| of n real samples by FFTW, k < n / 2.
std::vector<double> FftwMagnitudes(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x);
    std::vector<fftw_complex> out(static_cast<size_t>(n / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    std::vector<double> m(static_cast<size_t>(n / 2));
    for (int k = 0; k < n / 2; ++k) m[static_cast<size_t>(k)] = std::hypot(out[static_cast<size_t>(k)][0], out[static_cast<size_t>(k)][1]);
    return m;
}

}  // namespace

TEST(Spectrogram, RampEndpointsAndNegativeComponents) {
    EXPECT_EQ(SgRamp(0, 0), 0x00003Fu);  // (0, 0, 63)
    EXPECT_EQ(SgRamp(0, 1), 0xFF0000u);  // (255, 0, 0)
    // Hand values of the table with a = 96: c = 795, the last row: green -1184 mod 256 = 96.
    EXPECT_EQ(SgRamp(96, 1), 0xFF6060u);
    EXPECT_EQ(SgRamp(96, 0), 0x606087u);  // (96, 96, 63 + 3 x 24)
    // c = 510 (v = 0.4): second row, green 511 mod 256 = 255.
    EXPECT_EQ(SgRamp(0, 0.4), 0x00FFFFu);
}

TEST(Spectrogram, SinePeaksAtItsBinWithItsAmplitude) {
    const double rate = 1000;
    // Bin 40 of N = 256 bins: 40 x 1000 / 512 Hz.
    const std::vector<float> x = Sine(20000, rate, 40 * rate / 512, 100);
    TSgModel m;
    m.SetBox(200, 100);
    m.SetSource(x.data(), static_cast<int64_t>(x.size()), rate);
    ASSERT_TRUE(m.ResetAll());
    EXPECT_EQ(m.Resolution(), 256);
    EXPECT_EQ(m.SamplesPerColumn(), 100);
    for (int col : {0, 57, 190}) {
        int best = 0;
        for (int k = 1; k < 256; ++k)
            if (m.Value(col, k) > m.Value(col, best)) best = k;
        EXPECT_EQ(best, 40);
        EXPECT_NEAR(m.Value(col, 40), 100, 0.05);
    }
    EXPECT_NEAR(m.AverageSpectrum()[40], 100, 0.05);
    // The last columns hold fewer samples, and their leakage may lift the maximum a little.
    EXPECT_NEAR(m.MaxValue(), 100, 2);
    EXPECT_NEAR(m.FrequencyAtRow(0), 255 * rate / 512, 1e-9);
    // Windowed with the default Blackman-92: the peak stays on its bin.
    m.SetWindowed(true);
    int best = 0;
    for (int k = 1; k < 256; ++k)
        if (m.Value(10, k) > m.Value(10, best)) best = k;
    EXPECT_EQ(best, 40);
}

TEST(Spectrogram, ColumnsAgreeWithFftw) {
    std::mt19937 g(5);
    std::normal_distribution<float> d(0, 100);
    std::vector<float> x(9000);
    for (float& v : x) v = d(g);
    for (int n : {128, 1024, 4096}) {
        TSgModel m;
        m.SetBox(30, 50);
        m.SetSource(x.data(), static_cast<int64_t>(x.size()), 100);
        m.ResetAll();
        while (m.Resolution() < n && m.ZoomInFrequency()) {}
        while (m.Resolution() > n && m.SetResolution(m.Resolution() / 2)) {}
        ASSERT_EQ(m.Resolution(), n);
        const int col = 1;
        const int64_t a = m.ViewStart() + m.SamplesPerColumn() * col;
        const int64_t valid = std::min<int64_t>(2 * n, m.ViewLength() - m.SamplesPerColumn() * col);
        std::vector<double> w(static_cast<size_t>(2 * n), 0.0);
        for (int64_t i = 0; i < valid; ++i) w[static_cast<size_t>(i)] = x[static_cast<size_t>(a + i)];
        const std::vector<double> ref = FftwMagnitudes(w);
        double peak = 0;
        for (double v : ref) peak = std::max(peak, v);
        for (int k = 0; k < n; ++k)
            ASSERT_NEAR(m.Value(col, k), ref[static_cast<size_t>(k)] * 2 / valid, 2e-5 * peak * 2 / valid) << n << " " << k;
    }
}

TEST(Spectrogram, ShortViewLeavesRightColumnsGrey) {
    const std::vector<float> x = Sine(50, 100, 10, 1);
    TSgModel m;
    m.SetBox(100, 40);
    m.SetSource(x.data(), 50, 100);
    m.ResetAll();
    EXPECT_EQ(m.SamplesPerColumn(), 1);
    EXPECT_EQ(m.Value(60, 3), -1.0f);
    m.SetScaleType(0);
    const std::vector<uint32_t>& img = m.Image();
    ASSERT_EQ(img.size(), 100u * 256);
    for (int r = 0; r < 256; ++r) EXPECT_EQ(img[static_cast<size_t>(r) * 100 + 70], kSgGrey);
    EXPECT_NE(img[5], kSgGrey);
}

TEST(Spectrogram, ResolutionClampsAndZoomLimits) {
    const std::vector<float> x = Sine(50000, 100, 10, 1);
    TSgModel m;
    m.SetBox(64, 64);
    m.SetSource(x.data(), 50000, 100);
    m.ResetAll();
    EXPECT_FALSE(m.SetResolution(256));  // already in use
    EXPECT_TRUE(m.SetResolution(50));
    EXPECT_EQ(m.Resolution(), 128);
    EXPECT_EQ(m.LastBin(), 127);
    EXPECT_TRUE(m.SetResolution(100000));
    EXPECT_EQ(m.Resolution(), 4096);
    EXPECT_EQ(m.LastBin(), 4095);
    EXPECT_FALSE(m.ZoomInFrequency());
    // Zooming out in time on the whole source keeps it.
    EXPECT_FALSE(m.ZoomOutTime());
    EXPECT_TRUE(m.ZoomInTime());
    EXPECT_EQ(m.ViewLength(), 25000);
    EXPECT_EQ(m.ViewStart(), 12500);
    // The view's start is clamped to the source.
    EXPECT_TRUE(m.ScrollTime(-10));
    EXPECT_EQ(m.ViewStart(), 0);
    EXPECT_TRUE(m.ScrollTime(1 << 30));
    EXPECT_EQ(m.ViewStart(), 25000);
    EXPECT_TRUE(m.ZoomOutTime());
    EXPECT_EQ(m.ViewStart(), 0);
    EXPECT_EQ(m.ViewLength(), 50000);
    // A rectangle without width or height does not zoom.
    EXPECT_FALSE(m.ZoomToRect(10, 10, 10, 40));
    EXPECT_FALSE(m.ZoomToRect(10, 10, 40, 10));
}

TEST(Spectrogram, FrequencyLimitOpensTheBand) {
    EXPECT_EQ(SgLimitMaximum(250), 125);
    EXPECT_EQ(SgLimitMaximum(62.5), 32);
    EXPECT_EQ(SgLimitMaximum(0), 1);
    // 20 Hz at 100 Hz: 0.4 of the band, so the default 256 bins double once.
    std::vector<float> x = Sine(30000, 100, 5, 1);
    TSgModel m;
    m.SetBox(200, 300);
    m.SetSource(x.data(), 30000, 100);
    EXPECT_TRUE(m.ApplyFrequencyLimit(20));
    EXPECT_EQ(m.Resolution(), 512);
    EXPECT_EQ(m.FirstBin(), 0);
    EXPECT_EQ(m.LastBin(), 204);
    EXPECT_EQ(m.ViewStart(), 0);
    EXPECT_NEAR(m.FrequencyAtRow(0), 20, 0.2);
}

TEST(Spectrogram, LogarithmicScaleSpansSixDecades) {
    // A column that is zero but for one sine: the floor becomes max / 1e6.
    std::vector<float> x = Sine(4096, 100, 100.0 * 40 / 512, 1000);
    TSgModel m;
    m.SetBox(8, 16);
    m.SetSource(x.data(), 4096, 100);
    m.ResetAll();
    ASSERT_EQ(m.ScaleType(), 1);
    EXPECT_NEAR(m.MinValue(), m.MaxValue() / 1e6, m.MaxValue() * 1e-9);
    // The peak bin is red, the bins far below the floor dark blue.
    const uint32_t* top = m.Image().data();
    EXPECT_EQ(top[static_cast<size_t>(255 - 40) * 8 + 0], 0xFF0000u);
}

TEST(Spectrogram, CursorSpectrumInsideAndOutsideTheView) {
    std::vector<float> x = Sine(20000, 1000, 40 * 1000.0 / 512, 10);
    TSgModel m;
    m.SetBox(100, 100);
    m.SetSource(x.data(), 20000, 1000);
    m.ResetAll();
    std::vector<double> in = m.CursorSpectrum(5000);
    EXPECT_NEAR(in[40], 10, 0.01);
    m.ZoomInTime();  // view 5000 .. 15000
    std::vector<double> out = m.CursorSpectrum(100);  // left of the view: computed, unscaled
    EXPECT_NEAR(out[40], 10 * 512 / 2.0, 1);
    EXPECT_EQ(m.CursorSpectrum(20000)[0], -1);
}

TEST(BlockSpectrum, PeaksMatchFftw) {
    // A block of 1000 samples at 100 Hz with two sines; the spectrum's magnitudes are those
    // of FFTW on the same zero-padded samples, scaled by 2 / n.
    std::vector<double> x(1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 300 * std::sin(2 * std::numbers::pi * 12.5 * i / 100) + 40 * std::cos(2 * std::numbers::pi * 31 * i / 100);
    core::TArr_r_d a(x.size());
    for (size_t i = 0; i < x.size(); ++i) a.SetRe(i, x[i]);
    core::TArrayPtr s = BlockSpectrum(a, 0, 1000, 0, {}, 1.0);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->GetCount(), 512u);
    std::vector<double> padded(x);
    padded.resize(1024, 0.0);
    const std::vector<double> ref = FftwMagnitudes(padded);
    for (size_t k = 0; k < 512; ++k) ASSERT_NEAR(s->GetAbs(k), ref[k] * 2 / 1000, 1e-9 * 300) << k;
    size_t peak = 0;
    s->MaxAbsIndex(peak);
    EXPECT_EQ(peak, 128u);  // 12.5 Hz x 1024 / 100
}
