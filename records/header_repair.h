#pragma once
// The header check and repair without its window: record files that do not open as valid
// records are checked field by field, and for a data type, channel count or record length
// that disagrees with the file's size the combinations that would agree are offered. The
// chosen one is written into the header, and a file longer than it needs is cut, after the
// user has agreed to the cut.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "records/zdb_file.h"

namespace records {

// Largest record length a header can hold.
constexpr int64_t kMaxRecordLength = 2147483647;

struct TRepairCandidate {
    int DataType = 0;
    int Channels = 0;
    int64_t Length = 0;
    bool Cut = false;  // the file is longer than the combination needs
    // "%u, %u, %u" of the three values, with " (<-)" for a cut.
    QString Text() const;
};

// Every combination of data type 0..3 and channel count 1..8 whose whole number of samples
// fits a file of size bytes (1 to 2^31 - 1 samples), sizes in 64 bits. A QDB file takes only
// those that account for every byte; a ZDB or CDB file takes all of them, marked when the
// file is longer.
std::vector<TRepairCandidate> RepairCandidates(TRecordLayout layout, int64_t size);

enum TRepairKind : int { rkNone = 0, rkDataType = 1, rkChannels = 2, rkLength = 3 };

struct TRepairRow {
    QString Path;
    int64_t Size = 0;
    QString Values;  // "%u, %u, %u" of the header's data type, channel count and length
    QString Result;  // empty when the file is fine
    int Kind = rkNone;
    std::vector<TRepairCandidate> Candidates;
    int Chosen = 0;
    TRecordLayout Layout = TRecordLayout::None;

    // One line per candidate, each ended by CR LF.
    QString CandidateList() const;
    QString ChosenText() const;
    // The count of candidates in the high 16 bits, the chosen index in the low ones.
    uint32_t PackedChoice() const;
    bool Repairable() const { return Kind != rkNone && !Candidates.empty(); }
};

// The repair's questions and messages; a question not set answers No.
struct TRepairUi {
    // Once per repair, before any cut: the text names every file to be cut and by how much.
    std::function<bool(const QString& text)> confirmCut;
    std::function<void(const QString& text)> message;
};

class TFileRepairModel {
public:
    explicit TFileRepairModel(QStringList files);

    // Checks every file again.
    void CheckFiles();
    const std::vector<TRepairRow>& Rows() const { return rows_; }
    // A selection of the row: its chosen candidate moves on to the next one.
    void Select(int row);

    // Repairs the given rows (the repairable ones among them). Files to be cut are named in
    // one question; the ones the user does not let cut stay untouched. A file whose size has
    // changed since it was checked is not touched. File errors propagate; rows repaired
    // before stay repaired. True when something was repaired (then every file is checked
    // again).
    bool Repair(const std::vector<int>& rows, const TRepairUi& ui);
    bool Repaired() const { return repaired_; }

private:
    TRepairRow Check(const QString& path) const;
    QStringList files_;
    std::vector<TRepairRow> rows_;
    bool repaired_ = false;
};

}  // namespace records
