#include "graphs/graph_dialogs.h"

#include "graphs/graph_texts.h"
#include "records/qdb_time.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <limits>

namespace graphs {

// ---- scale dialog ----

TCustomScale::TCustomScale(const QString& captionText, const TScaleRecord& rec, QWidget* parent)
    : QDialog(parent), rec_(rec) {
    setWindowTitle(GraphText(gtSetup) + captionText);
    resize(366, 233);
    auto* v = new QVBoxLayout(this);
    // The page is the caller's choice; there is no way to switch.
    Pages = new QStackedWidget(this);
    v->addWidget(Pages);
    auto* scale = new QWidget(Pages);
    auto* g = new QGridLayout(scale);
    auto edit = [&](int row, TGraphText label, double value) {
        g->addWidget(new QLabel(GraphText(label), scale), row, 0);
        auto* e = new QLineEdit(QString::number(value, 'g', 15), scale);
        g->addWidget(e, row, 1);
        return e;
    };
    XMaxValueStr = edit(0, gtMaxX, rec.XMax);
    XMinValueStr = edit(1, gtMinX, rec.XMin);
    YMaxValueStr = edit(2, gtMaxY, rec.YMax);
    YMinValueStr = edit(3, gtMinY, rec.YMin);
    XReverseDirFlag = new QCheckBox(GraphText(gtReverseXDir), scale);
    XReverseDirFlag->setChecked(rec.ReverseDirection);
    XReverseValFlag = new QCheckBox(GraphText(gtReverseXVal), scale);
    XReverseValFlag->setChecked(rec.ReverseValues);
    g->addWidget(XReverseDirFlag, 4, 0, 1, 2);
    g->addWidget(XReverseValFlag, 5, 0, 1, 2);
    Pages->addWidget(scale);

    auto* view = new QWidget(Pages);
    auto* h = new QHBoxLayout(view);
    auto* lines = new QGroupBox(GraphText(gtLineStyle), view);
    auto* lv = new QVBoxLayout(lines);
    LineStyleGrp = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        auto* b = new QRadioButton(GraphText(static_cast<TGraphText>(gtLines + i)), lines);
        LineStyleGrp->addButton(b, i);
        lv->addWidget(b);
    }
    if (QAbstractButton* b = LineStyleGrp->button(rec.LineStyle)) b->setChecked(true);
    h->addWidget(lines);
    auto* types = new QGroupBox(GraphText(gtGraphType), view);
    auto* tv = new QGridLayout(types);
    GraphStyleSltr = new QButtonGroup(this);
    const QString typeNames[5] = {QStringLiteral("RE"), QStringLiteral("IM"), GraphText(gtAbs), GraphText(gtPhaze),
                                  QStringLiteral("RE/IM")};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QRadioButton(typeNames[i], types);
        GraphStyleSltr->addButton(b, i);
        tv->addWidget(b, i % 3, i / 3);
    }
    AbsGroup = new QGroupBox(GraphText(gtAbs), view);
    auto* av = new QVBoxLayout(AbsGroup);
    GraphAbsSltr = new QButtonGroup(this);
    const TGraphText absNames[3] = {gtAbs, gtSquaredAbs, gtLogDb};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(GraphText(absNames[i]), AbsGroup);
        GraphAbsSltr->addButton(b, i);
        av->addWidget(b);
    }
    int typeItem, absItem;
    GraphTypeToItems(rec.GraphType, typeItem, absItem);
    GraphStyleSltr->button(typeItem)->setChecked(true);
    if (absItem >= 0) GraphAbsSltr->button(absItem)->setChecked(true);
    h->addWidget(types);
    h->addWidget(AbsGroup);
    FillFlag = new QCheckBox(GraphText(gtFillText), view);
    FillFlag->setChecked(rec.Fill);
    auto* color = new QPushButton(GraphText(gtColor), view);
    color->setEnabled(false);
    auto* fv = new QVBoxLayout;
    fv->addWidget(FillFlag);
    fv->addWidget(color);
    h->addLayout(fv);
    Pages->addWidget(view);
    Pages->setCurrentIndex(rec.Page == 1 ? 1 : 0);
    connect(GraphStyleSltr, &QButtonGroup::idToggled, this, [this](int, bool) { UpdateAbsGroup(); });
    UpdateAbsGroup();

    auto* buttons = new QHBoxLayout;
    // Enter confirms: without a default button the disabled "Color..." of the hidden page
    // would take the key and nothing would happen.
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    auto* cancel = new QPushButton(GraphText(gtCancel), this);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCustomScale::UpdateAbsGroup() {
    const bool abs = GraphStyleSltr->checkedId() == 2;
    AbsGroup->setVisible(abs);
    if (abs && GraphAbsSltr->checkedId() < 0) GraphAbsSltr->button(0)->setChecked(true);
}

