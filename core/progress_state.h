#pragma once
// The rules of a progress panel without its window: position, Cancel, and the texts of the
// position and time labels. Workers may read the cancel flag from any thread.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace core {

// Raised by long operations that find their panel's Cancel pressed.
class ECancelOperation : public std::runtime_error {
public:
    explicit ECancelOperation(const std::string& msg) : std::runtime_error(msg) {}
};

struct TProgressLabel {
    QString text;
    bool error = false;  // shown in red
    int step = 1;        // how far the computation got
};

// The time label from the bar position and maximum, the bytes done (-1 unknown) and the time
// since the panel was created.
TProgressLabel BuildProgressTimeText(int64_t position, int64_t maximum, int64_t bytes, int64_t elapsedMs);

// Monotonic milliseconds; tests may replace the clock.
int64_t ProgressClockMs();
void SetProgressClock(std::function<int64_t()> clock);

class TProgressState {
public:
    using TFormatPosition = std::function<void(int64_t position, int64_t& bytes, QString& text)>;

    TProgressState(const QString& caption, int64_t max);

    // Max - 1 when Max > 2, else 1.
    static int64_t BarMaximum(int64_t max) { return max > 2 ? max - 1 : 1; }

    const QString& Caption() const { return caption_; }
    int64_t Maximum() const { return maximum_; }
    // Sets the bar maximum itself (at least 1), for operations that learn their size late.
    void SetBarMaximum(int64_t max);
    int64_t Position() const { return position_.load(); }
    void SetPosition(int64_t value);
    void StepIt();

    // 0 until Cancel is pressed, then -1; any non-zero value cancels.
    std::atomic<int32_t>* CancelFlagAddress() { return &cancelFlag_; }
    int32_t CancelFlag() const { return cancelFlag_.load(); }
    int32_t CancelCount() const { return cancelCount_.load(); }
    // The Cancel button's press.
    void PressCancel();
    // Raises ECancelOperation with the message when Cancel has been pressed.
    void CheckCancel(const std::string& message) const;

    std::function<void()> OnCancel;
    TFormatPosition OnFormatPosition;

    void UpdateProgressLbl();
    const QString& ValueText() const { return valueText_; }
    const QString& TimeText() const { return timeText_; }
    bool TimeTextRed() const { return timeRed_; }
    int64_t StartMs() const { return startMs_; }

private:
    QString caption_;
    int64_t maximum_;
    int64_t startMs_;
    std::atomic<int64_t> position_{0};
    std::atomic<int32_t> cancelFlag_{0};
    std::atomic<int32_t> cancelCount_{0};
    QString valueText_;
    QString timeText_;
    bool timeRed_ = false;
};

// Lets the event loop run until more than ms milliseconds have passed; it sleeps in the
// loop between events rather than spinning.
void DelayMs(unsigned ms);

}  // namespace core
