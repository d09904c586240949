#include "graphs/spectrogram_window.h"

#include "core/lang.h"
#include "gaugix/gaugix.h"
#include "graphs/analysis_texts.h"
#include "platform/registry.h"
#include "settings/settings_glb.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace graphs {

namespace {

const QString kSection = QStringLiteral("SgOptions");
// Far beyond any recorder's file; a header claiming more is not loaded whole.
constexpr int64_t kMaxLoadedSamples = int64_t{1} << 28;

// A box whose painting and mouse go to the form.
class TSgBox : public QWidget {
public:
    TSgBox(TSGForm* form, void (TSGForm::*paint)(QPainter&), QWidget* parent)
        : QWidget(parent), form_(form), paint_(paint) {
        setMouseTracking(true);
    }
    bool mouse = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        (form_->*paint_)(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (mouse) form_->DataMouse(0, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (mouse) form_->DataMouse(1, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (mouse) form_->DataMouse(2, e);
    }
    void resizeEvent(QResizeEvent*) override {
        if (mouse) form_->BoxResized();
    }

private:
    TSGForm* form_;
    void (TSGForm::*paint_)(QPainter&);
};


// The ticks of an axis from lower to upper: the major steps of the decade below the span.
template <class Fn>
void Ticks(double lower, double upper, Fn&& major) {
    const double s = upper - lower;
    if (!(s > 0) || !std::isfinite(s)) return;
    const double q = std::pow(10.0, std::floor(std::log10(s)));
    double m = std::trunc(lower / q) * q;
    const int steps = static_cast<int>(std::nearbyint(s / q)) + 1;
    for (int i = 0; i < steps && i < 100; ++i, m += q) major(m, q);
}

}  // namespace

TSGForm::TSGForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(SgText(sgCaption));
    resize(1000, 640);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    ToolBar = new QToolBar(this);
    v->addWidget(ToolBar);
    auto act = [&](const char* text, TSgText hint, bool check = false) {
        QAction* a = ToolBar->addAction(QString::fromUtf8(text));
        a->setToolTip(HintShort(SgText(hint)));
        a->setStatusTip(HintLong(SgText(hint)));
        a->setCheckable(check);
        return a;
    };
    OptionsBtn = act("Options", sgOptionsHint, true);
    NormalizeBtn = act("1:1", sgNormalizeHint);
    NormFBtn = act("1:1 F", sgNormFHint);
    NormTBtn = act("1:1 T", sgNormTHint);
    ScaleFpBtn = act("F+", sgScaleFpHint);
    ScaleFmBtn = act("F-", sgScaleFmHint);
    ScaleTpBtn = act("T+", sgScaleTpHint);
    ScaleTmBtn = act("T-", sgScaleTmHint);
    ScrollUpBtn = act("\u2191", sgScrollUpHint);
    ScrollDownBtn = act("\u2193", sgScrollDownHint);
    ScrollLeftBtn = act("\u2190", sgScrollLeftHint);
    ScrollRightBtn = act("\u2192", sgScrollRightHint);
    ChannelBox = new QComboBox(this);
    ChannelBox->setToolTip(HintShort(SgText(sgChannelHint)));
    ToolBar->addWidget(ChannelBox);
    ResolutionBox = new QComboBox(this);
    ResolutionBox->setToolTip(HintShort(SgText(sgResolutionHint)));
    for (int r = 128; r <= 4096; r *= 2) ResolutionBox->addItem(QString::number(r));
    ResolutionBox->setCurrentIndex(1);
    ToolBar->addWidget(ResolutionBox);
    AverageBtn = act("Avg", sgAverageHint, true);
    AlimLbl = new QLabel(SgText(sgAlimLabel), this);
    AlimEdit = new QSpinBox(this);
    AlimEdit->setRange(1, 100);
    AlimEdit->setValue(100);
    AlimEdit->setToolTip(HintShort(SgText(sgAlimHint)));
    ToolBar->addWidget(AlimLbl);
    ToolBar->addWidget(AlimEdit);
    for (QAction* a : {NormalizeBtn, NormFBtn, NormTBtn, ScaleFpBtn, ScaleFmBtn, ScaleTpBtn, ScaleTmBtn, ScrollUpBtn,
                       ScrollDownBtn, ScrollLeftBtn, ScrollRightBtn})
        a->setEnabled(false);