void TCustomScale::accept() {
    double v[4];
    const TScaleError e = ValidateScale(XMinValueStr->text(), XMaxValueStr->text(), YMinValueStr->text(),
                                        YMaxValueStr->text(), Pages->currentIndex(), v);
    if (e != TScaleError::None) {
        error_ = e == TScaleError::WrongX ? GraphText(gtWrongValue) + QStringLiteral("X")
                 : e == TScaleError::WrongY ? GraphText(gtWrongValue) + QStringLiteral("Y")
                                            : GraphText(gtWrongValue);
        if (!QApplication::platformName().startsWith(QStringLiteral("offscreen")))
            QMessageBox::critical(this, windowTitle(), error_);
        return;
    }
    error_.clear();
    rec_.XMin = v[0];
    rec_.XMax = v[1];
    rec_.YMin = v[2];
    rec_.YMax = v[3];
    rec_.ReverseDirection = XReverseDirFlag->isChecked();
    rec_.ReverseValues = XReverseValFlag->isChecked();
    rec_.LineStyle = static_cast<uint8_t>(std::max(0, LineStyleGrp->checkedId()));
    rec_.Fill = FillFlag->isChecked();
    rec_.GraphType = static_cast<uint8_t>(ItemsToGraphType(GraphStyleSltr->checkedId(), GraphAbsSltr->checkedId()));
    QDialog::accept();
}

