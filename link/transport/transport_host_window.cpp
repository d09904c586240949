#include "link/transport/transport_host_window.h"

#include "link/transport/port_ip.h"
#include "link/transport/port_modem.h"
#include "link/transport/transport_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zlink {

TUDPDebugWinForm::TUDPDebugWinForm(TUDPDebugWin* host, QWidget* parent) : QWidget(parent), host_(host) {
    setWindowTitle(TText(txCaption));
    auto* top = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    top->addWidget(tabs_);

    clients_ = new QListWidget;
    tabs_->addTab(clients_, TText(txPageClients));

    auto* msgPage = new QWidget;
    auto* msgLayout = new QVBoxLayout(msgPage);
    auto* boxes = new QHBoxLayout;
    messageTrace_ = new QCheckBox(TText(txDebug));
    boxes->addWidget(messageTrace_);
    static constexpr TTransportText kBoxTexts[] = {txOutMessages, txOutAnswers, txTransport, txAnswers, txMessages};
    for (size_t i = 0; i < messageBoxes_.size(); ++i) {
        messageBoxes_[i] = new QCheckBox(TText(kBoxTexts[i]));
        boxes->addWidget(messageBoxes_[i]);
        memos_[i] = new QPlainTextEdit;
        memos_[i]->setReadOnly(true);
        memos_[i]->setMaximumBlockCount(static_cast<int>(TUDPDebugWin::kMemoLines));
        msgLayout->addWidget(memos_[i]);
    }
    auto* clear = new QPushButton(TText(txClear));
    clear->setToolTip(TText(txClearHint));
    boxes->addWidget(clear);
    msgLayout->insertLayout(0, boxes);
    tabs_->addTab(msgPage, TText(txPageMessages));

    auto* pktPage = new QWidget;
    auto* pktLayout = new QVBoxLayout(pktPage);
    auto* memosRow = new QHBoxLayout;
    for (TMemo m : {mPacketOut, mPacketIn}) {
        memos_[m] = new QPlainTextEdit;
        memos_[m]->setReadOnly(true);
        memos_[m]->setMaximumBlockCount(static_cast<int>(TUDPDebugWin::kMemoLines));
        memos_[m]->setContextMenuPolicy(Qt::CustomContextMenu);
        memosRow->addWidget(memos_[m]);
        connect(memos_[m], &QWidget::customContextMenuRequested, this, [this, m](const QPoint& at) {
            QMenu menu;
            menu.addAction(TText(txSave), [this, m] { host_->SaveMemo(m); });
            menu.addAction(TText(txSend0Answer), [this] { host_->SendTest0(true); });
            menu.addAction(TText(txSend0NoAnswer), [this] { host_->SendTest0(false); });
            menu.addAction(TText(txSendMaxAnswer), [this] { StartTestArray(true); });
            menu.addAction(TText(txSendMaxNoAnswer), [this] { StartTestArray(false); });
            // The test sends wait while an array test runs.
            const auto items = menu.actions();
            for (int i = 1; i < items.size(); ++i)
                items[i]->setEnabled(!TestArrayRunning());
            menu.exec(memos_[m]->mapToGlobal(at));
        });
    }
    pktLayout->addLayout(memosRow);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(TText(txTestAddress)));
    address_ = new QLineEdit(QStringLiteral("127.0.0.1"));
    row->addWidget(address_);
    row->addWidget(new QLabel(TText(txColon)));
    port_ = new QLineEdit(QStringLiteral("32794"));
    row->addWidget(port_);
    packetTrace_ = new QCheckBox(TText(txDebug));
    row->addWidget(packetTrace_);
    static const char* kPacketBoxes[] = {"Msg", "AnsEmpty", "AnsFull", "Msg", "AnsEmpty", "AnsFull"};
    for (size_t i = 0; i < packetBoxes_.size(); ++i) {
        packetBoxes_[i] = new QCheckBox(QString::fromLatin1(kPacketBoxes[i]));
        row->addWidget(packetBoxes_[i]);
    }
    time_ = new QCheckBox(TText(txTime));
    row->addWidget(time_);
    auto* outBtn = new QPushButton(TText(txOut));
    outBtn->setToolTip(TText(txOutHint));
    auto* inBtn = new QPushButton(TText(txIn));
    inBtn->setToolTip(TText(txInHint));
    row->addWidget(outBtn);
    row->addWidget(inBtn);
    auto* setup = new QPushButton(TText(txSetup));
    setup->setToolTip(TText(txSetupHint));
    const bool hasSetup = host_->Transport() && host_->Transport()->Port()->HasSetupDialog();
    setup->setVisible(hasSetup);
    row->addWidget(setup);
    portName_ = new QLabel(host_->Transport() ? QString::fromStdString(host_->Transport()->Port()->GetPortName())
                                              : QString());
    portName_->setToolTip(TText(txPortHint));
    portName_->installEventFilter(this);
    row->addWidget(portName_);
    pktLayout->addLayout(row);
    address_->setVisible(host_->IsIPPort());
    port_->setVisible(host_->IsIPPort());
    tabs_->addTab(pktPage, TText(txPagePackets));

    if (host_->Transport() && host_->Transport()->Port()->IsModem()) {
        // The modem console: single AT commands, and the modem's text as it comes.
        auto* modemPage = new QWidget;
        auto* ml = new QVBoxLayout(modemPage);
        memos_[mModem] = new QPlainTextEdit;
        memos_[mModem]->setReadOnly(true);
        memos_[mModem]->setMaximumBlockCount(static_cast<int>(TUDPDebugWin::kMemoLines));
        ml->addWidget(memos_[mModem], 1);
        auto* cmdRow = new QHBoxLayout;
        cmdRow->addWidget(new QLabel(ComText(ctxModemCommand)));
        modemCommand_ = new QComboBox;
        modemCommand_->setEditable(true);
        modemCommand_->setInsertPolicy(QComboBox::NoInsert);
        modemCommand_->setEditText(QString::fromStdString(host_->DialCommand()));
        cmdRow->addWidget(modemCommand_, 1);
        auto* modemClear = new QPushButton(TText(txClear));
        cmdRow->addWidget(modemClear);
        ml->addLayout(cmdRow);
        tabs_->addTab(modemPage, ComText(ctxModemPage));
        connect(modemCommand_->lineEdit(), &QLineEdit::returnPressed, this,
                [this] { SendModemCommand(modemCommand_->currentText()); });
        connect(modemCommand_, &QComboBox::activated, this,
                [this](int i) { SendModemCommand(modemCommand_->itemText(i)); });
        connect(modemClear, &QPushButton::clicked, this, [this] { host_->ClearMemo(mModem); });
    }

    auto* stats = new QPushButton(TText(txShowStatistics));
    auto* clearStats = new QPushButton(TText(txClearStatistics));
    auto* statsRow = new QHBoxLayout;
    statsRow->addWidget(stats);
    statsRow->addWidget(clearStats);
    top->addLayout(statsRow);

    for (QCheckBox* b : {messageTrace_, packetTrace_, time_})
        connect(b, &QCheckBox::toggled, this, [this] { ApplyOptions(); });
    for (QCheckBox* b : messageBoxes_)
        connect(b, &QCheckBox::toggled, this, [this] { ApplyOptions(); });
    for (QCheckBox* b : packetBoxes_)
        connect(b, &QCheckBox::toggled, this, [this] { ApplyOptions(); });
    connect(clear, &QPushButton::clicked, this, [this] {
        for (int m = mOutMessages; m <= mMessages; ++m)
            host_->ClearMemo(static_cast<TMemo>(m));
    });
    connect(outBtn, &QPushButton::clicked, this, [this] { host_->ClearMemo(mPacketOut); });
    connect(inBtn, &QPushButton::clicked, this, [this] { host_->ClearMemo(mPacketIn); });
    connect(setup, &QPushButton::clicked, this, [this] { host_->Transport()->Port()->SetupDialog(this); });
    connect(address_, &QLineEdit::editingFinished, this, [this] { ApplyTestAddress(); });
    connect(port_, &QLineEdit::editingFinished, this, [this] { ApplyTestAddress(); });
    connect(stats, &QPushButton::clicked, this, [this] { memos_[mTransport]->setPlainText(StatisticsText()); });
    connect(clearStats, &QPushButton::clicked, this, [this] { host_->ClearStatistics(); });
    connect(host_, &TUDPDebugWin::ClientsChanged, this, [this] { RefreshClients(); });
    connect(host_, &TUDPDebugWin::MemoChanged, this, [this](int m) { RefreshMemo(m); });

    arrayTimer_ = new QTimer(this);
    arrayTimer_->setInterval(0);
    connect(arrayTimer_, &QTimer::timeout, this, [this] {
        if (!host_->TestArrayStep(arrayWithReceipt_))
            StopTestArray();
    });
    RefreshClients();
}

