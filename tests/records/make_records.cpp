// Writes a folder of record files with the tests' record writers, for trying the program by
// hand: make_records FOLDER [DAYS] makes one sub-folder per day, each with records of three
// watching points (point numbers 1 to 3 in their headers), six an hour apart, three-channel
// QDB files of 100 Hz sines and one ZDB file a day.
#include "convert_fixture.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_records FOLDER [DAYS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int days = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    int written = 0;
    for (int day = 0; day < days; ++day) {
        const QString dir = folder + QStringLiteral("/day%1/").arg(day + 1);
        QDir().mkpath(dir);
        for (int point = 1; point <= 3; ++point)
            for (int k = 0; k < 6; ++k) {
                records::TQDBHeader h = rectest::MakeHeader(1, 3, 0);
                h.PointNum = static_cast<uint16_t>(point);
                h.StationNum = static_cast<uint16_t>(100 + point);
                h.StartTime = {24, 3, static_cast<uint16_t>(15 + day), static_cast<uint16_t>(2 + 3 * k + point), 0, 0, 0};
                const size_t samples = 6000 * static_cast<size_t>(1 + (k + point) % 4);  // one to four minutes
                rectest::Channels ch(3, std::vector<int32_t>(samples));
                for (size_t i = 0; i < samples; ++i)
                    for (int c = 0; c < 3; ++c)
                        ch[c][i] = static_cast<int32_t>(std::lround(
                            20000 * std::sin(2 * M_PI * (i / 100.0) * (0.5 + c + point * 0.25)) * std::exp(-1e-4 * i)));
                const QString name = dir + QStringLiteral("p%1_%2.qdb").arg(point).arg(k + 1, 2, 10, QLatin1Char('0'));
                rectest::WriteQdb(name, h, ch);
                ++written;
            }
        records::TQDBHeader z = rectest::MakeHeader(1, 1, 0);
        z.PointNum = 2;
        z.StartTime = {24, 3, static_cast<uint16_t>(15 + day), 22, 30, 0, 0};
        rectest::Channels one(1, std::vector<int32_t>(30000));
        for (size_t i = 0; i < one[0].size(); ++i)
            one[0][i] = static_cast<int32_t>(std::lround(5000 * std::sin(i / 40.0)));
        rectest::WriteZdb(dir + QStringLiteral("z%1.zdb").arg(day + 1), z, one);
        ++written;
    }
    std::printf("%d record files in %s\n", written, argv[1]);
    return 0;
}
