#include "app/rss_page_stub.h"

#include "settings/names_recorder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

namespace {
void Led(QLabel* l, bool on, const QString& hint) {
    l->setText(on ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));
    l->setStyleSheet(on ? QStringLiteral("color: green") : QStringLiteral("color: gray"));
    l->setToolTip(hint);
}
}  // namespace

TRSSStubPage::TRSSStubPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TRSSTabForm"));
    auto* v = new QVBoxLayout(this);
    v->addStretch(1);
    auto* line = new QHBoxLayout;
    info_ = new QLabel(this);
    cmd_ = new QLabel(this);
    data_ = new QLabel(this);
    line->addWidget(cmd_);
    line->addWidget(data_);
    line->addWidget(info_, 1);
    v->addLayout(line);
    Led(cmd_, false, {});
    Led(data_, false, {});
}

void TRSSStubPage::SetRSSNum(int number) {
    rss_ = number;
    caption_ = DeviceNumberToStr(number);
    info_->setText(caption_);
    setWindowTitle(caption_);
}

void TRSSStubPage::SetInfoHighlight(bool yellow) {
    info_->setAutoFillBackground(yellow);
    info_->setStyleSheet(yellow ? QStringLiteral("background: yellow") : QString());
}

void TRSSStubPage::SetCommandLed(bool connected, const QString& hint) {
    cmdLed_ = connected;
    Led(cmd_, connected, hint);
}

void TRSSStubPage::SetDataLed(bool connected, const QString& hint) {
    dataLed_ = connected;
    Led(data_, connected, hint);
}

}  // namespace app
