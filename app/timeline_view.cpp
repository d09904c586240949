#include "app/timeline_view.h"

#include "app/offscreen.h"
#include "app/pcdb_edit_dialog.h"
#include "core/trace.h"
#include "platform/registry.h"
#include "settings/settings_glb.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

using namespace catalogue;

namespace {

QString T(TimelineText t) { return TimelineTextOf(t); }

const QString kFilesSection = QStringLiteral("PCDB_Files");
const QString kFileValue = QStringLiteral("PCDB_File");
const QString kUsedValue = QStringLiteral("WindowPos_PCDB_FileUsed");

void Trace(const QString& s) { core::DebugWriteLn(core::DebugFile(), 1, "TPCDBSheet: " + s.toStdString()); }

}  // namespace

// The paint box of the timeline.
class TPCDBGraph : public QWidget {
public:
    explicit TPCDBGraph(TPCDBSheet* sheet) : QWidget(sheet), sheet_(sheet) {
        setObjectName(QStringLiteral("PCDBGraph"));
        setMouseTracking(false);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        TTimelineModel& m = sheet_->model_;
        if (width() <= 0 || height() <= 0)
            return;
        m.SetWidth(width());
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Base));
        for (const TTimelineBar& b : m.Bars()) {
            const uint32_t c = TTimelineModel::BandColour(b.band);
            p.fillRect(QRect(QPoint(b.x1, b.y1), QPoint(b.x2 - 1, b.y2 - 1)), QColor::fromRgb(c));
        }
        p.setPen(Qt::black);
        for (int y : m.SeparatorRows())
            p.drawLine(0, y, width() - 1, y);
        // The marks in white, exclusive-or: visible over any band.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(Qt::white);
        auto mark = [&](int x, int a, int b) {
            const int h = height();
            p.drawLine(x, 1, x, std::max(1, h - 2));
            p.drawLine(x - a, 0, x + b, 0);
            p.drawLine(x - a, h - 1, x + b, h - 1);
        };
        mark(m.CursorX, 1, 2);
        mark(m.LeftMarkX, 0, 2);
        mark(m.RightMarkX, 1, 1);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const int x = static_cast<int>(e->position().x());
        if (e->button() == Qt::LeftButton)
            sheet_->GraphLeftDown(x);
        else if (e->button() == Qt::RightButton)
            sheet_->GraphRightDown(x);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const int x = static_cast<int>(e->position().x());
        if (e->buttons() & Qt::LeftButton)
            sheet_->GraphLeftMove(x);
        else if (e->buttons() & Qt::RightButton)
            sheet_->GraphRightMove(x);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const int x = static_cast<int>(e->position().x());
        if (e->button() == Qt::LeftButton)
            sheet_->GraphLeftUp(x);
        else if (e->button() == Qt::RightButton)
            sheet_->GraphRightUp(x);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            sheet_->PCDBGraphDblClick();
    }
    void contextMenuEvent(QContextMenuEvent* e) override { e->accept(); }  // the right button zooms
    // A new width puts the marks at its edges and lists the files under the cursor again.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (e->size().width() != e->oldSize().width())
            sheet_->RefreshTimeline();
    }

private:
    TPCDBSheet* sheet_;
};

