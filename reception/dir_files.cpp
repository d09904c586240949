#include "reception/dir_files.h"

#include "gaugix/gaugix.h"
#include "records/qdb_time.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace reception {

namespace {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string Fmt(const char* f, auto... a) {
    char b[512];
    std::snprintf(b, sizeof b, f, a...);
    return b;
}

// Moves from to to unless to exists (link, then unlink: never replaces).
bool MoveNoReplace(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// The first of base, base#001, ... that neither exists nor is being written.
fs::path FreeName(const fs::path& base) {
    auto taken = [](const fs::path& p) {
        std::error_code ec;
        return fs::exists(p, ec) || fs::exists(fs::path(p.string() + ".part"), ec);
    };
    if (!taken(base))
        return base;
    const std::string stem = (base.parent_path() / base.stem()).string(), ext = base.extension().string();
    for (int i = 1; i < 1000000; ++i) {
        fs::path p = Fmt("%s#%3.3d%s", stem.c_str(), i, ext.c_str());
        if (!taken(p))
            return p;
    }
    return {};
}

double Rate(const records::TQDBHeader& h) {
    const double r = QDBRealDiscrFreq(h.DiscrFreq);
    return r > 0 ? r : 1;
}
}  // namespace

bool DecodeSysParams(const uint8_t* p, size_t n, TSysParams& s) {
    if (!p || n < kSysParamsLen)
        return false;
    s.rss = U16(p);
    s.major = U16(p + 2);
    s.minor = p[4];
    s.extra = p[5];
    s.profile = U16(p + 6);
    s.point = U16(p + 8);
    s.explPoint = U16(p + 10);
    s.rateCode = U16(p + 12);
    s.amp1 = U16(p + 14);
    s.amp2 = U16(p + 16);
    s.channels = U16(p + 18);
    s.app = U16(p + 20);
    s.processing = U16(p + 22);
    s.linkKind = U16(p + 24);
    for (int i = 0; i < 8; ++i)
        s.gains[i] = U16(p + 26 + 2 * i);
    return true;
}

bool NewSoftware(const TSysParams& s) { return records::VersionAbove(s.major, s.minor, 5, 26); }
bool QualifiesForMode2(const TSysParams& s) { return NewSoftware(s) && s.app == 11; }
int ChannelCount(const TSysParams& s) { return std::clamp<int>(s.channels, 1, 8); }

records::TQDBHeader BuildHeaderImage(const TSysParams& s, const THeaderExtras& x) {
    records::TQDBHeader h;
    records::SetHeaderIdText(h, s.major, s.minor);
    h.StationNum = s.rss;
    h.ProfileNum = s.profile;
    h.PointNum = s.point;
    h.ExplPointNum = s.explPoint;
    h.StartTime.Year = 0xFFFF;
    h.DiscrFreq = s.rateCode;
    h.Att = s.amp1;
    h.Mul = s.amp2;
    h.ChannelCount = static_cast<uint16_t>(ChannelCount(s));
    h.DataType = 2;
    h.RecordKind = x.detectionKind ? 0 : 1;
    h.Processing = static_cast<int16_t>(s.processing);
    h.Latitude = x.latitude;
    h.Longitude = x.longitude;
    h.Altitude = x.altitude;
    for (int i = 0; i < 8; ++i)
        h.ChannelAtt[i] = s.gains[i];
    if (x.asskMember)
        for (int i = 0; i < 3; ++i)
            h.SenScales[i] = x.factors[i];
    h.SenWord = x.senWord;
    return h;
}

uint8_t ChannelsFromText(const QString& cell, int channels) {
    const uint8_t all = static_cast<uint8_t>((1u << std::clamp(channels, 1, 8)) - 1);
    if (cell.contains('-'))
        return all;
    uint8_t m = 0;
    QString digits;
    auto take = [&] {
        bool ok = false;
        const int c = digits.toInt(&ok);
        if (ok && c >= 1 && c <= channels)
            m |= static_cast<uint8_t>(1u << (c - 1));
        digits.clear();
    };
    for (QChar ch : cell) {
        if (ch.isDigit())
            digits += ch;
        else
            take();
    }
    take();
    return m ? m : all;
}

QString ToggleChannelCell(const QString& cell, int channels, int item) {
    const int n = std::clamp(channels, 1, 8);
    const QString all = QString("1-%1").arg(n);
    const bool allChecked = cell.isEmpty() || cell.contains('-');
    if (item <= 0)
        return allChecked ? QString("1") : all;
    if (allChecked || item > n)
        return allChecked ? all : cell;  // the channel items are disabled while all is checked
    uint8_t m = ChannelsFromText(cell, n);
    m ^= static_cast<uint8_t>(1u << (item - 1));
    if (!m)
        return all;
    QStringList parts;
    for (int c = 0; c < n; ++c)
        if (m >> c & 1)
            parts << QString::number(c + 1);
    return parts.join(", ");
}

QString SafeFolderName(const QString& name) {
    QString s;
    for (QChar c : name)
        s += (c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20) ? QChar('_') : c;
    s = s.trimmed();
    if (s.isEmpty() || s == "." || s == "..")
        s.replace('.', '_'), s = s.isEmpty() ? QString("_") : s;
    return s;
}

fs::path StationDataFolder(const fs::path& dataFolder, int rss, bool withSubfolder, const QString& group) {
    if (!withSubfolder)
        return dataFolder;
    if (!group.isEmpty())
        return dataFolder / SafeFolderName(group).toStdString();
    return dataFolder / Fmt("%5.5d", rss);
}

fs::path MakeDirFileName(const fs::path& folder, int rss, const TBlockTime& t, bool inGroup) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const int year = records::ExpandYear(t[0]);
    const std::string base = Fmt("_%4.4d-%2.2d-%2.2d_%2.2d-%2.2d-%2.2d.%3.3d", year, t[1], t[2], t[3], t[4], t[5], t[6]);
    const std::string name = inGroup ? base + Fmt("_%5.5d", rss) + ".zdb" : base + ".zdb";
    return FreeName(folder / name);
}

