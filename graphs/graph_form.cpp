#include "graphs/graph_form.h"

#include "graphs/graph_dialogs.h"
#include "graphs/graph_texts.h"
#include "graphs/tool_icons.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace graphs {

namespace {
TGraphWindowDestroyed& DestroyedHandler() {
    static TGraphWindowDestroyed h;
    return h;
}
constexpr int kTitleHeight = 20;
constexpr int kAxisYWidth = 45;  // the narrowest Y axis

// The width a Y axis needs for its widest scale label at its present range and height (the
// axis writes them from 4 pixels in), never less than the narrowest.
int NeededAxisWidth(const TAxisY& axis) {
    const TAxisModel& m = axis.Model();
    TTicks t;
    int widest = 0;
    if (ComputeTicks(m.VisibleMin(), m.VisibleMax(), axis.height(), 20, t)) {
        const QFontMetrics fm(axis.font());
        for (double v : t.Majors()) widest = std::max(widest, fm.horizontalAdvance(m.FormatValue(kLabelScale, v)));
    }
    return std::max(kAxisYWidth, 4 + widest + 3);
}
}  // namespace

void SetGraphWindowDestroyedHandler(TGraphWindowDestroyed handler) { DestroyedHandler() = std::move(handler); }

// ---- TGraphPanel ----

TGraphPanel::TGraphPanel(QWidget* owner, int width, int height, TAxisX* axisX, const core::TArray* xData,
                         core::TArray* data, double min, double max, double reference, const QString& title,
                         const QString& unit, int style, bool ownsData)
    : QWidget(owner) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(width, height);
    title_ = new QLabel(title, this);
    title_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    title_->setAutoFillBackground(true);
    title_->installEventFilter(this);
    value_ = new QLineEdit(title_);
    value_->setReadOnly(true);
    styleLabel_ = new QLabel(StyleLabel(style), title_);
    styleLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    axisY_ = new TAxisY(this, min, max, unit);
    QFont f = font();
    if (f.pointSize() > 1) f.setPointSize(f.pointSize() - 1);
    axisY_->setFont(f);
    box_ = new TGraphBox(this, xData, data, reference, axisX, axisY_, style, ownsData);
    axisY_->AddGraphBox(box_);
    axisX->AddGraphBox(box_);
    statsBtn_ = AddButton(QStringLiteral("A"), [this](bool down) { ShowStatistics(down); });
    // Every final change of the Y axis refreshes an open statistics window.
    axisY_->OnAxisChanged = [this](TAxis*, bool final) {
        if (final && hint_) ShowStatistics(true);
    };
    Place();
    SetActiveLook(false);
}

QString TGraphPanel::Title() const { return title_->text(); }
void TGraphPanel::SetTitle(const QString& t) { title_->setText(t); }

QToolButton* TGraphPanel::AddButton(const QString& caption, std::function<void(bool)> onClick) {
    auto* b = new QToolButton(title_);
    b->setText(caption);
    b->setCheckable(true);
    connect(b, &QToolButton::toggled, this, [onClick](bool down) {
        if (onClick) onClick(down);
    });
    buttons_.push_back(b);
    Place();
    b->show();
    return b;
}

QLineEdit* TGraphPanel::AddEdit() {
    auto* e = new QLineEdit(title_);
    e->setReadOnly(true);
    edits_.push_back(e);
    Place();
    e->show();
    return e;
}

void TGraphPanel::SetExtraText(int i, const QString& text) {
    if (i >= 0 && i < static_cast<int>(edits_.size())) edits_[static_cast<size_t>(i)]->setText(text);
}

QString TGraphPanel::ExtraText(int i) const {
    return i >= 0 && i < static_cast<int>(edits_.size()) ? edits_[static_cast<size_t>(i)]->text() : QString();
}

void TGraphPanel::SetStyle(int style, int lineStyle, bool fill, QColor colour, bool redraw) {
    box_->SetStyle(style, lineStyle, fill, colour, redraw);
    styleLabel_->setText(StyleLabel(style));
}

void TGraphPanel::SetActiveLook(bool active) {
    QPalette p = title_->palette();
    p.setColor(QPalette::Window, active ? QColor(128, 128, 128) : palette().color(QPalette::Button));
    p.setColor(QPalette::WindowText, active ? Qt::white : Qt::black);
    title_->setPalette(p);
}