bool ExecuteScaleDlg(const QString& captionText, TScaleRecord& rec, QWidget* parent) {
    TCustomScale dlg(captionText, rec, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    rec = dlg.Record();
    return true;
}

TScaleRecord ScaleRecordOf(const app::TScaleParams& p) {
    TScaleRecord r;
    r.LineStyle = p.LineStyle;
    r.GraphType = p.GraphType;
    r.Fill = p.Fill;
    r.Colour = static_cast<int32_t>(p.FillColor);
    r.Page = p.AfterColor;
    return r;
}

void TakeStyle(const TScaleRecord& r, app::TScaleParams& p) {
    p.LineStyle = r.LineStyle;
    p.GraphType = r.GraphType;
    p.Fill = r.Fill;
    p.FillColor = static_cast<uint32_t>(r.Colour);
}

bool ExecuteScaleDlg(const QString& captionText, app::TScaleParams& params, QWidget* parent) {
    TScaleRecord r = ScaleRecordOf(params);
    if (!ExecuteScaleDlg(captionText, r, parent)) return false;
    TakeStyle(r, params);
    return true;
}

// ---- block dialog ----

TSelBlockDlg::TSelBlockDlg(int64_t min, int64_t max, double step, const QString& unit, int64_t start, int64_t stop,
                           QWidget* parent)
    : QDialog(parent), step_(step), unit_(unit) {
    setWindowTitle(GraphText(gtSelectBlock));
    auto* g = new QGridLayout(this);
    auto spin = [&](int row, TGraphText label, int64_t value, QLabel*& valueLbl) {
        g->addWidget(new QLabel(GraphText(label), this), row, 0);
        auto* s = new QSpinBox(this);
        constexpr int64_t kMax = std::numeric_limits<int>::max();
        s->setRange(static_cast<int>(std::clamp<int64_t>(min, 0, kMax)), static_cast<int>(std::clamp<int64_t>(max, 0, kMax)));
        s->setValue(static_cast<int>(std::clamp<int64_t>(value, 0, kMax)));
        g->addWidget(s, row, 1);
        valueLbl = new QLabel(BlockValueText(s->value(), step_, unit_), this);
        g->addWidget(valueLbl, row, 2);
        connect(s, &QSpinBox::valueChanged, valueLbl, [this, valueLbl](int v) { valueLbl->setText(BlockValueText(v, step_, unit_)); });
        return s;
    };
    StartBlockStr = spin(0, gtBlockStart, start, StartValueLbl);
    StopBlockStr = spin(1, gtBlockEnd, stop, StopValueLbl);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(GraphText(gtCancel), this);
    g->addWidget(ok, 2, 1);
    g->addWidget(cancel, 2, 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSelBlockDlg::accept() {
    if (!BlockBoundsValid(StartBlockStr->value(), StopBlockStr->value())) {
        error_ = GraphText(gtBadBlockBounds);
        if (!QApplication::platformName().startsWith(QStringLiteral("offscreen")))
            QMessageBox::critical(this, windowTitle(), error_);
        return;
    }
    error_.clear();
    QDialog::accept();
}

bool SelectBlock(int64_t min, int64_t max, double step, const QString& unit, int64_t& start, int64_t& stop,
                 QWidget* parent) {
    TSelBlockDlg dlg(min, max, step, unit, start, stop, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    start = dlg.StartBlockStr->value();
    stop = dlg.StopBlockStr->value();
    return true;
}

// ---- channel selector ----

TQDBChannelSelectorWin::TQDBChannelSelectorWin(int channelCount, uint8_t mask, bool allowCancel, QWidget* parent,
                                               const QStringList& names)
    : QDialog(parent) {
    setWindowTitle(ViewerText(vtSelectChannels));
    resize(313, 205);
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    for (int k = 0; k < 8; ++k) {
        const QString name = k < names.size()  ? names[k]
                             : app::GlbDlg() ? app::GlbDlg()->GetChannelName(k)
                                             : QString::number(k + 1);
        ChannelFlag[k] = new QCheckBox(name, this);
        ChannelFlag[k]->setVisible(ChannelBoxVisible(k, channelCount));
        ChannelFlag[k]->setChecked(ChannelBoxChecked(k, channelCount, mask));
        g->addWidget(ChannelFlag[k], k % 4, k / 4);
    }
    v->addLayout(g);
    auto* h = new QHBoxLayout;
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(app::GlbText(app::txtCancel), this);
    h->addStretch();
    h->addWidget(OKBtn);
    h->addWidget(CancelBtn);
    h->addStretch();
    CancelBtn->setVisible(allowCancel);
    v->addLayout(h);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

uint8_t TQDBChannelSelectorWin::Mask() const {
    uint8_t m = 0;
    for (int k = 0; k < 8; ++k)
        if (!ChannelFlag[k]->isHidden() && ChannelFlag[k]->isChecked()) m |= static_cast<uint8_t>(1u << k);
    return m;
}

bool SelectQDBChannels(int channelCount, uint8_t& mask, bool allowCancel, QWidget* parent, const QStringList& names) {
    TQDBChannelSelectorWin dlg(channelCount, mask, allowCancel, parent, names);
    if (dlg.exec() != QDialog::Accepted) return false;
    mask = dlg.Mask();
    return true;
}

// ---- go-to ----

TQDBGoDlg::TQDBGoDlg(int64_t sampleCount, double sampleRate, double startTime, double time, QWidget* parent)
    : QDialog(parent), time_(time) {
    setWindowTitle(ViewerText(vtGoToCaption));
    auto* v = new QVBoxLayout(this);
    RecordLengthLbl = new QLabel(QString(ViewerText(vtSampleCount)).replace(QStringLiteral("%d"), QString::number(sampleCount)), this);
    StartTimeLbl = new QLabel(QString(ViewerText(vtStartTime)).replace(QStringLiteral("%s"), records::DateTimeToTimeText(startTime, true)), this);
    SampleFreqLbl = new QLabel(QString(ViewerText(vtSampleFreq)).replace(QStringLiteral("%g"), QString::asprintf("%g", sampleRate)), this);
    GoToMaskLbl = new QLabel(ViewerText(vtGoToLabel), this);
    GoToMaskStr = new QLineEdit(GoToText(time), this);
    GoToMaskStr->setInputMask(QStringLiteral("00.00.0000 00:00:00.000;_"));
    ErrorLbl = new QLabel(this);
    ErrorLbl->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{RecordLengthLbl, StartTimeLbl, SampleFreqLbl, GoToMaskLbl, GoToMaskStr, ErrorLbl})
        v->addWidget(w);
    auto* h = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(app::GlbText(app::txtCancel), this);
    h->addStretch();
    h->addWidget(ok);
    h->addWidget(cancel);
    v->addLayout(h);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TQDBGoDlg::accept() {
    double t = 0;
    if (!ParseGoToText(GoToMaskStr->text(), t)) {
        error_ = ViewerText(vtGoToBadTime);
        ErrorLbl->setText(error_);
        ErrorLbl->show();
        return;
    }
    error_.clear();
    time_ = t;
    QDialog::accept();
}

bool ExecuteQDBGoDlg(int64_t sampleCount, double sampleRate, double startTime, double& time, QWidget* parent) {
    TQDBGoDlg dlg(sampleCount, sampleRate, startTime, time, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    time = dlg.Time();
    return true;
}

}  // namespace graphs
