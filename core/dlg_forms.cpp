#include "core/dlg_forms.h"

#include "core/progress_texts.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace core {

namespace {
void CentreOnScreen(QWidget* w) {
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect r = s->availableGeometry();
    w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
}

int ScreenWidth() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().width() : 1024;
}
}  // namespace

TInfoForm::TInfoForm(const QString& text)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("InfoForm"));
    setFixedSize(440, 80);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xDC, 0xC0));  // money green
    setPalette(pal);
    setAutoFillBackground(true);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Raised);
    bevel->setGeometry(0, 0, 440, 80);
    InfoStr = new QLabel(text, this);
    InfoStr->setObjectName(QStringLiteral("InfoStr"));
    InfoStr->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    InfoStr->setAlignment(Qt::AlignCenter);
    InfoStr->setGeometry(8, 30, 424, 21);
    CentreOnScreen(this);
}

TInfoForm* ShowInfoForm(const QString& text) {
    auto* f = new TInfoForm(text);
    f->show();
    QCoreApplication::processEvents();
    return f;
}

int InputQueryMR(const QString& caption, const QString& prompt, QString& value) {
    QDialog dlg;
    dlg.setObjectName(QStringLiteral("InputQueryMRDlg"));
    dlg.setWindowTitle(caption);
    auto* label = new QLabel(prompt, &dlg);
    label->setObjectName(QStringLiteral("InputLbl"));
    auto* edit = new QLineEdit(value, &dlg);
    edit->setObjectName(QStringLiteral("InputStr"));
    auto* ok = new QPushButton(DialogTexts().Text(dtYes), &dlg);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(DialogTexts().Text(dtCancel), &dlg);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* all = new QPushButton(DialogTexts().Text(dtAll), &dlg);
    all->setObjectName(QStringLiteral("AllBtn"));
    QObject::connect(ok, &QPushButton::clicked, &dlg, [&] { dlg.done(mrOk); });
    QObject::connect(cancel, &QPushButton::clicked, &dlg, [&] { dlg.done(mrCancel); });
    QObject::connect(all, &QPushButton::clicked, &dlg, [&] { dlg.done(mrAll); });

    label->adjustSize();
    label->move(8, 12);
    const int editLeft = label->x() + label->width() + 8;
    const int width = InputQueryDialogWidth(ScreenWidth(), label->x(), label->width());
    const int editWidth = InputQueryEditWidth(edit->fontMetrics().horizontalAdvance(value), width, editLeft);
    edit->setGeometry(editLeft, 8, std::max(40, editWidth), 21);
    const int bw = 75, gap = 8, top = 40;
    const int x0 = (width - (3 * bw + 2 * gap)) / 2;
    ok->setGeometry(x0, top, bw, 25);
    cancel->setGeometry(x0 + bw + gap, top, bw, 25);
    all->setGeometry(x0 + 2 * (bw + gap), top, bw, 25);
    dlg.setFixedSize(width, 72);
    CentreOnScreen(&dlg);

    const int r = dlg.exec();
    const int result = r == QDialog::Rejected ? mrCancel : r;
    if (result != mrCancel)
        value = edit->text();
    return result;
}

int QueryFromList(const QString& caption, const QString& prompt, const QStringList* items, int& index) {
    if (!items)
        return 0;
    QDialog dlg;
    dlg.setObjectName(QStringLiteral("InputQueryListDlg"));
    dlg.setWindowTitle(caption);
    dlg.setFixedSize(384, 177);
    auto* label = new QLabel(prompt, &dlg);
    label->setObjectName(QStringLiteral("QueryLbl"));
    label->setWordWrap(true);
    label->setGeometry(4, 4, 377, 30);
    auto* list = new QComboBox(&dlg);
    list->setObjectName(QStringLiteral("QuerySltr"));
    list->addItems(*items);
    list->setGeometry(4, 44, 376, 22);
    list->setCurrentIndex(QueryListInitialIndex(list->count(), index));
    auto* ok = new QPushButton(DialogTexts().Text(dtOK), &dlg);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(DialogTexts().Text(dtCancel), &dlg);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    ok->setGeometry(110, 140, 75, 25);
    cancel->setGeometry(200, 140, 75, 25);
    QObject::connect(ok, &QPushButton::clicked, &dlg, [&] { dlg.done(mrOk); });
    QObject::connect(cancel, &QPushButton::clicked, &dlg, [&] { dlg.done(mrCancel); });
    CentreOnScreen(&dlg);
    const int r = dlg.exec();
    index = list->currentIndex();
    return r == QDialog::Rejected ? mrCancel : r;
}