void TGraphPanel::Place() {
    const int w = width(), h = height();
    title_->setGeometry(0, 0, w, kTitleHeight);
    // Title-bar items from right to left: the read-out, the label, then buttons and edits.
    int right = w - 2 - 100;
    value_->setGeometry(right, 1, 100, kTitleHeight - 2);
    right -= 5 + 30;
    styleLabel_->setGeometry(right, 2, 30, kTitleHeight - 4);
    for (QToolButton* b : buttons_) {
        right -= kTitleHeight - 2;
        b->setGeometry(right, 1, kTitleHeight - 2, kTitleHeight - 2);
    }
    for (QLineEdit* e : edits_) {
        right -= 100;
        e->setGeometry(right, 1, 100, kTitleHeight - 2);
    }
    axisY_->setFixedWidth(axisWidth_);
    axisY_->setGeometry(w - axisWidth_, kTitleHeight, axisWidth_, std::max(0, h - kTitleHeight));
    box_->setGeometry(0, kTitleHeight, std::max(0, w - axisWidth_), std::max(0, h - kTitleHeight));
}

void TGraphPanel::resizeEvent(QResizeEvent*) { Place(); }

int TGraphPanel::NeededAxisYWidth() const { return NeededAxisWidth(*axisY_); }

void TGraphPanel::SetAxisYWidth(int w) {
    w = std::max(w, kAxisYWidth);
    if (w == axisWidth_) return;
    axisWidth_ = w;
    Place();
}

bool TGraphPanel::eventFilter(QObject* o, QEvent* e) {
    if (o == title_ && e->type() == QEvent::MouseButtonPress) emit Activated(this);
    return QWidget::eventFilter(o, e);
}

QString TGraphPanel::StatisticsText() const {
    const TAxisX* x = box_->AxisX();
    const int64_t n = static_cast<int64_t>(box_->Data()->GetCount());
    const TAxisModel& xm = x->Model();
    int64_t first, last;
    VisibleSampleSpan(xm.VisibleMin(), xm.VisibleMax(), xm.FullMin(), xm.FullMax(), n, first, last);
    const TAxisModel& ym = axisY_->Model();
    QStringList lines;
    lines << QString(GraphText(gtGraphSpan))
                 .replace(QStringLiteral("%s"), ym.FormatValue(kLabelCursor, ym.VisibleMax() - ym.VisibleMin()));
    double lo = 0, hi = 0;
    axisY_->DataRange(first, last + 1, lo, hi);
    lines << QString(GraphText(gtDataSpan)).replace(QStringLiteral("%s"), ym.FormatValue(kLabelCursor, hi - lo));
    double rms = 0;
    if (first != last && (box_->Style() == gsReal || box_->Style() == gsImag) &&
        RangeRms(*box_->Data(), box_->Style(), box_->Reference(), first, last, rms))
        lines << QString(GraphText(gtRms)).replace(QStringLiteral("%s"), ym.FormatValue(kLabelCursor, rms));
    return lines.join(QLatin1Char('\n'));
}

void TGraphPanel::ShowStatistics(bool down) {
    if (!down) {
        delete hint_;
        hint_ = nullptr;
        return;
    }
    if (!hint_) {
        hint_ = new QLabel(nullptr, Qt::ToolTip);
        hint_->setFont(font());
    }
    hint_->setText(StatisticsText());
    hint_->adjustSize();
    hint_->move(statsBtn_->mapToGlobal(statsBtn_->rect().bottomRight()));
    hint_->show();
}

// ---- the grid ----

class TGridModel : public QAbstractTableModel {
public:
    explicit TGridModel(const TGraphTableSource& s, QObject* parent) : QAbstractTableModel(parent), s_(s) {}
    int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(TableRowCount(s_) + 1); }
    int columnCount(const QModelIndex& = {}) const override { return s_.GraphCount() + 2; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return TableCellText(s_, i.column(), i.row());
    }
    void Refresh() {
        beginResetModel();
        endResetModel();
    }

private:
    const TGraphTableSource& s_;
};

// ---- TGraphForm ----

