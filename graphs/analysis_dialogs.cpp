#include "graphs/analysis_dialogs.h"

#include "graphs/analysis_texts.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace graphs {

namespace {
bool Offscreen() { return QApplication::platformName().startsWith(QStringLiteral("offscreen")); }
void ShowConversionError(QWidget* parent, const QString& caption, const QString& text) {
    if (!Offscreen()) QMessageBox::critical(parent, caption, text);
}
}  // namespace

TPaintBox::TPaintBox(int w, int h, QWidget* parent) : QWidget(parent) { setFixedSize(w, h); }

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (OnPaint) OnPaint(p, width(), height());
}

// ---- weighting-window selector ----

TWindSelector::TWindSelector(uint16_t allowed, uint8_t windType, const TWindowParamSet& params, int64_t start,
                             int64_t length, const TWindLengthParams& lp, bool useAllWindows, QWidget* parent)
    : QDialog(parent), model_(allowed, windType, params, start, length, lp, useAllWindows) {
    setWindowTitle(WindSelText(wsCaption));
    auto* v = new QVBoxLayout(this);
    WindList = new QComboBox(this);
    WindList->addItems(model_.Names());
    WindList->setCurrentIndex(model_.Selected());
    v->addWidget(WindList);
    auto* g = new QGridLayout;
    Par1Lbl = new QLabel(WindSelText(wsParameter1), this);
    Par2Lbl = new QLabel(WindSelText(wsParameter2), this);
    Par1Str = new QLineEdit(model_.Par1Text(), this);
    Par2Str = new QLineEdit(model_.Par2Text(), this);
    g->addWidget(Par1Lbl, 0, 0);
    g->addWidget(Par1Str, 0, 1);
    g->addWidget(Par2Lbl, 1, 0);
    g->addWidget(Par2Str, 1, 1);
    StartLbl = new QLabel(WindSelText(wsWindowStart), this);
    LengthLbl = new QLabel(WindSelText(wsWindowLength), this);
    StartStr = new QSpinBox(this);
    LengthStr = new QSpinBox(this);
    StartValueLbl = new QLabel(this);
    LengthValueLbl = new QLabel(this);
    const int big = std::numeric_limits<int>::max();
    StartStr->setRange(0, static_cast<int>(std::min<int64_t>(model_.StartMax(), big)));
    LengthStr->setRange(0, static_cast<int>(std::min<int64_t>(model_.LengthMax(), big)));
    StartStr->setValue(static_cast<int>(std::min<int64_t>(model_.Start(), big)));
    LengthStr->setValue(static_cast<int>(std::min<int64_t>(model_.Length(), big)));
    g->addWidget(StartLbl, 2, 0);
    g->addWidget(StartStr, 2, 1);
    g->addWidget(StartValueLbl, 2, 2);
    g->addWidget(LengthLbl, 3, 0);
    g->addWidget(LengthStr, 3, 1);
    g->addWidget(LengthValueLbl, 3, 2);
    v->addLayout(g);
    for (QWidget* w : {static_cast<QWidget*>(StartLbl), static_cast<QWidget*>(LengthLbl), static_cast<QWidget*>(StartStr),
                       static_cast<QWidget*>(LengthStr), static_cast<QWidget*>(StartValueLbl),
                       static_cast<QWidget*>(LengthValueLbl)})
        w->setVisible(model_.LengthShown());
    StartValueLbl->setText(model_.StartValueText());
    LengthValueLbl->setText(model_.LengthValueText());
    connect(StartStr, qOverload<int>(&QSpinBox::valueChanged), this, [this](int s) {
        model_.SetStart(s);
        LengthStr->setMaximum(static_cast<int>(std::min<int64_t>(model_.LengthMax(), std::numeric_limits<int>::max())));
        StartValueLbl->setText(model_.StartValueText());
    });
    connect(LengthStr, qOverload<int>(&QSpinBox::valueChanged), this, [this](int l) {
        model_.SetLength(l);
        StartStr->setMaximum(static_cast<int>(std::min<int64_t>(model_.StartMax(), std::numeric_limits<int>::max())));
        LengthValueLbl->setText(model_.LengthValueText());
    });

    WindowGraph = new TPaintBox(512, 81, this);
    WindowGraph->OnPaint = [this](QPainter& p, int w, int h) {
        const std::vector<int> rows = model_.ShapeRows(w, h);
        p.setPen(Qt::black);
        for (size_t i = 1; i < rows.size(); ++i)
            p.drawLine(static_cast<int>(i - 1), rows[i - 1], static_cast<int>(i), rows[i]);
    };
    v->addWidget(WindowGraph);
    auto* spectrumRow = new QHBoxLayout;
    WindowSpectr = new TPaintBox(512, 238, this);
    WindowSpectr->OnPaint = [this](QPainter& p, int w, int h) {
        p.setPen(QColor(Qt::lightGray));
        for (int i = 1; i <= 7; ++i) {
            const int y = qRound(i * h / 8.0);
            p.drawLine(0, y, w, y);
        }
        const std::vector<int> line = model_.SpectrumPolyline(w, h);
        p.setPen(Qt::black);
        for (size_t i = 2; i + 1 < line.size(); i += 2) p.drawLine(line[i - 2], line[i - 1], line[i], line[i + 1]);
    };
    spectrumRow->addWidget(WindowSpectr);
    auto* scale = new QVBoxLayout;
    SpectrDBLbl = new QLabel(QStringLiteral("0 ") + WindSelText(wsDb), this);
    scale->addWidget(SpectrDBLbl);
    for (int db = 20; db <= 160; db += 20) {
        scale->addStretch();
        scale->addWidget(new QLabel(QStringLiteral("-%1").arg(db), this));
    }
    spectrumRow->addLayout(scale);
    v->addLayout(spectrumRow);
    EffNoiseBandLbl = new QLabel(this);
    TransAmpLbl = new QLabel(this);
    MainAmpLbl = new QLabel(this);
    auto* figures = new QHBoxLayout;
    for (QLabel* l : {EffNoiseBandLbl, TransAmpLbl, MainAmpLbl}) figures->addWidget(l);
    v->addLayout(figures);
    auto* buttons = new QHBoxLayout;
    OKBtn = new QPushButton(WindSelText(wsOk), this);
    CancelBtn = new QPushButton(WindSelText(wsCancel), this);
    OKBtn->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    v->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(WindList, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        model_.Select(i);
        Update();
    });
    connect(Par1Str, &QLineEdit::textChanged, this, [this] { Update(); });
    connect(Par2Str, &QLineEdit::textChanged, this, [this] { Update(); });
    Update();
}

