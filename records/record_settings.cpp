#include "records/record_settings.h"
#include "records/record_texts.h"

#include <QLocale>
#include <QRegularExpression>

#include <mutex>

namespace records {
namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
TRecordSettings& Settings() {
    static TRecordSettings s;
    return s;
}

TRecordFormats SystemFormats() {
    const QLocale loc = QLocale::system();
    TRecordFormats f;
    f.ShortDate = loc.dateFormat(QLocale::ShortFormat);
    // The header texts show a local wall-clock time of the recorder, never a zone.
    QString t = loc.timeFormat(QLocale::LongFormat);
    t.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    f.LongTime = t.trimmed();
    if (f.LongTime.isEmpty()) f.LongTime = QStringLiteral("HH:mm:ss");
    f.DecimalSeparator = loc.decimalPoint().isEmpty() ? QChar('.') : loc.decimalPoint().at(0);
    return f;
}

TRecordFormats& Formats() {
    static TRecordFormats f = SystemFormats();
    return f;
}

}  // namespace

void SetRecordSettings(TRecordSettings settings) {
    std::lock_guard<std::mutex> g(Lock());
    Settings() = std::move(settings);
}

QString ChannelName(int channel) {
    std::function<QString(int)> fn;
    {
        std::lock_guard<std::mutex> g(Lock());
        fn = Settings().ChannelName;
    }
    if (fn) return fn(channel);
    return QString::number(channel + 1);
}

bool UseSensorsByNumber(uint16_t station) {
    std::function<bool(uint16_t)> fn;
    {
        std::lock_guard<std::mutex> g(Lock());
        fn = Settings().UseSensorsByNumber;
    }
    return fn ? fn(station) : false;
}

QString DeviceNumberText(int number) {
    std::function<QString(int)> fn;
    {
        std::lock_guard<std::mutex> g(Lock());
        fn = Settings().DeviceNumberToStr;
    }
    if (fn) return fn(number);
    if (number == 65500) return RecordTextOf(txDeviceSCD);
    if (number == 65501) return RecordTextOf(txDeviceSD);
    return QString::number(number);
}

void SetRecordFormats(const TRecordFormats& formats) {
    std::lock_guard<std::mutex> g(Lock());
    Formats() = formats;
}

TRecordFormats GetRecordFormats() {
    std::lock_guard<std::mutex> g(Lock());
    return Formats();
}

}  // namespace records