TGraphForm::TGraphForm(QWidget* owner, const TGraphFormArgs& a) : QMainWindow(owner), flags_(a.flags), xData_(a.xData) {
    caption_ = a.caption.isEmpty() ? GraphText(gtGraph) : a.caption;
    setWindowTitle(caption_);
    setAttribute(Qt::WA_DeleteOnClose, (flags_ & gfCloseHides) == 0);
    // The arrays in use are the leading non-empty ones.
    std::vector<core::TArray*> data;
    for (core::TArray* d : a.data) {
        if (!d) break;
        data.push_back(d);
    }
    const QString cls = QStringLiteral("TGraphForm");
    if (data.empty()) throw std::invalid_argument((cls + GraphTexts().Text(gtNoData)).toStdString());
    const size_t n = data.front()->GetCount();
    for (core::TArray* d : data)
        if (d->GetCount() != n) throw std::invalid_argument((cls + GraphTexts().Text(gtLengthsDiffer)).toStdString());
    if (xData_ && xData_->GetCount() < n)
        throw std::invalid_argument((cls + GraphTexts().Text(gtXLengthDiffers)).toStdString());
    if (flags_ & gfOwnsData) ownedX_.reset(xData_);

    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        setGeometry(g.left(), g.top() + 40, g.width(), std::max(400, g.height() - 80));
    }
    BuildActions();

    // X range: the first pair of ranges, else the X array's, else (0, n).
    double xmin = 0, xmax = static_cast<double>(n);
    size_t nextRange = 0;
    if (a.ranges.size() >= 2) {
        xmin = a.ranges[0];
        xmax = a.ranges[1];
        nextRange = 2;
    } else if (xData_ && n > 0) {
        xmin = xmax = xData_->GetRe(0);
        for (size_t i = 0; i < n; ++i) {
            xmin = std::min(xmin, xData_->GetRe(i));
            xmax = std::max(xmax, xData_->GetRe(i));
        }
    }
    FixRange(xmin, xmax);

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    controls_ = new QWidget(central);
    controlsLayout_ = new QVBoxLayout(controls_);
    controlsLayout_->setContentsMargins(0, 0, 0, 0);
    controlsLayout_->setSpacing(0);
    for (QWidget* c : a.controlPanels) {
        c->setParent(controls_);
        controlsLayout_->addWidget(c);
    }
    v->addWidget(controls_);
    area_ = new QScrollArea(central);
    area_->setWidgetResizable(false);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    areaBox_ = new QWidget(area_);
    area_->setWidget(areaBox_);
    v->addWidget(area_, 1);
    axisRow_ = new QWidget(central);
    axisRow_->setFixedHeight(20);
    axisX_ = new TAxisX(axisRow_, xmin, xmax, a.units.value(0));
    QFont f = font();
    if (f.pointSize() > 1) f.setPointSize(f.pointSize() - 1);
    axisX_->setFont(f);
    v->addWidget(axisRow_);
    grid_view_ = new QTableView(central);
    model_ = new TGridModel(*this, this);
    grid_view_->setModel(model_);
    grid_view_->horizontalHeader()->hide();
    grid_view_->verticalHeader()->hide();
    grid_view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { gridMenu_->popup(grid_view_->viewport()->mapToGlobal(at)); });
    grid_view_->hide();
    v->addWidget(grid_view_, 1);
    setCentralWidget(central);
    area_->viewport()->installEventFilter(this);
    connect(axisX_, &TAxis::NotifyForm, this, &TGraphForm::OnAxisNotify);

    const int toolbarHeight = toolbar_->sizeHint().height();
    const int clientHeight = height() - menuBar()->sizeHint().height();
    const int h = std::max(100, (clientHeight - 20 - 2 * toolbarHeight) / static_cast<int>(data.size()) - 10);
    const int width = std::max(100, this->width() - 20);
    int k = 0;
    for (size_t ai = 0; ai < data.size(); ++ai) {
        const TGraphStyle set = ai < a.styles.size() ? a.styles[ai] : StyleBit(gsReal) | StyleBit(gsImag);
        const double ref = ai < a.references.size() ? a.references[ai] : 0;
        bool first = true;
        for (int s = 0; s < gsCount; ++s) {
            if (!(set & StyleBit(s))) continue;
            double lo, hi;
            if (nextRange + 1 < a.ranges.size()) {
                lo = a.ranges[nextRange];
                hi = a.ranges[nextRange + 1];
                nextRange += 2;
            } else {
                InitialStyleRange(data[ai], s, ref, lo, hi);
            }
            FixRange(lo, hi);
            const QString title = a.titles.value(static_cast<qsizetype>(ai)).isEmpty()
                                      ? GraphText(gtGraph) + QString::number(ai)
                                      : a.titles.value(static_cast<qsizetype>(ai));
            auto* p = new TGraphPanel(areaBox_, width, h, axisX_, xData_, data[ai], lo, hi, ref, title,
                                      a.units.value(static_cast<qsizetype>(ai) + 1), s,
                                      (flags_ & gfOwnsData) != 0 && first);
            first = false;
            if (flags_ & gfExtraEdit) p->AddEdit();
            p->move(0, k * h);
            ++k;
            connect(p, &TGraphPanel::Activated, this, [this](TGraphPanel* q) { ActivatePanel(q); });
            connect(p->AxisY(), &TAxis::NotifyForm, this, &TGraphForm::OnAxisNotify);
            panels_.push_back(p);
        }
    }
    if (panels_.empty()) throw std::invalid_argument((cls + GraphTexts().Text(gtNoData)).toStdString());
    if (!(flags_ & gfTable)) {
        grid_->setEnabled(false);
    }
    processing_->menuAction()->setVisible((flags_ & gfProcessing) != 0);
    const bool several = panels_.size() > 1;
    for (int t : {4, 5}) commands_[t]->setEnabled(several);
    allY_->setEnabled(several);
    ActivatePanel(panels_.back());
    LayoutPanels();
    if (!(flags_ & gfHidden)) show();
}