    OptionsPnl = new QWidget(this);
    auto* o = new QHBoxLayout(OptionsPnl);
    ShowGridFlag = new QCheckBox(SgText(sgGrid), OptionsPnl);
    ShowGridFlag->setToolTip(HintShort(SgText(sgGridHint)));
    ScaleBox = new QComboBox(OptionsPnl);
    ScaleBox->addItems({SgText(sgLinear), SgText(sgLogarithmic)});
    ScaleBox->setToolTip(HintShort(SgText(sgScaleHint)));
    NavFlag = new QCheckBox(SgText(sgNavigator), OptionsPnl);
    NavFlag->setToolTip(HintShort(SgText(sgNavigatorHint)));
    LimitLbl = new QLabel(SgText(sgLimitLabel), OptionsPnl);
    LimitEdit = new QSpinBox(OptionsPnl);
    LimitEdit->setToolTip(HintShort(SgText(sgLimitHint)));
    ApplyBtn = new QPushButton(SgText(sgApply), OptionsPnl);
    ApplyBtn->setEnabled(false);
    WindFlag = new QCheckBox(SgText(sgWindFlag), OptionsPnl);
    WindFlag->setToolTip(HintShort(SgText(sgWindFlagHint)));
    for (QWidget* w : {static_cast<QWidget*>(ShowGridFlag), static_cast<QWidget*>(ScaleBox),
                       static_cast<QWidget*>(NavFlag), static_cast<QWidget*>(LimitLbl),
                       static_cast<QWidget*>(LimitEdit), static_cast<QWidget*>(ApplyBtn),
                       static_cast<QWidget*>(WindFlag)})
        o->addWidget(w);
    o->addStretch();
    OptionsPnl->hide();
    v->addWidget(OptionsPnl);

    auto* main = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    auto* data = new TSgBox(this, &TSGForm::PaintData, this);
    data->mouse = true;
    data->setMinimumSize(200, 100);
    data->setCursor(Qt::CrossCursor);
    DataBox = data;
    FreqScroller = new QScrollBar(Qt::Vertical, this);
    FreqAxis = new TSgBox(this, &TSGForm::PaintFreqAxis, this);
    FreqAxis->setFixedWidth(60);
    top->addWidget(DataBox, 1);
    top->addWidget(FreqScroller);
    top->addWidget(FreqAxis);
    left->addLayout(top, 1);
    TimeAxis = new TSgBox(this, &TSGForm::PaintTimeAxis, this);
    TimeAxis->setFixedHeight(36);
    left->addWidget(TimeAxis);
    TimeScroller = new QScrollBar(Qt::Horizontal, this);
    left->addWidget(TimeScroller);
    Preview = new TSgBox(this, &TSGForm::PaintPreview, this);
    Preview->setFixedHeight(50);
    left->addWidget(Preview);
    main->addLayout(left, 1);
    SpectrumBox = new TSgBox(this, &TSGForm::PaintSpectrum, this);
    SpectrumBox->setFixedWidth(150);
    main->addWidget(SpectrumBox);
    v->addLayout(main, 1);
    StatusBar = new QLabel(this);
    v->addWidget(StatusBar);

    // The stored options, and the window weighting when the settings have a window.
    const platform::RegistryKey reg(core::kKeyZelvo);
    ScaleBox->setCurrentIndex(std::clamp(reg.ReadInteger(kSection, QStringLiteral("ScaleType"), 1), 0, 1));
    ShowGridFlag->setChecked(reg.ReadBool(kSection, QStringLiteral("ShowGrid"), true));
    NavFlag->setChecked(reg.ReadBool(kSection, QStringLiteral("ShowNav"), true));
    LimitEdit->setRange(1, 1 << 20);
    LimitEdit->setValue(std::max(1, reg.ReadInteger(kSection, QStringLiteral("LimitFreq"), 20)));
    Preview->setVisible(NavFlag->isChecked());
    model_.SetScaleType(ScaleBox->currentIndex());
    AlimLbl->setVisible(ScaleBox->currentIndex() == 0);
    AlimEdit->setVisible(ScaleBox->currentIndex() == 0);
    TSgWindowing w;
    if (const app::TGlbDlg* g = app::GlbDlg()) {
        w.fromSettings = true;
        w.code = g->SpectrWindType();
        w.params = g->SpectrWindParams();
        w.gain = g->SpectrWindowGain();
    }
    model_.SetWindowing(w);
    WindFlag->setVisible(w.fromSettings && w.code != 0);

