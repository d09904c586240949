#include "monitor/map_form.h"

#include "core/trace.h"
#include "monitor/geo_form.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace monitor {

namespace {
TRSSMapForm* g_map = nullptr;
const QString kSection = QStringLiteral("MAP");

QImage ToImage(const TJpegPicture& pic) {
    if (pic.IsNull())
        return QImage();
    QImage img(pic.rgb.data(), pic.width, pic.height, pic.width * 3, QImage::Format_RGB888);
    return img.copy();  // owns its pixels
}

void Trace(const QString& line) { core::DebugWriteLn(core::DebugFile(), -1, line.toStdString()); }
}  // namespace

class TMapBox : public QWidget {
public:
    explicit TMapBox(TRSSMapForm* form) : QWidget(form), form_(form) {
        setMouseTracking(true);
        setMinimumSize(200, 150);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        form_->Paint(p, size());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        form_->status_->setText(form_->PositionText(e->pos()));
        bool overChild = false;
        if (TRSSMap* m = form_->current_)
            for (const auto& c : m->Children())
                overChild = overChild || c->Drawn.contains(e->pos());
        setCursor(overChild ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (form_->ClickAt(e->pos(), e->button() == Qt::LeftButton))
            update();
    }

private:
    TRSSMapForm* form_;
};

TRSSMapForm::TRSSMapForm(TLabelSource labels, QWidget* parent) : QWidget(parent), labels_(std::move(labels)) {
    setWindowTitle(WatchText(wtMapCaption));
    setObjectName(QStringLiteral("RSSMapForm"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar;
    QAction* open = bar->addAction(WatchText(wtMapOpen));
    open->setObjectName(QStringLiteral("btnLoadMap"));
    QAction* home = bar->addAction(WatchText(wtMapHome));
    home->setObjectName(QStringLiteral("btnRootMap"));
    QAction* coords = bar->addAction(WatchText(wtGeoCaption));
    coords->setObjectName(QStringLiteral("btnCoordinates"));
    l->addWidget(bar);
    box_ = new TMapBox(this);
    l->addWidget(box_, 1);
    status_ = new QLabel(QStringLiteral(" "));
    l->addWidget(status_);
    connect(open, &QAction::triggered, this, [this] {
        app::TGlbDlg* d = app::GlbDlg();
        const QString start = d ? d->GetMapFolder() : QString();
        const QString f = QFileDialog::getOpenFileName(this, WatchText(wtMapOpen), start, QStringLiteral("*.jpg"));
        if (!f.isEmpty())
            LoadBaseMap(f);
    });
    connect(home, &QAction::triggered, this, &TRSSMapForm::GoHome);
    connect(coords, &QAction::triggered, this, [] { ShowGeoForm(); });
    resize(800, 600);
    platform::RegistryKey reg(app::GetAppRegistryKey());
    base_ = reg.ReadString(kSection, QStringLiteral("BaseMap"), QString());
    if (!base_.isEmpty() && QFileInfo::exists(base_)) {
        Trace(QStringLiteral("TRSSMapFormCreate: create map %1").arg(base_));
        root_ = TRSSMap::Load(base_, Trace);
        current_ = root_.get();
    } else {
        Trace(QStringLiteral("TRSSMapFormCreate: no map %1").arg(base_));
    }
}

TRSSMapForm::~TRSSMapForm() {
    platform::RegistryKey reg(app::GetAppRegistryKey());
    reg.WriteString(kSection, QStringLiteral("BaseMap"), base_);
}

bool TRSSMapForm::LoadBaseMap(const QString& fileName) {
    auto tree = TRSSMap::Load(fileName, Trace);
    if (!tree)
        return false;
    base_ = fileName;
    root_ = std::move(tree);
    GoHome();
    return true;
}

void TRSSMapForm::GoHome() {
    current_ = root_.get();
    box_->update();
}

void TRSSMapForm::RefreshMaps() { box_->update(); }

QString TRSSMapForm::PositionText(const QPoint& p) const {
    if (!current_ || current_->Drawn.isEmpty())
        return QString();
    const TMapBounds& b = current_->Bounds();
    const double W = current_->Drawn.width(), H = current_->Drawn.height();
    const double lat = b.north + p.y() / H * (b.south - b.north);
    const double lon = b.west + p.x() / W * (b.east - b.west);
    return QStringLiteral("%1  %2").arg(FormatCoordinate(lat).trimmed(), FormatCoordinate(lon).trimmed());
}

bool TRSSMapForm::ClickAt(const QPoint& p, bool left) {
    if (!current_)
        return false;
    if (left) {
        for (const auto& c : current_->Children())
            if (c->Drawn.contains(p)) {
                current_ = c.get();
                return true;
            }
        return false;
    }
    if (!current_->Parent())
        return false;
    current_ = current_->Parent();
    return true;
}

void TRSSMapForm::Paint(QPainter& p, const QSize& box) {
    markers_.clear();
    if (!current_)
        return;
    const QImage img = ToImage(current_->Picture());
    if (img.isNull()) {
        p.drawText(QRect(QPoint(0, 0), box), Qt::AlignCenter, current_->PictureError());
        return;
    }
    const double s = std::min(double(box.width()) / img.width(), double(box.height()) / img.height());
    const QRect drawn(0, 0, static_cast<int>(std::lround(img.width() * s)), static_cast<int>(std::lround(img.height() * s)));
    current_->Drawn = drawn;
    p.drawImage(drawn, img);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    for (const auto& c : current_->Children()) {
        c->Drawn = ChildRect(current_->Bounds(), c->Bounds(), drawn.width(), drawn.height());
        p.drawRect(c->Drawn);
    }
    if (labels_)
        markers_ = labels_();
    for (TRSSMapLabel& m : markers_)
        PlaceMarker(m, current_->Bounds(), drawn.width(), drawn.height());
    MergeMarkers(markers_);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < markers_.size(); ++i) {
        const TRSSMapLabel& m = markers_[i];
        if (m.drawnBy != static_cast<int>(i))
            continue;
        const QRect icon(m.x - 1, m.y - 16, 16, 16);
        p.setPen(QPen(QColor(0x00, 0x80, 0x00), 4));
        p.drawRect(icon.adjusted(-2, -2, 2, 2));
        p.setPen(Qt::NoPen);
        p.setBrush(m.count > 1 ? QColor(30, 60, 220) : QColor(220, 30, 30));
        p.drawEllipse(icon);
        p.setPen(Qt::white);
        p.drawText(icon, Qt::AlignCenter, m.count > 1 ? QString::number(m.count) : QString::number(m.recorder % 100));
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::black);
        p.drawText(QPoint(m.x + 18, m.y - 4), QString::number(m.recorder));
    }
}

TRSSMapForm* GetRSSMapForm() {
    if (!g_map)
        g_map = new TRSSMapForm([] { return GeoMapLabels(); });
    return g_map;
}

TRSSMapForm* RSSMapForm() { return g_map; }

void FreeRSSMapForm() {
    delete g_map;
    g_map = nullptr;
}

}  // namespace monitor