TGraphForm::~TGraphForm() {
    area_->viewport()->removeEventFilter(this);
    // The panels go first: their boxes may own arrays that the X array outlives.
    for (TGraphPanel* p : panels_) delete p;
    panels_.clear();
    if (DestroyedHandler()) DestroyedHandler()(this, caption_);
}

void TGraphForm::BuildActions() {
    toolbar_ = addToolBar(QStringLiteral("ToolBarPanel"));
    toolbar_->setMovable(false);
    // Each button shows its picture and is named by its hint.
    auto add = [this](TToolIcon icon, TGraphText hint) {
        QAction* act = toolbar_->addAction(ToolIcon(icon), GraphText(hint));
        act->setToolTip(GraphText(hint));
        return act;
    };
    for (int tag = 1; tag <= 14; ++tag) {
        QAction* act = add(static_cast<TToolIcon>(static_cast<int>(TToolIcon::Normalize) + tag - 1),
                           static_cast<TGraphText>(gtHintNormal + tag - 1));
        act->setData(tag);
        connect(act, &QAction::triggered, this, [this, tag] { Command(tag); });
        commands_[tag] = act;
    }
    allY_ = add(TToolIcon::AllAlongY, gtHintAllY);
    allY_->setCheckable(true);
    allY_->setChecked(true);
    fullScreen_ = add(TToolIcon::FullWindow, gtHintFullScreen);
    fullScreen_->setCheckable(true);
    connect(fullScreen_, &QAction::toggled, this, [this] { LayoutPanels(); });
    QAction* scaleBtn = add(TToolIcon::ScaleDialog, gtHintScale);
    connect(scaleBtn, &QAction::triggered, this, [this] { ScaleDialog(0); });
    QAction* styleBtn = add(TToolIcon::StyleDialog, gtHintStyle);
    connect(styleBtn, &QAction::triggered, this, [this] { ScaleDialog(1); });
    // The table switch: the button, the Edit menu's item and the table's popup item, which
    // read "Grid" in the graph view and "Graph " in the table view.
    grid_ = toolbar_->addAction(ToolIcon(TToolIcon::Grid), GraphText(gtGrid));
    grid_->setCheckable(true);
    grid_->setToolTip(GraphText(gtHintGrid));
    connect(grid_, &QAction::toggled, this, [this](bool on) { SetTableView(on); });
    scaleBox_ = new QComboBox(toolbar_);
    scaleBox_->addItems({QStringLiteral("10"), QStringLiteral("25"), QStringLiteral("50")});
    scaleBox_->setToolTip(GraphText(gtHintScaleBox));
    toolbar_->addWidget(scaleBox_);
    xValue_ = new QLineEdit(toolbar_);
    xValue_->setReadOnly(true);
    xValue_->setToolTip(GraphText(gtHintXValue));
    xValue_->setMaximumWidth(200);
    toolbar_->addWidget(xValue_);

    QMenu* file = menuBar()->addMenu(GraphText(gtFile));
    QAction* save = file->addAction(GraphText(gtSave));
    save->setStatusTip(GraphText(gtSaveHint));
    connect(save, &QAction::triggered, this, [this] { SaveDialog(false); });
    QAction* saveVisible = file->addAction(GraphText(gtSaveVisible));
    saveVisible->setStatusTip(GraphText(gtSaveVisibleHint));
    connect(saveVisible, &QAction::triggered, this, [this] { SaveDialog(true); });
    printAct_ = file->addAction(GraphText(gtPrint));
    printAct_->setStatusTip(GraphText(gtPrintHint));
    connect(printAct_, &QAction::triggered, this, [this] { PrintDialog(); });
    QAction* exit = file->addAction(GraphText(gtExit));
    exit->setStatusTip(GraphText(gtExitHint));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    editMenu_ = menuBar()->addMenu(GraphText(gtEdit));
    selectAllAct_ = editMenu_->addAction(GraphText(gtSelectAll));
    connect(selectAllAct_, &QAction::triggered, this, [this] { grid_view_->selectAll(); });
    QAction* copy = editMenu_->addAction(GraphText(gtCopy));
    connect(copy, &QAction::triggered, this, [this] { CopyCommand(); });
    copyAllAct_ = editMenu_->addAction(GraphText(gtCopyAll));
    connect(copyAllAct_, &QAction::triggered, this, [this] {
        grid_view_->selectAll();
        CopyCommand();
    });
    scaleAct_ = editMenu_->addAction(GraphText(gtScale));
    connect(scaleAct_, &QAction::triggered, this, [this] { ScaleDialog(0); });
    styleAct_ = editMenu_->addAction(GraphText(gtStyle));
    connect(styleAct_, &QAction::triggered, this, [this] { ScaleDialog(1); });
    editMenu_->addAction(grid_);
    processing_ = menuBar()->addMenu(GraphText(gtProcessing));
    QAction* spectr = processing_->addAction(GraphText(gtSpectrum));
    connect(spectr, &QAction::triggered, this, [this] { ProcessingCommand(1); });
    QAction* power = processing_->addAction(GraphText(gtPowerMenu));
    connect(power, &QAction::triggered, this, [this] { ProcessingCommand(2); });
    selectAllAct_->setEnabled(false);
    copyAllAct_->setEnabled(false);

    gridMenu_ = new QMenu(this);
    gridMenu_->setObjectName(QStringLiteral("GridMenu"));
    QAction* pmSelectAll = gridMenu_->addAction(GraphText(gtSelectAll));
    connect(pmSelectAll, &QAction::triggered, this, [this] { grid_view_->selectAll(); });
    QAction* pmCopy = gridMenu_->addAction(GraphText(gtCopy));
    connect(pmCopy, &QAction::triggered, this, [this] { CopyCommand(); });
    QAction* pmCopyAll = gridMenu_->addAction(GraphText(gtCopyAll));
    connect(pmCopyAll, &QAction::triggered, this, [this] {
        grid_view_->selectAll();
        CopyCommand();
    });
    gridMenu_->addAction(grid_);
}

