#include "app/css_conv_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "core/format.h"
#include "core/lang.h"
#include "platform/registry.h"
#include "records/tool_texts.h"

namespace app {

using namespace records;

namespace {

// "Name (*.a;*.b)|*.a;*.b|..." as the file dialog writes its filters.
QString Filters(CssDlgText t) {
    const QStringList parts = CsText(t).split(QChar('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QChar(';'), QChar(' '));
        // Record names are matched whatever their case.
        if (patterns.contains(QLatin1String("QDB")))
            patterns += QStringLiteral(" *.qdb *.zdb");
        out << parts[i].section(QChar('('), 0, 0).trimmed() + QStringLiteral(" (") + patterns + QChar(')');
    }
    return out.join(QStringLiteral(";;"));
}

// A small question of one or two edit lines; OK only while accept says so.
class TAskDialog : public QDialog {
public:
    TAskDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
        setWindowTitle(caption);
        form_ = new QFormLayout;
        auto* v = new QVBoxLayout(this);
        v->addLayout(form_);
        hint_ = new QLabel(this);
        hint_->setObjectName(QStringLiteral("HintLbl"));
        hint_->setStyleSheet(QStringLiteral("color: #a00"));
        hint_->setWordWrap(true);
        v->addWidget(hint_);
        buttons_ = new QDialogButtonBox(this);
        ok_ = buttons_->addButton(CsText(csOk), QDialogButtonBox::AcceptRole);
        ok_->setObjectName(QStringLiteral("OkBtn"));
        ok_->setDefault(true);
        auto* cancel = buttons_->addButton(CsText(csCancel), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("CancelBtn"));
        v->addWidget(buttons_);
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    QLineEdit* AddField(const QString& prompt, const QString& value, int maxChars, const char* name) {
        auto* e = new QLineEdit(value, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxChars);
        // Wide enough for its characters (the dialog's average letter width).
        e->setMinimumWidth(fontMetrics().averageCharWidth() * (maxChars + 10));
        form_->addRow(prompt, e);
        connect(e, &QLineEdit::textChanged, this, &TAskDialog::Check);
        return e;
    }
    std::function<QString()> problem;  // empty: OK may be pressed
    void Check() {
        const QString p = problem ? problem() : QString();
        hint_->setText(p);
        ok_->setEnabled(p.isEmpty());
    }

private:
    QFormLayout* form_;
    QLabel* hint_;
    QDialogButtonBox* buttons_;
    QPushButton* ok_;
};

}  // namespace

bool AskStationCode(int number, QString& numberText, QString& code, QWidget* parent) {
    TAskDialog d(QString::fromStdString(core::Format(CssDlgTexts().Utf8(csAskCodeCaption), number)), parent);
    d.setObjectName(QStringLiteral("AskStationCode"));
    QLineEdit* e = d.AddField(CsText(csEnterCode), code.isEmpty() ? numberText : code, kStationCodeChars, "CodeEdit");
    e->selectAll();
    d.problem = [e] { return IsValidStationCode(e->text()) ? QString() : CsText(csBadCode); };
    d.Check();
    if (d.exec() != QDialog::Accepted)
        return false;
    numberText = QString::number(number);
    code = e->text();
    return true;
}

bool AskNewRelation(QString& numberText, QString& code, QWidget* parent) {
    TAskDialog d(CsText(csNewRelation), parent);
    d.setObjectName(QStringLiteral("AskNewRelation"));
    QLineEdit* n = d.AddField(CsText(csEnterNumber), numberText, kStationNumberChars, "NumberEdit");
    QLineEdit* c = d.AddField(CsText(csEnterCode), code, kStationCodeChars, "CodeEdit");
    d.problem = [n, c] {
        if (!IsValidStationNumber(n->text().trimmed()))
            return CsText(csBadNumber);
        return IsValidStationCode(c->text()) ? QString() : CsText(csBadCode);
    };
    d.Check();
    if (d.exec() != QDialog::Accepted)
        return false;
    numberText = n->text().trimmed();
    code = c->text();
    return true;
}

// ---- station table ----

TCorrTable::TCorrTable(TStationTable& table, QWidget* parent) : QDialog(parent), table_(table) {
    setObjectName(QStringLiteral("TCorrTable"));
    setWindowTitle(CsText(csTableCaption));
    auto* v = new QVBoxLayout(this);
    Editor = new QTableWidget(0, 2, this);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setHorizontalHeaderLabels({CsText(csTableNumber), CsText(csTableCode)});
    Editor->horizontalHeader()->setStretchLastSection(true);
    Editor->verticalHeader()->hide();
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(Editor);
    PopupMenu = new QMenu(this);
    QAction* ins = PopupMenu->addAction(CsText(csTableInsert), this, &TCorrTable::InsertRow);
    ins->setObjectName(QStringLiteral("Ins1"));
    QAction* del = PopupMenu->addAction(CsText(csTableDelete), this, &TCorrTable::DeleteRow);
    del->setObjectName(QStringLiteral("Del1"));
    connect(Editor, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTableWidgetItem* it = Editor->itemAt(at))
            Editor->setCurrentItem(it);
        PopupMenu->popup(Editor->viewport()->mapToGlobal(at));
    });
    connect(Editor, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (filling_)
            return;
        const int row = it->row();
        const QTableWidgetItem* n = Editor->item(row, 0);
        const QTableWidgetItem* c = Editor->item(row, 1);
        // A number cut to 5 and a code to 6 characters; an edit the table refuses goes back.
        table_.Edit(row, n ? n->text().left(kStationNumberChars) : QString(),
                    c ? c->text().left(kStationCodeChars) : QString());
        Fill();
    });
    resize(420, 300);
    Fill();
}

