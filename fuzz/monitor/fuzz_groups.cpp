// Arbitrary text as a "GroupList" registry value: the rows and fields split as stored
// (quotes protect the separators, a doubled quote is one), every row has its eleven fields,
// and the rows written back quoted parse to the very same rows. Every field goes through the
// colour, number and unit readers of the group editor, and the set finds members by text.
#include "monitor/rss_groups.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

QString Quoted(QString f) {
    f.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QStringLiteral("\"") + f + QStringLiteral("\"");
}

QString Written(const std::vector<monitor::TGroupRow>& rows) {
    QStringList out;
    for (const monitor::TGroupRow& r : rows) {
        QStringList fields;
        for (const QString& f : r)
            fields << Quoted(f);
        out << fields.join(QChar(';'));
    }
    return out.join(QChar('#'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<monitor::TGroupRow> rows = monitor::ParseGroupList(text);
    for (const monitor::TGroupRow& r : rows) {
        Check(!r[monitor::gfColor].isEmpty());
        for (const QString& f : r) {
            Check(f == f.trimmed());
            if (const auto v = monitor::ParseGroupNumber(f))
                Check(!std::isnan(*v));
            const int unit = monitor::FactorUnitKind(f);
            Check(unit >= 0 && unit <= 2);
        }
        (void)monitor::GroupRowColor(r);
    }
    Check(monitor::ParseGroupList(Written(rows)) == rows);

    monitor::TRSSGroupSet set;
    monitor::TRSSGroup g;
    g.rows = rows;
    set.Add(g);
    for (const monitor::TGroupRow& r : rows) {
        const monitor::TRSSGroup* found = set.FindByRecorderText(r[monitor::gfRecorder]);
        Check(found && found->Member(r[monitor::gfRecorder]) != nullptr);
    }
    for (int rss : {1, 17, 65500, 65501})
        (void)set.FindByNumber(rss);
    return 0;
}