QAction* TGraphForm::CommandAction(int tag) const { return tag >= 1 && tag <= 14 ? commands_[tag] : nullptr; }
QAction* TGraphForm::ProcessingMenuAction() const { return processing_->menuAction(); }

TGraphPanel* TGraphForm::GetPanel(int i) const {
    return i >= 0 && i < GetGraphCount() ? panels_[static_cast<size_t>(i)] : nullptr;
}
TGraphBox* TGraphForm::GetGraphBox(int i) const { return GetPanel(i) ? GetPanel(i)->Box() : nullptr; }
TAxisY* TGraphForm::GetAxisY(int i) const { return GetPanel(i) ? GetPanel(i)->AxisY() : nullptr; }

void TGraphForm::SetGraphTitle(int i, const QString& text) {
    if (TGraphPanel* p = GetPanel(i)) p->SetTitle(text);
}

QString TGraphForm::GetColumnTitle(int i) const {
    if (i == -2) return GraphText(gtNumber);
    if (i == -1) {
        QString t = GraphText(gtValuesX);
        const TAxisModel& m = axisX_->Model();
        const QString unit = m.PeriodMode() ? m.PeriodUnit() : m.Unit();
        if (!unit.isEmpty()) t += QStringLiteral(", ") + unit;
        return t;
    }
    const TGraphPanel* p = GetPanel(i);
    if (!p) return QString();
    QString t = p->Title();
    const TAxisModel& ym = p->AxisY()->Model();
    QString unit;
    if (ym.HasLabelFormatter()) {
        const QString s = ym.FormatValue(kLabelCursor, 0);
        const qsizetype blank = s.indexOf(QLatin1Char(' '));
        unit = blank >= 0 ? s.mid(blank + 1) : QString();
    } else {
        unit = ym.Unit();
    }
    if (!unit.isEmpty()) t += QStringLiteral(", ") + unit;
    const QString label = StyleLabel(p->Box()->Style());
    if (!label.isEmpty()) t += QStringLiteral(" (") + label + QLatin1Char(')');
    return t;
}

void TGraphForm::SetGraphsStyle(int lineStyle, bool fill, QColor colour) {
    for (TGraphPanel* p : panels_) p->SetStyle(p->Box()->Style(), lineStyle, fill, colour, false);
    RedrawAll();
}

void TGraphForm::RedrawAll() {
    for (TGraphPanel* p : panels_) p->Box()->DataChanged();
    axisX_->Redraw(true, true);
    model_->Refresh();
}

int TGraphForm::GetVisibleGraphCount() const {
    return static_cast<int>(std::count_if(panels_.begin(), panels_.end(), [](TGraphPanel* p) { return !p->isHidden(); }));
}
bool TGraphForm::IsGraphVisible(int i) const { return GetPanel(i) && !GetPanel(i)->isHidden(); }
void TGraphForm::SetGraphVisible(int i, bool visible) {
    if (TGraphPanel* p = GetPanel(i)) p->setVisible(visible);
}

int TGraphForm::ActiveGraphIndex() const {
    const auto it = std::find(panels_.begin(), panels_.end(), active_);
    return static_cast<int>(it - panels_.begin());
}

void TGraphForm::ActivatePanel(TGraphPanel* panel) {
    active_ = panel;
    for (TGraphPanel* p : panels_) p->SetActiveLook(p == panel);
    if (OnActiveGraph) OnActiveGraph(panel);
}

void TGraphForm::SetBusyHandler(std::function<void(bool)> handler) {
    busy_ = handler;
    for (TGraphPanel* p : panels_) p->Box()->OnBusy = handler;
}