    auto after = [this](bool changed, bool freq, bool time) {
        if (!changed) return;
        if (freq) {
            UpdateFreqBar();
            UpdateResolutionBox();
        }
        if (time) UpdateTimeBar();
        Repaint();
    };
    connect(NormalizeBtn, &QAction::triggered, this, [=, this] { after(model_.ResetAll(), true, true); });
    connect(NormFBtn, &QAction::triggered, this, [=, this] { after(model_.ResetFrequency(), true, false); });
    connect(NormTBtn, &QAction::triggered, this, [=, this] { after(model_.ResetTime(), false, true); });
    connect(ScaleFpBtn, &QAction::triggered, this, [=, this] { after(model_.ZoomInFrequency(), true, false); });
    connect(ScaleFmBtn, &QAction::triggered, this, [=, this] { after(model_.ZoomOutFrequency(), true, false); });
    connect(ScaleTpBtn, &QAction::triggered, this, [=, this] { after(model_.ZoomInTime(), false, true); });
    connect(ScaleTmBtn, &QAction::triggered, this, [=, this] { after(model_.ZoomOutTime(), false, true); });
    connect(ScrollUpBtn, &QAction::triggered, this,
            [this] { FreqScroller->setValue(FreqScroller->value() - FreqScroller->pageStep() / 2); });
    connect(ScrollDownBtn, &QAction::triggered, this,
            [this] { FreqScroller->setValue(FreqScroller->value() + FreqScroller->pageStep() / 2); });
    connect(ScrollLeftBtn, &QAction::triggered, this,
            [this] { TimeScroller->setValue(TimeScroller->value() - TimeScroller->pageStep() / 2); });
    connect(ScrollRightBtn, &QAction::triggered, this,
            [this] { TimeScroller->setValue(TimeScroller->value() + TimeScroller->pageStep() / 2); });
    connect(FreqScroller, &QScrollBar::valueChanged, this, [this](int pos) {
        if (updating_) return;
        const int first = FreqScroller->maximum() - FreqScroller->pageStep() - pos + 1;
        if (model_.ScrollFrequency(first)) {
            UpdateButtons();
            Repaint();
        }
    });
    connect(TimeScroller, &QScrollBar::valueChanged, this, [this](int pos) {
        if (updating_) return;
        if (model_.ScrollTime(pos - 1)) {
            UpdateTimeBar();
            Repaint();
        }
    });
    connect(ResolutionBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (updating_) return;
        if (model_.SetResolution(ResolutionBox->currentText().toInt())) {
            UpdateFreqBar();
            Repaint();
        }
        UpdateResolutionBox();
    });
    connect(ScaleBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        model_.SetScaleType(i);
        AlimLbl->setVisible(i == 0);
        AlimEdit->setVisible(i == 0);
        Repaint();
    });
    connect(ChannelBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!updating_) SelectChannel(i);
    });
    connect(AverageBtn, &QAction::toggled, this, [this](bool down) {
        // Pressing it hides the cursor; without a cursor it pops up again.
        if (down && marker_ < 0) {
            const QSignalBlocker b(AverageBtn);
            AverageBtn->setChecked(false);
        }
        Repaint();
    });
    connect(AlimEdit, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        model_.SetAmplitudeLimit(v / 100.0);
        Repaint();
    });
    connect(WindFlag, &QCheckBox::toggled, this, [this](bool on) {
        model_.SetWindowed(on);
        Repaint();
    });
    connect(LimitEdit, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (updating_) return;
        ApplyBtn->setEnabled(true);
        limitChanged_ = true;
    });
    connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyLimit(); });
    connect(ShowGridFlag, &QCheckBox::toggled, this, [this] { Repaint(); });
    connect(OptionsBtn, &QAction::toggled, OptionsPnl, &QWidget::setVisible);
    connect(NavFlag, &QCheckBox::toggled, Preview, &QWidget::setVisible);
}

