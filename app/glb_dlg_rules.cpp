#include "app/glb_dlg_rules.h"

#include "core/format.h"
#include "core/trace.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace app {

namespace {

constexpr core::TTextPair kTexts[] = {
    {"Настройки", "Setup"},
    {"Сохранить", "Save"},
    {"Отмена", "Cancel"},
    {"Данные", "Data"},
    {"Обработка", "Processing"},
    {"Станции", "Stations"},
    {"Корневой каталог данных", "Root data folder"},
    {"Обзор", "Browse"},
    {"Расширения", "Extensions"},
    {"Каналы", "Channels"},
    {"Добавить", "Add"},
    {"Удалить", "Delete"},
    {"Использовать кэш", "Use cache"},
    {"Корневой каталог кэша", "Root cache folder"},
    {"Корневой каталог резервного копирования", "Root backup folder"},
    {"Максимальное количество точек в блоке графика", "Max graphics block count"},
    {"Длительность фрагмента при фрагментации файлов, минут", "File fragmentation fragment length, minutes"},
    {"Использовать датчики скорости и ускорения", "Use velocity and acceleration censors"},
    {"Графики", "Graphics"},
    {"Спектры", "Spectrums"},
    {"Окна", "Windows"},
    {"Фильтры", "Filters"},
    {"Число РСС", "SSR count"},
    {"Статические", "Static"},
    {"Динамические", "Dynamic"},
    {"Номер", "Number"},
    {"IP-адрес", "IP-address"},
    {"Использовать группы РСС", "Use SSR groups"},
    {"Неверный номер устройства: %s", "Wrong device name: %s"},
    {"Указан несуществующий каталог данных или резервного копирования\r\nКаталог будет создан автоматически",
     "The data folder or backup folder are not exists\r\nThe folders will be created"},
    {"Каталог не может быть создан: %s", "The folder cannot be created: %s"},
    {"Использование подкаталогов", "Subfolder using"},
    {"Не использовать", "No"},
    {"Использовать имя РСС", "Use SSR name"},
    {"Использовать имя пункта", "Use point name"},
    {"При перезаписи файлов из РСС", "When overwriting files from SSR"},
    {"Спрашивать", "Ask"},
    {"Перезаписывать", "Overwrite"},
    {"Переименовывать", "Rename"},
    {"Автоматическое преобразование ZDB", "Auto convert ZDB"},
    {"отсутствует", "none"},
    {"в формат QDB", "to QDB format"},
    {"в формат MiniSEED (float)", "to MiniSEED float format"},
    {"в формат MiniSEED (STEIM1)", "to MiniSEED STEIM1 format"},
    {"в формат DAT", "to DAT format"},
    {"Фиксированный множитель", "Fixed multiplier"},
    {"отсутствует", "none"},
    {"микро (1e-6)", "micro (1e-6)"},
    {"милли (1e-3)", "milli (1e-3)"},
    {"система СИ (1e+0)", "SI system (1e+0)"},
    {"Спектр как функция времени", "Spectrums as function of time"},
    {"Частота среза ФНЧ, реализующего интегратор, х0.01 Гц", "Integraror lopass filter cut frequency, х0.01 Hz"},
    {"Номер УУТВ\r\n(0 - не задан)", "UUTV number\r\n(0 - undefined)"},
    {"Адрес УУТВ", "UUTV address"},
    {"Периодичность установки (поверки), час", "Set/check every, hour"},
    {"Использовать потоковые пересылки", "Use streaming"},
    {"Координаты РСС", "SSR coordinates"},
    {"Неверное имя группы: %s", "Wrong group name: %s"},
};
static_assert(std::size(kTexts) == tgdGlbDlgTextCount);

QString WithDelimiter(QString f) {
    if (!f.isEmpty() && !f.endsWith('/'))
        f += '/';
    return f;
}

}  // namespace

