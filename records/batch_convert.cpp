#include "records/batch_convert.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "core/format.h"
#include "records/auto_convert.h"
#include "records/convert_hooks.h"
#include "records/convert_texts.h"
#include "records/dat_export.h"
#include "records/record_convert.h"
#include "records/record_progress.h"
#include "records/tool_texts.h"
#include "records/zdb_file.h"
#include "settings/settings_overwrite.h"

namespace records {

namespace {

bool Converts(int a) { return a == app::oaYes || a == app::oaAll || a == app::oaYesToAll; }

QString ChangeExtension(const QString& name, const QString& ext) {
    const QString file = QFileInfo(name).fileName();
    const int dot = file.lastIndexOf(QChar('.'));
    return name.left(name.size() - file.size() + (dot >= 0 ? dot : file.size())) + ext;
}

void Walk(const QString& dir, const std::function<bool(const QString&)>& wanted, QStringList& out, int depth) {
    // A tree deeper than this is a loop of bind mounts, not records.
    if (depth > 64)
        return;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink())
            continue;
        if (e.isDir())
            Walk(e.filePath(), wanted, out, depth + 1);
        else if (e.isFile() && wanted(e.fileName()))
            out << e.filePath();
    }
}

bool HasExtension(const QString& name, const char* ext) {
    return QFileInfo(name).suffix().compare(QLatin1String(ext), Qt::CaseInsensitive) == 0;
}

bool NotInstalled(const char* what) {
    throw EFilerError(core::Format(ConvertTexts().Utf8(cvNotInstalled), what));
}

}  // namespace

TMSeedConvertModel::TMSeedConvertModel(QString folder, int sourceKind, int format)
    : folder_(std::move(folder)), sourceKind_(std::clamp(sourceKind, 0, 3)), format_(std::clamp(format, 0, 2)) {}

void TMSeedConvertModel::SetSourceKind(int kind) { sourceKind_ = std::clamp(kind, 0, 3); }

void TMSeedConvertModel::SetMiniSeedFormat(int index) {
    if (MiniSeed())
        format_ = index == 1 ? bfMiniSeedSteim1 : bfMiniSeedFloat;
}

QString TMSeedConvertModel::Caption() const { return BcText(MiniSeed() ? bcCaptionMSeed : bcCaptionDat); }

QStringList TMSeedConvertModel::FillSources() const {
    QStringList out;
    const int kind = sourceKind_;
    Walk(folder_,
         [kind](const QString& n) {
             const bool q = HasExtension(n, "qdb"), z = HasExtension(n, "zdb"), c = HasExtension(n, "cdb");
             switch (kind) {
                 case bsQdb: return q;
                 case bsZdb: return z;
                 case bsCdb: return c;
                 default: return q || z || c;
             }
         },
         out, 0);
    return out;
}

QStringList TMSeedConvertModel::FillOutputs() const {
    QStringList out;
    const bool mseed = MiniSeed();
    Walk(folder_, [mseed](const QString& n) { return HasExtension(n, mseed ? "mseed" : "dat"); }, out, 0);
    return out;
}

QString TMSeedConvertModel::OutputName(const QString& source) const {
    QString name;
    MakeOutputFileName(name, QFileInfo(source).path(), source, QString(), QString(), true);
    return ChangeExtension(name, MiniSeed() ? QStringLiteral(".mseed") : QStringLiteral(".dat"));
}

TBatchResult TMSeedConvertModel::Convert(const QStringList& sources, const std::function<bool()>& stop,
                                         const std::function<void(int)>& done,
                                         const TBatchConverters& converters) const {
    TBatchConverters conv = converters;
    const TMiniSeedHooks hooks = GetMiniSeedHooks();
    if (!conv.miniSeedFloat)
        conv.miniSeedFloat = hooks.ConvertFloat ? hooks.ConvertFloat
                                                : [](const QString&, const QString&) { return NotInstalled("miniSEED float"); };
    if (!conv.miniSeedSteim1)
        conv.miniSeedSteim1 = hooks.ConvertSteim1
                                  ? hooks.ConvertSteim1
                                  : [](const QString&, const QString&) { return NotInstalled("miniSEED STEIM1"); };
    if (!conv.dat)
        conv.dat = [](const QString& s, const QString& d) { return ConvertToDAT(s, d); };

    TBatchResult r;
    int answer = app::oaYes;
    for (int i = 0; i < sources.size(); ++i) {
        const QString& src = sources[i];
        const QString target = OutputName(src);
        QStringList names;
        int channels = 0;
        if (format_ == bfMiniSeedSteim1) {
            TQDBHeader h;
            ReadFileHeader(src, h);
            channels = std::min<int>(h.ChannelCount, kMaxChannels);
            for (int c = 0; c < channels; ++c) {
                QString n;
                MakeChannelFileName(n, target, c);
                names << n;
            }
        } else {
            names << target;
        }
        const bool taken = std::any_of(names.begin(), names.end(), [](const QString& n) { return QFileInfo::exists(n); });
        QString resolved;
        if (!taken) {
            // Nothing is overwritten: no question, whatever was answered before ("No" and
            // "No to all" skip only sources whose outputs exist).
            resolved = target;
        } else if (answer != app::oaNoToAll) {
            // After "No" the rule asks again: "No" skips its own source alone.
            resolved = format_ == bfMiniSeedSteim1 ? ResolveSteim1Overwrite(target, channels, answer)
                                                   : app::ResolveOverwrite(target, answer);
            if (answer == app::oaCancel) {
                r.Cancelled = true;
                break;
            }
            if (!Converts(answer))
                resolved.clear();
        }
        if (!resolved.isEmpty()) {
            bool ok = false;
            if (format_ == bfDat)
                ok = conv.dat(src, resolved);
            else if (format_ == bfMiniSeedSteim1)
                ok = conv.miniSeedSteim1(src, resolved);
            else
                ok = conv.miniSeedFloat(src, resolved);
            if (ok)
                ++r.Converted;
        }
        ++r.Handled;
        if (done)
            done(i);
        // A stop pressed meanwhile reaches its button before the next source starts.
        LetGuiRun();
        if (stop && stop()) {
            r.Stopped = i + 1 < sources.size();
            break;
        }
    }
    return r;
}

}  // namespace records
