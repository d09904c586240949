#pragma once
// Where the record conversions meet the miniSEED stream and writers, which are built on
// their own: the miniSEED side installs these once (before the first conversion); a kind
// that is not installed is refused with a message that names it.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace records {

class TZDBFile;

struct TMiniSeedHooks {
    // Opens a miniSEED file for reading through the record-stream interface (its header
    // fraction in milliseconds); raises EWrongFileFormat for a file that is not miniSEED.
    std::function<std::unique_ptr<TZDBFile>(const QString& fileName)> OpenForReading;
    // One float miniSEED file of every channel of src, written as dest. Same contract as
    // the record conversions: true only when dest is complete; false after a cancel (shown);
    // errors raise; nothing partial stays under dest in any case.
    std::function<bool(const QString& src, const QString& dest)> ConvertFloat;
    // One STEIM1 file per channel c of src, named MakeChannelFileName(dest, c); same
    // contract for every one of them.
    std::function<bool(const QString& src, const QString& dest)> ConvertSteim1;
    // What the reader left out or could not decode in a file OpenForReading opened (records
    // cut short, undecodable frames), each naming the file and the offset; handed over once.
    std::function<QStringList(TZDBFile& file)> TakeNotices;
};

void SetMiniSeedHooks(TMiniSeedHooks hooks);
TMiniSeedHooks GetMiniSeedHooks();

}  // namespace records
