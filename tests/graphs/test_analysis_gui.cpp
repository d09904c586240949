// The spectral tools' windows offscreen: the window selector, the filter dialog, the
// viewer's block tools over real record files and the spectrogram window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <numbers>

#include "gaugix/gaugix.h"
#include "graphs/analysis_dialogs.h"
#include "graphs/multi_record_view.h"
#include "graphs/record_viewer.h"
#include "graphs/spectrogram_window.h"
#include "records/qdb_header.h"
#include "records/zdb_file.h"
#include "settings/settings_glb.h"

using namespace graphs;

namespace {

// A ZDB record laid out by hand: 4-byte counts, channels interleaved; channel c holds a
// sine of 10 (c + 1) Hz of 1000 counts.
void WriteSineZdb(const QString& path, int channels, int32_t length, uint16_t rateCode) {
    records::TQDBHeader h;
    records::SetHeaderIdText(h, 5, 7);
    h.StartTime = {24, 3, 15, 10, 20, 30, 512};
    h.DiscrFreq = rateCode;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = static_cast<uint16_t>(channels);
    h.Length = length;
    h.DataType = 2;
    h.ChannelAtt.fill(100);
    std::vector<uint8_t> b(512 + static_cast<size_t>(channels) * length * 4, 0);
    records::EncodeHeader(h, b.data());
    const double rate = QDBRealDiscrFreq(rateCode);
    for (int64_t i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c) {
            const auto v = static_cast<uint32_t>(static_cast<int32_t>(
                std::lround(1000 * std::sin(2 * std::numbers::pi * 10 * (c + 1) * static_cast<double>(i) / rate))));
            for (int k = 0; k < 4; ++k) b[512 + static_cast<size_t>((i * channels + c) * 4 + k)] = static_cast<uint8_t>(v >> (8 * k));
        }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
}

}  // namespace

TEST(WindSelectorForm, OpensOnTheFirstEntryAndKeepsABadParameter) {
    TWindSelector dlg(0xE7BF, 6, {1, 0.5, 0, 0}, 0, 0, {}, false);
    EXPECT_EQ(dlg.WindList->currentText(), QStringLiteral("Dirichlet"));
    EXPECT_FALSE(dlg.Par1Str->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.StartStr->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.MainAmpLbl->text().endsWith(QStringLiteral("=1.00 (0.0 дБ)")));
    dlg.WindList->setCurrentIndex(3);  // Cosinus
    EXPECT_TRUE(dlg.Par1Str->isVisibleTo(&dlg));
    dlg.Par1Str->setText(QStringLiteral("30"));
    dlg.OKBtn->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.Error().startsWith(QStringLiteral("\"Cosinus\"")));
    dlg.Par1Str->setText(QStringLiteral("29.9"));
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Model().ResultParams()[0], 29.9);
}

TEST(FilterForm, RevertsOnLeavingAndRefusesTheLength) {
    app::TFilterParams f;
    f.SampleRate = 100;
    f.BandCount = 2;
    f.Bands[0] = {10, 1, 1};
    f.Bands[1] = {30, 20, 2};
    TFilterADlg dlg(f, 0);
    EXPECT_FALSE(dlg.WindBtn->isVisibleTo(&dlg));
    dlg.PravGCHStr->setText(QStringLiteral("50.5"));
    emit dlg.PravGCHStr->editingFinished();
    EXPECT_EQ(dlg.PravGCHStr->text(), QStringLiteral("10"));
    dlg.PravGCHStr->setText(QStringLiteral("50"));
    emit dlg.PravGCHStr->editingFinished();
    EXPECT_EQ(dlg.Model().Working().Bands[0].HiFreq, 50);
    dlg.FLenghtStr->setText(QStringLiteral("1025"));
    dlg.OKBtn->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Error(), QStringLiteral("Wrong length value"));
    dlg.FiltList->setCurrentRow(0);
    dlg.DelBtn->click();
    EXPECT_EQ(dlg.FiltList->count(), 1);
    EXPECT_EQ(dlg.PravGCHStr->text(), QStringLiteral("30"));
    dlg.FLenghtStr->setText(QStringLiteral("8"));
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Model().Working().BandCount, 1);
}

