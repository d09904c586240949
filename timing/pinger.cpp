#include "timing/pinger.h"

#include "timing/uutv_codec.h"

#include <QRegularExpression>
#include <QTimer>

namespace timing {

TPingResult PingVerdict(const QStringList& lines, bool finished) {
    static const QRegularExpression stats(QStringLiteral("(\\d+) packets transmitted, (\\d+) (packets )?received"));
    bool sawStats = false;
    for (const QString& l : lines) {
        if (l.contains(QLatin1String("bytes from")))
            return TPingResult::inUse;
        const auto m = stats.match(l);
        if (m.hasMatch()) {
            sawStats = true;
            if (m.captured(2).toInt() > 0)
                return TPingResult::inUse;
        }
    }
    return finished && sawStats ? TPingResult::free : TPingResult::unknown;
}

TSystemPinger::TSystemPinger(QString program, int timeoutMs)
    : program_(std::move(program)), timeoutMs_(timeoutMs), guard_(std::make_unique<QObject>()) {}

TSystemPinger::~TSystemPinger() {
    done_ = nullptr;
    runner_.reset();
}

void TSystemPinger::NewGuard() {
    // The old guard may be the context of the timer running now: it goes later.
    if (guard_)
        guard_.release()->deleteLater();
    guard_ = std::make_unique<QObject>();
}

QStringList TSystemPinger::Arguments(uint32_t addr) {
    // The address is formed from its number: only digits and dots reach the program.
    return {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-i"),
            QStringLiteral("0.2"), QStringLiteral("-W"), QStringLiteral("1"),
            QString::fromStdString(DottedText(addr))};
}

void TSystemPinger::Ping(uint32_t addr, std::function<void(TPingResult)> done) {
    Cancel();
    done_ = std::move(done);
    NewGuard();
    runner_ = std::make_unique<core::TConsoleRunner>(program_, Arguments(addr), QString());
    runner_->onLine = [this](const QString& line) {
        if (onLine)
            onLine(line);
    };
    runner_->onFinished = [this](int) {
        const TPingResult r = PingVerdict(runner_->Lines(), true);
        // The runner ends in its own callback: it goes once the callback has returned.
        QTimer::singleShot(0, guard_.get(), [this, r] { End(r); });
    };
    if (onLine)
        onLine(program_ + QLatin1Char(' ') + Arguments(addr).join(QLatin1Char(' ')));
    if (!runner_->Start()) {
        if (onLine)
            onLine(runner_->ErrorText());
        QTimer::singleShot(0, guard_.get(), [this] { End(TPingResult::unknown); });
        return;
    }
    QTimer::singleShot(timeoutMs_, guard_.get(), [this] {
        // Not finished in time: whatever came so far decides, and no verdict means "not free".
        End(runner_ ? PingVerdict(runner_->Lines(), false) : TPingResult::unknown);
    });
}

void TSystemPinger::End(TPingResult r) {
    auto done = std::move(done_);
    done_ = nullptr;
    NewGuard();  // drops the timers of this ping
    runner_.reset();
    if (done)
        done(r);
}

void TSystemPinger::Cancel() {
    done_ = nullptr;
    NewGuard();
    runner_.reset();
}

}  // namespace timing
