// Arbitrary text as the TCP connection time the operator types (and as the stored time the
// main window reads back at start): a text that is a time writes back to itself, the minutes
// always land in 2 .. 28800, and Set with a text that is no time sends nothing and changes
// no connection time, while one that is a time moves the connection time into the window
// of 2 minutes to 20 days from now, whatever the link answers.
#include "pages/tcp_conn_times.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QDateTime now(QDate(2025, 1, 10), QTime(14, 0, 0));

    const QDateTime t = pages::ParseConnTime(text);
    if (t.isValid()) {
        Check(pages::ParseConnTime(pages::ConnTimeText(t)) == t);
        bool changed = false;
        const int m = pages::ClampConnMinutes(pages::MinutesBetween(t, now), &changed);
        Check(m >= pages::kMinConnMinutes && m <= pages::kMaxConnMinutes);
    }
    (void)QLocale().toDateTime(text, QLocale::ShortFormat);

    double connTime = 0;
    int errors = 0;
    pages::TTCPConnTimeModel model({QStringLiteral("17")}, connTime, [now] { return now; });
    model.onError = [&errors](const QString&) { ++errors; };
    model.SetEditText(text);
    model.SetClick();
    if (!t.isValid()) {
        Check(connTime == 0 && errors > 0 && model.Editing());
    } else {
        const double from = double(now.toMSecsSinceEpoch());
        Check(connTime >= from + pages::kMinConnMinutes * 60000.0 && connTime <= from + pages::kMaxConnMinutes * 60000.0);
    }
    return 0;
}