TEST(ViewerToolsForm, FilterMeanFragmentAndSpectrum) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sine.zdb"));
    WriteSineZdb(path, 2, 40000, 100);
    app::TGlbDlg settings;
    app::SetGlbDlg(&settings);
    {
        std::unique_ptr<QWidget> w(ShowFileGraph(path));
        auto* v = qobject_cast<TQDBGraphForm*>(w.get());
        ASSERT_TRUE(v);
        TGraphControlPanel* p = v->Panel();
        ASSERT_GT(p->PositionCount(), 1);
        p->GoToPosition(2);
        const double raw = p->Arrays()[1]->GetRe(100);
        // A low-pass of 15 Hz keeps channel 1's 10 Hz and removes channel 2's 20 Hz.
        app::TFilterParams f = settings.GetFilter(0);
        f.Length = 64;
        f.BandCount = 1;
        f.Bands[0] = {15, 0, 1};
        f.WindType = 14;
        f.WindParams = {0.5, 0.5, 0, 0};
        settings.SetFilter(0, f);
        p->FilterBtn->setChecked(true);
        double peak = 0;
        for (size_t i = 0; i < p->Arrays()[1]->GetCount(); ++i) peak = std::max(peak, std::fabs(p->Arrays()[1]->GetRe(i)));
        EXPECT_LT(peak, std::fabs(raw) * 0.05 + 1e-9 + 0.05 * 1000 * 6.36e-5 * 100);
        p->FilterBtn->setChecked(false);
        EXPECT_EQ(p->Arrays()[1]->GetRe(100), raw);
        // The mean removal, on and off.
        p->SubMidBtn->setChecked(true);
        EXPECT_NEAR(p->Arrays()[0]->Mean(0, p->Arrays()[0]->GetCount()), 0, 1e-9);
        p->SubMidBtn->setChecked(false);
        // A fragment of the block, read back.
        p->RangeChooser = [](int64_t min, int64_t, double, int64_t& s, int64_t& e) {
            s = min + 10;
            e = min + 510;
            return true;
        };
        const QString frag = dir.filePath(QStringLiteral("frag.qdb"));
        p->SaveNameChooser = [&] { return frag; };
        p->SaveBlockBtn->trigger();
        records::TQDBFile back(frag, records::fmOpenRead);
        EXPECT_EQ(back.Header().Length, 500);
        core::TArr_r_d r(500);
        back.ReadChannel(&r, 0, false, 0);
        EXPECT_NEAR(r.GetRe(7), p->Arrays()[0]->GetRe(17), 1e-9);
        // The spectrum window of the same stretch: channel 2's peak at 20 Hz.
        p->SpectrBtn->trigger();
        ASSERT_EQ(p->SpectrumWindows().size(), 1u);
        TGraphForm* s = p->SpectrumWindows()[0];
        EXPECT_TRUE(s->windowTitle().startsWith(QStringLiteral("Spectrum: ")));
        size_t bin = 0;
        s->GetGraphBox(1)->Data()->MaxAbsIndex(bin);
        EXPECT_NEAR(static_cast<double>(bin) * 100 / 512, 20, 0.3);
        // Spectra over the period: lg of the frequencies on a reversed axis in period mode.
        app::TGlbValues values = settings.Values();
        values.SpectrAsTime = true;
        ASSERT_TRUE(settings.Apply(values));
        p->SpectrBtn->trigger();
        ASSERT_EQ(p->SpectrumWindows().size(), 2u);
        TGraphForm* t = p->SpectrumWindows()[1];
        EXPECT_TRUE(t->AxisX()->Model().PeriodMode());
        EXPECT_DOUBLE_EQ(t->AxisX()->Model().FullMin(), -1);  // 2 df = 0.195 Hz
        EXPECT_DOUBLE_EQ(t->AxisX()->Model().FullMax(), 2);   // 50 Hz: decade 1, plus 1
    }
    app::SetGlbDlg(nullptr);
}

