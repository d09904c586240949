#include "pages/rss_backup_dlg.h"

#include "pages/rss_page_files.h"
#include "settings/names_recorder.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace pages {

namespace {

// The two 16 x 16 drive pictures, drawn once.
const QPixmap& DrivePicture(bool ram) {
    static const auto make = [](bool chip) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        if (chip) {
            // A memory chip: a dark body with pins on both long sides.
            g.fillRect(3, 4, 10, 8, QColor(40, 40, 40));
            for (int x = 4; x <= 11; x += 2) {
                g.fillRect(x, 2, 1, 2, QColor(160, 160, 160));
                g.fillRect(x, 12, 1, 2, QColor(160, 160, 160));
            }
        } else {
            // A card: a light body with its contact strip.
            g.fillRect(2, 3, 12, 10, QColor(70, 110, 190));
            g.fillRect(2, 11, 12, 2, QColor(220, 190, 60));
        }
        return p;
    };
    static const QPixmap chip = make(true), card = make(false);
    return ram ? chip : card;
}

}  // namespace

void DrawRSSDiskItem(QPainter& painter, const QString& text, const QRect& rect, bool selected, const QPalette& palette) {
    painter.fillRect(rect, selected ? palette.highlight() : palette.base());
    const unsigned drive = app::StrToMediaNumber(text);
    int x = rect.left() + 2;
    if (drive <= 2) {
        const QPixmap& pic = DrivePicture(drive == 0);
        painter.drawPixmap(x, rect.top() + (rect.height() - pic.height()) / 2, pic);
        x += pic.width() + 6;
    }
    painter.setPen(selected ? palette.highlightedText().color() : palette.text().color());
    painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void TRSSDiskItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    DrawRSSDiskItem(*painter, index.data().toString(), option.rect, option.state & QStyle::State_Selected, option.palette);
    painter->restore();
}

TRSSBackUpDlg::TRSSBackUpDlg(QWidget* parent, int rss, int sourceDrive, const QStringList& files,
                             const QStringList& extensions, const QStringList& drives)
    : QDialog(parent), model_(rss, sourceDrive, files, extensions, drives) {
    setObjectName(QStringLiteral("TRSSBackUpDlg"));
    setWindowTitle(model_.Caption());
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    sourceDisk_ = new QLabel(model_.SourceDriveText(), this);
    source_ = new QListWidget(this);
    source_->setObjectName(QStringLiteral("SourceFileList"));
    source_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ext_ = new QComboBox(this);
    ext_->setObjectName(QStringLiteral("SourceExtSltr"));
    ext_->addItems(model_.Extensions());
    left->addWidget(sourceDisk_);
    left->addWidget(source_, 1);
    left->addWidget(ext_);
    auto* mid = new QVBoxLayout;
    one_ = new QPushButton(QStringLiteral(">"), this);
    one_->setObjectName(QStringLiteral("BackUpBtn"));
    all_ = new QPushButton(QStringLiteral(">>"), this);
    all_->setObjectName(QStringLiteral("BackUpAllBtn"));
    mid->addStretch(1);
    mid->addWidget(one_);
    mid->addWidget(all_);
    mid->addStretch(1);
    auto* right = new QVBoxLayout;
    destDisk_ = new QComboBox(this);
    destDisk_->setObjectName(QStringLiteral("DestDiskSltr"));
    destDisk_->addItems(model_.DestDrives());
    destDisk_->setItemDelegate(new TRSSDiskItemDelegate(destDisk_));
    dest_ = new QListWidget(this);
    dest_->setObjectName(QStringLiteral("DestFileList"));
    right->addWidget(destDisk_);
    right->addWidget(dest_, 1);
    h->addLayout(left, 1);
    h->addLayout(mid);
    h->addLayout(right, 1);
    v->addLayout(h, 1);
    auto* bottom = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusLbl"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(status_, 1);
    bottom->addWidget(close);
    v->addLayout(bottom);

    TRSSBackUpModel::Hooks hooks;
    hooks.onChanged = [this] { Update(); };
    hooks.ask = [this](const QString& text) {
        const auto b = QMessageBox::question(this, windowTitle(), text,
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll);
        return b == QMessageBox::Yes ? int(mrYes) : b == QMessageBox::No ? int(mrNo) : b == QMessageBox::YesToAll ? int(mrAll)
                                                                                                                 : int(mrCancel);
    };
    model_.SetHooks(hooks);
    connect(ext_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_)
            model_.SetExtension(i);
    });
    connect(destDisk_, &QComboBox::currentIndexChanged, this, [this](int i) { model_.SetDestIndex(i); });
    connect(source_, &QListWidget::itemSelectionChanged, this, [this] {
        if (updating_)
            return;
        QStringList names;
        for (QListWidgetItem* it : source_->selectedItems())
            names << it->text();
        model_.SetSelected(names);
    });
    connect(one_, &QPushButton::clicked, this, [this] { model_.Run(false); });
    connect(all_, &QPushButton::clicked, this, [this] { model_.Run(true); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    Update();
}

TRSSBackUpDlg::~TRSSBackUpDlg() { model_.Stop(); }

void TRSSBackUpDlg::Update() {
    updating_ = true;
    QStringList shown;
    for (int i = 0; i < source_->count(); ++i)
        shown << source_->item(i)->text();
    if (shown != model_.SourceFiles()) {
        source_->clear();
        source_->addItems(model_.SourceFiles());
    }
    for (int i = 0; i < source_->count(); ++i)
        source_->item(i)->setSelected(model_.Selected().contains(source_->item(i)->text()));
    QStringList copied;
    for (int i = 0; i < dest_->count(); ++i)
        copied << dest_->item(i)->text();
    if (copied != model_.DestFiles()) {
        dest_->clear();
        dest_->addItems(model_.DestFiles());
    }
    const bool idle = !model_.Running();
    for (QWidget* w : std::initializer_list<QWidget*>{source_, ext_, destDisk_, dest_})
        w->setEnabled(idle);
    one_->setEnabled(model_.CopyEnabled());
    all_->setEnabled(model_.CopyAllEnabled());
    status_->setText(model_.StatusText());
    updating_ = false;
}

void TRSSBackUpDlg::closeEvent(QCloseEvent* e) {
    model_.Stop();
    QDialog::closeEvent(e);
}

void TRSSBackUpDlg::reject() {
    model_.Stop();
    QDialog::reject();
}

void ExecuteRSSBackUp(QWidget* parent, int rss, int sourceDrive, const QStringList& files, const QStringList& extensions,
                      const QStringList& drives) {
    if (!TRSSBackUpModel::MayOpen(rss, drives))
        return;
    TRSSBackUpDlg dlg(parent, rss, sourceDrive, files, extensions, drives);
    dlg.exec();
}

}  // namespace pages
