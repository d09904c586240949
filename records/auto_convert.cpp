#include "records/auto_convert.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <exception>
#include <vector>

#include "core/format.h"
#include "records/convert_hooks.h"
#include "records/convert_texts.h"
#include "records/dat_export.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "records/zdb_file.h"
#include "settings/settings_glb.h"
#include "settings/settings_overwrite.h"

namespace records {
namespace {

std::atomic<int> gAnswer{app::oaNone};

bool Converts(int a) { return a == app::oaNone || a == app::oaYes || a == app::oaAll || a == app::oaYesToAll; }

QString WithFolderDelimiter(QString f) {
    if (!f.endsWith(QChar('/'))) f += QChar('/');
    return f;
}

QString ChangeExtension(const QString& name, const QString& ext) {
    const QString file = QFileInfo(name).fileName();
    const int dot = file.lastIndexOf(QChar('.'));
    return name.left(name.size() - file.size() + (dot >= 0 ? dot : file.size())) + ext;
}

void ReportFailure(const QString& file, const std::exception& e) {
    ShowRecordMessage(file + QStringLiteral(":\r\n") + QString::fromUtf8(e.what()), true);
}

void NotInstalled(const char* what) {
    ShowRecordMessage(QString::fromStdString(core::Format(ConvertTexts().Utf8(cvNotInstalled), what)), true);
}

std::vector<QString> ChannelFiles(const QString& target, int channels) {
    std::vector<QString> names;
    for (int c = 0; c < channels; ++c) {
        QString n;
        MakeChannelFileName(n, target, c);
        names.push_back(n);
    }
    return names;
}

}  // namespace

QString ResolveSteim1Overwrite(const QString& target, int channels, int& answer) {
    const std::vector<QString> files = ChannelFiles(target, channels);
    bool anyExists = false;
    for (const QString& f : files) anyExists = anyExists || QFileInfo::exists(f);
    if (!anyExists) return target;
    app::TGlbDlg* g = app::GlbDlg();
    if (g && g->DataOverwriteSltr() == 2) {
        // Renaming is done on the name the channel files come from, for all of them at once.
        const QString file = QFileInfo(target).fileName();
        const int dot = file.lastIndexOf(QChar('.'));
        const QString ext = dot >= 0 ? file.mid(dot) : QString();
        const QString base = target.left(target.size() - ext.size());
        for (int n = 1; n < 1000000; ++n) {
            const QString candidate = base + QString::asprintf("#%3.3d", n) + ext;
            bool free = true;
            for (const QString& f : ChannelFiles(candidate, channels)) free = free && !QFileInfo::exists(f);
            if (free) return candidate;
        }
        return QString();
    }
    for (const QString& f : files) {
        if (!QFileInfo::exists(f)) continue;
        if (app::ResolveOverwrite(f, answer).isEmpty()) return QString();
        if (answer == app::oaYesToAll || answer == app::oaAll) break;
    }
    return target;
}

int AutoConvertAnswer() { return gAnswer.load(); }
void SetAutoConvertAnswer(int answer) { gAnswer.store(answer); }

bool ConvertZDBWithOverwrite(const QString& folder, const QString& fileName, int& answer) {
    if (answer == app::oaNo || answer == app::oaNoToAll) return false;
    const TRecordFileKind kind = RecordFileKindOf(fileName);
    if (kind != TRecordFileKind::Zdb && kind != TRecordFileKind::Cdb) return false;
    const QString dir = WithFolderDelimiter(folder);
    const QString src = dir + QFileInfo(fileName).fileName();
    QString target;
    MakeOutputFileName(target, dir, src, QString(), QStringLiteral(".qdb"), true);
    const QString resolved = app::ResolveOverwrite(target, answer);
    if (resolved.isEmpty() || !Converts(answer)) return false;
    try {
        if (!ConvertZDBToQDB(src, resolved)) return false;
    } catch (const EFilerError& e) {
        // The source stays where it was; the failure is shown.
        ReportFailure(src, e);
        return false;
    }
    if (!SameFile(src, resolved)) QFile::remove(src);
    return true;
}

bool DoAutoConvert(const QString& fileName, const core::TLoaderQueueItemPtr& item) {
    app::TGlbDlg* g = app::GlbDlg();
    const int kind = g ? g->ZDBAutoConvert() : 0;
    if (!item || kind == 0 || !QFileInfo(fileName).isFile()) return true;
    const bool overwriteAll = item->Param != 0;
    if (AutoConvertAnswer() == app::oaNoToAll && !overwriteAll) return true;
    const QString folder = WithFolderDelimiter(QFileInfo(fileName).path());
    int answer = overwriteAll ? app::oaYesToAll : AutoConvertAnswer();
    try {
        if (kind == 1) {
            ConvertZDBWithOverwrite(folder, fileName, answer);
        } else if (kind >= 2 && kind <= 4) {
            QString target;
            MakeOutputFileName(target, folder, fileName, QString(), QString(), true);
            target = ChangeExtension(target, kind == 4 ? QStringLiteral(".dat") : QStringLiteral(".mseed"));
            QString resolved;
            if (kind == 3) {
                TQDBHeader h;
                ReadFileHeader(fileName, h);
                resolved = ResolveSteim1Overwrite(target, std::min<int>(h.ChannelCount, kMaxChannels), answer);
            } else {
                resolved = app::ResolveOverwrite(target, answer);
            }
            if (!resolved.isEmpty() && Converts(answer)) {
                const TMiniSeedHooks hooks = GetMiniSeedHooks();
                if (kind == 4) {
                    ConvertToDAT(fileName, resolved);
                } else if (kind == 2) {
                    if (hooks.ConvertFloat)
                        hooks.ConvertFloat(fileName, resolved);
                    else
                        NotInstalled("miniSEED float");
                } else {
                    if (hooks.ConvertSteim1)
                        hooks.ConvertSteim1(fileName, resolved);
                    else
                        NotInstalled("miniSEED STEIM1");
                }
            }
        }
    } catch (const std::exception& e) {
        ReportFailure(fileName, e);
    }
    if (!overwriteAll) SetAutoConvertAnswer(answer);
    return true;
}

core::TLoaderQueueItemPtr MakeAutoConvertItem(bool overwriteAll) {
    auto item = std::make_shared<core::TLoaderStdQueueItem>();
    item->OnHandle = &DoAutoConvert;
    item->Param = overwriteAll ? 1 : 0;
    return item;
}

void InstallAutoConvertQueue(std::function<void(const QString&, core::TLoaderQueueItemPtr)> addItem) {
    if (!addItem) {
        app::SetAutoConvertRoutine({});
        return;
    }
    app::SetAutoConvertRoutine(
        [add = std::move(addItem)](const QString& fileName, bool overwriteAll) { add(fileName, MakeAutoConvertItem(overwriteAll)); });
}

}  // namespace records
