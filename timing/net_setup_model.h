#pragma once
// The recorder IP assignment without its widgets: a table of recorders (number, reported
// address and mask, lock) gets a new address and mask per recorder. A recorder keeps its
// address when it lies in its adapter's subnet and host range and nobody else has it; the
// others get the first candidate of the host range that no ping answers. The build runs in
// the GUI thread, one ping at a time, and can be stopped between pings.

#include "timing/pinger.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace timing {

struct TNetAdapter {
    QString text;
    uint32_t ip = 0, mask = 0;  // host order
};

// What the build reads of the rest of the program.
struct TNetSetupEnv {
    std::function<std::vector<TNetAdapter>()> adapters;
    // The adapter whose UDP transport serves the recorder, -1 when none.
    std::function<int(int rss)> adapterOf;
    // The recorder's configured address (the settings' station tables).
    std::function<QString(int rss)> configured;
    // The operator picks an adapter (caption, prompt, items); -1 when nothing was chosen.
    std::function<int(const QString& caption, const QString& prompt, const QStringList& items)> choose;
};
// The program's: the connection window's adapters and the settings.
TNetSetupEnv ProgramNetSetupEnv();

enum TNetCol : int { ncNumber = 0, ncIP, ncMask, ncLocked, ncNewIP, ncNewMask, ncUse, NetColCount };

class TRSSNetSetupModel : public QObject {
    Q_OBJECT
public:
    TRSSNetSetupModel(TNetSetupEnv env, std::unique_ptr<IPinger> pinger, QObject* parent = nullptr);
    // Stores the host range.
    ~TRSSNetSetupModel() override;

    QString Caption() const;
    QString Header(int col) const;
    QString RSSHeader() const;
    QString NewHeader() const;
    // "IP addresses from" (true) and "to"; "Close and connect" (true) and "Close".
    QString RangeText(bool from) const;
    QString CloseText(bool connect) const;

    // The caller's grid: number, reported address, reported mask, lock mark.
    void LoadGrid(const std::vector<QStringList>& rows);
    // Number, new address, new mask, lock mark, "+" when the row took part.
    std::vector<QStringList> SaveGrid() const;

    int RowCount() const { return int(rows_.size()); }
    const std::array<QString, NetColCount>& Row(int r) const { return rows_[size_t(r)]; }
    bool LockedByCaller(int r) const { return callerLocked_[size_t(r)]; }

    // A click in a data row's cell (rows from 0); a change of the lock column builds again.
    void ClickCell(int row, int col);
    int RangeStart() const { return start_; }
    int RangeStop() const { return stop_; }
    void SetRange(int start, int stop);

    // Builds the table (again); a build under way is stopped and started over.
    void RequestBuild();
    bool Building() const { return building_; }
    // AbortNetSetup: the build stops at the next step.
    void Stop();
    bool Stopped() const { return stopFlag_; }
    bool AdapterChosen() const { return adapterChosen_; }

    QString Status() const { return status_; }
    bool CloseEnabled() const { return closeEnabled_; }
    bool CloseConnectEnabled() const { return closeConnectEnabled_; }
    bool RangeEnabled() const { return rangeEnabled_; }
    // The candidates pinged so far in this build, in order.
    const std::vector<uint32_t>& Pinged() const { return pinged_; }
    IPinger& Pinger() { return *pinger_; }

    std::function<void()> onChanged;
    std::function<void(const QString& text)> onError;

private:
    void Build();
    void NextRow();
    void TryNextCandidate();
    void Candidate(uint32_t candidate, TPingResult r);
    void Fail(const QString& status, const QString& box, bool setStop);
    void Finish();
    bool TakesPart(int r) const { return rows_[size_t(r)][ncUse] == QLatin1String("+"); }
    bool Locked(int r) const { return !rows_[size_t(r)][ncLocked].isEmpty(); }
    void Changed();

    TNetSetupEnv env_;
    std::unique_ptr<IPinger> pinger_;
    std::vector<std::array<QString, NetColCount>> rows_;
    std::vector<bool> callerLocked_;
    int start_ = 1, stop_ = 240;
    bool building_ = false, again_ = false, queued_ = false, stopFlag_ = false, adapterChosen_ = false;
    bool closeEnabled_ = true, closeConnectEnabled_ = false, rangeEnabled_ = true;
    QString status_;
    // The build under way.
    std::vector<TNetAdapter> adapters_;
    int row_ = 0;
    int host_ = 0, step_ = 1;
    uint32_t subnet_ = 0, adapterIP_ = 0, adapterMask_ = 0;
    std::vector<uint32_t> pinged_;
    uint64_t generation_ = 0;
};

}  // namespace timing
