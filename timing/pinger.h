#pragma once
// Whether an address answers: the IP assignment asks a pinger before it proposes an address.
// The program's pinger runs the system's "ping" as a child process with the address as an
// argument; tests put one of their own behind the same interface.

#include "core/console_runner.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace timing {

enum class TPingResult {
    free,    // the ping finished and no reply came back
    inUse,   // at least one reply came back
    unknown  // the ping did not finish (or could not run): the address is not taken as free
};

class IPinger {
public:
    virtual ~IPinger() = default;
    // Starts pinging the address (host order); done runs once, in the caller's thread, unless
    // Cancel comes first. Only one ping at a time.
    virtual void Ping(uint32_t addr, std::function<void(TPingResult)> done) = 0;
    virtual void Cancel() = 0;
    // Each line of output, for the dialog's console memo.
    std::function<void(const QString& line)> onLine;
};

// The ping's verdict from its output: any reply, or a statistics line with a received count
// above 0, means in use; a statistics line with 0 received means free; anything else (no
// statistics, the program missing) leaves it unknown.
TPingResult PingVerdict(const QStringList& lines, bool finished);

class TSystemPinger : public IPinger {
public:
    // program: the ping program; timeoutMs: the most one ping may take.
    explicit TSystemPinger(QString program = QStringLiteral("ping"), int timeoutMs = 30000);
    ~TSystemPinger() override;
    void Ping(uint32_t addr, std::function<void(TPingResult)> done) override;
    void Cancel() override;
    // The arguments of one ping: two echo requests, a short wait, numeric output.
    static QStringList Arguments(uint32_t addr);

private:
    void End(TPingResult r);
    void NewGuard();
    QString program_;
    int timeoutMs_;
    std::unique_ptr<core::TConsoleRunner> runner_;
    std::function<void(TPingResult)> done_;
    std::unique_ptr<QObject> guard_;
};

}  // namespace timing
