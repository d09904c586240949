#pragma once
// Splitting a QDB, ZDB or CDB record into QDB files of a fixed duration, one after the other
// beside the source ("name_000000.qdb", "name_000001.qdb", ...). The last fragment takes a
// short remainder instead of leaving a sliver of a file.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace app {

// More fragments than this are refused, more than kFragmentsAsked need a Yes.
constexpr int64_t kFragmentsRefused = 1000;
constexpr int64_t kFragmentsAsked = 100;

struct TFragmentPlan {
    int64_t PerFragment = 0;  // samples of every fragment but the last
    int64_t Count = 0;
    int64_t Last = 0;  // samples of the last fragment
    int64_t Samples(int64_t index) const { return index + 1 < Count ? PerFragment : Last; }
};

// samples per channel, rate in Hz, fragment length in minutes; none when the fragment is not
// shorter than the record (or nothing can be cut).
std::optional<TFragmentPlan> PlanFragments(int64_t samples, double rateHz, int minutes);

// The name of fragment index of source: beside it, its name without the extension, "_",
// six digits and ".qdb".
QString FragmentFileName(const QString& source, int64_t index);

enum class TFragmentResult {
    NothingToDo,  // the fragment length is not shorter than the record
    BadRate,      // the header has no sample rate (refused with a message)
    TooMany,      // refused with a message
    Declined,     // the question about many fragments was not answered Yes
    Done,
    Cancelled,  // the progress panel's Cancel; the fragment being written is gone
    Stopped,    // Cancel in the overwrite question; nothing more written
};

struct TFragmentUi {
    std::function<void(const QString& text)> information;
    // Yes and No; false for anything but Yes.
    std::function<bool(const QString& text)> confirm;
    // true when a long operation starts, false when it has ended (the watchdog is told).
    std::function<void(bool running)> longOperation;
};

struct TFragmentReport {
    TFragmentResult Result = TFragmentResult::NothingToDo;
    QStringList Written;  // the fragments complete under their final names
};

// Fragments fileName at minutes per fragment. Each fragment is written under a temporary
// name and renamed into place when complete, through the overwrite rule with the caller's
// batch answer (in/out). Read and write errors raise after removing the unfinished fragment;
// the finished ones stay.
TFragmentReport FragmentRecord(const QString& fileName, int minutes, const TFragmentUi& ui, int& overwriteAnswer);

}  // namespace app
