#include "core/progress_state.h"

#include "core/format.h"
#include "core/progress_texts.h"
#include "core/trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>

namespace core {

namespace {
std::mutex g_clockMutex;
std::function<int64_t()> g_clock;

std::string Utf8Arg(const QString& s) { return s.toStdString(); }

QString Fmt(TProgressText t, const std::string& a) {
    return QString::fromStdString(Format(ProgressTexts().Utf8(t), a.c_str()));
}
QString FmtInt(TProgressText t, long long v) {
    const int i = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return QString::fromStdString(Format(ProgressTexts().Utf8(t), i));
}
}  // namespace

int64_t ProgressClockMs() {
    {
        std::lock_guard lock(g_clockMutex);
        if (g_clock)
            return g_clock();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetProgressClock(std::function<int64_t()> clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

TProgressLabel BuildProgressTimeText(int64_t position, int64_t maximum, int64_t bytes, int64_t elapsedMs) {
    TProgressLabel out;
    // Speed in positions per millisecond; no time yet means no estimate.
    out.step = 2;
    if (position == 0 || elapsedMs <= 0) {
        out.step = 3;
        return out;
    }
    const double remainingMs = static_cast<double>(maximum - position) * static_cast<double>(elapsedMs) /
                               static_cast<double>(position);
    out.step = 3;
    // The estimated end lies in the past when the position ran past the maximum.
    if (remainingMs < 0)
        return out;
    if (!std::isfinite(remainingMs)) {
        out.error = true;
        return out;
    }
    const long long elapsedSec = elapsedMs / 1000;
    const long long remSec = static_cast<long long>(std::trunc(remainingMs / 1000.0));
    const long long h = remSec / 3600;
    const long long m = (remSec / 60) % 60;
    const long long s = remSec % 60;
    out.step = 4;
    QString time;
    if (h >= 13)
        time = FmtInt(ptMoreThenHours, h);
    else if (h >= 1)
        time = FmtInt(ptHours, h) + ' ' + FmtInt(ptMinutes, m) + ' ' + FmtInt(ptSeconds, s);
    else if (m > 0)
        time = FmtInt(ptMinutes, m) + ' ' + FmtInt(ptSeconds, s);
    else
        time = FmtInt(ptSeconds, s);
    out.step = 5;
    QString rate, prefix;
    if (bytes >= 0 && elapsedSec != 0) {
        out.step = 6;
        long long r = std::llround(std::nearbyint(static_cast<double>(bytes) / static_cast<double>(elapsedSec)));
        if (r > 1024) {
            out.step = 7;
            r = std::llround(std::nearbyint(static_cast<double>(r) / 1024.0));
            prefix = ProgressTexts().Text(ptKilo);
            if (r > 1024) {
                out.step = 8;
                r = std::llround(std::nearbyint(static_cast<double>(r) / 1024.0));
                prefix = ProgressTexts().Text(ptMega);
            }
        }
        rate = QString::number(r);
    }
    out.step = 9;
    if (!rate.isEmpty())
        out.text = QString::fromStdString(Format(ProgressTexts().Utf8(ptRateRemain), Utf8Arg(rate).c_str(),
                                                 Utf8Arg(prefix).c_str(), Utf8Arg(time).c_str()));
    else
        out.text = Fmt(ptRemain, Utf8Arg(time));
    return out;
}

TProgressState::TProgressState(const QString& caption, int64_t max)
    : caption_(caption), maximum_(BarMaximum(max)), startMs_(ProgressClockMs()) {}

void TProgressState::SetPosition(int64_t value) {
    position_.store(std::clamp<int64_t>(value, 0, maximum_));
    UpdateProgressLbl();
}

void TProgressState::SetBarMaximum(int64_t max) {
    maximum_ = std::max<int64_t>(max, 1);
    UpdateProgressLbl();
}

void TProgressState::StepIt() { SetPosition(position_.load() + 1); }

void TProgressState::PressCancel() {
    cancelFlag_.store(-1);
    cancelCount_.fetch_add(1);
    if (OnCancel)
        OnCancel();
}

void TProgressState::CheckCancel(const std::string& message) const {
    if (cancelFlag_.load() != 0)
        throw ECancelOperation(message);
}

void TProgressState::UpdateProgressLbl() {
    const int64_t p = position_.load();
    int64_t bytes = -1;
    QString text;
    if (OnFormatPosition)
        OnFormatPosition(p, bytes, text);
    else
        text = QString::number(p);
    valueText_ = text;
    const TProgressLabel l = BuildProgressTimeText(p, maximum_, bytes, ProgressClockMs() - startMs_);
    timeText_ = l.text;
    timeRed_ = l.error;
    if (l.error)
        DebugWriteLn(DebugFile(), 1,
                     Format("UpdateProgressLbl \"%s\": math error \"%s\" (%d)", caption_.toStdString().c_str(),
                            "no finite estimate", l.step));
}

void DelayMs(unsigned ms) {
    QElapsedTimer t;
    t.start();
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms + 1));
        return;
    }
    while (t.elapsed() <= static_cast<qint64>(ms)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 left = static_cast<qint64>(ms) - t.elapsed() + 1;
        if (left <= 0)
            break;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(std::min<qint64>(left, INT_MAX)));
        loop.exec();
    }
}

}  // namespace core
