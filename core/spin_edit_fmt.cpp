#include "core/spin_edit_fmt.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace core {

namespace {

constexpr int kButtonWidth = 15;

QToolButton* Arrow(QWidget* parent, Qt::ArrowType type, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setArrowType(type);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    return b;
}

}  // namespace

TSpinEditFmt::TSpinEditFmt(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("TSpinEditFmt"));
    up_ = Arrow(this, Qt::UpArrow, "SpinUp");
    down_ = Arrow(this, Qt::DownArrow, "SpinDown");
    connect(up_, &QToolButton::clicked, this, [this] { UpClick(); });
    connect(down_, &QToolButton::clicked, this, [this] { DownClick(); });
    // The text never runs under the arrows.
    setTextMargins(0, 0, kButtonWidth + 2, 0);
    setText(QStringLiteral("0"));
}

double TSpinEditFmt::Value() const { return model_.ValueOf(text()); }

void TSpinEditFmt::SetValue(double v) { setText(model_.TextOf(v)); }

bool TSpinEditFmt::IsValidChar(QChar key) { return model_.IsValidChar(key); }

void TSpinEditFmt::UpClick() {
    Sync();
    if (const auto t = model_.Step(text(), true))
        setText(*t);
    else
        QApplication::beep();
}

void TSpinEditFmt::DownClick() {
    Sync();
    if (const auto t = model_.Step(text(), false))
        setText(*t);
    else
        QApplication::beep();
}

void TSpinEditFmt::Sync() { model_.ReadOnly = isReadOnly(); }

void TSpinEditFmt::keyPressEvent(QKeyEvent* e) {
    Sync();
    if (e->key() == Qt::Key_Up) {
        UpClick();
        return;
    }
    if (e->key() == Qt::Key_Down) {
        DownClick();
        return;
    }
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) {
        if (model_.EditorEnabled && !isReadOnly())
            QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll) || e->matches(QKeySequence::Undo) ||
        e->matches(QKeySequence::Redo)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // Enter is not typed into the value: it goes on to the edit and the dialog's default
    // button as before.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        if (!model_.EditorEnabled) {
            QApplication::beep();
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
    const QString t = e->text();
    if (!t.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        for (QChar c : t)
            if (!IsValidChar(c)) {
                QApplication::beep();
                return;
            }
        // A character typed into a full field is dropped as the edit control would.
        if (t[0].unicode() >= 32 && model_.MaxLength > 0 && !hasSelectedText() && text().size() >= model_.MaxLength) {
            QApplication::beep();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TSpinEditFmt::contextMenuEvent(QContextMenuEvent* e) {
    // Its Paste and Cut follow the same rule as the keys.
    QMenu* menu = createStandardContextMenu();
    if (!model_.EditorEnabled)
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("edit-paste") || a->objectName() == QLatin1String("edit-cut") ||
                a->objectName() == QLatin1String("edit-delete"))
                a->setEnabled(false);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TSpinEditFmt::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton))
        QTimer::singleShot(0, this, [this] { selectAll(); });
}

void TSpinEditFmt::focusOutEvent(QFocusEvent* e) {
    const double v = Value();
    if (model_.Clamp(v) != v)
        SetValue(v);
    QLineEdit::focusOutEvent(e);
}

QSize TSpinEditFmt::minimumSizeHint() const {
    QSize s = QLineEdit::minimumSizeHint();
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int own = fontMetrics().height();
    const int sys = QFontMetrics(QApplication::font()).height();
    s.setHeight(std::max(s.height(), 4 * frame + std::min(sys, own) / 4 + own + 2));
    return s;
}

void TSpinEditFmt::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    const int h = height() - 2;
    const int half = std::max(1, h / 2);
    up_->setGeometry(width() - kButtonWidth - 1, 1, kButtonWidth, half);
    down_->setGeometry(width() - kButtonWidth - 1, 1 + half, kButtonWidth, h - half);
}

}  // namespace core
