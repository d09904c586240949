#include "records/css_dialog.h"

#include <QFileInfo>

#include <algorithm>

#include "platform/registry.h"
#include "records/zdb_file.h"

namespace records {

namespace {

const QString kWfdList = QStringLiteral("WfdList");
const QString kCorrTable = QStringLiteral("CorrTable");

QString WithWfd(const QString& name) {
    const QFileInfo fi(name);
    if (fi.suffix().compare(QLatin1String("wfd"), Qt::CaseInsensitive) == 0)
        return name;
    const QString file = fi.fileName();
    const int dot = file.lastIndexOf(QChar('.'));
    return name.left(name.size() - file.size() + (dot >= 0 ? dot : file.size())) + QStringLiteral(".wfd");
}

QString FolderOf(const QString& path) {
    const QString f = QFileInfo(path).path();
    return f.endsWith(QChar('/')) ? f : f + QChar('/');
}

// The recorder number of a record's header; -1 when the header cannot be read.
int StationOf(const QString& file) {
    try {
        TFileStream f(file, fmOpenRead | fmShareDenyWrite);
        THeaderBytes raw{};
        f.ReadExact(0, raw.data(), raw.size());
        return DecodeHeader(raw.data()).StationNum;
    } catch (const EFilerError&) {
        return -1;
    }
}

}  // namespace

bool IsValidStationCode(const QString& code) {
    if (code.isEmpty() || code.size() > kStationCodeChars)
        return false;
    return std::none_of(code.begin(), code.end(), [](QChar c) { return c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool IsValidStationNumber(const QString& number) {
    if (number.isEmpty() || number.size() > kStationNumberChars)
        return false;
    if (!std::all_of(number.begin(), number.end(), [](QChar c) { return c >= QChar('0') && c <= QChar('9'); }))
        return false;
    return number.toInt() <= 65535;
}

// ---- station table ----

void TStationTable::Load(const platform::RegistryKey& key) {
    rows_.clear();
    for (const QString& name : key.ReadSection(kCorrTable)) {
        const QString number = name.trimmed().left(kStationNumberChars);
        if (!IsValidStationNumber(number) || Find(number.toInt()) >= 0)
            continue;
        rows_.emplace_back(number, key.ReadString(kCorrTable, name, QString()).left(kStationCodeChars));
    }
}

void TStationTable::Save(platform::RegistryKey& key) const {
    key.EraseSection(kCorrTable);
    for (const auto& [number, code] : rows_) key.WriteString(kCorrTable, number, code);
}

int TStationTable::Find(int number) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].first.trimmed().toInt() == number && IsValidStationNumber(rows_[i].first.trimmed()))
            return static_cast<int>(i);
    return -1;
}

bool TStationTable::Set(const QString& number, const QString& code) {
    const QString n = number.trimmed().left(kStationNumberChars);
    const QString c = code.left(kStationCodeChars);
    if (!IsValidStationNumber(n) || !IsValidStationCode(c))
        return false;
    const int row = Find(n.toInt());
    if (row >= 0)
        rows_[static_cast<size_t>(row)].second = c;
    else
        rows_.emplace_back(QString::number(n.toInt()), c);
    return true;
}

bool TStationTable::Edit(int row, const QString& number, const QString& code) {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return false;
    const QString n = number.trimmed().left(kStationNumberChars);
    const QString c = code.left(kStationCodeChars);
    if (!IsValidStationNumber(n) || !IsValidStationCode(c))
        return false;
    const int other = Find(n.toInt());
    if (other >= 0 && other != row)
        return false;
    rows_[static_cast<size_t>(row)] = {QString::number(n.toInt()), c};
    return true;
}

void TStationTable::Delete(int row) {
    if (row >= 0 && row < static_cast<int>(rows_.size()))
        rows_.erase(rows_.begin() + row);
}

// ---- descriptor list ----

void TDescriptorListModel::Delete() {
    if (selected_ < 0 || selected_ >= names_.size())
        return;
    names_.removeAt(selected_);
    AfterDelete();
}

void TDescriptorListModel::DeleteAll() {
    names_.clear();
    AfterDelete();
}

void TDescriptorListModel::DeleteInvalid() {
    names_.removeIf([](const QString& n) { return !QFileInfo(n).isFile(); });
    AfterDelete();
}

// ---- the converter ----

void TCssConverterModel::Load(const platform::RegistryKey& key) {
    QStringList names = key.ReadSection(kWfdList);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    descriptors_.clear();
    for (const QString& n : names) {
        const QString file = key.ReadString(kWfdList, n, QString());
        if (!file.isEmpty() && QFileInfo(file).isFile() && !descriptors_.contains(file))
            descriptors_ << file;
    }
    selected_ = descriptors_.isEmpty() ? -1 : 0;
    table_.Load(key);
}

void TCssConverterModel::Save(platform::RegistryKey& key) const {
    key.EraseSection(kWfdList);
    for (int i = 0; i < descriptors_.size(); ++i) key.WriteString(kWfdList, QString::number(i), descriptors_[i]);
    table_.Save(key);
}

QString TCssConverterModel::Descriptor() const {
    return selected_ >= 0 && selected_ < descriptors_.size() ? descriptors_[selected_] : QString();
}

void TCssConverterModel::SelectDescriptor(int index) {
    selected_ = index >= 0 && index < descriptors_.size() ? index : -1;
}

bool TCssConverterModel::DecisionShown() const {
    const QString d = Descriptor();
    return !d.isEmpty() && QFileInfo(d).isFile();
}

QString TCssConverterModel::DialogFolder(const QString& fallback) const {
    const QString d = Descriptor();
    return d.isEmpty() ? fallback : QFileInfo(d).absolutePath();
}

bool TCssConverterModel::EnsureStation(const QString& source, const TAskStationCode& ask) {
    const int number = StationOf(source);
    if (number < 0)
        return false;
    if (table_.Find(number) >= 0)
        return true;
    QString numberText = QString::number(number);
    // A code the table refuses (blanks, too long) is asked for again; Cancel keeps the number.
    for (int tries = 0; tries < 10; ++tries) {
        QString code = numberText;
        if (!ask || !ask(number, numberText, code))
            break;
        if (table_.Set(QString::number(number), code))
            return true;
    }
    table_.Set(QString::number(number), QString::number(number));
    return true;
}

void TCssConverterModel::PickSources(const QStringList& files, const TAskStationCode& ask) {
    if (files.isEmpty())
        return;
    sources_ = files;
    for (const QString& f : sources_) EnsureStation(f, ask);
    ProposeDescriptor();
}

void TCssConverterModel::AddSources(const QStringList& files, const TAskStationCode& ask) {
    for (const QString& f : files)
        if (!sources_.contains(f))
            sources_ << f;
    for (const QString& f : sources_) EnsureStation(f, ask);
}

void TCssConverterModel::RemoveSources(std::vector<int> indices) {
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (int i : indices)
        if (i >= 0 && i < sources_.size())
            sources_.removeAt(i);
}

void TCssConverterModel::ProposeDescriptor() {
    const QString first = sources_.first();
    QString name = WithWfd(first);
    if (RecordFileKindOf(first) == TRecordFileKind::Zdb) {
        const int number = StationOf(first);
        if (number >= 0)
            name = FolderOf(first) + QString::number(number) + QStringLiteral(".wfd");
    }
    AddDescriptor(name);
}

void TCssConverterModel::AddDescriptor(const QString& name) {
    if (name.isEmpty())
        return;
    const QString d = WithWfd(name);
    int at = static_cast<int>(descriptors_.indexOf(d));
    if (at < 0) {
        descriptors_ << d;
        at = static_cast<int>(descriptors_.size()) - 1;
    }
    selected_ = at;
}

void TCssConverterModel::SetDescriptors(const QStringList& names) {
    descriptors_ = names;
    if (selected_ >= descriptors_.size())
        selected_ = static_cast<int>(descriptors_.size()) - 1;
    if (selected_ < 0 && !descriptors_.isEmpty())
        selected_ = 0;
}

TCssRunResult TCssConverterModel::Convert(bool rewriteChoice, const TAskStationCode& ask) {
    TCssRunResult r;
    bool rewrite = DecisionShown() ? rewriteChoice : true;
    const QString desc = Descriptor();
    for (int i = 0; i < sources_.size(); ++i) {
        const QString& src = sources_[i];
        EnsureStation(src, ask);
        const bool ok = RecordFileKindOf(src) == TRecordFileKind::Qdb ? ConvertQDBToCSS(table_.Rows(), src, desc, rewrite)
                                                                      : ConvertZDBToCSS(table_.Rows(), src, desc, rewrite);
        if (!ok) {
            r.Failed = i;
            return r;
        }
        ++r.Converted;
        rewrite = false;
    }
    return r;
}

QString FitPath(int width, const QString& text, const std::function<int(const QString&)>& measure) {
    QString t = text;
    while (measure(t) > width) {
        const int slash = static_cast<int>(t.lastIndexOf(QChar('/')));
        if (slash <= 0)
            break;
        const QString file = t.mid(slash + 1);
        QString folder = t.left(slash);
        // The folder part without an earlier "/..." of ours.
        if (folder.endsWith(QLatin1String("/...")))
            folder.chop(4);
        const int up = static_cast<int>(folder.lastIndexOf(QChar('/')));
        if (up < 0)
            break;
        const QString shorter = folder.left(up) + QStringLiteral("/.../") + file;
        if (shorter == t)
            break;
        t = shorter;
    }
    return t;
}

}  // namespace records