core::TTextTable& GlbDlgTexts() {
    static core::TTextTable table("GlbDlg", core::kKeyZelvo, kTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

QString GlbDlgText(TGlbDlgText t) { return GlbDlgTexts()[t]; }

bool IsValidGroupFolderName(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("..") || n != name)
        return false;
    for (QChar c : n)
        if (c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20 || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return false;
    return true;
}

QString MakeHTTPMessage(const QString& server, const QString& message) {
    // host or host:port, nothing that would add a path, user or scheme.
    const QStringList parts = server.split(':');
    if (parts.isEmpty() || parts.size() > 2 || parts[0].isEmpty())
        return QString();
    for (QChar c : parts[0])
        if (!(c.isLetterOrNumber() || c == '.' || c == '-'))
            return QString();
    if (parts.size() == 2) {
        bool ok = false;
        const int port = parts[1].toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return QString();
    }
    const QByteArray encoded = QUrl::toPercentEncoding(message, "?&=");
    return QStringLiteral("http://%1/%2").arg(server, QString::fromLatin1(encoded));
}

TGlbDlgModel::TGlbDlgModel(TGlbDlg& settings) : settings_(settings) { Load(); }

void TGlbDlgModel::Load() {
    v_ = settings_.Values();
    // The program never streams: the box is cleared at every load.
    v_.UseStrm = false;
}

void TGlbDlgModel::Cancel() {
    settings_.Reload();
    Load();
}

void TGlbDlgModel::Show(const QString& text) {
    core::DebugWriteLn(core::DebugFile(), 1, "TGlbDlg: " + text.toStdString());
    if (sink_)
        sink_(text);
}

bool TGlbDlgModel::ForceFolder(const QString& folder) {
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return true;
    if (QDir().mkpath(folder))
        return true;
    core::DebugWriteLn(core::DebugFile(), 1,
                       "TGlbDlg: " + core::Format(GlbDlgTexts().Utf8(tgdFolderCreated), folder.toUtf8().constData()));
    return false;
}

bool TGlbDlgModel::Validate() {
    for (const TStationRow& r : v_.Stations) {
        bool ok = false;
        const int n = r.number.trimmed().toInt(&ok);
        // The number travels in 16-bit fields whose top values the link keeps for itself.
        if (!ok || n < kMinDeviceNumber || n > kMaxDeviceNumber) {
            Show(GlbDlgText(tgdWrongDevice).replace(QStringLiteral("%s"), r.number));
            return false;
        }
    }
    const QString data = WithDelimiter(v_.DataFolder);
    auto check = [this](const QString& folder) {
        if (folder.isEmpty() || QFileInfo(folder).isDir())
            return;
        Show(GlbDlgText(tgdFolderMissing) + QStringLiteral("\r\n") + folder);
        ForceFolder(folder);
    };
    check(data);
    if (!data.isEmpty() && WithDelimiter(v_.BackupFolder).toUpper() == data.toUpper())
        check(data + QStringLiteral("Backup/"));
    return true;
}

bool TGlbDlgModel::Save() {
    if (!Validate())
        return false;
    for (const QString& f : {v_.DataFolder, v_.CacheFolder, v_.BackupFolder, v_.CurrentFolder})
        ForceFolder(WithDelimiter(f));
    QString error;
    if (!settings_.Apply(v_, &error)) {
        Show(error);
        return false;
    }
    Load();
    return true;
}

bool TGlbDlgModel::AddExtension(const QString& text) {
    const QString mask = text.left(kMaxExtensionLength);
    if (mask.size() < 3 || !mask.startsWith(QLatin1String("*.")))
        return false;
    v_.Extensions << mask;
    return true;
}

bool TGlbDlgModel::DeleteExtension(int index) {
    if (v_.Extensions.size() < 2 || index < 0 || index >= v_.Extensions.size())
        return false;
    v_.Extensions.removeAt(index);
    return true;
}

bool TGlbDlgModel::AddChannel(const QString& text) {
    if (text.isEmpty())
        return false;
    v_.Channels << text;
    return true;
}

bool TGlbDlgModel::DeleteChannel(int index) {
    if (index < 0 || index >= v_.Channels.size())
        return false;
    v_.Channels.removeAt(index);
    return true;
}

int TGlbDlgModel::MoveChannel(int index, bool up) {
    const int to = up ? index - 1 : index + 1;
    if (index < 0 || index >= v_.Channels.size() || to < 0 || to >= v_.Channels.size())
        return index;
    v_.Channels.move(index, to);
    return to;
}

bool TGlbDlgModel::AddFilter(const QString& name) {
    if (name.isEmpty() || !CanAddFilter())
        return false;
    const int n = std::max(v_.FilterCount, 1);
    TFilterParams f = v_.Filters[static_cast<size_t>(n - 1)];
    f.Name = name;
    v_.Filters[static_cast<size_t>(n)] = f;
    v_.FilterCount = n + 1;
    return true;
}

bool TGlbDlgModel::DeleteFilter(int index) {
    if (index < 0 || index >= v_.FilterCount || !CanDeleteFilter())
        return false;
    for (int i = index; i + 1 < v_.FilterCount; ++i)
        v_.Filters[static_cast<size_t>(i)] = v_.Filters[static_cast<size_t>(i + 1)];
    --v_.FilterCount;
    return true;
}

QStringList TGlbDlgModel::FilterNames() const {
    QStringList out;
    for (int i = 0; i < v_.FilterCount && i < kMaxStoredFilters; ++i)
        out << v_.Filters[static_cast<size_t>(i)].Name;
    return out;
}

void TGlbDlgModel::SetStationCount(int count) {
    count = std::clamp(count, kMinStationCount, kMaxStationCount);
    auto& rows = v_.Stations;
    while (static_cast<int>(rows.size()) > count)
        rows.pop_back();
    while (static_cast<int>(rows.size()) < count) {
        TStationRow r;
        if (!rows.empty()) {
            bool ok = false;
            const int above = rows.back().number.trimmed().toInt(&ok);
            if (ok)
                r.number = QString::number(above + 1);
        }
        rows.push_back(r);
    }
}

}  // namespace app