void TCorrTable::Fill() {
    filling_ = true;
    const int current = Editor->currentRow();
    Editor->setRowCount(static_cast<int>(table_.Rows().size()));
    for (int r = 0; r < Editor->rowCount(); ++r) {
        Editor->setItem(r, 0, new QTableWidgetItem(table_.Rows()[static_cast<size_t>(r)].first));
        Editor->setItem(r, 1, new QTableWidgetItem(table_.Rows()[static_cast<size_t>(r)].second));
    }
    if (current >= 0 && current < Editor->rowCount())
        Editor->setCurrentCell(current, 0);
    filling_ = false;
}

void TCorrTable::InsertRow() {
    QString number, code;
    const bool ok = askNew ? askNew(number, code) : AskNewRelation(number, code, this);
    if (ok && table_.Set(number, code))
        Fill();
}

void TCorrTable::DeleteRow() {
    if (Editor->currentRow() < 0 || table_.Rows().empty())
        return;
    table_.Delete(Editor->currentRow());
    Fill();
}

void TCorrTable::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Insert)
        return InsertRow();
    if (e->key() == Qt::Key_Delete)
        return DeleteRow();
    QDialog::keyPressEvent(e);
}

// ---- descriptor list ----

TListEditForm::TListEditForm(const QStringList& names, QWidget* parent) : QDialog(parent), model_(names) {
    setObjectName(QStringLiteral("TListEditForm"));
    setWindowTitle(CsText(csListCaption));
    auto* v = new QVBoxLayout(this);
    FileBox = new QListWidget(this);
    FileBox->setObjectName(QStringLiteral("FileBox"));
    FileBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v->addWidget(FileBox, 1);
    auto* row = new QHBoxLayout;
    auto make = [&](CssDlgText t, const char* name) {
        auto* b = new QPushButton(CsText(t), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    DelBtn = make(csListDelete, "DelBtn");
    DelAllBtn = make(csListDeleteAll, "DelAllBtn");
    DelInvalidBtn = make(csListDeleteInvalid, "DelInvalidBtn");
    row->addStretch(1);
    OkBtn = make(csOk, "OkBtn");
    CancelBtn = make(csCancel, "CancelBtn");
    v->addLayout(row);
    connect(FileBox, &QListWidget::currentRowChanged, this, [this](int r) { model_.Select(r); });
    connect(DelBtn, &QPushButton::clicked, this, [this] {
        model_.Select(FileBox->currentRow());
        model_.Delete();
        Fill();
    });
    connect(DelAllBtn, &QPushButton::clicked, this, [this] {
        model_.DeleteAll();
        Fill();
    });
    connect(DelInvalidBtn, &QPushButton::clicked, this, [this] {
        model_.DeleteInvalid();
        Fill();
    });
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 300);
    Fill();
}

void TListEditForm::Fill() {
    const int selected = model_.Selected();
    FileBox->clear();
    FileBox->addItems(model_.Names());
    FileBox->setCurrentRow(selected);
}

bool EditDescriptorList(QStringList& list, QWidget* parent) {
    TListEditForm f(list, parent);
    if (f.exec() != QDialog::Accepted)
        return false;
    list = f.Model().Names();
    return true;
}

// ---- the converter ----

TCSSConverterForm::TCSSConverterForm(const QString& initialDir, QWidget* parent)
    : QDialog(parent), initialDir_(QFileInfo(initialDir).isDir() ? initialDir : QString()) {
    setObjectName(QStringLiteral("TCSSConverterForm"));
    setWindowTitle(CsText(csCaption));
    {
        const platform::RegistryKey key(core::kKeyZelvo);
        model_.Load(key);
    }
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    SelSourceBtn = new QPushButton(CsText(csSelect), this);
    SelSourceBtn->setObjectName(QStringLiteral("SelSourceBtn"));
    SelSourceBtn->setToolTip(CsText(csSelectHint));
    AddSourceBtn = new QPushButton(CsText(csAdd), this);
    AddSourceBtn->setObjectName(QStringLiteral("AddSourceBtn"));
    AddSourceBtn->setToolTip(CsText(csAddHint));
    AddSourceBtn->hide();
    TableBtn = new QPushButton(CsText(csTable), this);
    TableBtn->setObjectName(QStringLiteral("TableBtn"));
    TableBtn->setToolTip(CsText(csTableHint));
    for (QPushButton* b : {SelSourceBtn, AddSourceBtn, TableBtn}) {
        b->setAutoDefault(false);
        top->addWidget(b);
    }
    top->addStretch(1);
    v->addLayout(top);
    SrcLbl = new QLabel(CsText(csSourceLabel), this);
    SrcLbl->setObjectName(QStringLiteral("SrcLbl"));
    SrcLbl->hide();
    v->addWidget(SrcLbl);
    SourceBox = new QListWidget(this);
    SourceBox->setObjectName(QStringLiteral("SourceBox"));
    SourceBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SourceBox->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(SourceBox, 1);
    PopupMenu = new QMenu(this);
    QAction* del = PopupMenu->addAction(CsText(csDelFromList), this, &TCSSConverterForm::DeleteSelected);
    del->setObjectName(QStringLiteral("Del"));
    connect(SourceBox, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!model_.Sources().isEmpty())
            PopupMenu->popup(SourceBox->viewport()->mapToGlobal(at));
    });

    DestLbl = new QLabel(CsText(csDestLabel), this);
    DestLbl->setObjectName(QStringLiteral("DestLbl"));
    v->addWidget(DestLbl);
    auto* dest = new QHBoxLayout;
    DestBox = new QComboBox(this);
    DestBox->setObjectName(QStringLiteral("DestBox"));
    DestBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DestBox->setMinimumContentsLength(40);
    dest->addWidget(DestBox, 1);
    SelDestBtn = new QToolButton(this);
    SelDestBtn->setObjectName(QStringLiteral("SelDestBtn"));
    SelDestBtn->setText(QStringLiteral("..."));
    SelDestBtn->setToolTip(CsText(csSelDestHint));
    EditDestBtn = new QToolButton(this);
    EditDestBtn->setObjectName(QStringLiteral("EditDestBtn"));
    EditDestBtn->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    EditDestBtn->setToolTip(CsText(csEditDestHint));
    dest->addWidget(SelDestBtn);
    dest->addWidget(EditDestBtn);
    v->addLayout(dest);

    DecisionGroup = new QGroupBox(CsText(csDecision), this);
    DecisionGroup->setObjectName(QStringLiteral("DecisionGroup"));
    DecisionGroup->setToolTip(CsText(csDecisionHint));
    auto* dg = new QHBoxLayout(DecisionGroup);
    AppendBtn = new QRadioButton(CsText(csAppend), DecisionGroup);
    AppendBtn->setObjectName(QStringLiteral("AppendBtn"));
    RewriteBtn = new QRadioButton(CsText(csRewrite), DecisionGroup);
    RewriteBtn->setObjectName(QStringLiteral("RewriteBtn"));
    RewriteBtn->setChecked(true);
    dg->addWidget(AppendBtn);
    dg->addWidget(RewriteBtn);
    dg->addStretch(1);
    v->addWidget(DecisionGroup);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    StartBtn = new QPushButton(CsText(csStart), this);
    StartBtn->setObjectName(QStringLiteral("StartBtn"));
    StartBtn->setToolTip(CsText(csStartHint));
    StartBtn->setEnabled(false);
    CloseBtn = new QPushButton(CsText(csOk), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    for (QPushButton* b : {StartBtn, CloseBtn}) {
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    v->addLayout(bottom);

    Table = new TCorrTable(model_.Table(), this);
    Table->setModal(false);

    connect(SelSourceBtn, &QPushButton::clicked, this, &TCSSConverterForm::SelectSources);
    connect(AddSourceBtn, &QPushButton::clicked, this, &TCSSConverterForm::AddSources);
    connect(TableBtn, &QPushButton::clicked, this, [this] {
        Table->Fill();
        Table->show();
        Table->raise();
    });
    connect(SelDestBtn, &QToolButton::clicked, this, &TCSSConverterForm::SelectDescriptor);
    connect(EditDestBtn, &QToolButton::clicked, this, &TCSSConverterForm::EditDescriptors);
    connect(DestBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        model_.SelectDescriptor(i);
        UpdateDecision();
    });
    connect(StartBtn, &QPushButton::clicked, this, &TCSSConverterForm::Start);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 420);
    FillSources();
    FillDescriptors();
}

