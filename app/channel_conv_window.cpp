#include "app/channel_conv_window.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <random>

#include "core/lang.h"
#include "platform/registry.h"
#include "records/tool_texts.h"

namespace app {

using namespace records;

namespace {

const QString kChannelMime = QStringLiteral("application/x-zelvo-input-channel");
constexpr int kTileHeight = 24;

// An input tile starts a drag of its channel; an output tile takes one.
class TTile : public QLabel {
public:
    TTile(int channel, bool input, QWidget* parent) : QLabel(parent), channel_(channel), input_(input) {
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Raised);
        setFixedSize(kConvSlot - 4, kTileHeight);
        setAcceptDrops(!input);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, input ? QColor(0xE8, 0xF0, 0xFF) : QColor(0xF0, 0xFF, 0xE8));
        setPalette(p);
    }
    std::function<void(int input, int output)> dropped;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (!input_ || e->button() != Qt::LeftButton)
            return QLabel::mousePressEvent(e);
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(kChannelMime, QByteArray::number(channel_));
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        drag->exec(Qt::LinkAction);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasFormat(kChannelMime) && e->mimeData()->data(kChannelMime).toInt() != 0)
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        const int in = e->mimeData()->data(kChannelMime).toInt();
        if (in != 0 && dropped)
            dropped(in, channel_);
        e->acceptProposedAction();
    }

private:
    int channel_;
    bool input_;
};

}  // namespace

// The lines of the connection map: from below input tile InputOf(o) to above output tile o.
class TConvMap : public QWidget {
public:
    TConvMap(const TChannelConvModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setFixedSize(kConvSpan, 40);
    }
    std::function<void()> doubleClicked;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
        for (int o = 1; o <= kConvChannels; ++o) {
            const int from = (model_.InputOf(o) - 1) * kConvSlot + kConvSlot / 2;
            const int to = (o - 1) * kConvSlot + kConvSlot / 2;
            p.drawLine(QPointF(from, 0), QPointF(to, height()));
        }
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (doubleClicked)
            doubleClicked();
    }

private:
    const TChannelConvModel& model_;
};