void TWindSelector::Update() {
    model_.SetParTexts(Par1Str->text(), Par2Str->text());
    Par1Str->setVisible(model_.Par1Visible());
    Par1Lbl->setVisible(model_.Par1Visible());
    Par2Str->setVisible(model_.Par2Visible());
    Par2Lbl->setVisible(model_.Par2Visible());
    const QStringList f = model_.FigureTexts();
    EffNoiseBandLbl->setText(f.value(0));
    TransAmpLbl->setText(f.value(1));
    MainAmpLbl->setText(f.value(2));
    WindowGraph->update();
    WindowSpectr->update();
}

void TWindSelector::accept() {
    model_.SetParTexts(Par1Str->text(), Par2Str->text());
    if (!model_.Accept(error_)) {
        ShowConversionError(this, windowTitle(), error_);
        return;
    }
    error_.clear();
    QDialog::accept();
}

bool ExecuteWindSelector(uint16_t allowed, uint8_t& windType, TWindowParamSet& params, int64_t& start, int64_t& length,
                         const TWindLengthParams& lengthParams, QWidget* parent) {
    TWindSelector dlg(allowed, windType, params, start, length, lengthParams,
                      UseAllWindowsArg(QCoreApplication::arguments()), parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    windType = dlg.Model().ResultType();
    params = dlg.Model().ResultParams();
    if (lengthParams.Step > 0) {
        start = dlg.Model().Start();
        length = dlg.Model().Length();
    }
    return true;
}

// ---- FIR filter dialog ----

TFilterADlg::TFilterADlg(const app::TFilterParams& params, uint16_t allowedWindows, QWidget* parent)
    : QDialog(parent), model_(params, allowedWindows) {
    setWindowTitle(FilterDlgText(fdCaption));
    WindowChooser = [this](uint16_t allowed, uint8_t& code, TWindowParamSet& p) {
        int64_t s = 0, l = 0;
        return ExecuteWindSelector(allowed, code, p, s, l, TWindLengthParams{}, this);
    };
    auto* h = new QHBoxLayout(this);
    FiltList = new QListWidget(this);
    h->addWidget(FiltList);
    auto* g = new QGridLayout;
    auto edit = [&](int row, TFilterDlgText label) {
        g->addWidget(new QLabel(FilterDlgText(label), this), row, 0);
        auto* e = new QLineEdit(this);
        g->addWidget(e, row, 1);
        return e;
    };
    FLenghtStr = edit(0, fdFilterLength);
    LevGCHStr = edit(1, fdLoCut);
    PravGCHStr = edit(2, fdHighCut);
    AmpStr = edit(3, fdGain);
    auto* right = new QVBoxLayout;
    right->addLayout(g);
    auto* row = new QHBoxLayout;
    AddBtn = new QPushButton(FilterDlgText(fdAdd), this);
    DelBtn = new QPushButton(FilterDlgText(fdRemove), this);
    WindBtn = new QPushButton(FilterDlgText(fdWindow), this);
    row->addWidget(AddBtn);
    row->addWidget(DelBtn);
    row->addWidget(WindBtn);
    right->addLayout(row);
    auto* ok = new QHBoxLayout;
    OKBtn = new QPushButton(FilterDlgText(fdOk), this);
    CancelBtn = new QPushButton(FilterDlgText(fdCancel), this);
    ok->addStretch();
    ok->addWidget(OKBtn);
    ok->addWidget(CancelBtn);
    right->addStretch();
    right->addLayout(ok);
    h->addLayout(right);
    WindBtn->setVisible(model_.WindowShown());
    // Checked when a field is left (or on OK), not at every keystroke: a value half typed
    // is no value yet.
    for (QLineEdit* e : {LevGCHStr, PravGCHStr, AmpStr})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { Commit(e); });
    connect(FiltList, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r < 0) return;
        model_.Select(r);
        ShowBand();
    });
    connect(AddBtn, &QPushButton::clicked, this, [this] {
        model_.Add();
        Rebuild(model_.Selected());
    });
    connect(DelBtn, &QPushButton::clicked, this, [this] {
        model_.Remove();
        Rebuild(0);
    });
    connect(WindBtn, &QPushButton::clicked, this, [this] {
        uint8_t code = model_.Working().WindType;
        TWindowParamSet p = model_.Working().WindParams;
        if (WindowChooser && WindowChooser(model_.AllowedWindows(), code, p)) model_.SetWindow(code, p);
    });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    Rebuild(0);
    FLenghtStr->setText(model_.LengthText());
}