TWaitUserSolutionDlg::TWaitUserSolutionDlg(const QString& text, int kind, uint32_t buttons, int countdown,
                                           uint16_t defaultResult, int intervalMs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      model_(text, kind, buttons, countdown, defaultResult, intervalMs) {
    setObjectName(QStringLiteral("WaitUserSolutionDlg"));
    setWindowTitle(model_.Caption());
    MsgLbl = new QPlainTextEdit(text, this);
    MsgLbl->setObjectName(QStringLiteral("MsgLbl"));
    MsgLbl->setReadOnly(true);
    MsgLbl->setFrameStyle(QFrame::NoFrame);
    MsgLbl->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MsgLbl->setBackgroundRole(QPalette::Button);
    MsgLbl->setGeometry(4, 4, 313, 129);
    auto* sep = new QFrame(this);
    sep->setFrameShape(QFrame::VLine);
    sep->setGeometry(319, 4, 2, 129);
    TimerLbl = new QLabel(this);
    TimerLbl->setObjectName(QStringLiteral("TimerLbl"));
    TimerLbl->setAlignment(Qt::AlignCenter);
    TimerLbl->setGeometry(322, 20, 30, 20);
    PauseBtn = new QToolButton(this);
    PauseBtn->setObjectName(QStringLiteral("PauseBtn"));
    PauseBtn->setCheckable(true);
    PauseBtn->setText(QStringLiteral("||"));
    PauseBtn->setToolTip(DialogTexts().Text(dtPauseHint));
    PauseBtn->setGeometry(323, 50, 28, 28);
    PauseBtn->setVisible(model_.PauseVisible());
    WaitTimer = new QTimer(this);
    WaitTimer->setObjectName(QStringLiteral("WaitTimer"));
    connect(WaitTimer, &QTimer::timeout, this, &TWaitUserSolutionDlg::OnTick);

    int x1 = 4, x2 = 4;
    for (const auto& b : TWaitUserSolutionModel::AllButtons()) {
        auto* btn = new QPushButton(b.caption, this);
        btn->setObjectName(b.caption);
        const int top = b.row == 1 ? TWaitUserSolutionModel::kRow1Top : TWaitUserSolutionModel::kRow2Top;
        int& x = b.row == 1 ? x1 : x2;
        btn->setGeometry(x, top, 66, TWaitUserSolutionModel::kButtonHeight);
        const bool shown = model_.Shown(b.bit);
        btn->setVisible(shown);
        if (shown)
            x += 70;
        if (b.result != mrNone) {
            const uint16_t result = b.result;
            connect(btn, &QPushButton::clicked, this, [this, result] { done(result); });
            buttons_.emplace_back(result, btn);
        }
    }
    setFixedSize(354, model_.ClientHeight());
    CentreOnScreen(this);
    if (model_.TimerRuns()) {
        WaitTimer->setInterval(model_.IntervalMs());
        WaitTimer->start();
    }
    TimerLbl->setText(model_.TimerRuns() ? QString::number(model_.Countdown()) : QString());
}

QPushButton* TWaitUserSolutionDlg::ButtonFor(uint16_t result) const {
    for (const auto& [r, b] : buttons_)
        if (r == result)
            return b;
    return nullptr;
}

void TWaitUserSolutionDlg::reject() {
    if (model_.Shown(wbCancel))
        done(mrCancel);
}

void TWaitUserSolutionDlg::OnTick() {
    const auto t = model_.Tick(PauseBtn->isChecked());
    TimerLbl->setText(QString::number(t.label));
    if (t.press != mrNone)
        if (QPushButton* b = ButtonFor(t.press))
            QMetaObject::invokeMethod(b, &QPushButton::click, Qt::QueuedConnection);
}

uint16_t WaitUserSolution(const QString& text, int kind, uint32_t buttons, int countdown, uint16_t defaultResult,
                          int intervalMs) {
    TWaitUserSolutionDlg dlg(text, kind, buttons, countdown, defaultResult, intervalMs);
    const int r = dlg.exec();
    return static_cast<uint16_t>(r == QDialog::Rejected ? mrNone : r);
}

}  // namespace core
