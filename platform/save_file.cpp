#include "platform/save_file.h"

namespace platform {

bool CommitSaveFile(QSaveFile& f, bool writesWhole, QString* error) {
    auto fail = [&](const QString& why) {
        f.cancelWriting();
        // The error string of a cancelled save says only that; the reason is kept.
        if (error)
            *error = why;
        f.commit();  // cancelled: removes the temporary file, leaves the old one
        return false;
    };
    if (!f.isOpen()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (!f.flush() || f.error() != QFileDevice::NoError)
        return fail(f.errorString());
    if (!writesWhole)
        return fail(QStringLiteral("not all bytes could be written to ") + f.fileName());
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return CommitSaveFile(f, f.write(bytes) == bytes.size(), error);
}

}  // namespace platform
