#include "platform/filetypes.h"

#include "platform/save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {

QString XmlEscape(const QString& s) { return s.toHtmlEscaped(); }

// Values of a .desktop file: no line breaks, backslash escaped.
QString DesktopValue(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c == '\r')
            out += QLatin1String("\\r");
        else if (c == '\t')
            out += QLatin1String("\\t");
        else
            out += c;
    }
    return out;
}

bool WriteWhole(const QString& path, const QByteArray& bytes, QString& error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("cannot create folder ") + QFileInfo(path).absolutePath();
        return false;
    }
    QString why;
    if (!SaveWholeFile(path, bytes, &why)) {
        error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

void RunTool(const QString& tool, const QStringList& args, TFileTypeResult& r) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty())
        return;
    QProcess p;
    p.setProgram(exe);
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    r.toolsRun << tool;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
        }
        r.toolFailures << tool;
    }
}

}  // namespace

QString UserDataHome() {
    QString d = qEnvironmentVariable("XDG_DATA_HOME");
    if (d.isEmpty() || !QDir::isAbsolutePath(d))
        d = QDir::homePath() + QStringLiteral("/.local/share");
    while (d.size() > 1 && d.endsWith('/'))
        d.chop(1);
    return d;
}

QString MimeTypeOf(const TFileTypeInfo& type) {
    return QStringLiteral("application/x-zelvo-") + type.className.toLower();
}

QString DesktopExecQuote(const QString& arg) {
    // Inside double quotes the Exec syntax wants ", `, $ and \ escaped by a backslash; the
    // file-level escaping then doubles every backslash once more (done by DesktopValue).
    QString out = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';  // a literal percent is written "%%"
        out += c;
    }
    out += '"';
    return out;
}

QString MimePackageText(const std::vector<TFileTypeInfo>& types) {
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const auto& t : types) {
        QString ext = t.extension;
        if (ext.startsWith('.'))
            ext.remove(0, 1);
        xml += QStringLiteral("  <mime-type type=\"%1\">\n").arg(XmlEscape(MimeTypeOf(t)));
        xml += QStringLiteral("    <comment>%1</comment>\n").arg(XmlEscape(t.description));
        xml += QStringLiteral("    <glob pattern=\"*.%1\" case-sensitive=\"false\"/>\n").arg(XmlEscape(ext.toLower()));
        xml += QStringLiteral("  </mime-type>\n");
    }
    xml += QStringLiteral("</mime-info>\n");
    return xml;
}

QString ViewerDesktopEntryText(const std::vector<TFileTypeInfo>& types, const QString& programPath,
                               const QString& openCaption) {
    QStringList mimeTypes;
    for (const auto& t : types)
        mimeTypes << MimeTypeOf(t);
    QString desktop;
    desktop += QStringLiteral("[Desktop Entry]\n");
    desktop += QStringLiteral("Type=Application\n");
    desktop += QStringLiteral("Name=Zelvo41\n");
    desktop += QStringLiteral("GenericName=") + DesktopValue(openCaption) + '\n';
    desktop += QStringLiteral("Exec=") + DesktopValue(DesktopExecQuote(programPath)) +
               QStringLiteral(" RunAsViewer %f\n");
    desktop += QStringLiteral("Terminal=false\n");
    desktop += QStringLiteral("NoDisplay=true\n");
    desktop += QStringLiteral("MimeType=") + mimeTypes.join(';') + QStringLiteral(";\n");
    return desktop;
}

TFileTypeResult RegisterFileTypes(const std::vector<TFileTypeInfo>& types, const QString& programPath,
                                  const QString& openCaption) {
    TFileTypeResult r;
    const QString data = UserDataHome();
    r.mimeFile = data + QStringLiteral("/mime/packages/") + kMimePackageName;
    r.desktopFile = data + QStringLiteral("/applications/") + kViewerDesktopName;
    if (!WriteWhole(r.mimeFile, MimePackageText(types).toUtf8(), r.error))
        return r;
    if (!WriteWhole(r.desktopFile, ViewerDesktopEntryText(types, programPath, openCaption).toUtf8(), r.error))
        return r;

    r.ok = true;
    RunTool(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")}, r);
    RunTool(QStringLiteral("update-desktop-database"), {data + QStringLiteral("/applications")}, r);
    return r;
}

}  // namespace platform
