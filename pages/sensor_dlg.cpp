#include "pages/sensor_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

#include "core/format.h"
#include "pages/pages_texts.h"
#include "settings/settings_glb.h"

namespace pages {
namespace {

TQDBSenDlg*& Shared() {
    static TQDBSenDlg* dlg = nullptr;
    return dlg;
}

QString TypeBox(int code, TPagesText t) {
    return QString::fromStdString(core::Format("%d - %s", code, PText(t).toStdString().c_str()));
}

}  // namespace

TQDBSenDlg::TQDBSenDlg(bool shared, QWidget* parent) : QDialog(parent), shared_(shared) {
    setObjectName(QStringLiteral("QDBSenDlg"));
    setWindowTitle(PText(ptSenCaption));
    auto* top = new QVBoxLayout(this);
    auto* types = new QHBoxLayout;
    auto* velBox = new QVBoxLayout;
    auto* accBox = new QVBoxLayout;
    types->addWidget(new QLabel(TypeBox(0, ptSenUnknown)));
    velBox->addWidget(new QLabel(TypeBox(1, ptSenVelocity)));
    accBox->addWidget(new QLabel(TypeBox(2, ptSenAcceleration)));
    VelocityPicture = new QLabel;
    VelocityPicture->setObjectName(QStringLiteral("VelocityPicture"));
    AccelerationPicture = new QLabel;
    AccelerationPicture->setObjectName(QStringLiteral("AccelerationPicture"));
    velBox->addWidget(VelocityPicture);
    accBox->addWidget(AccelerationPicture);
    types->addLayout(velBox);
    types->addLayout(accBox);
    top->addLayout(types);
    ProcessingLbl = new QLabel;
    ProcessingLbl->setObjectName(QStringLiteral("ProcessingLbl"));
    top->addWidget(ProcessingLbl);
    Grid = new QTableWidget(8, 3);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({PText(ptSenChannels), PText(ptSenScale), PText(ptSenType)});
    Grid->verticalHeader()->hide();
    // Each column as wide as its caption and values ("Sensor type" was cut).
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Grid->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(Grid);
    auto* num = new QHBoxLayout;
    SensorNumberLbl = new QLabel(PText(ptSenNumber));
    SensorNumberStr = new QSpinBox;
    SensorNumberStr->setObjectName(QStringLiteral("SensorNumberStr"));
    SensorNumberStr->setRange(INT_MIN, INT_MAX);
    num->addWidget(SensorNumberLbl);
    num->addWidget(SensorNumberStr);
    top->addLayout(num);
    auto* buttons = new QHBoxLayout;
    auto button = [&](TPagesText t, const char* name, int result) {
        auto* b = new QPushButton(PText(t));
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    YesBtn = button(ptSenYes, "YesBtn", srYes);
    YesBtn->setDefault(true);
    YesAllBtn = button(ptSenAll, "YesAllBtn", srYesToAll);
    NoBtn = button(ptSenNo, "NoBtn", srNo);
    NoAllBtn = button(ptSenNoAll, "NoAllBtn", srNoToAll);
    CancelBtn = button(ptSenCancel, "CancelBtn", srCancel);
    top->addLayout(buttons);

    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int, int column, int, int) {
        Grid->setEditTriggers(editing_ || column != 0 ? QAbstractItemView::AllEditTriggers
                                                      : QAbstractItemView::NoEditTriggers);
    });
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == 0) return;
        StoreGrid();
        model_.CopyDown(row, column);
        LoadGrid();
    });
    if (shared_) model_.LoadRegistry();
    ShowSensorNumber(false, 0);
    LoadGrid();
}

TQDBSenDlg::~TQDBSenDlg() {
    if (shared_) {
        StoreGrid();
        model_.SaveRegistry();
    }
}

void TQDBSenDlg::SetProcessing(int processing) {
    model_.Processing = processing;
    ProcessingLbl->setText(model_.ProcessingText());
    VelocityPicture->setText(PictureText(model_.VelocityPicture()));
    AccelerationPicture->setText(PictureText(model_.AccelerationPicture()));
}

QString TQDBSenDlg::PictureText(TSenPicture p) {
    switch (p) {
        case TSenPicture::Displacement: return PText(ptSenDisplacement);
        case TSenPicture::Velocity: return PText(ptSenVelocityPic);
        case TSenPicture::Acceleration: return PText(ptSenAccelerationPic);
        case TSenPicture::None: break;
    }
    return QString();
}

void TQDBSenDlg::ShowAllButtons(bool show) {
    NoBtn->setVisible(show);
    YesAllBtn->setVisible(show);
    NoAllBtn->setVisible(show);
}

void TQDBSenDlg::ShowSensorNumber(bool show, int value) {
    SensorNumberLbl->setVisible(show);
    SensorNumberStr->setVisible(show);
    SensorNumberStr->setValue(value);
}

int TQDBSenDlg::SensorNumber() const { return SensorNumberStr->value(); }

void TQDBSenDlg::LoadGrid() {
    Grid->setRowCount(int(model_.Grid.size()));
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const QString name = app::GlbDlg() ? app::GlbDlg()->GetChannelName(r) : QString::number(r + 1);
        const QString cells[3] = {name, model_.Grid[size_t(r)].Scale, model_.Grid[size_t(r)].Type};
        for (int c = 0; c < 3; ++c) {
            auto* item = Grid->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                Grid->setItem(r, c, item);
            }
            item->setText(cells[c]);
        }
    }
}