void TFilterADlg::Rebuild(int select) {
    const QSignalBlocker block(FiltList);
    FiltList->clear();
    FiltList->addItems(model_.Items());
    model_.Select(select);
    FiltList->setCurrentRow(model_.Selected());
    ShowBand();
}

void TFilterADlg::ShowBand() {
    PravGCHStr->setText(model_.HighText());
    LevGCHStr->setText(model_.LowText());
    AmpStr->setText(model_.GainText());
    AddBtn->setEnabled(model_.AddEnabled());
    DelBtn->setEnabled(model_.RemoveEnabled());
}

void TFilterADlg::Commit(QLineEdit* e) {
    const bool ok = e == PravGCHStr ? model_.CommitHigh(e->text())
                    : e == LevGCHStr ? model_.CommitLow(e->text())
                                     : model_.CommitGain(e->text());
    if (!ok) e->setText(e == PravGCHStr ? model_.HighText() : e == LevGCHStr ? model_.LowText() : model_.GainText());
}

void TFilterADlg::accept() {
    for (QLineEdit* e : {LevGCHStr, PravGCHStr, AmpStr}) Commit(e);
    if (!model_.Accept(FLenghtStr->text(), error_)) {
        ShowConversionError(this, windowTitle(), error_);
        return;
    }
    error_.clear();
    QDialog::accept();
}

bool ExecuteFilterDlg(app::TFilterParams& params, uint16_t allowedWindows, QWidget* parent) {
    TFilterADlg dlg(params, allowedWindows, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    params = dlg.Model().Working();
    return true;
}

}  // namespace graphs