void TGraphForm::LayoutPanels() {
    Busy(false);
    const int visible = std::max(1, GetVisibleGraphCount());
    const int client = area_->viewport()->height();
    const int h = fullScreen_->isChecked() ? client : std::max(100, client / visible - 1);
    const int w = area_->viewport()->width();
    int k = 0;
    for (TGraphPanel* p : panels_) {
        if (p->isHidden()) continue;
        p->setGeometry(0, h * k, w, h);
        ++k;
    }
    areaBox_->resize(w, std::max(client, k * h));
    FitAxisYWidths();
    Busy(true);
}

void TGraphForm::FitAxisYWidths() {
    int w = 0;
    for (TGraphPanel* p : panels_)
        if (!p->isHidden()) w = std::max(w, p->NeededAxisYWidth());
    for (TGraphPanel* p : panels_) p->SetAxisYWidth(w);
    const int boxWidth = panels_.empty() ? area_->viewport()->width() : panels_.front()->Box()->width();
    axisX_->setGeometry(1, 0, boxWidth, 20);
}

bool TGraphForm::eventFilter(QObject* o, QEvent* e) {
    if (area_ && o == area_->viewport() && e->type() == QEvent::Resize) LayoutPanels();
    return QMainWindow::eventFilter(o, e);
}

int TGraphForm::GraphAreaRange() const { return areaBox_->height(); }

void TGraphForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    LayoutPanels();
}

int TGraphForm::ScalePercent() const { return scaleBox_->currentText().toInt(); }

std::vector<TGraphPanel*> TGraphForm::Targets() const {
    if (allY_->isChecked()) return panels_;
    return active_ ? std::vector<TGraphPanel*>{active_} : std::vector<TGraphPanel*>{};
}

void TGraphForm::FitY(TGraphPanel* p) {
    const TAxisModel& x = axisX_->Model();
    const double w = x.FullMax() - x.FullMin();
    const int64_t n = static_cast<int64_t>(panels_.front()->Box()->Data()->GetCount());
    int64_t first = 0, last = n;
    if (std::isfinite(w) && w > 0) {
        first = static_cast<int64_t>(std::nearbyint((x.VisibleMin() - x.FullMin()) * static_cast<double>(n) / w));
        last = static_cast<int64_t>(std::nearbyint((x.VisibleMax() - x.FullMin()) * static_cast<double>(n) / w));
    }
    p->AxisY()->FitToData(first, last, true);
}

void TGraphForm::Command(int tag) {
    const double p = ScalePercent();
    Busy(false);
    try {
        switch (tag) {
        case 1:
            for (TGraphPanel* g : Targets()) g->AxisY()->ResetZoom(false);
            axisX_->ResetZoom(true);
            break;
        case 2: axisX_->ResetZoom(true); break;
        case 3:
            for (TGraphPanel* g : Targets()) g->AxisY()->ResetZoom(true);
            break;
        case 5:
            if (active_) FitY(active_);
            [[fallthrough]];
        case 4:
            if (active_)
                for (TGraphPanel* g : panels_)
                    if (g != active_ && StylesCompatible(g->Box()->Style(), active_->Box()->Style()))
                        g->AxisY()->SetVisibleRange(true, active_->AxisY()->VisibleMin(), active_->AxisY()->VisibleMax());
            break;
        case 6:
            for (TGraphPanel* g : Targets()) FitY(g);
            break;
        case 7: axisX_->PanZoom(-p, 0, true); break;
        case 8: axisX_->PanZoom(p, 0, true); break;
        case 9:
            for (TGraphPanel* g : Targets()) g->AxisY()->PanZoom(-p, 0, true);
            break;
        case 10:
            for (TGraphPanel* g : Targets()) g->AxisY()->PanZoom(p, 0, true);
            break;
        case 11:
            for (TGraphPanel* g : Targets()) g->AxisY()->PanZoom(-p, 1, true);
            break;
        case 12:
            for (TGraphPanel* g : Targets()) g->AxisY()->PanZoom(p, 1, true);
            break;
        case 13: axisX_->PanZoom(-p, 1, true); break;
        case 14: axisX_->PanZoom(p, 1, true); break;
        default: break;
        }
    } catch (...) {
        Busy(true);
        throw;
    }
    Busy(true);
}

TScaleRecord TGraphForm::CurrentScale(int page) const {
    TScaleRecord r;
    const TAxisModel& x = axisX_->Model();
    r.XMin = x.VisibleMin();
    r.XMax = x.VisibleMax();
    r.ReverseDirection = x.Reversed();
    r.ReverseValues = x.PeriodMode();
    if (active_) {
        const TGraphBox* b = active_->Box();
        r.LineStyle = static_cast<uint8_t>(b->LineStyle());
        r.GraphType = static_cast<uint8_t>(b->Style());
        r.Fill = b->Fill();
        r.Colour = static_cast<int32_t>(b->FillColor().rgb() & 0xFFFFFF);
        const TAxisModel& y = active_->AxisY()->Model();
        r.YMin = page == 0 ? y.VisibleMin() : y.FullMin();
        r.YMax = page == 0 ? y.VisibleMax() : y.FullMax();
    }
    r.Page = page;
    return r;
}