TPCDBSheet::TPCDBSheet(TPCDBSheetHost host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("PCDatabaseSheet"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);
    auto* top = new QHBoxLayout;
    sourceLabel_ = new QLabel(this);
    sourceLabel_->setObjectName(QStringLiteral("PCDBSourceLbl"));
    selector_ = new QComboBox(this);
    selector_->setObjectName(QStringLiteral("PCDBSourceSltr"));
    selector_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    selector_->setMinimumContentsLength(10);
    open_ = new QToolButton(this);
    open_->setObjectName(QStringLiteral("PCDBSourceBtn"));
    open_->setText(QStringLiteral("..."));
    config_ = new QToolButton(this);
    config_->setObjectName(QStringLiteral("PCDBConfigBtn"));
    config_->setText(QStringLiteral("*"));
    config_->setEnabled(false);
    top->addWidget(sourceLabel_);
    top->addWidget(selector_, 1);
    top->addWidget(open_);
    top->addWidget(config_);
    root->addLayout(top);
    auto* times = new QHBoxLayout;
    start_ = new QLabel(this);
    start_->setObjectName(QStringLiteral("PCDBStartTimeLbl"));
    stop_ = new QLabel(this);
    stop_->setObjectName(QStringLiteral("PCDBStopTimeLbl"));
    stop_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cursor_ = new QLineEdit(this);
    cursor_->setObjectName(QStringLiteral("PCDBSCurTimeLbl"));
    cursor_->setInputMask(TTimelineModel::CursorMask());
    cursor_->setAlignment(Qt::AlignCenter);
    cursor_->setFixedWidth(cursor_->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 24);
    times->addWidget(start_, 1);
    times->addWidget(cursor_);
    times->addWidget(stop_, 1);
    root->addLayout(times);
    graph_ = new TPCDBGraph(this);
    graph_->setFixedHeight(0);
    root->addWidget(graph_);
    list_ = new QTableWidget(1, 1, this);
    list_->setObjectName(QStringLiteral("PCDBGraphGrid"));
    list_->horizontalHeader()->hide();
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    root->addWidget(list_, 1);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("PCDBTimer"));
    timer_->setInterval(10000);
    connect(timer_, &QTimer::timeout, this, [this] { PCDBTimerTick(); });

    auto action = [this](const char* name, const QString& text, void (TPCDBSheet::*fn)()) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    zoomIn_ = action("btnPCDBZoomIn", QStringLiteral("+"), &TPCDBSheet::ZoomIn);
    zoomOut_ = action("btnPCDBZoomOut", QStringLiteral("-"), &TPCDBSheet::ZoomOut);
    left_ = action("btnPCDBLeft", QStringLiteral("<"), &TPCDBSheet::PanLeft);
    right_ = action("btnPCDBRight", QStringLiteral(">"), &TPCDBSheet::PanRight);

    connect(open_, &QToolButton::clicked, this, [this] { PCDBSourceBtnClick(); });
    connect(config_, &QToolButton::clicked, this, [this] { PCDBConfigBtnClick(); });
    connect(selector_, &QComboBox::currentIndexChanged, this, [this] { PCDBSourceSltrChange(); });
    connect(cursor_, &QLineEdit::textEdited, this, [this](const QString& t) { PCDBSCurTimeLblChange(t); });
    connect(list_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0)
            PCDBGraphGridSelectCell(row);
    });
    connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { PCDBGraphGridDblClick(row); });
    SetTexts();
}

TPCDBSheet::~TPCDBSheet() { CloseCatalogue(); }

void TPCDBSheet::SetTexts() {
    sourceLabel_->setText(T(tlDatabase));
    open_->setToolTip(T(tlOpenHint));
    config_->setToolTip(T(tlSetupHint));
    zoomIn_->setToolTip(T(tlZoomIn));
    zoomOut_->setToolTip(T(tlZoomOut));
    left_->setToolTip(T(tlLeft));
    right_->setToolTip(T(tlRight));
}

QWidget* TPCDBSheet::Graph() const { return graph_; }

QList<QAction*> TPCDBSheet::ToolActions() const { return {zoomIn_, zoomOut_, left_, right_}; }

void TPCDBSheet::SetShown(bool shown) {
    shown_ = shown;
    for (QAction* a : ToolActions())
        a->setVisible(shown);
    if (shown)
        QTimer::singleShot(0, this, [this] { RefreshTimeline(); });
}

// ---- the catalogue files ----

QStringList TPCDBSheet::Files() const {
    QStringList l;
    for (int i = 0; i < selector_->count(); ++i)
        l << selector_->itemText(i);
    return l;
}

int TPCDBSheet::SelectedIndex() const { return selector_->currentIndex(); }

void TPCDBSheet::SelectFile(const QString& path) {
    if (path.isEmpty())
        return;
    int i = selector_->findText(path);
    {
        const QSignalBlocker b(selector_);
        if (i < 0) {
            selector_->addItem(path);
            i = selector_->count() - 1;
        }
        selector_->setCurrentIndex(i);
    }
    PCDBSourceSltrChange();
}

void TPCDBSheet::ReadSettings(platform::RegistryKey& reg) {
    std::vector<std::pair<int, QString>> entries;
    for (const QString& name : reg.ReadSection(kFilesSection)) {
        if (!name.startsWith(kFileValue))
            continue;
        bool ok = false;
        const int index = name.mid(kFileValue.size()).toInt(&ok);
        QString path = reg.ReadString(kFilesSection, name, QString());
        // An entry written as "name=path" keeps what follows its first '='.
        if (const qsizetype eq = path.indexOf(QLatin1Char('=')); eq >= 0 && path.left(eq).startsWith(kFileValue))
            path = path.mid(eq + 1);
        if (ok && !path.isEmpty() && QFileInfo(path).isFile())
            entries.push_back({index, path});
    }
    std::sort(entries.begin(), entries.end());
    const QString used = reg.ReadString(QString(), kUsedValue, QString());
    {
        const QSignalBlocker b(selector_);
        selector_->clear();
        for (const auto& e : entries)
            if (selector_->findText(e.second) < 0)
                selector_->addItem(e.second);
        const int i = selector_->findText(used);
        selector_->setCurrentIndex(selector_->count() == 0 ? -1 : std::max(0, i));
    }
    PCDBSourceSltrChange();
    if (db_)
        db_->RescanAll();
}

