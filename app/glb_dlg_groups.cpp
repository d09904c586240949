#include "app/glb_dlg_groups.h"

#include "app/glb_dlg_rules.h"
#include "settings/names_texts.h"

#include <QUrl>

#include <iterator>

namespace app {

namespace {

constexpr core::TTextPair kTexts[] = {
    {"Добавить группу", "Add group"},
    {"Удалить группу", "Delete group"},
    {"Экспорт информации о группах", "Export group information"},
    {"Критическое напряжение питания", "Minimum power supply value"},
    {"ЛСС", "LSS"},
    {"АССК", "ASSK"},
    {"Сообщение о напряжении питания использует", "Voltage error message uses"},
    {"тип группы", "group type"},
    {"имя группы", "group name"},
    {"Новая группа", "New group"},
    {"Введите название", "Enter name"},
    {"Группа %d", "Group %d"},
    {"Переименовать", "Rename"},
    {"Ключевой", "Key"},
    {"Коэффициент передачи", "Transmission factor"},
    {"Порог", "Threshold"},
    {"Пункт", "Point"},
    {"АНВ", "ATS"},
    {"Цвет", "Color"},
    {"HTTP-сервер:порт", "HTTP-server:port"},
    {"События", "Events"},
};
static_assert(std::size(kTexts) == tggGlbGrpTextCount);

const QString kCRLF = QStringLiteral("\r\n");

}  // namespace

core::TTextTable& GlbGrpTexts() {
    static core::TTextTable table("GlbDlgGroups", core::kKeyZelvo, kTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

QString GlbGrpText(TGlbGrpText t) { return GlbGrpTexts()[t]; }

QString GroupPageName(const QString& typed, const QStringList& others, int pageNumber) {
    QString name = typed.isEmpty() ? GlbGrpText(tggGroupN).replace(QStringLiteral("%d"), QString::number(pageNumber))
                                   : typed;
    // Each page names a folder of its own, so a second page of the same name is never made.
    while (others.contains(name, Qt::CaseInsensitive))
        name += QStringLiteral(" (1)");
    return name;
}

const std::array<uint32_t, 30> kGroupColours = {
    0x000000, 0x404040, 0x808080, 0x200080, 0x008020, 0x802000, 0x400080, 0x008040, 0x804000, 0x600080,
    0x008060, 0x806000, 0x402060, 0x206040, 0x604020, 0x604080, 0x408060, 0x806040, 0x806080, 0x608080,
    0x808060, 0x204060, 0x406020, 0x602040, 0x406080, 0x608040, 0x804060, 0x608080, 0x808060, 0x806080,
};

QString GroupColourText(uint32_t rgb) {
    const uint32_t bgr = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    return QString::asprintf("0x%8.8X", bgr);
}

QString GroupFactorText(double value, int kind) {
    QString t = QString::asprintf("%2.3g", value);
    if (kind == 1 || kind == 2)
        t += QLatin1Char(' ') + GlbText(txtVolt) + QLatin1Char('/') +
             GlbText(kind == 1 ? txtMetrePerSec : txtMetrePerSec2);
    return t;
}

QString GroupThresholdText(double value, int kind) {
    QString t = QString::asprintf("%2.3g", value);
    if (kind == 1 || kind == 2)
        t += QLatin1Char(' ') + GlbText(kind == 1 ? txtMillimetrePerSec : txtMillimetrePerSec2);
    return t;
}

QString GroupReport(const std::vector<TGroupReportPage>& pages) {
    QString out;
    for (const TGroupReportPage& p : pages) {
        const QString head = QStringLiteral("--- %1 ---").arg(p.name);
        out += head + kCRLF + QStringLiteral("|") + kCRLF;
        for (const QStringList& row : p.rows) {
            QString line = (row.isEmpty() ? QString() : row[0]) + QStringLiteral(":\t");
            for (int c = 1; c < row.size(); ++c) {
                if (!row[c].isEmpty())
                    line += QStringLiteral("\"%1\"=%2").arg(c < p.captions.size() ? p.captions[c] : QString(), row[c]);
                line += QLatin1Char('\t');
            }
            out += line + kCRLF;
        }
        out += kCRLF;
        for (const auto& [label, value] : p.values)
            out += QStringLiteral("\"%1\"=%2").arg(label).arg(value) + kCRLF;
        out += QStringLiteral("|") + kCRLF + head + kCRLF + kCRLF;
    }
    return out;
}

const std::array<const char*, 5> kHTTPEvents = {"SMAC-", "SLAC-", "SMCO-", "SLCO-", "SMLV-"};

QString HTTPAddMessage(const QString& server, const QString& edit) {
    if (edit.isEmpty())
        return QString();
    return MakeHTTPMessage(server, edit);
}

QString HTTPMessageToEdit(const QString& message, const QString& server) {
    QString rest = message;
    rest.remove(QStringLiteral("http://%1/").arg(server), Qt::CaseInsensitive);
    return QUrl::fromPercentEncoding(rest.toUtf8());
}

QString HTTPEventClick(const QString& edit, const QString& event) {
    if (!edit.isEmpty())
        return edit;
    return QStringLiteral("monitoring?Name=%1&Value=&Description=&Place=").arg(event);
}

QString HTTPEventDoubleClick(const QString& edit, const QString& event) {
    const QString key = QStringLiteral("Name=");
    const int at = edit.indexOf(key);
    if (at < 0)
        return edit;
    const int from = at + key.size();
    int to = edit.indexOf(QLatin1Char('&'), from);
    if (to < 0)
        to = edit.size();
    return edit.left(from) + event + edit.mid(to);
}

}  // namespace app