TCSSConverterForm::~TCSSConverterForm() {
    platform::RegistryKey key(core::kKeyZelvo);
    model_.Save(key);
}

TAskStationCode TCSSConverterForm::Ask() {
    if (askCode)
        return askCode;
    return [this](int number, QString& numberText, QString& code) { return AskStationCode(number, numberText, code, this); };
}

void TCSSConverterForm::FillSources() {
    SourceBox->clear();
    const bool any = !model_.Sources().isEmpty();
    if (!any) {
        auto* it = new QListWidgetItem(CsText(csEmptySources), SourceBox);
        it->setFlags(Qt::NoItemFlags);
    }
    const int width = SourceBox->viewport()->width() - 8;
    const QFontMetrics fm = SourceBox->fontMetrics();
    for (const QString& s : model_.Sources()) {
        auto* it = new QListWidgetItem(FitPath(width, s, [&fm](const QString& t) { return fm.horizontalAdvance(t); }),
                                       SourceBox);
        it->setToolTip(s);
    }
    SrcLbl->setVisible(any);
    AddSourceBtn->setVisible(any);
    StartBtn->setEnabled(any);
}

void TCSSConverterForm::FillDescriptors() {
    const QSignalBlocker block(DestBox);
    DestBox->clear();
    DestBox->addItems(model_.Descriptors());
    DestBox->setCurrentIndex(model_.SelectedDescriptor());
    UpdateDecision();
}

