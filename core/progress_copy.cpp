#include "core/progress_copy.h"

#include "platform/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace core {

TCopyResult CopyFileWithProgress(const QString& source, const QString& target, const TCopyOptions& o,
                                 QString* error) {
    auto fail = [&](TCopyResult r, const QString& why) {
        if (error)
            *error = why;
        return r;
    };
    auto cancelled = [&] { return o.cancelFlag && o.cancelFlag->load() != 0; };
    if (o.failIfExists && QFileInfo::exists(target))
        return fail(TCopyResult::TargetExists, target + QStringLiteral(" exists"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(TCopyResult::SourceError, source + QStringLiteral(": ") + in.errorString());
    const int64_t total = in.size();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(TCopyResult::TargetError, target + QStringLiteral(": ") + out.errorString());
    const int64_t chunk = std::max<int64_t>(4096, o.chunkBytes);
    QByteArray buf;
    buf.resize(static_cast<qsizetype>(chunk));
    int64_t done = 0;
    if (o.progress && !o.progress(0, total)) {
        out.cancelWriting();
        return fail(TCopyResult::Cancelled, QStringLiteral("cancelled"));
    }
    for (;;) {
        if (cancelled()) {
            out.cancelWriting();
            return fail(TCopyResult::Cancelled, QStringLiteral("cancelled"));
        }
        const qint64 n = in.read(buf.data(), chunk);
        if (n < 0) {
            out.cancelWriting();
            return fail(TCopyResult::SourceError, source + QStringLiteral(": ") + in.errorString());
        }
        if (n == 0)
            break;
        if (out.write(buf.constData(), n) != n) {
            out.cancelWriting();
            return fail(TCopyResult::TargetError, target + QStringLiteral(": ") + out.errorString());
        }
        done += n;
        if (o.progress && !o.progress(done, total)) {
            out.cancelWriting();
            return fail(TCopyResult::Cancelled, QStringLiteral("cancelled"));
        }
    }
    if (cancelled()) {
        out.cancelWriting();
        return fail(TCopyResult::Cancelled, QStringLiteral("cancelled"));
    }
    QString why;
    if (!platform::CommitSaveFile(out, true, &why))
        return fail(TCopyResult::TargetError, target + QStringLiteral(": ") + why);
    return TCopyResult::Ok;
}

}  // namespace core