void TPCDBSheet::WriteSettings(platform::RegistryKey& reg) const {
    reg.EraseSection(kFilesSection);
    for (int i = 0; i < selector_->count(); ++i)
        reg.WriteString(kFilesSection, kFileValue + QString::number(i), selector_->itemText(i));
    if (selector_->currentIndex() >= 0)
        reg.WriteString(QString(), kUsedValue, selector_->currentText());
}

void TPCDBSheet::CloseCatalogue() {
    timer_->stop();
    if (db_) {
        db_->Close();
        db_.reset();
    }
    model_.SetCatalogue(nullptr);
}

void TPCDBSheet::OpenSelected() {
    CloseCatalogue();
    const QString path = selector_->currentText();
    config_->setEnabled(!path.isEmpty());
    if (!path.isEmpty()) {
        try {
            db_ = TPCDatabase::Create(path, true);
        } catch (const ECatalogueError& e) {
            Trace(QString::fromUtf8(e.what()));
            if (host_.showError)
                host_.showError(QString::fromUtf8(e.what()));
            else if (!Offscreen())
                QMessageBox::critical(window(), path, QString::fromUtf8(e.what()));
            db_.reset();
        }
    }
    if (db_)
        db_->OnChange = [this](TPCDatabase&, const QString& rootPath, const QString& pointName, const TFileRefs*,
                               const TFileRefs*, bool) { OnCatalogueChange(rootPath, pointName); };
    model_.SetCatalogue(db_.get());
    RefreshTimeline();
}

// ---- handlers ----

void TPCDBSheet::PCDBSourceSltrChange() { OpenSelected(); }

void TPCDBSheet::PCDBSourceBtnClick() {
    if (lastFolder_.isEmpty() && GlbDlg())
        lastFolder_ = GlbDlg()->GetDataFolder();
    QString path;
    if (host_.chooseFile) {
        path = host_.chooseFile(lastFolder_);
    } else if (!Offscreen()) {
        QFileDialog dlg(window(), T(tlOpenHint), lastFolder_);
        dlg.setObjectName(QStringLiteral("OpenDBDialog"));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::AnyFile);  // a new name starts a new catalogue
        dlg.setDefaultSuffix(QStringLiteral("rdb"));
        dlg.setNameFilter(T(tlFilter).section(QLatin1Char('|'), 0, 0));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    lastFolder_ = QFileInfo(path).absolutePath();
    SelectFile(path);
}

void TPCDBSheet::PCDBConfigBtnClick() {
    const QString path = selector_->currentText();
    if (path.isEmpty())
        return;
    CloseCatalogue();
    if (host_.closeGraphWindows)
        host_.closeGraphWindows();
    QCoreApplication::processEvents();
    editing_ = true;
    if (host_.editFile)
        host_.editFile(path);
    else if (!Offscreen())
        EditPCDatabaseFile(path, window());
    editing_ = false;
    OpenSelected();
}

void TPCDBSheet::OpenEditorOnLive() {
    const auto keep = db_;  // the editor may come back to a catalogue that was let go meanwhile
    if (!keep || editing_)
        return;
    editing_ = true;
    ++editorOpenings_;
    if (host_.editLive)
        host_.editLive(keep.get());
    else if (!Offscreen())
        EditPCDatabase(keep.get(), window());
    editing_ = false;
}

void TPCDBSheet::OnCatalogueChange(const QString& rootPath, const QString& pointName) {
    if (!db_ || editing_)
        return;
    switch (TTimelineModel::OnChange(shown_, db_->GetChangedFileCount(), rootPath, pointName)) {
    case TChangeAction::None:
        return;
    case TChangeAction::StartTimer:
        if (!timer_->isActive())
            timer_->start();
        return;
    case TChangeAction::OpenEditor:
        timer_->stop();
        OpenEditorOnLive();
        graph_->update();
        RefreshTimeline();
        return;
    }
}

void TPCDBSheet::PCDBTimerTick() {
    if (!db_)
        return;
    timer_->stop();
    if (db_->Busy()) {
        timer_->start();  // a walk of the catalogue runs: the editor waits for it
        return;
    }
    OnCatalogueChange(QString(), QString());
}

