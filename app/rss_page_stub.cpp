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
    binding_.SetHooks({[this](const network::TRecorderLink& l) { ShowLink(l); },
                       [this](bool on) { ShowHighlight(on); }, {}, {}});
}

void TRSSStubPage::SetRSSNum(int number) {
    rss_ = number;
    caption_ = DeviceNumberToStr(number);
    info_->setText(caption_);
    setWindowTitle(caption_);
    binding_.Bind(number);
}

void TRSSStubPage::ShowHighlight(bool yellow) {
    info_->setAutoFillBackground(yellow);
    info_->setStyleSheet(yellow ? QStringLiteral("background: yellow") : QString());
}

void TRSSStubPage::ShowLink(const network::TRecorderLink& link) {
    // Only a TCP link has lights to show.
    if (link.kind != network::TLinkKind::Tcp)
        return;
    cmdLed_ = link.command;
    dataLed_ = link.data;
    Led(cmd_, link.command, network::CommandHint(link));
    Led(data_, link.data, network::DataHint(link));
}

}  // namespace app
