#pragma once
// The record-file streams: ZDB and CDB keep the samples of all channels interleaved row by
// row behind a 512-byte preamble, QDB keeps each channel in a block of its own behind the
// 256-byte header and a 4-byte prefix. Reading a channel yields physical values (counts
// times the channel's amplitude factor); writing turns physical values back into counts.

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/arr_classes.h"
#include "records/qdb_header.h"

namespace records {

// File modes: an access mode ORed with a sharing flag, or the create mode.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

// Errors of the file layer.
class EFilerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EFOpenError : public EFilerError {
public:
    using EFilerError::EFilerError;
};
class EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
};
class EWriteError : public EFilerError {
public:
    using EFilerError::EFilerError;
};

enum class TFormatFault { WrongLength, WrongHeader, ChannelCount, RecordLength, TooLarge };

// "Wrong file format", ":\r\n" and the reason, in the current language.
class EWrongFileFormat : public EFilerError {
public:
    EWrongFileFormat(TFormatFault fault, QString fileName);
    TFormatFault Fault() const { return fault_; }
    const QString& FileName() const { return fileName_; }
    QString Message() const { return QString::fromUtf8(what()); }

private:
    TFormatFault fault_;
    QString fileName_;
};

enum class TRecordLayout { None, Zdb, Qdb };

// The format check of a record file from its decoded header and its size, as opening one
// runs it: false with the fault when the file is no valid record, else its layout.
bool CheckRecordFormat(const TQDBHeader& h, int64_t size, TRecordLayout& layout, TFormatFault& fault);
enum class TRecordFileKind { Unknown, Qdb, Zdb, Cdb, MiniSeed };

// By the file's own extension (case ignored), never by the rest of the path.
TRecordFileKind RecordFileKindOf(const QString& fileName);

constexpr int64_t kZdbPreamble = 512;
constexpr int64_t kQdbPrefixSize = 4;
// Size rules, in 64 bits (a data type without a data item counts 0 bytes per sample).
int64_t ZDBFileSize(int dataType, int64_t channels, int64_t samples);
int64_t QDBFileSize(int dataType, int64_t channels, int64_t samples);
constexpr int64_t kQdbSizeLimit = int64_t{1} << 31;  // QDB blocks are placed by 32-bit offsets
constexpr int64_t kZdbSizeLimit = int64_t{1} << 32;

struct TQDBFileParam {
    QString FileName;
    TQDBHeader Header;
};

// A plain file with positioned reads and writes.
class TFileStream {
public:
    TFileStream(const QString& fileName, uint16_t mode);
    virtual ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Size() const;
    void SetSize(int64_t size);
    // Reads up to n bytes at pos; returns what was read (short at the end of the file).
    size_t ReadAt(int64_t pos, void* buf, size_t n);
    void ReadExact(int64_t pos, void* buf, size_t n);
    void WriteAt(int64_t pos, const void* buf, size_t n);
    const QString& Name() const { return name_; }

private:
    int fd_ = -1;
    QString name_;
};

class TZDBFile : public TFileStream {
public:
    // Opens (or creates) the file and checks its format; EWrongFileFormat when it fails.
    // The check that runs is this class's: a subclass with a format of its own opens
    // through the protected constructor and checks in its own.
    TZDBFile(const QString& fileName, uint16_t mode);
    ~TZDBFile() override;

    virtual void CheckFormat(uint16_t mode);
    virtual void WriteHeader(const TQDBHeader& header);
    virtual void ReadHeader(TQDBHeader& header);
    // Fills every element of arr with samples firstSample, firstSample + 1, ... of the
    // channel as physical values; elements beyond the record's Length become 0. Returns
    // whether the values are in the sensor's unit; false, arr untouched, when arr is null or
    // empty.
    virtual bool ReadChannel(core::TArray* arr, int channel, bool useSensors, int64_t firstSample);
    // ReadChannel of every channel c with a non-null arrays[c] (each array with its own
    // count), in one pass over the file. Bit c of the result: channel c's Converted flag.
    uint32_t ReadChannels(std::span<core::TArray* const> arrays, bool useSensors, int64_t firstSample);

    // Encodes count elements of arr from srcFirst and writes them as samples destFirst on of
    // the channel, never past its Length; returns the number written. EMathError, nothing
    // written, for a channel factor of 0 or a value that is not finite.
    virtual int64_t WriteChannel(const core::TArray* arr, int channel, bool useSensors, int64_t count,
                                 int64_t destFirst, int64_t srcFirst);

    // Counts of the elements [srcFirst, srcFirst + count) of arr, as data items, into
    // stream (sized to what was encoded); maxValue: the largest count, at least 0.
    int64_t EncodeChannel(std::vector<uint8_t>& stream, const core::TArray* arr, int32_t& maxValue,
                          bool useSensors, int64_t count, int64_t srcFirst, int channel);

    TQDBFileParam& GetFileParam() { return param_; }
    const TQDBHeader& Header() const { return param_.Header; }
    bool HasSensorChannels(bool useSensors) const;
    // Which size rule the file matched (for a created file: the class's own layout).
    TRecordLayout Layout() const { return layout_; }

    bool SensorsUsed = false;
    bool SensorsQueried = false;

protected:
    // check false: the subclass runs its own check once it is constructed.
    TZDBFile(const QString& fileName, uint16_t mode, TRecordLayout createLayout, bool check = true);

private:
    int64_t ItemSize() const;
    int64_t ChannelBlockStart(int channel) const;  // QDB: the block's prefix
    void DropCache();
    bool ReadZdb(core::TArray* arr, int channel, double factor, int64_t firstSample);
    bool ReadQdb(core::TArray* arr, int channel, double factor, int64_t firstSample);
    void WriteZdb(const std::vector<uint8_t>& items, int channel, int64_t destFirst);

    TQDBFileParam param_;
    TRecordLayout layout_ = TRecordLayout::None;
    void LoadRows(int64_t firstRow, int64_t rows);
    uint32_t ReadZdbChannels(std::span<core::TArray* const> arrays, bool useSensors, int64_t firstSample);

    // The rows of the last ZDB read, one plane of items per channel, so that reading the
    // channels of one block one after the other reads the file once.
    std::vector<uint8_t> cache_;
    std::vector<uint8_t> staging_;
    int64_t cachePos_ = -1;
    int64_t cacheRows_ = 0;
    int64_t planeStride_ = 0;
};

class TQDBFile : public TZDBFile {
public:
    TQDBFile(const QString& fileName, uint16_t mode);

protected:
    // check false: for a subclass that checks its own format once it is constructed.
    TQDBFile(const QString& fileName, uint16_t mode, bool check);
};

// Header and size of a record file (a miniSEED file's header as its reader builds it); 0
// and a zero header when the name is empty or the file does not exist. Errors of opening
// and checking propagate.
int64_t ReadFileHeader(const QString& fileName, TQDBHeader& header);

int GetChannelSensorType(TZDBFile& file, int channel, bool force, bool useSensors);

}  // namespace records
