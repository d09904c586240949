#pragma once
// The process-wide trace file, the "Exceptions" copy of exception lines with its counter,
// and fixed-name trace files of single modules.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace core {

class TDebugFile {
public:
    // name: a channel name (timestamped) or a complete file name (fixed).
    TDebugFile(std::string name, bool timestamped);
    ~TDebugFile();
    TDebugFile(const TDebugFile&) = delete;
    TDebugFile& operator=(const TDebugFile&) = delete;

    const std::string& FileName() const { return name_; }
    bool Timestamped() const { return timestamped_; }
    // Path of the file currently written, empty when it never got a stream.
    std::string CurrentPath() const;
    bool HasStream() const;

    // Appends the bytes, splitting first when the file has grown past the split limit.
    void Append(std::string_view line);
    // Empties the file.
    void Truncate();

private:
    bool OpenNew();  // caller holds lock_
    std::string name_;
    bool timestamped_;
    mutable std::mutex lock_;
    int fd_ = -1;
    int64_t size_ = 0;
    std::string path_;
};

using TDebugFilePtr = std::unique_ptr<TDebugFile>;

// Process-wide trace file (may be absent).
TDebugFile* DebugFile();

// Module initialisation: the split limit by "ShortSplit".
void InitTrace();
// Module finalisation: closes the trace file and the "Exceptions" file.
void FinalizeTrace();

void OpenDebugFile(const std::string& name);
void CreateDebugFile(TDebugFilePtr& file, const std::string& name, bool timestamped);
void FreeDebugFile(TDebugFilePtr& file);

void DebugWrite(TDebugFile* file, int level, std::string_view text, bool withTime = true,
                bool alsoToExceptions = false);
void DebugWriteLn(TDebugFile* file, int level, std::string_view text, bool withTime = true,
                  bool alsoToExceptions = false);
inline void DebugWriteLn(TDebugFile* file, int level, const char* text, bool withTime = true,
                         bool alsoToExceptions = false) {
    DebugWriteLn(file, level, std::string_view(text), withTime, alsoToExceptions);
}
inline void DebugWriteLn(TDebugFile* file, int level, const std::string& text, bool withTime = true,
                         bool alsoToExceptions = false) {
    DebugWriteLn(file, level, std::string_view(text), withTime, alsoToExceptions);
}
inline void DebugWriteLn(TDebugFile* file, int level, const QString& text, bool withTime = true,
                         bool alsoToExceptions = false) {
    DebugWriteLn(file, level, text.toStdString(), withTime, alsoToExceptions);
}
void DebugWriteValue(TDebugFile* file, int level, std::string_view text, int32_t value, bool withTime = true,
                     bool alsoToExceptions = false);
void DebugReset(TDebugFile* file);

uint32_t GetExceptionCount();
QDateTime GetFirstExceptionTime();
QDateTime GetLastExceptionTime();

// Split limit in bytes (128 MiB, or 128 KiB with "ShortSplit").
int64_t SplitLimit();
void SetSplitLimit(int64_t bytes);

// The folder trace files are created in: the per-user state folder $XDG_STATE_HOME/Zelvo41/
// (~/.local/state/Zelvo41/), never beside the program. Tests may point it elsewhere.
std::string TraceFolder();
void SetTraceFolder(const std::string& folder);

std::string FormatTimePrefix(const QTime& t);
std::string Tabs(int n);
std::string MakeTimeStampedName(const std::string& name);
std::string MakeExeDirPath(const std::string& name);

// Level of a module: the switch's number when the switch is given, else -1.
int TraceLevelFor(const char* cmdSwitch, int level);

}  // namespace core