TSGForm::~TSGForm() { SaveOptions(); }

void TSGForm::SaveOptions() {
    platform::RegistryKey reg(core::kKeyZelvo);
    reg.WriteInteger(kSection, QStringLiteral("ScaleType"), ScaleBox->currentIndex());
    reg.WriteBool(kSection, QStringLiteral("ShowGrid"), ShowGridFlag->isChecked());
    reg.WriteBool(kSection, QStringLiteral("ShowNav"), NavFlag->isChecked());
    reg.WriteInteger(kSection, QStringLiteral("LimitFreq"), LimitEdit->value());
}

void TSGForm::OpenFile(records::TZDBFile& file, bool, bool useSensors) {
    const records::TQDBHeader& h = file.Header();
    const int64_t n = std::max<int32_t>(h.Length, 0);
    const int chans = std::min<int>(h.ChannelCount, static_cast<int>(records::kMaxChannels));
    // The header's length is held against what the file can hold before anything is
    // allocated for it.
    // (A QDB or ZDB file holds its samples uncompressed; a miniSEED reader counts what it
    // decoded, so only the cap applies there.)
    const int64_t item = std::max(1, QDBItemSize(h.DataType));
    const bool plain = file.Layout() == records::TRecordLayout::Zdb || file.Layout() == records::TRecordLayout::Qdb;
    if (n > kMaxLoadedSamples || (plain && n * chans * item > file.Size() + 512))
        throw std::runtime_error(QString::asprintf(ToolText(ttRecordTooLarge).toUtf8().constData(),
                                                   file.Name().toUtf8().constData())
                                     .toStdString());
    rate_ = QDBRealDiscrFreq(h.DiscrFreq);
    if (!std::isfinite(rate_) || !(rate_ > 0)) rate_ = 1;
    samples_ = n;
    {
        const QSignalBlocker b(LimitEdit);
        const int max = SgLimitMaximum(rate_);
        LimitEdit->setMaximum(max);
        LimitEdit->setValue(std::min(LimitEdit->value(), max));
    }
    channels_.clear();
    const QSignalBlocker b(ChannelBox);
    ChannelBox->clear();
    for (int c = 0; c < chans; ++c) {
        core::TArr_r_s a(static_cast<size_t>(n));
        file.ReadChannel(&a, c, useSensors, 0);
        std::vector<float> v(static_cast<size_t>(n));
        double mean = n > 0 ? a.Mean(0, static_cast<size_t>(n)) : 0.0;
        for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(a.GetRe(static_cast<size_t>(i)) - mean);
        channels_.push_back(std::move(v));
        ChannelBox->addItem(QString::asprintf(SgText(sgChannelItem).toUtf8().constData(), c + 1));
    }
    if (channels_.empty()) return;
    model_.Clear();
    marker_ = 0;
    ChannelBox->setCurrentIndex(0);
    SelectChannel(0);
    AverageBtn->setChecked(true);
}

void TSGForm::SelectChannel(int channel) {
    if (channel < 0 || channel >= static_cast<int>(channels_.size())) return;
    const std::vector<float>& c = channels_[static_cast<size_t>(channel)];
    // The navigator's picture: the channel from its minimum, scaled by the largest value.
    const int w = std::max(1, static_cast<int>(std::min<int64_t>(std::max(Preview->width(), 1), std::max<int64_t>(samples_, 1))));
    const int h = std::max(1, Preview->height());
    preview_ = QImage(w, h, QImage::Format_RGB32);
    preview_.fill(Qt::white);
    if (!c.empty()) {
        const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
        const double span = static_cast<double>(*hi) - *lo;
        QPainter p(&preview_);
        p.setPen(Qt::darkGreen);
        const size_t step = std::max<size_t>(1, c.size() / (static_cast<size_t>(w) * 4));
        QPoint last;
        for (size_t i = 0; i < c.size(); i += step) {
            const double v = span > 0 ? (c[i] - *lo) / span : 0.5;
            const QPoint pt(c.size() > 1 ? static_cast<int>(std::nearbyint(static_cast<double>(i) * (w - 1) / (c.size() - 1))) : 0,
                            static_cast<int>(std::nearbyint(h * (1 - v))));
            if (i > 0) p.drawLine(last, pt);
            last = pt;
        }
    }
    model_.SetBox(DataBox->width(), DataBox->height());
    model_.SetSource(c.data(), static_cast<int64_t>(c.size()), rate_);
    ScaleTpBtn->setEnabled(true);
    limitChanged_ = true;
    ApplyLimit();
    UpdateFreqBar();
    UpdateTimeBar();
    Repaint();
}

