#include "link/conn/options_panel_form.h"

#include <QCheckBox>
#include <QResizeEvent>
#include <QSpinBox>

namespace zlink {

TRSSConnTools::TRSSConnTools(QWidget* parent) : QWidget(parent) {
    RSSOldVerFlag = new QCheckBox(TRSSConnToolsState::OldVerCaption(), this);
    RSSUseExtConnFlag = new QCheckBox(TRSSConnToolsState::UseExtConnCaption(), this);
    RSSTimeout = new QSpinBox(this);
    RSSTimeout->setRange(TRSSConnToolsState::kMinTimeout, TRSSConnToolsState::kMaxTimeout);
    RSSTimeout->setValue(0);
    QString caption = TRSSConnToolsState::UseTimeoutCaption();
    caption.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    RSSUseTimeoutFlag = new QCheckBox(caption, this);
    RSSOldVerFlag->setGeometry(8, 4, 200, 17);
    RSSUseExtConnFlag->setGeometry(8, 24, 200, 17);
    RSSUseTimeoutFlag->setGeometry(220, 4, 150, 34);
    RSSTimeout->setGeometry(380, 8, 80, 22);
    setMinimumHeight(46);
    resize(470, 46);
}

void TRSSConnTools::SetState(const TRSSConnToolsState& s) {
    RSSOldVerFlag->setChecked(s.RSSOldVerFlag);
    oldVerTag_ = s.RSSOldVerTag;
    RSSUseExtConnFlag->setChecked(s.RSSUseExtConnFlag);
    RSSUseTimeoutFlag->setChecked(s.RSSUseTimeoutFlag);
    RSSTimeout->setValue(s.Timeout());
}

TRSSConnToolsState TRSSConnTools::State() const {
    TRSSConnToolsState s;
    s.RSSOldVerFlag = RSSOldVerFlag->isChecked();
    s.RSSOldVerTag = oldVerTag_;
    s.RSSUseExtConnFlag = RSSUseExtConnFlag->isChecked();
    s.RSSUseTimeoutFlag = RSSUseTimeoutFlag->isChecked();
    s.SetTimeout(RSSTimeout->value());
    return s;
}

void TRSSConnTools::SetTimeout(int value) {
    TRSSConnToolsState s;
    s.SetTimeout(value);
    RSSTimeout->setValue(s.Timeout());
}

void TRSSConnTools::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const auto l = TRSSConnToolsState::ComputeLayout(width(), RSSOldVerFlag->x(), RSSOldVerFlag->geometry(),
                                                     RSSUseExtConnFlag->geometry(), RSSUseTimeoutFlag->geometry(),
                                                     RSSTimeout->geometry());
    RSSOldVerFlag->setGeometry(l.oldVer);
    RSSUseExtConnFlag->setGeometry(l.useExtConn);
    RSSUseTimeoutFlag->setGeometry(l.useTimeout);
    RSSTimeout->setGeometry(l.timeout);
}

}  // namespace zlink