void TCSSConverterForm::UpdateDecision() { DecisionGroup->setVisible(model_.DecisionShown()); }

// Both source buttons ask for files the same way, from the folder the model remembers.
QStringList TCSSConverterForm::ChooseSources() {
    const QString folder = model_.DialogFolder(initialDir_);
    return chooseSources ? chooseSources(folder)
                         : QFileDialog::getOpenFileNames(this, CsText(csOpenTitle), folder, Filters(csOpenFilter));
}

void TCSSConverterForm::SelectSources() {
    const QStringList files = ChooseSources();
    if (files.isEmpty())
        return;
    model_.PickSources(files, Ask());
    FillSources();
    FillDescriptors();
}

void TCSSConverterForm::AddSources() {
    const QStringList files = ChooseSources();
    if (files.isEmpty())
        return;
    model_.AddSources(files, Ask());
    FillSources();
}

void TCSSConverterForm::DeleteSelected() {
    if (model_.Sources().isEmpty())
        return;
    std::vector<int> rows;
    for (const QModelIndex& i : SourceBox->selectionModel()->selectedIndexes()) rows.push_back(i.row());
    model_.RemoveSources(rows);
    FillSources();
}

void TCSSConverterForm::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && SourceBox->hasFocus() &&
        !model_.Sources().isEmpty())
        return DeleteSelected();
    QDialog::keyPressEvent(e);
}

void TCSSConverterForm::SelectDescriptor() {
    const QString folder = model_.DialogFolder(initialDir_);
    QString name;
    if (chooseDescriptor) {
        name = chooseDescriptor(folder);
    } else {
        QFileDialog d(this, CsText(csSaveTitle), folder, Filters(csSaveFilter));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("wfd"));
        d.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            name = d.selectedFiles().first();
    }
    if (name.isEmpty())
        return;
    model_.AddDescriptor(name);
    FillDescriptors();
}

void TCSSConverterForm::EditDescriptors() {
    QStringList list = model_.Descriptors();
    if (!EditDescriptorList(list, this))
        return;
    model_.SetDescriptors(list);
    FillDescriptors();
}

void TCSSConverterForm::Report(const QString& text, bool error) {
    if (report)
        return report(text, error);
    if (error)
        QMessageBox::critical(this, windowTitle(), text);
    else
        QMessageBox::information(this, windowTitle(), text);
}

void TCSSConverterForm::Start() {
    if (model_.Sources().isEmpty() || model_.Descriptor().isEmpty())
        return;
    StartBtn->setEnabled(false);
    try {
        const TCssRunResult r = model_.Convert(RewriteBtn->isChecked(), Ask());
        if (r.Failed >= 0)
            Report(CsText(csFailure), true);
        else
            Report(CsText(csSuccess), false);
    } catch (const std::exception& e) {
        Report(QString::fromUtf8(e.what()), true);
    }
    Table->Fill();
    UpdateDecision();
    StartBtn->setEnabled(!model_.Sources().isEmpty());
}

bool ExecuteCSSConverter(const QString& initialDir, QWidget* parent) {
    TCSSConverterForm f(initialDir, parent);
    return f.exec() == QDialog::Accepted;
}

}  // namespace app