void TQDBSenDlg::StoreGrid() {
    for (int r = 0; r < Grid->rowCount() && r < int(model_.Grid.size()); ++r) {
        model_.Grid[size_t(r)].Scale = Grid->item(r, 1) ? Grid->item(r, 1)->text() : QString();
        model_.Grid[size_t(r)].Type = Grid->item(r, 2) ? Grid->item(r, 2)->text() : QString();
    }
}

void TQDBSenDlg::done(int result) {
    if (result == srCancel || result == srNo || result == QDialog::Rejected) {
        model_.GridFromHeld();
        LoadGrid();
        QDialog::done(result == QDialog::Rejected ? srCancel : result);
        return;
    }
    StoreGrid();
    if (const auto err = model_.ReadBack()) {
        QMessageBox box(QMessageBox::Critical, windowTitle(), *err, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("QDBSenDlgError"));
        box.exec();
        return;
    }
    model_.GridFromHeld();
    LoadGrid();
    QDialog::done(result);
}

TQDBSenDlg* SharedQDBSenDlg() {
    if (!Shared()) {
        Shared() = new TQDBSenDlg(true);
        qAddPostRoutine(FreeQDBSenDlg);
    }
    return Shared();
}

void FreeQDBSenDlg() {
    delete Shared();
    Shared() = nullptr;
}

namespace {
// A dialog for one call, starting from the shared instance's values.
std::unique_ptr<TQDBSenDlg> Temporary() {
    auto dlg = std::make_unique<TQDBSenDlg>(false);
    TQDBSenDlg* shared = SharedQDBSenDlg();
    shared->StoreGrid();
    for (size_t i = 0; i < 8; ++i) {
        const bool inGrid = i < shared->Model().Grid.size();
        bool ok = true;
        const int t = inGrid ? shared->Model().Grid[i].Type.toInt(&ok) : shared->Model().Types[i];
        dlg->Model().Types[i] = ok ? t : 0;
        const auto s = inGrid ? TQDBSenModel::ParseScale(shared->Model().Grid[i].Scale)
                              : std::optional<float>(shared->Model().Scales[i]);
        dlg->Model().Scales[i] = s.value_or(1.0f);
    }
    dlg->Model().GridFromHeld();
    return dlg;
}
}  // namespace

int ExecuteQDBSenDlg(int recorder, int channelCount, int processing, int32_t* types, float* scales, int* sensorNumber,
                     bool fillFromArgs, bool askWithGroup, bool showAllButtons, bool force) {
    std::unique_ptr<TQDBSenDlg> own;
    TQDBSenDlg* dlg = SharedQDBSenDlg();
    if (dlg->isVisible()) {
        own = Temporary();
        dlg = own.get();
    }
    dlg->SetEditing(false);
    dlg->SetProcessing(processing);
    dlg->ShowAllButtons(showAllButtons);
    dlg->Model().SetRowCount(channelCount);
    dlg->ShowSensorNumber(sensorNumber != nullptr, sensorNumber ? *sensorNumber : 0);
    app::TGlbDlg* glb = app::GlbDlg();
    bool key = false;
    double k[3] = {0, 0, 0}, p[3] = {0, 0, 0};
    if (glb && glb->UseRSSGrpFlag() && glb->GetASSKStationParams(recorder, key, k[0], k[1], k[2], p[0], p[1], p[2])) {
        int32_t units[8] = {};
        glb->GetCoefUnitsByNumber(recorder, units);
        if (!askWithGroup) {
            for (int i = 0; i < 8; ++i) {
                types[i] = i < 3 ? units[i] : 0;
                scales[i] = i < 3 ? float(k[i]) : 0.0f;
            }
            return srOk;
        }
        int32_t gt[8] = {};
        float gs[8] = {};
        for (int i = 0; i < 3; ++i) {
            gt[i] = units[i];
            gs[i] = float(k[i]);
        }
        dlg->Model().GridFromArgs(gt, gs);
        for (size_t i = 3; i < dlg->Model().Grid.size(); ++i) dlg->Model().Grid[i] = {};
    } else if (force || (glb && glb->UseVelAksSensorsFlag())) {
        if (fillFromArgs) dlg->Model().GridFromArgs(types, scales);
    } else {
        return srNo;
    }
    dlg->LoadGrid();
    const int result = dlg->exec();
    if (result == srYes || result == srYesToAll || result == srOk) {
        for (size_t i = 0; i < 8; ++i) {
            types[i] = dlg->Model().Types[i];
            scales[i] = dlg->Model().Scales[i];
        }
    }
    if (sensorNumber) *sensorNumber = dlg->SensorNumber();
    return result;
}

int EditQDBSenDlg(int processing, int32_t* types, float* scales) {
    TQDBSenDlg dlg(false);
    dlg.SetEditing(true);
    for (size_t i = 0; i < 8; ++i) {
        dlg.Model().Types[i] = types[i];
        // Not set (0), or a value that is no scale at all: 1.
        dlg.Model().Scales[i] = std::isfinite(scales[i]) && scales[i] > 0 ? scales[i] : 1.0f;
    }
    dlg.Model().GridFromHeld();
    dlg.ShowAllButtons(false);
    dlg.SetProcessing(processing);
    dlg.LoadGrid();
    const int result = dlg.exec();
    if (result != srCancel) {
        for (size_t i = 0; i < 8; ++i) {
            types[i] = dlg.Model().Types[i];
            scales[i] = dlg.Model().Scales[i];
        }
    }
    return result;
}

void GetQDBSenDlgData(int32_t* types, float* scales) {
    TQDBSenDlg* dlg = SharedQDBSenDlg();
    for (size_t i = 0; i < 8; ++i) {
        types[i] = dlg->Model().Types[i];
        scales[i] = dlg->Model().Scales[i];
    }
}

}  // namespace pages
