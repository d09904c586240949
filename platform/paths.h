#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// Folder of the running program file, with a trailing '/'.
QString ProgramDir();

// $XDG_STATE_HOME/Zelvo41/ (default ~/.local/state/Zelvo41/), created when missing.
QString UserStateDir();

// File names as the system stores them: bytes. A name that is valid UTF-8 becomes the same
// text as QFile::decodeName gives; each byte that is not part of valid UTF-8 is kept as the
// code unit U+DC00 + byte, so FileNameBytes gives back exactly the bytes it came from (and
// such a name must be opened through its bytes, not through QFile).
QString FileNameFromBytes(const QByteArray& bytes);
QByteArray FileNameBytes(const QString& name);

// Opens a file for reading only when it is a regular file: the open never waits (a FIFO or
// a device at the path is refused, not read). Returns the descriptor (blocking again,
// close-on-exec) or -1 with errno set (EINVAL for a file that is not regular).
int OpenRegularFileForReading(const QByteArray& path);

// True when the path names a regular file (following links); never opens it.
bool IsRegularFile(const QByteArray& path);

}  // namespace platform
