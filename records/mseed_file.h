#pragma once
// miniSEED files through the record-stream interface: TMiniSeedFile reads data-only SEED
// records (every encoding of the reader's table, STEIM1 and STEIM2, either byte order),
// groups them into channels and shows the file as one record with a 256-byte header; it
// also lays out and fills the float form. The converters write the float form (all
// channels in one file of 512-byte records) and the STEIM1 form (one file per channel,
// 4096-byte records).
//
// Our own float files keep value x 1000, as the files this system has always written do;
// the reader knows their records (network "Z4", 512-byte float records with blockette 100
// and the data at 68) and divides their floats by 1000 again, so that they read back as the
// values written. Floats of other writers read as value x 1000000.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "records/mseed_codec.h"
#include "records/zdb_file.h"

namespace records {

// The network code of every file we write; it also marks our float files for the reader.
inline constexpr char kOwnNetwork[2] = {'Z', '4'};
constexpr int kFloatRecordSize = 512;
constexpr int kFloatSamplesPerRecord = 111;
constexpr int kFloatDataOffset = 68;
constexpr int kSteim1RecordSize = 4096;
constexpr int kSteim1DataOffset = 64;
constexpr int kSteim1MaxFrames = 63;
constexpr int kSteim1FrameBytes = kSteim1MaxFrames * 64;  // 4032
// Outputs are refused from this size on (as every record format of the system is).
constexpr int64_t kMiniSeedSizeLimit = int64_t{1} << 31;

using TMiniSEEDChannel = std::vector<size_t>;  // indices into the record list, in file order

class TMiniSeedFile : public TQDBFile {
public:
    TMiniSeedFile(const QString& fileName, uint16_t mode);
    ~TMiniSeedFile() override;

    // Reads the record list and builds the header; nothing for the create mode.
    void CheckFormat(uint16_t mode) override;
    void ReadHeader(TQDBHeader& header) override;
    // Float form: sizes the file for the header and writes every record's fixed section
    // and blockettes. EWrongFileFormat "Can't create file %s" when it cannot be sized. The
    // records of such a file are found by their regular layout, not kept in Records().
    void WriteHeader(const TQDBHeader& header) override;
    // Always false (the values are never in a sensor's unit); useSensors is ignored.
    bool ReadChannel(core::TArray* arr, int channel, bool useSensors, int64_t firstSample) override;
    // Float form: value x 1000 into the float records of the channel; the number written.
    int64_t WriteChannel(const core::TArray* arr, int channel, bool useSensors, int64_t count, int64_t destFirst,
                         int64_t srcFirst) override;

    const std::vector<TMiniSEEDBlock>& Records() const { return records_; }
    const std::vector<TMiniSEEDChannel>& Channels() const { return channels_; }
    bool HeaderBuilt() const { return headerBuilt_; }

    // What the reader left out or could not decode, each naming the file and the record's
    // offset: a record cut short by the end of the file (found at opening), a record whose
    // STEIM frames no decoder accepts (found when it is first read; it reads as 0). Each is
    // traced when found; TakeNotices hands over those not taken yet, once, for the caller
    // to show.
    QStringList TakeNotices();

private:
    void BuildHeader();
    void ReadRecords();
    void Notice(const QString& text);

    bool headerBuilt_ = false;
    // The float layout that WriteHeader made: records per channel and channels.
    int64_t layoutRecords_ = 0;
    int layoutChannels_ = 0;
    std::vector<TMiniSEEDBlock> records_;
    std::vector<TMiniSEEDChannel> channels_;
    std::vector<int32_t> steim_;
    std::vector<uint8_t> bytes_;
    QStringList notices_;
    std::vector<bool> badReported_;  // per record: its undecodable frames were noticed
};

// Parses the record at offset; the offset of the next one. EWrongFileFormat "Wrong header"
// when it is not a valid record.
uint64_t ReadMiniSeedRecord(TMiniSEEDBlock& block, TFileStream& file, uint64_t offset);

// Orientation letter of the channel's first record; empty when there is none.
QString MiniSeedChannelLetter(const TMiniSeedFile& file, int channel);

// ---- writing ----

// Rate factor and multiplier of a sample-rate code.
void MiniSeedRateFactor(int code, int16_t& factor, int16_t& multiplier);
// Orientation letter of a channel: the first character of its settings name, a digit
// replaced by the index letter (Z, N, E, U, 1, 2, 3, V), anything that is no SEED code
// character (not an ASCII letter or digit) replaced by the index letter too.
char MiniSeedOrientation(int channel);
// The fixed section of the header's records (sequence, time, count and offsets are left
// to the caller): station, location, channel code, network, rate, flags.
TMiniSeedFixed FillMiniSeedHeader(const TQDBHeader& h, int channel);
// The record's start: the header start (milliseconds) plus firstSample / rate, to the
// nearest 0.1 ms of the field.
void SetMiniSeedStartTime(TMiniSeedFixed& f, const TQDBHeader& h, int64_t firstSample);
void SetMiniSeedSequence(TMiniSeedFixed& f, int32_t sequence);
// The counter after sequence: 1 after 999999.
inline int32_t NextMiniSeedSequence(int32_t sequence) { return sequence >= kMaxSequenceNumber ? 1 : sequence + 1; }

// What a conversion needs from its caller. progress(done, total) after every block read
// (samples; the caller shows a panel when there are more than 16 blocks and lets the GUI
// run); it may throw core::ECancelOperation (the panel's Cancel), which stops the
// conversion.
struct TMiniSeedOptions {
    std::function<void(int64_t done, int64_t total)> progress;
    // Samples per block of the float conversion (the settings' largest graph point count).
    int64_t floatBlock = 8192;
    // The file of one channel of a STEIM1 conversion: an empty name skips the channel.
    // Without it: dest with "_" and the channel's settings name before the extension (path
    // separators, ":" and control characters of the name as "_").
    std::function<QString(const QString& dest, int channel)> channelFileName;
};

struct TMiniSeedResult {
    bool ok = false;
    bool cancelled = false;
    // The cancel message, or the clipping report (empty when nothing was clipped).
    QString message;
    // Samples per channel whose value x 1000 did not fit 32 bits and were saturated.
    std::array<int64_t, kMaxChannels> clipped{};
    QStringList files;  // the files written
};

// The channel files a STEIM1 conversion of a record of channels channels writes for dest,
// in channel order (empty names for skipped channels): the names an overwrite check must
// test.
QStringList MiniSeedSteim1FileNames(const QString& dest, int channels, const TMiniSeedOptions& options = {});

// Each writes to a temporary file beside its destination and renames it only when
// complete; a cancel or an error removes it. Errors other than the cancel propagate.
TMiniSeedResult ConvertToMiniSeedFloat(const QString& src, const QString& dest, const TMiniSeedOptions& options = {});
TMiniSeedResult ConvertToMiniSeedSteim1(const QString& src, const QString& dest,
                                        const TMiniSeedOptions& options = {});
// One channel of an open record; nothing (ok false) for a channel outside the record.
TMiniSeedResult ConvertChannelToMiniSeedSteim1(TZDBFile& src, int channel, const QString& dest,
                                               const TMiniSeedOptions& options = {});

}  // namespace records
