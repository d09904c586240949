#pragma once
// Shared by the catalogue tests: record files written byte by byte (the PC panel tests'
// fixture), times worked out with the calendar of <chrono>, and a plain reading of the
// catalogue file's sections that shares nothing with the product.

#include "catalogue/pc_database.h"
#include "tests/app/pcpanel/pc_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace cattest {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

// "[name]" and "key=value" lines; nothing else is expected in what the catalogue writes.
inline Sections ReadSections(const QString& path) {
    QFile f(path);
    Sections out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    std::string current;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const std::string line = raw.toStdString();
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            out[current];
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            out[current][line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return out;
}

inline void WriteText(const QString& path, const std::string& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// A record with the watching point at offset 40.
inline void WriteRecord(const QString& path, const pctest::TRecord& r, uint16_t point = 0) {
    std::vector<uint8_t> b = pctest::RecordBytes(
        r, path.endsWith(QLatin1String(".zdb")) || path.endsWith(QLatin1String(".cdb")));
    pctest::Put16(b, 40, point);
    pctest::Write(path, b);
}

// Days since 30 December 1899 with the fraction of the day.
inline double DateTime(int y, unsigned m, unsigned d, int h, int mi, int s, int ms = 0) {
    using namespace std::chrono;
    const auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1899} / December / day{30}};
    return static_cast<double>(days.count()) + ((h * 60 + mi) * 60 + s + ms / 1000.0) / 86400.0;
}

inline void SetMTime(const QString& path, time_t when) {
    const struct timespec t[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0);
}

// Runs the event loop until done() or the time is up; true when done.
inline bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Every catalogued folder counts as a fixed disk with the given serial.
inline catalogue::TDriveInfoReader FixedDisk(int32_t serial) {
    return [serial](const QString&) { return catalogue::TDriveFacts{3, serial}; };
}

inline const catalogue::TFileDescription* FindFile(catalogue::TPCDatabase& db, const QString& path) {
    for (const auto& r : db.Roots()) {
        const auto* list = db.GetFolderFiles(r.path, catalogue::SerialHex(r.desc->SerialNum), true);
        for (const auto& f : list ? *list : catalogue::TFileRefs{})
            if (f.path == path)
                return f.desc;
    }
    return nullptr;
}

}  // namespace cattest

#include <gtest/gtest.h>

namespace cattest {

// One application object for the program (queued calls and the GUI pumps need it).
class CoreAppEnv : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QCoreApplication* app_ = nullptr;
};

}  // namespace cattest
