#pragma once
// The DAT export: a record as a tab-separated text table (code page 1251, CR LF): the
// header's text form, a title line, then one line per sample with its number, date, time,
// milliseconds, time from the start and the physical value of every channel.

#include <QString>

namespace records {

// False when src is empty or missing, or when the user cancelled (the partial table is
// removed and the cancel text shown); true when dest was written whole. The source is
// opened and checked before dest is touched; errors raise and leave dest as it was.
bool ConvertToDAT(const QString& src, const QString& dest);

}  // namespace records
