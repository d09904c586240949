#pragma once
// The recorder answer cache: small ".rss" files per recorder that keep the drive list, the
// drive sizes and the root and data directory listings, so the operator is answered at once.
//
// Drive file "<n>_Drive.rss": 11 records of 32 bytes, one per drive 0..10, little-endian:
//   0  f64  time written (days since 1899-12-30)
//   8  u32  the recorder's drive-list word (0 = present), zero-extended
//   12 u32  state bits: 1 = written from a drive-list answer, 2 = sizes stored
//   16 u64  total bytes
//   24 u64  free bytes
// File-list file "<n>_<drive>_Root_.rss" / "_Data_.rss": the 32-byte directory entries.
//
// The cache lives below the settings; they install a provider that gives the switch, the
// cache folder and the naming. Without a provider every operation fails.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zlink {

struct TRSSCacheProvider {
    std::function<bool()> useCache;
    std::function<QString()> cacheFolder;              // ends with '/'
    std::function<QString(int)> numberText;            // recorder number text
    std::function<QString(const char* rec12)> entryName;  // display name of an 8.3 record
};
void SetRSSCacheProvider(TRSSCacheProvider provider);

constexpr int kRSSDriveCount = 11;
constexpr int kRSSDriveRecordSize = 32;
constexpr int kRSSDriveFileSize = kRSSDriveCount * kRSSDriveRecordSize;  // 352
constexpr int kRSSDirEntrySize = 32;
constexpr uint32_t kRSSStateListed = 1;
constexpr uint32_t kRSSStateSizes = 2;

using TRSSDriveWords = std::array<uint16_t, kRSSDriveCount>;
using TRSSDirEntryBytes = std::array<char, kRSSDirEntrySize>;
using TRSSFileList = std::vector<std::pair<QString, TRSSDirEntryBytes>>;

struct TRSSDriveRecord {
    double time = 0;
    uint32_t word = 0;
    uint32_t state = 0;
    uint64_t total = 0;
    uint64_t free = 0;
};
void EncodeDriveRecord(const TRSSDriveRecord& r, char* out32);
TRSSDriveRecord DecodeDriveRecord(const char* in32);

// Fixed drive names of the cache file names ("RAM", "PCMCIA 1", "PCMCIA 2", "3".."10").
QString RSSDriveName(unsigned drive);

QString GetRSSCacheDir(int recorder);    // empty without settings
QString ForceRSSCacheDir(int recorder);  // empty when it cannot be created
QString RSSDriveFileName(int recorder);  // full path; empty without settings
QString RSSFileListFileName(int recorder, unsigned drive, bool dataDir);

// A drive-list answer: every record gets the word, time now, sizes unknown.
bool WriteRSSDriveList(int recorder, const TRSSDriveWords& words);
bool ReadRSSDriveList(int recorder, TRSSDriveWords& words);
// state: non-zero stores the sizes as known, 0 forgets them; the drive-list word stays.
bool UpdateRSSDriveRecord(int recorder, unsigned drive, uint32_t state, uint64_t total, uint64_t free);
// True for a valid drive file; the sizes are set (and sizesKnown true) only when stored.
bool GetRSSDriveSizes(int recorder, unsigned drive, uint64_t& total, uint64_t& free, bool* sizesKnown = nullptr);

bool WriteRSSFileList(int recorder, unsigned drive, bool dataDir, const TRSSFileList& list);
bool WriteRSSFileList(int recorder, unsigned drive, bool dataDir, const std::vector<TRSSDirEntryBytes>& entries);
// Only when list is still empty (null); the caller owns the new list.
bool ReadRSSFileList(int recorder, unsigned drive, bool dataDir, std::unique_ptr<TRSSFileList>& list);

// Eleven records that no answer wrote: the drive list reads as not cached.
bool ClearRSSDriveCache(int recorder);
bool ClearRSSFileListCache(int recorder, unsigned drive, bool dataDir);
bool ClearRSSCacheFiles(int recorder, unsigned drive, bool dataDir);
bool ClearRSSCache(int recorder);

}  // namespace zlink