void TPCDBSheet::LayoutGraph() {
    const int h = model_.GraphHeight();
    if (graph_->height() != h)
        graph_->setFixedHeight(h);
}

void TPCDBSheet::RefreshTimeline() {
    LayoutGraph();
    if (graph_->width() > 0)
        model_.SetWidth(graph_->width());
    model_.Refresh();
    // Without a catalogue there is no span to name.
    start_->setText(db_ ? TTimelineModel::FormatTime(model_.ViewStart) : QString());
    stop_->setText(db_ ? TTimelineModel::FormatTime(model_.ViewStop) : QString());
    settingCursor_ = true;
    cursor_->setText(model_.CursorText);
    settingCursor_ = false;
    graph_->update();
    ShowList();
}

void TPCDBSheet::ShowList() {
    const QStringList paths = model_.ListedPaths();
    const QSignalBlocker b(list_);
    list_->clearContents();
    list_->setRowCount(std::max<int>(1, static_cast<int>(paths.size())));
    for (int i = 0; i < paths.size(); ++i)
        list_->setItem(i, 0, new QTableWidgetItem(paths[i]));
    list_->setCurrentCell(0, 0);
    PCDBGraphGridSelectCell(0);
}

void TPCDBSheet::PCDBGraphGridSelectCell(int row) {
    if (host_.showHeader)
        host_.showHeader(model_.HeaderLines(row));
}

void TPCDBSheet::PCDBGraphGridDblClick(int row) {
    if (model_.CanOpen(row) && host_.openRecordFile)
        host_.openRecordFile(model_.Listed()[static_cast<size_t>(row)].path);
}

void TPCDBSheet::PCDBGraphDblClick() {
    if (model_.Listed().empty())
        return;
    const QString question = model_.InsertDisksQuestion();
    if (!question.isEmpty()) {
        bool go = false;
        if (host_.askOkCancel)
            go = host_.askOkCancel(question);
        else if (!Offscreen())
            go = QMessageBox::question(window(), windowTitle(), question, QMessageBox::Ok | QMessageBox::Cancel) ==
                 QMessageBox::Ok;
        if (!go)
            return;
    }
    double t = 0;
    if (!TTimelineModel::ParseTime(model_.CursorText, t))
        return;
    const QStringList files = model_.OpenableFiles();
    // Several files go on one time-line view when the window can make one; otherwise (and
    // for a single file) one record viewer per file.
    if (files.size() > 1 && host_.openRecordSet) {
        std::vector<int32_t> points;
        QStringList names;
        for (const QString& path : files) {
            const catalogue::TFileDescription* d = nullptr;
            for (const catalogue::TFileRef& r : model_.Listed())
                if (r.path == path)
                    d = r.desc;
            points.push_back(d ? d->PointNum : 0);
            names << (d ? d->PointName : QString());
        }
        host_.openRecordSet(model_.CursorText, files, points, names, t);
        return;
    }
    for (const QString& path : files)
        if (host_.openRecordFile)
            host_.openRecordFile(path);
}

void TPCDBSheet::ZoomIn() {
    model_.ZoomIn();
    RefreshTimeline();
}
void TPCDBSheet::ZoomOut() {
    model_.ZoomOut();
    RefreshTimeline();
}
void TPCDBSheet::PanLeft() {
    model_.PanLeft();
    RefreshTimeline();
}
void TPCDBSheet::PanRight() {
    model_.PanRight();
    RefreshTimeline();
}

void TPCDBSheet::PCDBSCurTimeLblChange(const QString& text) {
    if (settingCursor_)
        return;
    if (model_.TypeCursorTime(text)) {
        graph_->update();
        ShowList();
    }
}

void TPCDBSheet::GraphLeftDown(int x) {
    model_.MoveCursor(x);
    settingCursor_ = true;
    cursor_->setText(model_.CursorText);
    settingCursor_ = false;
    graph_->update();
}

void TPCDBSheet::GraphLeftMove(int x) { GraphLeftDown(x); }

void TPCDBSheet::GraphLeftUp(int) {
    model_.ListUnderCursor();
    ShowList();
}

void TPCDBSheet::GraphRightDown(int x) {
    model_.RightDown(x);
    graph_->update();
}

void TPCDBSheet::GraphRightMove(int x) {
    model_.RightMove(x);
    graph_->update();
}

void TPCDBSheet::GraphRightUp(int x) {
    if (model_.RightUp(x))
        RefreshTimeline();
    else
        graph_->update();
}

void TPCDBSheet::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

}  // namespace app
