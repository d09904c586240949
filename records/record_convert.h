#pragma once
// Record-file conversions: ZDB or CDB into QDB, integration, differentiation and removal of
// the mean, the names of converted files, and the copy with progress.
//
// Every routine writes its output under a temporary name in the destination folder and
// renames it into place only when the output is complete, so a cancel or an error never
// leaves a partial file under the final name (a run in place replaces the source only on
// success). Each returns true when the output is complete, false when there was nothing to
// do or the user cancelled (the cancel text has then been shown); errors raise.

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/zdb_file.h"

namespace records {

// Samples per block of the channel-wise conversions.
constexpr int64_t kConversionBlock = 16384;
// Record outputs must stay below this size (QDB channel blocks are placed by 32-bit offsets).
constexpr int64_t kOutputSizeLimit = int64_t{1} << 31;

// A file written under a temporary name in the folder of its final name.
class TOutputFile {
public:
    explicit TOutputFile(QString finalName);
    ~TOutputFile();  // removes the temporary file unless it was committed
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    const QString& FinalName() const { return final_; }
    const QString& TempName() const { return temp_; }
    // Renames the temporary file over the final name; EFilerError when that fails.
    void Commit();
    void Discard();

private:
    QString final_;
    QString temp_;
    bool done_ = false;
};

// Whether two names reach the same file (device and inode); false when either is missing.
bool SameFile(const QString& a, const QString& b);
// text as one path component: "/", "\", ":", NUL and control characters become "_";
// empty for an empty text, "." or "..".
QString SafePathComponent(const QString& text);
// EWrongFileFormat-like refusal (EFilerError) of a record output of 2 GiB or more.
void CheckOutputSize(const QString& fileName, int64_t size);

// Copies src to dest with a progress panel above 4 MiB; dest is replaced only by a complete
// copy. False on a cancel or a failure (its text in error when given; a source that cannot
// be opened is also shown).
bool CopyFileWithProgress(const QString& src, const QString& dest, QString* error = nullptr);

// A ZDB or CDB record (the header's layout fields checked, the identification not) to QDB.
bool ConvertZDBToQDB(const QString& src, const QString& dest);

// The source and the destination of a channel-wise conversion. The destination is a new
// QDB record under a temporary name beside dest; a run in place (src and dest one file)
// reads the source and replaces it at Commit.
class TConversionPair {
public:
    TConversionPair() = default;
    ~TConversionPair();
    // False when src and dest are one file that is not QDB (nothing is done then).
    bool Open(const QString& src, const QString& dest);
    TZDBFile& Src() { return *src_; }
    TQDBFile& Dest() { return *dest_; }
    bool InPlace() const { return inPlace_; }
    bool SourceIsQdb() const { return srcQdb_; }
    const QString& SrcName() const { return srcName_; }
    const QString& DestName() const { return destName_; }
    // Closes both files and puts the destination in place.
    void Commit();

private:
    std::unique_ptr<TZDBFile> src_;
    std::unique_ptr<TQDBFile> dest_;
    std::unique_ptr<TOutputFile> out_;
    QString srcName_, destName_;
    bool inPlace_ = false;
    bool srcQdb_ = false;
};

// The pair opened; false when it is absent (OpenConversionPair of the record routines).
bool OpenConversionPair(const QString& src, const QString& dest, TConversionPair& pair);

constexpr int kIntegrate = 1;
constexpr int kDifferentiate = 2;
using TSensorTypes = std::array<int32_t, kMaxChannels>;
using TSensorScales = std::array<float, kMaxChannels>;

// kind 1 integrates, 2 differentiates the channels whose bit is set in channelMask; the
// header takes the new sensor types (and scales when given) and the processing count.
bool IntegrateOrDifferentiate(const QString& src, const QString& dest, int kind, const TSensorTypes& sensorTypes,
                              const TSensorScales* sensorScales, uint32_t channelMask);
bool IntegrateAll(const QString& src, const QString& dest, int kind, const TSensorTypes& sensorTypes,
                  const TSensorScales* sensorScales);
bool RemoveMean(const QString& src, const QString& dest, uint32_t channelMask);
bool RemoveMeanAll(const QString& src, const QString& dest);

// The name of a converted file: destDir (created with the settings' subfolder), the source
// name (or nameSource) shortened to the recorder's numbering, ext (with its point) or the
// source's own extension.
void MakeOutputFileName(QString& name, const QString& destDir, const QString& srcFile, const QString& nameSource,
                        const QString& ext, bool noSubfolder);
// dir with a trailing delimiter, a, "-", b and ".tmp".
void MakeTempFileName(QString& name, const QString& dir, const QString& a, const QString& b);
// fileName with "_" and the channel's name (its two-digit index without settings) before
// the extension.
void MakeChannelFileName(QString& name, const QString& fileName, int channel);

// The record stream for reading a record file by its extension: QDB, ZDB or CDB, or a
// miniSEED file through the installed reader; fractionIs1024 tells how its start reads.
std::unique_ptr<TZDBFile> OpenRecordForReading(const QString& fileName, bool& fractionIs1024);

// v in fixed notation with prec decimals and a point, whatever the process's locale.
std::string FixedText(double v, int prec);

}  // namespace records