void TSGForm::ApplyLimit() {
    ApplyBtn->setEnabled(false);
    if (limitChanged_) {
        model_.ApplyFrequencyLimit(LimitEdit->value());
        UpdateFreqBar();
        UpdateTimeBar();
        UpdateResolutionBox();
        Repaint();
    }
    limitChanged_ = false;
}

void TSGForm::SetMarker(int64_t sample) {
    marker_ = sample;
    Repaint();
}

void TSGForm::BoxResized() {
    if (channels_.empty()) return;
    model_.SetBox(DataBox->width(), DataBox->height());
    UpdateTimeBar();
    Repaint();
}

void TSGForm::UpdateResolutionBox() {
    const QSignalBlocker b(ResolutionBox);
    const int i = ResolutionBox->findText(QString::number(model_.Resolution()));
    if (i >= 0) ResolutionBox->setCurrentIndex(i);
}

void TSGForm::UpdateFreqBar() {
    updating_ = true;
    const int n = model_.Resolution();
    const int page = model_.LastBin() - model_.FirstBin() + 1;
    FreqScroller->setRange(1, std::max(1, n - page + 1));
    FreqScroller->setPageStep(page);
    FreqScroller->setValue(n - model_.LastBin());
    FreqScroller->setVisible(!(model_.FirstBin() == 0 && model_.LastBin() == n - 1));
    updating_ = false;
    UpdateButtons();
}

void TSGForm::UpdateTimeBar() {
    updating_ = true;
    const int64_t len = std::max<int64_t>(model_.SourceLength(), 1);
    const int64_t page = std::max<int64_t>(model_.ViewLength(), 1);
    TimeScroller->setRange(1, static_cast<int>(std::min<int64_t>(std::max<int64_t>(len - page + 1, 1), INT32_MAX)));
    TimeScroller->setPageStep(static_cast<int>(std::min<int64_t>(page, INT32_MAX)));
    TimeScroller->setSingleStep(static_cast<int>(std::max<int64_t>(page / 100, 1)));
    TimeScroller->setValue(static_cast<int>(std::min<int64_t>(model_.ViewStart() + 1, INT32_MAX)));
    TimeScroller->setVisible(!(model_.ViewStart() == 0 && model_.ViewLength() >= model_.SourceLength()));
    updating_ = false;
    UpdateButtons();
}

void TSGForm::UpdateButtons() {
    const int n = model_.Resolution();
    const bool fbar = FreqScroller->isVisibleTo(this);
    const bool tbar = TimeScroller->isVisibleTo(this);
    ScrollUpBtn->setEnabled(fbar && model_.LastBin() + 1 < n);
    ScrollDownBtn->setEnabled(fbar && model_.FirstBin() > 0);
    ScaleFmBtn->setEnabled((ScrollUpBtn->isEnabled() || ScrollDownBtn->isEnabled()) && n != 128);
    ScaleFpBtn->setEnabled(n != 4096 && model_.Ready());
    NormFBtn->setEnabled(ScaleFmBtn->isEnabled());
    ScrollLeftBtn->setEnabled(tbar && model_.ViewStart() > 0);
    ScrollRightBtn->setEnabled(tbar && model_.ViewStart() + model_.ViewLength() < model_.SourceLength());
    ScaleTmBtn->setEnabled(ScrollLeftBtn->isEnabled() || ScrollRightBtn->isEnabled());
    NormTBtn->setEnabled(ScaleTmBtn->isEnabled());
    NormalizeBtn->setEnabled(NormFBtn->isEnabled() || NormTBtn->isEnabled());
}