void TGraphForm::ApplyScale(const TScaleRecord& r, int page) {
    if (page == 0) {
        axisX_->SetVisibleRange(false, r.XMin, r.XMax);
        axisX_->SetMode(r.ReverseDirection, r.ReverseValues, axisX_->Model().PeriodUnit(), false);
        for (TGraphPanel* g : Targets()) g->AxisY()->SetVisibleRange(false, r.YMin, r.YMax);
    } else {
        for (TGraphPanel* g : Targets())
            g->SetStyle(r.GraphType, r.LineStyle, r.Fill, QColor::fromRgb(static_cast<QRgb>(r.Colour)), false);
    }
    RedrawAll();
}

void TGraphForm::ScaleDialog(int page) {
    TScaleRecord r = CurrentScale(page);
    if (ExecuteScaleDlg(active_ ? active_->Title() : QString(), r, this))
        ApplyScale(r, page);
    else
        RedrawAll();
}

void TGraphForm::OnAxisNotify(TAxis* axis) {
    if (axis == axisX_) {
        xValue_->setText(axis->CursorText());
        return;
    }
    for (TGraphPanel* p : panels_)
        if (p->AxisY() == axis) p->ValueEdit()->setText(axis->CursorText());
    // A new range, formatter or redraw may have made the labels wider (or narrower).
    FitAxisYWidths();
}

void TGraphForm::SetTableView(bool on) {
    if (on && !(flags_ & gfTable)) on = false;
    if (grid_->isChecked() != on) grid_->setChecked(on);
    area_->setVisible(!on);
    axisRow_->setVisible(!on);
    controls_->setVisible(!on);
    toolbar_->setVisible(!on);
    grid_view_->setVisible(on);
    grid_->setText(on ? GraphText(gtGraph) : GraphText(gtGrid));
    grid_->setIcon(ToolIcon(on ? TToolIcon::Graph : TToolIcon::Grid));
    selectAllAct_->setEnabled(on);
    copyAllAct_->setEnabled(on);
    scaleAct_->setEnabled(!on);
    styleAct_->setEnabled(!on);
    printAct_->setEnabled(!on);
    if (on) model_->Refresh();
}

bool TGraphForm::TableView() const { return grid_view_->isVisible() || grid_->isChecked(); }

QString TGraphForm::CopySelection() const {
    const QModelIndexList sel = grid_view_->selectionModel() ? grid_view_->selectionModel()->selectedIndexes()
                                                            : QModelIndexList{};
    if (sel.isEmpty()) return QString();
    int top = sel.front().row(), bottom = top;
    for (const QModelIndex& i : sel) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
    }
    return TableCopyText(*this, top, bottom, GraphCount() + 1);
}

void TGraphForm::CopyCommand() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (TableView())
        QApplication::clipboard()->setText(CopySelection());
    else
        QApplication::clipboard()->setImage(Picture());
    QApplication::restoreOverrideCursor();
}

int64_t TGraphForm::SampleCount(int graph) const {
    const TGraphBox* b = GetGraphBox(graph);
    return b ? static_cast<int64_t>(b->Data()->GetCount()) : 0;
}

QString TGraphForm::XText(int64_t row) const { return panels_.front()->Box()->XText(row, kLabelTable); }

QString TGraphForm::ValueText(int graph, int64_t row) const {
    const TGraphBox* b = GetGraphBox(graph);
    return b ? b->YText(row, kLabelTable) : QString();
}

bool TGraphForm::SaveData(const QString& path, bool visibleOnly, QString* error) const {
    int64_t first = 0, last = SampleCount(0);
    if (visibleOnly) panels_.front()->Box()->VisibleIndexRange(first, last, axisX_->VisibleMin(), axisX_->VisibleMax());
    return SaveDatFile(path, *this, first, last, error);
}

void TGraphForm::SaveDialog(bool visibleOnly) {
    const QString path = QFileDialog::getSaveFileName(this, QString(), saveFolder_, GraphText(gtDatFilter) + QStringLiteral(" (*.dat)"));
    if (path.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = SaveData(path.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".dat"),
                             visibleOnly, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) QMessageBox::critical(this, windowTitle(), error);
}

