#pragma once
// Direct-reception record files: the folders and names, the 512-byte header image built from
// the recorder's system parameters, the writer of one ZDB record (continuous or event) with
// gap filling, splitting and pre-history, and the pre-history ring file.
//
// A record is written under "<name>.part" and moved to its final name only when finalised
// (header complete), and never over an existing file: names that meet get a "#NNN" suffix.

#include "reception/dir_block.h"
#include "records/qdb_header.h"

#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace reception {

namespace fs = std::filesystem;

// The 42-byte system-parameters answer (command 0x46).
struct TSysParams {
    uint16_t rss = 0, major = 0;
    uint8_t minor = 0, extra = 0;
    uint16_t profile = 0, point = 0, explPoint = 0, rateCode = 0, amp1 = 0, amp2 = 0, channels = 0, app = 0,
             processing = 0, linkKind = 0;
    std::array<uint16_t, 8> gains{};
};
constexpr size_t kSysParamsLen = 42;
bool DecodeSysParams(const uint8_t* p, size_t n, TSysParams& out);
// Software above 5.26.
bool NewSoftware(const TSysParams& s);
// Started from a given time (mode 2): new software running the circular record (11).
bool QualifiesForMode2(const TSysParams& s);
// The recorder's channel count clamped to 1..8.
int ChannelCount(const TSysParams& s);

// What the header takes from outside the answer.
struct THeaderExtras {
    bool detectionKind = false;  // event capture was on: record kind 0
    float latitude = 0, longitude = 0, altitude = 0;
    bool asskMember = false;
    std::array<float, 3> factors{};  // K1..K3 of an ASSK member
    uint16_t senWord = 0;
};
records::TQDBHeader BuildHeaderImage(const TSysParams& s, const THeaderExtras& x);

// The channels a Channels cell names (bit n = channel n+1): "-" all, else the numbers in
// it; none of the recorder's channels named gives all of them.
uint8_t ChannelsFromText(const QString& cell, int channels);
// The Channels cell after a click on the channel menu: item 0 is "1-N" (all), items 1..8
// the channels. Nothing left checked goes back to all; unchecking all checks channel 1.
QString ToggleChannelCell(const QString& cell, int channels, int item);

// A group name as one path component: separators, "..", control characters and NUL go.
QString SafeFolderName(const QString& name);
// dataFolder + (group name | "%5.5d") + "/", or dataFolder alone without a subfolder.
fs::path StationDataFolder(const fs::path& dataFolder, int rss, bool withSubfolder, const QString& group);
// The file name in folder (created, all levels) for a start time of 7 words (two- or
// four-digit year, fraction in 1/1024 s); in a group the number follows the time. A name
// that exists (or is being written) gets the first free "#NNN" suffix.
fs::path MakeDirFileName(const fs::path& folder, int rss, const TBlockTime& t, bool inGroup);

// The pre-history ring: frames of all the recorder's channels, no header, overwritten from
// its start once full. Its capacity is a whole number of frames, so a frame never straddles
// the wrap and the channels never shift.
class TPreHistoryRing {
public:
    static constexpr int64_t kLimit = 64LL * 1024 * 1024;
    ~TPreHistoryRing() { Close(false); }
    bool Open(const fs::path& path, int frameBytes, int64_t limit = kLimit);
    void Close(bool remove);
    bool IsOpen() const { return fd_ >= 0; }
    bool Append(const uint8_t* frames, int64_t bytes);
    int64_t Capacity() const { return capacity_; }
    int64_t Frames() const { return filled_ / frameBytes_; }
    int FrameBytes() const { return frameBytes_; }
    // Reads the last `frames` frames (oldest first) into out, chunk by chunk through sink.
    template <class Sink> bool ReadLast(int64_t frames, uint8_t* buf, int64_t bufBytes, Sink&& sink) const;
    const fs::path& Path() const { return path_; }

private:
    bool ReadAt(int64_t off, uint8_t* buf, int64_t n) const;
    int fd_ = -1;
    fs::path path_;
    int frameBytes_ = 4;
    int64_t capacity_ = 0;
    int64_t pos_ = 0;     // next write offset, 0 .. capacity
    int64_t filled_ = 0;  // bytes holding frames, up to capacity
};

template <class Sink> bool TPreHistoryRing::ReadLast(int64_t frames, uint8_t* buf, int64_t bufBytes, Sink&& sink) const {
    if (fd_ < 0 || frames <= 0)
        return true;
    if (frames > Frames())
        frames = Frames();
    const int64_t chunkFrames = bufBytes / frameBytes_;
    int64_t off = pos_ - frames * frameBytes_;
    if (off < 0)
        off += capacity_;
    while (frames > 0) {
        int64_t k = std::min(frames, chunkFrames);
        k = std::min(k, (capacity_ - off) / frameBytes_);
        if (!ReadAt(off, buf, k * frameBytes_))
            return false;
        sink(buf, k);
        frames -= k;
        off += k * frameBytes_;
        if (off >= capacity_)
            off = 0;
    }
    return true;
}

// One record: the header image, the open file and its counts.
class TDirFileWriter {
public:
    TDirFileWriter() = default;
    ~TDirFileWriter();
    TDirFileWriter(const TDirFileWriter&) = delete;
    TDirFileWriter& operator=(const TDirFileWriter&) = delete;

    void SetImage(const records::TQDBHeader& h) { image_ = h; }
    const records::TQDBHeader& Image() const { return image_; }
    // Creates "<path>.part" with the image (year 0xFFFF, no samples); inGroup: the name
    // carries the recorder number (kept when renamed by time).
    bool Open(const fs::path& finalPath, bool inGroup, std::string* error = nullptr);
    bool IsOpen() const { return file_ != nullptr; }
    bool Written() const { return frames_ > 0; }
    const fs::path& FinalPath() const { return final_; }
    uint32_t Frames() const { return frames_; }
    double Seconds() const;
    // The next write begins with the last preFrames frames of the ring.
    void RequestPreHistory(int64_t preFrames) { preFrames_ = preFrames; }

    // One block (gapBlocks zero blocks before it): channels is the recorder's count, written
    // the mask of channels kept. A file's first write takes the block's time; it never
    // begins with zero blocks it does not count (without pre-history they are left out).
    bool Write(const uint8_t* block, int64_t gapBlocks, const TBlockTime& time, int channels, uint8_t written,
               const TPreHistoryRing* ring);
    // Splitting N minutes (0 = 1440): due once its samples span N minutes.
    bool Due(int splittingMinutes) const;
    // Header rewritten with the final count, the file moved to its name (by the header's
    // start time when renameByTime), never over another; a file without samples is removed.
    // Returns the final name, empty when removed or on failure.
    fs::path Finalize(bool renameByTime, std::string* error = nullptr);

private:
    bool Put(const void* p, size_t n);
    bool WriteHeader();
    records::TQDBHeader image_;
    std::FILE* file_ = nullptr;
    fs::path final_, part_;
    uint32_t frames_ = 0;
    int64_t preFrames_ = 0;
    int writtenCount_ = 0;
    uint8_t writtenMask_ = 0;
    bool inGroup_ = false;
    bool failed_ = false;
    std::array<uint8_t, 1024> frame_{};
    std::array<uint8_t, 65536> ringBuf_{};
};

}  // namespace reception