void TSGForm::Repaint() {
    DataBox->update();
    SpectrumBox->update();
    FreqAxis->update();
    TimeAxis->update();
    Preview->update();
}

void TSGForm::PaintData(QPainter& p) {
    p.fillRect(DataBox->rect(), Qt::white);
    const uint32_t* rows = model_.VisibleImage();
    const int w = model_.ImageWidth(), h = model_.VisibleRows();
    if (rows && w > 0 && h > 0) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
            const uint32_t* src = rows + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) line[x] = src[x] | 0xFF000000u;
        }
        p.drawImage(DataBox->rect(), img);
    }
    if (ShowGridFlag->isChecked() && model_.Ready()) {
        p.setPen(QPen(QColor(255, 255, 255, 110), 1, Qt::DotLine));
        const int bh = DataBox->height(), bw = DataBox->width();
        Ticks(model_.FrequencyAtRow(bh - 1), model_.FrequencyAtRow(0), [&](double m, double) {
            const double f0 = model_.FrequencyAtRow(bh - 1), f1 = model_.FrequencyAtRow(0);
            if (f1 > f0 && m >= f0 && m <= f1) {
                const int y = static_cast<int>(std::nearbyint((f1 - m) / (f1 - f0) * (bh - 1)));
                p.drawLine(0, y, bw, y);
            }
        });
        Ticks(model_.TimeAtColumn(0), model_.TimeAtColumn(bw - 1), [&](double m, double) {
            const double t0 = model_.TimeAtColumn(0), t1 = model_.TimeAtColumn(bw - 1);
            if (t1 > t0 && m >= t0 && m <= t1) {
                const int x = static_cast<int>(std::nearbyint((m - t0) / (t1 - t0) * (bw - 1)));
                p.drawLine(x, 0, x, bh);
            }
        });
    }
    if (marker_ >= 0 && !AverageBtn->isChecked()) {
        const int x = model_.PixelOfSample(marker_);
        if (x >= 0 && x < DataBox->width()) {
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(x, 0, x, DataBox->height());
        }
    }
    if (selecting_) {
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(origin_, corner_).normalized());
    }
}

void TSGForm::PaintSpectrum(QPainter& p) {
    const int w = SpectrumBox->width(), h = SpectrumBox->height();
    QImage bg(std::max(w, 1), 1, QImage::Format_RGB32);
    for (int i = 0; i < w; ++i) bg.setPixel(i, 0, SgRamp(96, 1 - (w > 1 ? static_cast<double>(i) / (w - 1) : 0)) | 0xFF000000u);
    p.drawImage(SpectrumBox->rect(), bg);
    if (!model_.Ready()) return;
    const bool average = AverageBtn->isChecked() || marker_ < 0;
    const std::vector<double> bins = average ? model_.AverageSpectrum() : model_.CursorSpectrum(marker_);
    const std::vector<int> pts = model_.SpectrumCurve(bins, w, h, !average);
    p.setPen(QPen(Qt::black, 1));
    for (size_t i = 2; i + 1 < pts.size(); i += 2) p.drawLine(pts[i - 2], pts[i - 1], pts[i], pts[i + 1]);
}

void TSGForm::PaintFreqAxis(QPainter& p) {
    p.fillRect(FreqAxis->rect(), palette().color(QPalette::Window));
    if (!model_.Ready()) return;
    const int bh = DataBox->height();
    const double f0 = model_.FrequencyAtRow(bh - 1), f1 = model_.FrequencyAtRow(0);
    const int offset = DataBox->y() - FreqAxis->y();
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setPointSize(7);
    p.setFont(f);
    Ticks(f0, f1, [&](double m, double q) {
        for (int i = 0; i < 10; ++i) {
            const double v = m + i * q / 10;
            if (v < f0 || v > f1 || !(f1 > f0)) continue;
            const int y = offset + static_cast<int>(std::nearbyint((f1 - v) / (f1 - f0) * (bh - 1)));
            const int len = i == 0 ? 20 : i == 5 ? 15 : 10;
            p.drawLine(0, y, len, y);
            if (i == 0) p.drawText(5, y - 2, QString::number(m, 'f', q < 1 ? 2 : 0));
        }
    });
    p.setPen(Qt::blue);
    p.drawText(2, offset + 10, QString::number(f1, 'f', 1));
    p.drawText(2, offset + bh - 2, QString::number(f0, 'f', 1));
}

