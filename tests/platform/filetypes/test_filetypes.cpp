#include "platform/filetypes.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "tests/support/fsize_limit.h"

using namespace platform;

namespace {
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const std::vector<TFileTypeInfo> kTypes = {
    {".QDB", "QDBFile", "\"Pexta\" seismic records"},
    {".ZDB", "ZDBFile", "\"Zelvo\" seismic records & <more>"},
    {".CDB", "CDBFile", "\"Zelvo\" ring seismic records"},
};
}  // namespace

TEST(FileTypes, WritesPackageAndEntryUnderTheDataHome) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(UserDataHome(), data);
    const QString program = "/opt/zel vo/bin/zelvo41 \"x\"";
    const TFileTypeResult r = RegisterFileTypes(kTypes, program, "Open");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.mimeFile, data + "/mime/packages/zelvo41-records.xml");
    EXPECT_EQ(r.desktopFile, data + "/applications/zelvo41-viewer.desktop");
    EXPECT_TRUE(r.toolFailures.isEmpty()) << r.toolFailures.join(',').toStdString();

    const QString xml = QString::fromUtf8(ReadAll(r.mimeFile));
    for (const char* glob : {"*.qdb", "*.zdb", "*.cdb"})
        EXPECT_TRUE(xml.contains(QString("<glob pattern=\"%1\" case-sensitive=\"false\"/>").arg(glob))) << glob;
    EXPECT_TRUE(xml.contains("application/x-zelvo-zdbfile"));
    EXPECT_TRUE(xml.contains("&quot;Zelvo&quot; seismic records &amp; &lt;more&gt;"));

    const QString desktop = QString::fromUtf8(ReadAll(r.desktopFile));
    // The path is quoted (inner quote escaped, backslash doubled for the file) and the
    // viewer switch comes before the file.
    EXPECT_TRUE(desktop.contains("Exec=\"/opt/zel vo/bin/zelvo41 \\\\\"x\\\\\"\" RunAsViewer %f\n"))
        << desktop.toStdString();
    EXPECT_TRUE(desktop.contains(
        "MimeType=application/x-zelvo-qdbfile;application/x-zelvo-zdbfile;application/x-zelvo-cdbfile;\n"));

    if (r.toolsRun.contains("update-mime-database")) {
        EXPECT_TRUE(QFileInfo::exists(data + "/mime/mime.cache"));
    }

    // Registering again writes the same files.
    const QByteArray xml1 = ReadAll(r.mimeFile), desk1 = ReadAll(r.desktopFile);
    ASSERT_TRUE(RegisterFileTypes(kTypes, program, "Open").ok);
    EXPECT_EQ(ReadAll(r.mimeFile), xml1);
    EXPECT_EQ(ReadAll(r.desktopFile), desk1);
}

TEST(FileTypes, FailureIsReported) {
    const QString blocker = qEnvironmentVariable("ZELVO_TEST_TMP") + "/notadir";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    const TFileTypeResult r = RegisterFileTypes(kTypes, "/bin/true", "Open");
    qputenv("XDG_DATA_HOME", old);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

// With the disk unable to take the new package (a 64-byte file-size limit), registering
// fails and the files of the last registration stay as they were.
TEST(FileTypes, WriteFaultKeepsTheRegisteredFiles) {
    const TFileTypeResult first = RegisterFileTypes(kTypes, "/opt/a/zelvo41", "Open");
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    const QByteArray xml = ReadAll(first.mimeFile), desk = ReadAll(first.desktopFile);
    ASSERT_GT(xml.size(), 64);
    const std::string got = ztest::WithFileSizeLimit(64, [&]() -> std::string {
        const TFileTypeResult r = RegisterFileTypes(kTypes, "/opt/b/zelvo41", "Open");
        if (r.ok)
            return "reported success";
        return r.error.isEmpty() ? "no error text" : "";
    });
    EXPECT_EQ(got, "");
    EXPECT_EQ(ReadAll(first.mimeFile), xml);
    EXPECT_EQ(ReadAll(first.desktopFile), desk);
}

TEST(FileTypes, ExecQuoting) {
    EXPECT_EQ(DesktopExecQuote("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(DesktopExecQuote("/a$b`c\\d\"e"), "\"/a\\$b\\`c\\\\d\\\"e\"");
    EXPECT_EQ(DesktopExecQuote("/50%"), "\"/50%%\"");
}
