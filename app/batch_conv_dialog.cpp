#include "app/batch_conv_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "records/tool_texts.h"

namespace app {

using namespace records;

namespace {

QListWidget* List(QWidget* parent, const char* name, bool multi) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // A path too wide for the line keeps its start and its end.
    l->setTextElideMode(Qt::ElideMiddle);
    l->setUniformItemSizes(true);
    l->setMinimumWidth(320);
    return l;
}

QToolButton* Refresh(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(QStyle::SP_BrowserReload));
    return b;
}

}  // namespace

TMSeedConvertDlg::TMSeedConvertDlg(const QString& folder, int sourceKind, int format, QWidget* parent)
    : QDialog(parent), model_(folder, sourceKind, format) {
    setObjectName(QStringLiteral("TMSeedConvertDlg"));
    setWindowTitle(model_.Caption());
    auto* top = new QVBoxLayout(this);
    auto* folderLbl = new QLabel(QDir::toNativeSeparators(folder), this);
    folderLbl->setObjectName(QStringLiteral("FolderLbl"));
    top->addWidget(folderLbl);
    auto* grid = new QGridLayout;
    SourceExtSltr = new QComboBox(this);
    SourceExtSltr->setObjectName(QStringLiteral("SourceExtSltr"));
    SourceExtSltr->addItems({QStringLiteral("QDB"), QStringLiteral("ZDB"), QStringLiteral("CDB"), BcText(bcAll)});
    SourceExtSltr->setCurrentIndex(model_.SourceKind());
    MiniSEEDFormatSltr = new QComboBox(this);
    MiniSEEDFormatSltr->setObjectName(QStringLiteral("MiniSEEDFormatSltr"));
    MiniSEEDFormatSltr->addItems({BcText(bcFloat), BcText(bcSteim1)});
    MiniSEEDFormatSltr->setVisible(model_.MiniSeed());
    if (model_.MiniSeed())
        MiniSEEDFormatSltr->setCurrentIndex(model_.Format());
    QDBRefreshBtn = Refresh(this, "QDBRefreshBtn");
    MiniSEEDRefreshBtn = Refresh(this, "MiniSEEDRefreshBtn");
    auto* left = new QHBoxLayout;
    left->addWidget(new QLabel(BcText(bcSources), this));
    left->addWidget(SourceExtSltr);
    left->addStretch(1);
    left->addWidget(QDBRefreshBtn);
    auto* right = new QHBoxLayout;
    right->addWidget(new QLabel(BcText(bcOutputs), this));
    right->addWidget(MiniSEEDFormatSltr);
    right->addStretch(1);
    right->addWidget(MiniSEEDRefreshBtn);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 2);
    QDBListBox = List(this, "QDBListBox", true);
    MiniSEEDListBox = List(this, "MiniSEEDListBox", false);
    grid->addWidget(QDBListBox, 1, 0);
    grid->addWidget(MiniSEEDListBox, 1, 2);
    auto* middle = new QVBoxLayout;
    ConvertBtn = new QPushButton(QStringLiteral(">"), this);
    ConvertBtn->setObjectName(QStringLiteral("ConvertBtn"));
    BreakBtn = new QPushButton(QStringLiteral("X"), this);
    BreakBtn->setObjectName(QStringLiteral("BreakBtn"));
    for (QPushButton* b : {ConvertBtn, BreakBtn}) {
        b->setFixedWidth(32);
        b->setAutoDefault(false);
    }
    middle->addStretch(1);
    middle->addWidget(ConvertBtn);
    middle->addWidget(BreakBtn);
    middle->addStretch(1);
    grid->addLayout(middle, 1, 1);
    top->addLayout(grid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    OKBtn = new QPushButton(BcText(bcClose), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    bottom->addWidget(OKBtn);
    top->addLayout(bottom);
    resize(820, 480);

    connect(QDBListBox, &QListWidget::itemSelectionChanged, this,
            [this] { ConvertBtn->setEnabled(!QDBListBox->selectedItems().isEmpty() && QDBListBox->isEnabled()); });
    connect(QDBRefreshBtn, &QToolButton::clicked, this, &TMSeedConvertDlg::FillSources);
    connect(MiniSEEDRefreshBtn, &QToolButton::clicked, this, &TMSeedConvertDlg::FillOutputs);
    connect(SourceExtSltr, &QComboBox::activated, this, [this](int kind) {
        model_.SetSourceKind(kind);
        FillSources();
    });
    connect(MiniSEEDFormatSltr, &QComboBox::activated, this, [this](int index) { model_.SetMiniSeedFormat(index); });
    connect(ConvertBtn, &QPushButton::clicked, this, &TMSeedConvertDlg::Convert);
    connect(BreakBtn, &QPushButton::clicked, this, [this] { stop_ = true; });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    BreakBtn->setEnabled(false);
    FillLists();
}

void TMSeedConvertDlg::FillSources() {
    QDBListBox->clear();
    QDBListBox->addItems(model_.FillSources());
    ConvertBtn->setEnabled(false);
}

void TMSeedConvertDlg::FillOutputs() {
    MiniSEEDListBox->clear();
    MiniSEEDListBox->addItems(model_.FillOutputs());
}

void TMSeedConvertDlg::FillLists() {
    FillSources();
    FillOutputs();
}

void TMSeedConvertDlg::SetRunning(bool running) {
    for (QWidget* w : std::initializer_list<QWidget*>{QDBListBox, MiniSEEDListBox, QDBRefreshBtn, MiniSEEDRefreshBtn,
                                                      OKBtn, SourceExtSltr, MiniSEEDFormatSltr})
        w->setEnabled(!running);
    ConvertBtn->setEnabled(!running && !QDBListBox->selectedItems().isEmpty());
    BreakBtn->setEnabled(running);
}

void TMSeedConvertDlg::Convert() {
    QStringList sources;
    std::vector<QListWidgetItem*> items;
    for (int i = 0; i < QDBListBox->count(); ++i)
        if (QDBListBox->item(i)->isSelected()) {
            sources << QDBListBox->item(i)->text();
            items.push_back(QDBListBox->item(i));
        }
    if (sources.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetRunning(true);
    stop_ = false;
    QString error;
    try {
        model_.Convert(
            sources, [this] { return stop_; }, [&](int i) { items[static_cast<size_t>(i)]->setSelected(false); },
            converters);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    FillOutputs();
    SetRunning(false);
    stop_ = false;
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty())
        QMessageBox::critical(this, windowTitle(), error);
}

bool ExecuteMSeedConvertDlg(const QString& folder, int sourceKind, int format, QWidget* parent) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    TMSeedConvertDlg d(folder, sourceKind, format, parent);
    return d.exec() == QDialog::Accepted;
}

}  // namespace app