void TSGForm::PaintTimeAxis(QPainter& p) {
    p.fillRect(TimeAxis->rect(), palette().color(QPalette::Window));
    if (!model_.Ready()) return;
    const int bw = DataBox->width();
    const double t0 = model_.TimeAtColumn(0), t1 = model_.TimeAtColumn(bw - 1);
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setPointSize(7);
    p.setFont(f);
    Ticks(t0, t1, [&](double m, double q) {
        for (int i = 0; i < 10; ++i) {
            const double v = m + i * q / 10;
            if (v < t0 || v > t1 || !(t1 > t0)) continue;
            const int x = static_cast<int>(std::nearbyint((v - t0) / (t1 - t0) * (bw - 1)));
            const int len = i == 0 ? 20 : i == 5 ? 15 : 10;
            p.drawLine(x, 0, x, len);
            if (i == 0) p.drawText(x + 2, TimeAxis->height() - 3, QString::number(m, 'f', q < 1 ? 2 : 0));
        }
    });
}

void TSGForm::PaintPreview(QPainter& p) {
    p.drawImage(Preview->rect(), preview_);
    if (samples_ <= 1) return;
    const double w = Preview->width() - 1;
    const int x0 = static_cast<int>(std::nearbyint(w * model_.ViewStart() / (samples_ - 1)));
    const int x1 = x0 + static_cast<int>(std::nearbyint(w * model_.ViewLength() / (samples_ - 1))) + 1;
    p.setPen(Qt::red);
    p.setBrush(Qt::NoBrush);
    p.drawRect(x0, 0, x1 - x0 - 1, Preview->height() - 1);
    if (marker_ >= 0) {
        p.setPen(QPen(Qt::blue, 2));
        const int x = static_cast<int>(std::nearbyint(w * marker_ / (samples_ - 1)));
        p.drawLine(x, 0, x, Preview->height());
    }
}

void TSGForm::DataMouse(int kind, QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    if (kind == 0 && e->button() == Qt::LeftButton) {
        selecting_ = true;
        origin_ = corner_ = pt;
        StatusBar->setText(QString::asprintf(SgText(sgOrigin).toUtf8().constData(), pt.x(), pt.y()));
        return;
    }
    if (kind == 1) {
        if (selecting_) {
            corner_ = pt;
            StatusBar->setText(QString::asprintf(SgText(sgSelection).toUtf8().constData(), model_.TimeAtColumn(origin_.x()),
                                                 model_.TimeAtColumn(pt.x()), model_.FrequencyAtRow(origin_.y()),
                                                 model_.FrequencyAtRow(pt.y())));
            DataBox->update();
        } else if (e->modifiers() & Qt::ShiftModifier) {
            SetMarker(model_.SampleAtColumn(pt.x()));
            if (AverageBtn->isChecked()) AverageBtn->setChecked(false);
        } else if (model_.Ready()) {
            const int c = model_.ColumnAtPixel(pt.x());
            const float v = model_.Value(c, model_.BinAtRow(pt.y()));
            QString hint = QString::asprintf(SgText(sgValueHint).toUtf8().constData(), static_cast<double>(v),
                                             model_.TimeAtColumn(pt.x()), model_.FrequencyAtRow(pt.y()));
            StatusBar->setText(HintShort(hint).simplified());
        }
        return;
    }
    if (kind == 2 && selecting_) {
        selecting_ = false;
        DataBox->update();
        const QRect r = QRect(origin_, pt).normalized();
        if (origin_.x() != pt.x() && origin_.y() != pt.y() && model_.ZoomToRect(r.left(), r.top(), r.right(), r.bottom())) {
            UpdateFreqBar();
            UpdateTimeBar();
            UpdateResolutionBox();
            Repaint();
        }
    }
}

bool ShowSpectrogram(records::TZDBFile& file, bool fractionIs1024, bool useSensors, QWidget* parent) {
    TSGForm form(parent);
    form.OpenFile(file, fractionIs1024, useSensors);
    return form.exec() == QDialog::Accepted;
}

}  // namespace graphs