bool TUDPDebugWinForm::SendModemCommand(const QString& text) {
    auto* modem = host_->Transport() ? dynamic_cast<TVarkoModemComSocket*>(host_->Transport()->Port()) : nullptr;
    if (!modem || text.trimmed().isEmpty())
        return false;
    if (modemCommand_->findText(text) < 0)
        modemCommand_->addItem(text);
    return modem->SendATCommand(text.trimmed().toStdString());
}

void TUDPDebugWinForm::RefreshClients() {
    clients_->clear();
    for (const auto& line : host_->ClientLines())
        clients_->addItem(QString::fromStdString(line));
}

void TUDPDebugWinForm::RefreshMemo(int memo) {
    if (memo < 0 || memo >= mMemoCount || !memos_[static_cast<size_t>(memo)])
        return;
    QStringList lines;
    for (const auto& l : host_->MemoLines(static_cast<TMemo>(memo)))
        lines << QString::fromStdString(l);
    memos_[static_cast<size_t>(memo)]->setPlainText(lines.join('\n'));
}

void TUDPDebugWinForm::ApplyOptions() {
    TTraceOptions o;
    o.messageTrace = messageTrace_->isChecked();
    for (size_t i = 0; i < messageBoxes_.size(); ++i)
        o.messageBoxes[i] = messageBoxes_[i]->isChecked();
    o.packetTrace = packetTrace_->isChecked();
    for (size_t i = 0; i < packetBoxes_.size(); ++i)
        o.packetBoxes[i] = packetBoxes_[i]->isChecked();
    o.time = time_->isChecked();
    host_->SetTraceOptions(o);
    const TTraceOptions applied = host_->TraceOptions();
    for (size_t i = 0; i < messageBoxes_.size(); ++i) {
        QSignalBlocker block(messageBoxes_[i]);
        messageBoxes_[i]->setChecked(applied.messageBoxes[i]);
    }
    for (size_t i = 0; i < packetBoxes_.size(); ++i) {
        QSignalBlocker block(packetBoxes_[i]);
        packetBoxes_[i]->setChecked(applied.packetBoxes[i]);
    }
}

void TUDPDebugWinForm::ApplyTestAddress() {
    if (auto* c = host_->DefaultClient()) {
        c->SetIPText(address_->text().toStdString());
        c->SetPort(port_->text().toUInt());
    }
}

void TUDPDebugWinForm::StartTestArray(bool withReceipt) {
    arrayWithReceipt_ = withReceipt;
    arrayTimer_->start();
}

void TUDPDebugWinForm::StopTestArray() { arrayTimer_->stop(); }

bool TUDPDebugWinForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == portName_ && event->type() == QEvent::MouseButtonDblClick) {
        StopTestArray();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TUDPDebugWinForm::TestArrayRunning() const { return arrayTimer_->isActive(); }

QString TUDPDebugWinForm::StatisticsText() const { return QString::fromStdString(host_->StatisticsText()); }

}  // namespace zlink