TRSSFileConvertor::TRSSFileConvertor(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TRSSFileConvertor"));
    setWindowTitle(CcText(ccCaption));
    // A pressed toggle must read as pressed at a glance.
    setStyleSheet(QStringLiteral("QToolButton:checked { background: #7aa6d6; color: white; border: 1px solid #3c6ea8; }"));
    {
        const platform::RegistryKey key(core::kKeyZelvo);
        model_.Load(key);
    }
    auto* top = new QVBoxLayout(this);

    // Sources and destinations.
    auto* lists = new QHBoxLayout;
    auto* srcBox = new QVBoxLayout;
    srcBox->addWidget(new QLabel(CcText(ccSourceFiles), this));
    SourceList = new QListWidget(this);
    SourceList->setObjectName(QStringLiteral("SourceList"));
    SourceList->setTextElideMode(Qt::ElideMiddle);
    srcBox->addWidget(SourceList);
    auto* srcButtons = new QHBoxLayout;
    // Beside the source list as they always were; they change nothing.
    for (ChannelConvText t : {ccAdd, ccDelete}) {
        auto* b = new QPushButton(CcText(t), this);
        b->setObjectName(t == ccAdd ? QStringLiteral("AddBtn") : QStringLiteral("DelBtn"));
        b->setEnabled(false);
        srcButtons->addWidget(b);
    }
    srcButtons->addStretch(1);
    srcBox->addLayout(srcButtons);
    lists->addLayout(srcBox, 1);
    auto* dstBox = new QVBoxLayout;
    dstBox->addWidget(new QLabel(CcText(ccOutputFiles), this));
    DestList = new QListWidget(this);
    DestList->setObjectName(QStringLiteral("DestList"));
    DestList->setTextElideMode(Qt::ElideMiddle);
    dstBox->addWidget(DestList);
    lists->addLayout(dstBox, 1);
    top->addLayout(lists, 1);

    // The channels: input tiles, the map, the header bar, output tiles with their controls.
    auto* channels = new QHBoxLayout;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(2);
    auto* inLabel = new QLabel(CcText(ccInputLabel), this);
    grid->addWidget(inLabel, 0, 0, 1, kConvChannels);
    for (int i = 0; i < kConvChannels; ++i) {
        auto* t = new TTile(i + 1, true, this);
        t->setObjectName(QStringLiteral("InChannel%1").arg(i + 1));
        t->setText(QString::number(i + 1));
        t->setToolTip(CcText(ccInputHint));
        InChannel[static_cast<size_t>(i)] = t;
        grid->addWidget(t, 1, i, Qt::AlignCenter);
    }
    SplittingMap = new TConvMap(model_, this);
    SplittingMap->setObjectName(QStringLiteral("SplittingMap"));
    SplittingMap->setToolTip(CcText(ccMapHint));
    SplittingMap->doubleClicked = [this] {
        model_.ResetConnections();
        Refresh();
    };
    grid->addWidget(SplittingMap, 2, 0, 1, kConvChannels);
    auto* outLabel = new QLabel(CcText(ccOutputLabel), this);
    grid->addWidget(outLabel, 3, 0, 1, kConvChannels);

    headerModel_ = new QStandardItemModel(1, kConvChannels, this);
    SplittingHeader = new QHeaderView(Qt::Horizontal, this);
    SplittingHeader->setObjectName(QStringLiteral("SplittingHeader"));
    SplittingHeader->setModel(headerModel_);
    SplittingHeader->setMinimumSectionSize(kConvSlot);
    SplittingHeader->setDefaultSectionSize(kConvSlot);
    SplittingHeader->setSectionResizeMode(QHeaderView::Interactive);
    SplittingHeader->setStretchLastSection(false);
    SplittingHeader->setSectionsClickable(false);
    SplittingHeader->setHighlightSections(false);
    SplittingHeader->setFixedSize(kConvSpan, 22);
    SplittingHeader->setToolTip(CcText(ccHeaderHint));
    connect(SplittingHeader, &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        if (refreshing_)
            return;
        model_.ResizeSection(section, width);
        Refresh();
    });
    grid->addWidget(SplittingHeader, 4, 0, 1, kConvChannels);

    static constexpr struct {
        TConvToggle t;
        const char* name;
        const char* caption;
        ChannelConvText hint;
        int row, col, span;
    } kToggles[] = {
        {ctMid, "MidBtn", "M", ccMidHint, 6, 0, 2},
        {ctInt, "IntBtn", "I", ccIntHint, 7, 0, 1},
        {ctDiff, "DiffBtn", "D", ccDiffHint, 7, 1, 1},
        {ctSinAdd, "SinBtnAdd", "+", ccSinAddHint, 8, 0, 1},
        {ctSinReplace, "SinBtnReplace", "R", ccSinReplaceHint, 8, 1, 1},
        {ctSinCos, "SinCosBtn", "C", ccSinCosHint, 9, 0, 2},
        {ctNoiseAdd, "NoiseBtnAdd", "+", ccNoiseAddHint, 12, 0, 1},
        {ctNoiseReplace, "NoiseBtnReplace", "R", ccNoiseReplaceHint, 12, 1, 1},
    };
    static constexpr struct {
        TConvField f;
        const char* name;
        ChannelConvText hint;
        int row;
    } kFields[] = {
        {cfSinAmp, "SinAmpStr", ccSinAmpHint, 10},
        {cfSinFreq, "SinFreqStr", ccSinFreqHint, 11},
        {cfNoiseAmp, "NoiseAmpStr", ccNoiseAmpHint, 13},
    };
    for (int o = 1; o <= kConvChannels; ++o) {
        auto* col = new QWidget(this);
        col->setFixedWidth(kConvSlot);
        auto* g = new QGridLayout(col);
        g->setContentsMargins(2, 0, 2, 0);
        g->setSpacing(1);
        auto* t = new TTile(o, false, col);
        t->setObjectName(QStringLiteral("OutChannel%1").arg(o));
        t->setToolTip(CcText(ccOutputHint));
        t->dropped = [this](int in, int out) { DropChannel(in, out); };
        OutChannel[static_cast<size_t>(o - 1)] = t;
        g->addWidget(t, 5, 0, 1, 2, Qt::AlignCenter);
        for (const auto& k : kToggles) {
            auto* b = new QToolButton(col);
            b->setObjectName(QString::fromLatin1(k.name) + QString::number(o));
            b->setText(QString::fromLatin1(k.caption));
            b->setToolTip(CcText(k.hint));
            b->setCheckable(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            Toggle[k.t][static_cast<size_t>(o - 1)] = b;
            g->addWidget(b, k.row, k.col, 1, k.span);
            connect(b, &QToolButton::toggled, this, [this, t = k.t, o](bool down) {
                if (refreshing_)
                    return;
                model_.SetDown(t, o, down);
                Refresh();
            });
        }
        for (const auto& k : kFields) {
            auto* e = new QLineEdit(col);
            e->setObjectName(QString::fromLatin1(k.name) + QString::number(o));
            e->setToolTip(CcText(k.hint));
            Field[k.f][static_cast<size_t>(o - 1)] = e;
            g->addWidget(e, k.row, 0, 1, 2);
            connect(e, &QLineEdit::textEdited, this, [this, f = k.f, o](const QString& text) {
                model_.SetField(f, o, text);
                Refresh();
            });
        }
        grid->addWidget(col, 5, o - 1);
    }
    channels->addLayout(grid);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setOrientation(Qt::Vertical);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(1);
    channels->addWidget(ProgressBar);
    top->addLayout(channels);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    RunBtn = new QPushButton(CcText(ccConvert), this);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setAutoDefault(false);
    CloseBtn = new QPushButton(CcText(ccClose), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setAutoDefault(false);
    buttons->addWidget(RunBtn);
    buttons->addWidget(CloseBtn);
    top->addLayout(buttons);
    connect(RunBtn, &QPushButton::clicked, this, &TRSSFileConvertor::Run);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    Refresh();
}

TRSSFileConvertor::~TRSSFileConvertor() {
    platform::RegistryKey key(core::kKeyZelvo);
    model_.Save(key);
}

void TRSSFileConvertor::SetSources(std::vector<TConvSource> sources) {
    model_.SetSources(std::move(sources));
    SourceList->clear();
    for (const TConvSource& s : model_.Sources()) SourceList->addItem(s.Path);
    Refresh();
}

void TRSSFileConvertor::DropChannel(int input, int output) {
    model_.Connect(input, output);
    Refresh();
}

void TRSSFileConvertor::Refresh() {
    refreshing_ = true;
    for (int s = 0; s < kConvChannels; ++s) {
        SplittingHeader->resizeSection(s, model_.SectionWidth(s));
        const int n = model_.SectionNumber(s);
        headerModel_->setHeaderData(s, Qt::Horizontal, n ? QString::number(n) : QString());
    }
    for (int o = 1; o <= kConvChannels; ++o) {
        OutChannel[static_cast<size_t>(o - 1)]->setText(QString::number(model_.TileCaption(o)));
        for (int t = 0; t < ctToggleCount; ++t)
            Toggle[t][static_cast<size_t>(o - 1)]->setChecked(model_.Down(static_cast<TConvToggle>(t), o));
        Toggle[ctSinCos][static_cast<size_t>(o - 1)]->setText(model_.SinCosCaption(o));
        for (int f = 0; f < cfFieldCount; ++f) {
            QLineEdit* e = Field[f][static_cast<size_t>(o - 1)];
            if (e->text() != model_.Field(static_cast<TConvField>(f), o))
                e->setText(model_.Field(static_cast<TConvField>(f), o));
        }
    }
    DestList->clear();
    for (const auto& d : model_.Destinations()) DestList->addItem(d.first);
    SplittingMap->update();
    refreshing_ = false;
}

void TRSSFileConvertor::Run() {
    RunBtn->setEnabled(false);
    CloseBtn->setEnabled(false);
    TChannelConvRunHooks hooks;
    hooks.selectSource = [this](int i) {
        SourceList->setCurrentRow(i);
        SourceList->scrollToItem(SourceList->item(i));
    };
    hooks.selectDest = [this](int i) {
        if (i < DestList->count()) {
            DestList->setCurrentRow(i);
            DestList->scrollToItem(DestList->item(i));
        }
    };
    hooks.progressStart = [this](int64_t max) {
        const int m = static_cast<int>(std::min<int64_t>(max, 1 << 30));
        ProgressBar->setRange(0, std::max(1, m));
        ProgressBar->setValue(std::max(1, m));
    };
    hooks.progressStep = [this] { ProgressBar->setValue(std::max(0, ProgressBar->value() - 1)); };
    hooks.noiseSeed = std::random_device{}();
    try {
        RunChannelConversion(model_, hooks);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
    Refresh();
    RunBtn->setEnabled(true);
    CloseBtn->setEnabled(true);
}

void ExecuteFileConvertor(const std::vector<std::pair<QString, TQDBHeader>>& files, QWidget* parent) {
    if (files.empty())
        return;
    TRSSFileConvertor w(parent);
    std::vector<TConvSource> sources;
    for (const auto& [path, header] : files) sources.push_back({path, header});
    w.SetSources(std::move(sources));
    w.exec();
}

}  // namespace app