QImage TGraphForm::Picture() {
    QWidget* c = centralWidget();
    const QPoint top = area_->mapTo(c, QPoint(0, 0));
    QImage img(c->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        c->render(&p, top, QRegion(0, top.y(), c->width(), c->height() - top.y()));
        p.setPen(Qt::black);
        const QString text = GraphText(gtCurrentValueX) + xValue_->text();
        const int w = p.fontMetrics().horizontalAdvance(text);
        p.drawText(img.width() - 5 - w, 5 + p.fontMetrics().ascent(), text);
    }
    // The window's face and window colours print as white.
    const QRgb face = palette().color(QPalette::Button).rgb(), window = palette().color(QPalette::Window).rgb();
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] == face || line[x] == window) line[x] = qRgb(255, 255, 255);
    }
    return img;
}

void TGraphForm::PrintTo(QPrinter& printer) {
    const QImage img = Picture();
    QPainter p(&printer);
    const QRect page = p.viewport();
    if (img.isNull() || page.isEmpty()) return;
    const double k = 0.9 * std::min(static_cast<double>(page.width()) / img.width(),
                                    static_cast<double>(page.height()) / img.height());
    const QRect target(static_cast<int>(page.width() * 0.05), static_cast<int>(page.height() * 0.05),
                       static_cast<int>(img.width() * k), static_cast<int>(img.height() * k));
    p.drawImage(target, img);
}

bool TGraphForm::PrintToPdf(const QString& path) {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    PrintTo(printer);
    return QFileInfo::exists(path);
}

void TGraphForm::PrintDialog() {
    QPrinter printer;
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted) PrintTo(printer);
}

void TGraphForm::ProposedBlock(int64_t& start, int64_t& stop, double& step) const {
    const TAxisModel& x = axisX_->Model();
    const int64_t n = SampleCount(0);
    step = n > 0 ? (x.FullMax() - x.FullMin()) / static_cast<double>(n) : 0;
    start = 0;
    stop = std::max<int64_t>(n - 1, 0);
    if (step > 0 && std::isfinite(step)) {
        start = std::clamp<int64_t>(static_cast<int64_t>(std::nearbyint((x.VisibleMin() - x.FullMin()) / step)), 0, stop);
        stop = std::clamp<int64_t>(static_cast<int64_t>(std::nearbyint((x.VisibleMax() - x.FullMin()) / step)), 0, stop);
    }
}

TGraphForm* TGraphForm::Spectrum(int64_t start, int64_t stop) {
    const int64_t n = SampleCount(0);
    start = std::clamp<int64_t>(start, 0, n);
    stop = std::clamp<int64_t>(stop, start, n);
    if (stop - start < 1) return nullptr;
    TGraphFormArgs a;
    a.caption = windowTitle() + GraphText(gtSpectrums);
    a.flags = 15;
    for (TGraphPanel* p : panels_) {
        core::TArr_r_d block(static_cast<size_t>(stop - start));
        for (int64_t i = start; i < stop; ++i)
            block.SetRe(static_cast<size_t>(i - start),
                        StyleValue(*p->Box()->Data(), p->Box()->Style(), static_cast<size_t>(i), p->Box()->Reference()));
        core::TArrayPtr spectrum;
        block.Spectrum(spectrum, -1);
        a.data.push_back(spectrum.release());
        a.styles.push_back(StyleBit(gsAbsDB));
        a.references.push_back(0);
    }
    // The bins of a real array's spectrum run from 0 to half the sampling rate.
    double step;
    int64_t s0, s1;
    ProposedBlock(s0, s1, step);
    const double rate = step > 0 && std::isfinite(step) ? 1 / step : 1;
    a.ranges = {0, rate / 2};
    try {
        return new TGraphForm(nullptr, a);
    } catch (...) {
        for (core::TArray* d : a.data) delete d;
        throw;
    }
}

QString TGraphForm::TotalPower(int64_t start, int64_t stop) const {
    QStringList titles;
    QList<double> sums;
    for (int g = 0; g < GetGraphCount(); ++g) {
        titles << GetColumnTitle(g);
        sums << GetGraphBox(g)->Data()->SumSquares(static_cast<size_t>(std::max<int64_t>(start, 0)),
                                                   static_cast<size_t>(std::max<int64_t>(stop, 0)));
    }
    return TotalPowerText(GraphText(gtTotalPower), titles, sums);
}

void TGraphForm::ProcessingCommand(int tag) {
    int64_t start, stop;
    double step;
    ProposedBlock(start, stop, step);
    if (!SelectBlock(0, std::max<int64_t>(SampleCount(0) - 1, 0), step, axisX_->Model().Unit(), start, stop, this))
        return;
    Busy(false);
    if (tag == 1) {
        Spectrum(start, stop);
    } else {
        QMessageBox::information(this, windowTitle(), TotalPower(start, stop));
    }
    Busy(true);
}

void TGraphForm::closeEvent(QCloseEvent* e) {
    if (!(flags_ & gfMayClose)) {
        e->ignore();
        return;
    }
    e->accept();
}

}  // namespace graphs