// ---- ring ----

bool TPreHistoryRing::Open(const fs::path& path, int frameBytes, int64_t limit) {
    Close(false);
    frameBytes_ = std::max(frameBytes, 4);
    capacity_ = std::max<int64_t>(limit / frameBytes_, 1) * frameBytes_;
    pos_ = filled_ = 0;
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void TPreHistoryRing::Close(bool remove) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (remove && !path_.empty())
        ::unlink(path_.c_str());
}

bool TPreHistoryRing::Append(const uint8_t* p, int64_t n) {
    if (fd_ < 0)
        return false;
    while (n > 0) {
        const int64_t k = std::min(n, capacity_ - pos_);
        if (::pwrite(fd_, p, static_cast<size_t>(k), pos_) != k)
            return false;
        p += k;
        n -= k;
        pos_ += k;
        filled_ = std::min(capacity_, std::max(filled_, pos_));
        if (pos_ >= capacity_) {
            pos_ = 0;
            filled_ = capacity_;
        }
    }
    return true;
}

bool TPreHistoryRing::ReadAt(int64_t off, uint8_t* buf, int64_t n) const {
    return ::pread(fd_, buf, static_cast<size_t>(n), off) == n;
}

// ---- writer ----

TDirFileWriter::~TDirFileWriter() {
    if (file_)
        Finalize(false);
}

bool TDirFileWriter::Put(const void* p, size_t n) {
    if (std::fwrite(p, 1, n, file_) != n)
        failed_ = true;
    return !failed_;
}

bool TDirFileWriter::WriteHeader() {
    uint8_t pre[512] = {};
    records::EncodeHeader(image_, pre);
    return std::fseek(file_, 0, SEEK_SET) == 0 && Put(pre, sizeof pre);
}

bool TDirFileWriter::Open(const fs::path& finalPath, bool inGroup, std::string* error) {
    inGroup_ = inGroup;
    if (file_)
        Finalize(false);
    final_ = finalPath;
    part_ = finalPath.string() + ".part";
    const int fd = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file_) {
        if (error)
            *error = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    failed_ = false;
    frames_ = 0;
    image_.StartTime.Year = 0xFFFF;
    image_.Length = 0;
    return WriteHeader();
}

double TDirFileWriter::Seconds() const { return frames_ / Rate(image_); }

bool TDirFileWriter::Due(int splittingMinutes) const {
    const int n = splittingMinutes <= 0 ? 1440 : splittingMinutes;
    return frames_ > 0 && Seconds() >= n * 60.0 - 1e-9;
}