TEST(SpectrogramForm, LimitAndResolutionFromTheRecord) {
    QTemporaryDir dir;
    const QString p250 = dir.filePath(QStringLiteral("r250.zdb"));
    const QString p100 = dir.filePath(QStringLiteral("r100.zdb"));
    WriteSineZdb(p250, 1, 5000, 250);
    WriteSineZdb(p100, 2, 20000, 100);
    {
        records::TZDBFile f(p250, records::fmOpenRead);
        TSGForm form;
        form.resize(900, 600);
        form.show();
        form.OpenFile(f, true, false);
        EXPECT_EQ(form.LimitEdit->maximum(), 125);
    }
    records::TZDBFile f(p100, records::fmOpenRead);
    TSGForm form;
    form.resize(900, 600);
    form.show();
    QApplication::processEvents();
    form.OpenFile(f, true, false);
    EXPECT_EQ(form.ChannelBox->count(), 2);
    EXPECT_EQ(form.LimitEdit->value(), 20);
    EXPECT_EQ(form.Model().Resolution(), 512);
    EXPECT_EQ(form.ResolutionBox->currentText(), QStringLiteral("512"));
    EXPECT_NEAR(form.Model().FrequencyAtRow(0), 20, 0.5);
    EXPECT_TRUE(form.AverageBtn->isChecked());
    // The sine of channel 1 (10 Hz) is where the average spectrum peaks.
    const auto& avg = form.Model().AverageSpectrum();
    const size_t peak = static_cast<size_t>(std::max_element(avg.begin(), avg.end()) - avg.begin());
    EXPECT_NEAR(static_cast<double>(peak) * 100 / 1024, 10, 0.2);
    form.ScaleFpBtn->trigger();
    EXPECT_EQ(form.Model().Resolution(), 1024);
    // Without a cursor the average button pops up again.
    form.AverageBtn->setChecked(false);
    form.SetMarker(-1);
    form.AverageBtn->setChecked(true);
    EXPECT_FALSE(form.AverageBtn->isChecked());
}

TEST(StringsView, PointsShareRowsAndTheViewOpensInRange) {
    QTemporaryDir dir;
    // Two records of point 1 one after the other (40000 samples at 100 Hz, the second from
    // 400 s on) and one of point 2: rows 0..1 for point 1, row 2 for point 2.
    const QString a = dir.filePath(QStringLiteral("a.zdb")), b = dir.filePath(QStringLiteral("b.zdb")),
                  c = dir.filePath(QStringLiteral("c.zdb"));
    WriteSineZdb(a, 2, 40000, 100);
    WriteSineZdb(b, 2, 40000, 100);
    WriteSineZdb(c, 1, 20000, 100);
    {
        // b starts 400 s later: the header's minute moves on by 6 minutes 40 seconds.
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        std::vector<uint8_t> h(512);
        f.read(reinterpret_cast<char*>(h.data()), 512);
        records::TQDBHeader hdr = records::DecodeHeader(h.data());
        hdr.StartTime.Minute = 27;
        hdr.StartTime.Second = 10;
        records::EncodeHeader(hdr, h.data());
        f.seek(0);
        f.write(reinterpret_cast<const char*>(h.data()), 512);
    }
    std::unique_ptr<QWidget> w(ShowStringsGraph(QStringLiteral("timeline"),
                                                {{a, 1, QStringLiteral("P1")}, {b, 1, QStringLiteral("P1")}, {c, 2, QStringLiteral("P2")}},
                                                0.0));
    auto* form = qobject_cast<TGraphForm*>(w.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->GetGraphCount(), 3);
    EXPECT_EQ(form->GetPanel(2)->Title(), QStringLiteral("P2: Channel 1: 1"));
    TStringsPanel* p = form->findChild<TStringsPanel*>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Timeline().length, 80000);
    EXPECT_EQ(p->BlockPosition(), 0);  // a time before the first start opens at the start
    // Past the first record's end, the second fills the same rows.
    p->GoToTime(p->Timeline().firstStart + 420.0 / 86400);
    const int64_t bs = p->BlockStart();
    ASSERT_GE(bs, 40000);
    records::TZDBFile fb(b, records::fmOpenRead);
    core::TArr_r_d one(1);
    fb.ReadChannel(&one, 1, false, bs - 40000);
    EXPECT_EQ(p->Rows()[1]->GetRe(0), one.GetRe(0));
    EXPECT_EQ(p->Rows()[2]->GetRe(0), 0);  // point 2 ended long before
    p->SubMidBtn->setChecked(true);
    p->SubMidBtn->setChecked(false);
    EXPECT_EQ(p->Rows()[1]->GetRe(0), one.GetRe(0));
    EXPECT_EQ(ShowStringsGraph(QStringLiteral("none"), {}, 0.0), nullptr);
}
