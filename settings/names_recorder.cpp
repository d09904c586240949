#include "settings/names_recorder.h"

#include "settings/names_texts.h"
#include "core/codepage.h"
#include "core/format.h"
#include "core/trace.h"
#include "platform/filetypes.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>

namespace app {

namespace {
std::atomic<bool> g_companion{false};

bool SameLatinIgnoringCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128)
            x = x.toUpper();
        if (y.unicode() < 128)
            y = y.toUpper();
        if (x != y)
            return false;
    }
    return true;
}

// Integer text in the forms the program always accepted: leading blanks, an optional sign,
// decimal digits, or "$" / "0x" hexadecimal; nothing may follow.
bool ParseInt(const QString& text, int& value) {
    qsizetype start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    const QString t = text.mid(start);
    if (t.isEmpty() || t.trimmed() != t)
        return false;
    bool ok = false;
    qlonglong v;
    if (t.startsWith('$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

const QString kMarkValue = QStringLiteral("RegisterQDBView");
}  // namespace

void SetCompanionBuild(bool on) { g_companion.store(on); }
bool IsCompanionBuild() { return g_companion.load(); }

QString GetAppRegistryKey() { return QStringLiteral("Software\\Varko\\ZELVO_41"); }

bool IsValidDeviceNumber(int number) { return number >= 1 && number <= kMaxDeviceNumber; }

QString DeviceNumberToStr(int number) {
    if (number == kDeviceSCD)
        return GlbText(txtSCD);
    if (number == kDeviceSD)
        return GlbText(txtSD);
    if (number == kDeviceCTID && IsCompanionBuild())
        return GlbText(txtCTID);
    return QString::number(number);
}

QString DeviceNumberToStr5(int number) {
    if (number == kDeviceSCD || number == kDeviceSD || (number == kDeviceCTID && IsCompanionBuild()))
        return DeviceNumberToStr(number);
    return QString::fromStdString(core::Format("%5.5d", number));
}

int StrToDeviceNumber(const QString& text) {
    if (SameLatinIgnoringCase(text, GlbText(txtSCD)))
        return kDeviceSCD;
    if (SameLatinIgnoringCase(text, GlbText(txtSD)))
        return kDeviceSD;
    if (IsCompanionBuild() && SameLatinIgnoringCase(text, GlbText(txtCTID)))
        return kDeviceCTID;
    int v = 0;
    return ParseInt(text, v) ? v : -1;
}

QString MediaNumberToStr(unsigned drive) {
    switch (drive) {
        case 0: return QStringLiteral("RAM");
        case 1: return QStringLiteral("PCMCIA 1");
        case 2: return QStringLiteral("PCMCIA 2");
        default: break;
    }
    if (drive <= 10)
        return QString::number(drive);
    return GlbText(txtNoDrive);
}

unsigned StrToMediaNumber(const QString& text) {
    if (text == QLatin1String("RAM"))
        return 0;
    if (text == QLatin1String("PCMCIA 1"))
        return 1;
    if (text == QLatin1String("PCMCIA 2"))
        return 2;
    if (text == GlbText(txtNoDrive))
        return kNoDrive;
    int v = 0;
    return ParseInt(text, v) ? static_cast<unsigned>(v) : kNoDrive;
}

void FileNameToDosRecord(TDosRecord& rec, const QString& fileName, uint8_t attr) {
    std::string name, ext;
    const std::string bytes = core::Encode8BitStd(fileName);
    if (bytes == "..") {
        name = "..";
    } else {
        std::string up = bytes;
        for (char& c : up)
            c = UpperAscii(c);
        const size_t sep = up.find_last_of("\\/");
        if (sep != std::string::npos)
            up = up.substr(sep + 1);
        const size_t lastDot = up.rfind('.');
        std::string e = lastDot == std::string::npos ? std::string() : up.substr(lastDot);
        // The name is what remains when as many characters as the extension has are taken
        // out at the first dot: "A.B.C" keeps "A.C".
        name = up;
        if (!e.empty()) {
            const size_t firstDot = up.find('.');
            name.erase(firstDot, e.size());
            ext = e.substr(1);
        }
    }
    rec.fill(' ');
    for (size_t i = 0; i < name.size() && i < 8; ++i)
        rec[i] = name[i];
    for (size_t i = 0; i < ext.size() && i < 3; ++i)
        rec[8 + i] = ext[i];
    rec[11] = static_cast<char>(attr);
}

TDosRecord FileNameToDosRecord(const QString& fileName, uint8_t attr) {
    TDosRecord r{};
    FileNameToDosRecord(r, fileName, attr);
    return r;
}

QString DosRecordToFileName(const char* rec12) {
    std::string t(rec12, 8);
    t += '.';
    t.append(rec12 + 8, 3);
    std::string out;
    for (char c : t)
        if (c != ' ' && c != '\0')
            out += UpperAscii(c);
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return core::Decode8Bit(out);
}

std::vector<platform::TFileTypeInfo> RecordFileTypes() {
    return {
        {QStringLiteral(".QDB"), QStringLiteral("QDBFile"), GlbText(txtQDBDescr)},
        {QStringLiteral(".ZDB"), QStringLiteral("ZDBFile"), GlbText(txtZDBDescr)},
        {QStringLiteral(".CDB"), QStringLiteral("CDBFile"), GlbText(txtCDBDescr)},
    };
}

bool RegisterQDBView() {
    QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (program.isEmpty())
        program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const platform::TFileTypeResult r = platform::RegisterFileTypes(RecordFileTypes(), program, GlbText(txtOpen));
    if (!r.ok) {
        core::DebugWriteLn(core::DebugFile(), 1, "RegisterQDBView failed: " + r.error.toStdString());
        return false;
    }
    platform::RegistryKey key(GetAppRegistryKey());
    key.WriteString(QString(), kMarkValue, QStringLiteral("1"));
    return key.Flush();
}

bool IsQDBViewRegistered() {
    platform::RegistryKey key(GetAppRegistryKey());
    return key.ReadInteger(QString(), kMarkValue, 0) != 0;
}

}  // namespace app