bool TDirFileWriter::Write(const uint8_t* block, int64_t gapBlocks, const TBlockTime& time, int channels,
                           uint8_t written, const TPreHistoryRing* ring) {
    if (!file_ || failed_)
        return false;
    const TFrameLayout l = FrameLayout(channels);
    if (frames_ == 0) {
        // The channels of this file are fixed by its first write.
        written &= static_cast<uint8_t>((1u << channels) - 1);
        if (!written)
            written = static_cast<uint8_t>((1u << channels) - 1);
        writtenCount_ = 0;
        uint16_t absent = 0;
        for (int c = 0; c < 8; ++c) {
            if (c < channels && (written >> c & 1))
                ++writtenCount_;
            else
                absent |= static_cast<uint16_t>(1u << c);
        }
        image_.ChannelCount = static_cast<uint16_t>(writtenCount_);
        image_.ChannelMask = absent;
        writtenMask_ = written;
        int64_t lead = 0;
        if (preFrames_ > 0 && ring && ring->IsOpen() && ring->Frames() > 1) {
            const int fb = ring->FrameBytes();
            const int64_t take = std::min(preFrames_, ring->Frames());
            ring->ReadLast(take, ringBuf_.data(), static_cast<int64_t>(ringBuf_.size()), [&](const uint8_t* p, int64_t k) {
                for (int64_t f = 0; f < k; ++f) {
                    const uint8_t* fr = p + f * fb;
                    uint8_t* o = frame_.data();
                    for (int c = 0; c < channels; ++c)
                        if (written >> c & 1) {
                            std::memcpy(o, fr + c * 4, 4);
                            o += 4;
                        }
                    Put(frame_.data(), static_cast<size_t>(o - frame_.data()));
                }
            });
            lead = take;
            frames_ = static_cast<uint32_t>(take);
        } else {
            gapBlocks = 0;  // a fresh file starts with the block itself
        }
        preFrames_ = 0;
        lead += gapBlocks * l.frames;
        double start = 0;
        TBlockTime st = time;
        if (BlockMoment(time, start) && lead > 0)
            MomentToBlockTime(start - lead / Rate(image_) / 86400.0, st);
        image_.StartTime = {st[0], st[1], st[2], st[3], st[4], st[5], st[6]};
    }
    const size_t frameBytes = static_cast<size_t>(writtenCount_) * 4;
    if (gapBlocks > 0) {
        std::memset(frame_.data(), 0, frame_.size());
        const size_t blockBytes = frameBytes * static_cast<size_t>(l.frames);
        for (int64_t g = 0; g < gapBlocks; ++g)
            Put(frame_.data(), blockBytes);
        frames_ += static_cast<uint32_t>(gapBlocks * l.frames);
    }
    uint8_t* o = frame_.data();
    for (int f = 0; f < l.frames; ++f) {
        const uint8_t* fr = block + f * l.width * 4;
        for (int c = 0; c < channels; ++c)
            if (writtenMask_ >> c & 1) {
                std::memcpy(o, fr + c * 4, 4);
                o += 4;
            }
    }
    Put(frame_.data(), static_cast<size_t>(o - frame_.data()));
    frames_ += static_cast<uint32_t>(l.frames);
    return !failed_;
}

fs::path TDirFileWriter::Finalize(bool renameByTime, std::string* error) {
    if (!file_)
        return {};
    image_.Length = static_cast<int32_t>(frames_);
    const bool headerOk = WriteHeader() && std::fflush(file_) == 0;
    std::fclose(file_);
    file_ = nullptr;
    const bool keep = frames_ > 0;
    frames_ = 0;
    preFrames_ = 0;
    if (!keep || failed_ || !headerOk) {
        if (!keep)
            ::unlink(part_.c_str());
        else if (error)
            *error = "write failed; kept as " + part_.string();
        return {};
    }
    fs::path target = final_;
    if (renameByTime) {
        const auto& t = image_.StartTime;
        target = MakeDirFileName(final_.parent_path(), image_.StationNum,
                                 {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fraction}, inGroup_);
    } else {
        target = FreeName(final_);
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!target.empty() && MoveNoReplace(part_, target))
            return target;
        target = FreeName(target.empty() ? final_ : target);
    }
    if (error)
        *error = "cannot name the file; kept as " + part_.string();
    return {};
}

}  // namespace reception
