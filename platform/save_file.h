#pragma once
// The commit of every file written aside and renamed over its final name (QSaveFile).
//
// QSaveFile::commit() alone is not enough: a buffered write of a small block only reaches
// the buffer and "succeeds"; the flush inside commit() may then fail (disk full, a file-size
// limit) and commit() still renames the truncated temporary file over the old one and
// returns true. A write that hits such a limit half way returns a short count without
// setting any error. So the writer flushes first, looks at the error state and at whether
// every write went through whole, and only then commits.

#include <QSaveFile>
#include <QString>

namespace platform {

// Flushes f and commits it. False, with f's temporary file removed and the old file left as
// it was, when the flush fails, an error is set, writesWhole is false (an earlier write
// returned a short count) or the commit itself fails; the reason then goes to error.
bool CommitSaveFile(QSaveFile& f, bool writesWhole = true, QString* error = nullptr);

// Opens path, writes bytes whole and commits as above; false with the reason in error.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace platform
