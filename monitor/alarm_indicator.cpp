#include "monitor/alarm_indicator.h"

#include "core/codepage.h"

#include <QFile>

#include <algorithm>

namespace monitor {

QDateTime TAlarmIndicatorModel::Now() const { return env_.Now ? env_.Now() : QDateTime::currentDateTime(); }

int TAlarmIndicatorModel::Add(const QString& text) {
    if (!env_.UseGroups || !env_.UseGroups())
        return -1;
    created_ = true;
    if (text.isEmpty())
        return -1;
    // The smallest tag no line carries: tags stay small and never collide however lines come
    // and go.
    std::vector<int> used;
    for (const TLine& l : lines_)
        used.push_back(l.tag);
    std::sort(used.begin(), used.end());
    int tag = 0;
    for (int u : used) {
        if (u == tag)
            ++tag;
        else if (u > tag)
            break;
    }
    const QDateTime when = Now();
    const QString line = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(": ") + text;
    lines_.push_back({tag, line});
    WriteLog(when, line);
    return tag;
}

void TAlarmIndicatorModel::Remove(int tag) {
    if (!created_)
        return;
    std::erase_if(lines_, [tag](const TLine& l) { return l.tag == tag; });
}

bool TAlarmIndicatorModel::ShouldShow() const {
    return !lines_.empty() && env_.RestoreOnAlarm && env_.RestoreOnAlarm();
}

QString TAlarmIndicatorModel::LogFileName(const QDate& day) const {
    const QString folder = env_.LogFolder ? env_.LogFolder() : QString();
    if (folder.isEmpty())
        return QString();
    return folder + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_alrm.log");
}

void TAlarmIndicatorModel::WriteLog(const QDateTime& when, const QString& line) {
    if (!env_.SaveEvents || !env_.SaveEvents())
        return;
    const QString name = LogFileName(when.date());
    if (name.isEmpty())
        return;
    const bool append = env_.AppendFile && env_.AppendFile() && QFile::exists(name);
    QFile f(name);
    if (!f.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return;
    f.write(core::Encode8Bit(line) + "\r\n");
}

}  // namespace monitor
