#include "app/record_commands_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

#include "core/codepage.h"
#include "gaugix/gaugix.h"
#include "records/auto_convert.h"
#include "records/zdb_file.h"
#include "settings/names_recorder.h"
#include "settings/settings_overwrite.h"

namespace app {

namespace {

QString WithDelimiter(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(QChar('/')) ? folder : folder + QChar('/');
}

}  // namespace

bool IsRecordFileName(const QString& fileName) {
    using records::TRecordFileKind;
    const TRecordFileKind k = records::RecordFileKindOf(fileName);
    return k == TRecordFileKind::Qdb || k == TRecordFileKind::Zdb || k == TRecordFileKind::Cdb;
}

QString ProposedOutputName(const QString& fileName, TRecordOp op) {
    const QFileInfo fi(fileName);
    QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    QString base = dot > 0 ? name.left(dot) : name;
    if (records::RecordFileKindOf(name) == records::TRecordFileKind::Qdb) {
        const char* suffix = op == TRecordOp::Integrate ? "_int" : op == TRecordOp::Differentiate ? "_diff" : "_mean";
        return base + QLatin1String(suffix) + name.mid(dot);
    }
    return base + QStringLiteral(".qdb");
}

records::TSensorTypes HeaderSensorTypes(const records::TQDBHeader& h) {
    int32_t t[records::kMaxChannels] = {};
    QDBSenWordToArray(h.SenType, h.SenWord, t);
    records::TSensorTypes types{};
    for (size_t i = 0; i < records::kMaxChannels; ++i) types[i] = t[i];
    return types;
}

bool HasMotionSensor(const records::TSensorTypes& types) {
    for (int32_t t : types)
        if (t == 1 || t == 2)
            return true;
    return false;
}

void SetHeaderSensors(records::TQDBHeader& h, const records::TSensorTypes& types,
                      const records::TSensorScales& scales) {
    int32_t t[records::kMaxChannels];
    for (size_t i = 0; i < records::kMaxChannels; ++i) t[i] = types[i] == 1 || types[i] == 2 ? types[i] : 0;
    h.SenType = 0;
    h.SenScale = 0;
    h.SenWord = static_cast<uint16_t>(QDBSenArrayToWord(t));
    for (size_t i = 0; i < records::kMaxChannels; ++i) h.SenScales[i] = i < h.ChannelCount ? scales[i] : 0.0f;
}

void ClearHeaderSensors(records::TQDBHeader& h) {
    h.SenType = 0;
    h.SenScale = 0;
    h.SenWord = 0;
    h.SenScales.fill(0.0f);
}

void SetHeaderCoords(records::TQDBHeader& h, double latitudeDeg, double longitudeDeg, double altitude,
                     const QString& pointCode) {
    h.Latitude = static_cast<float>(latitudeDeg * M_PI / 180.0);
    h.Longitude = static_cast<float>(longitudeDeg * M_PI / 180.0);
    h.Altitude = static_cast<float>(altitude);
    h.PointCode.fill('\0');
    const std::string code = core::Encode8BitStd(pointCode);
    std::memcpy(h.PointCode.data(), code.data(), std::min(code.size(), h.PointCode.size()));
}

void ClearHeaderCoords(records::TQDBHeader& h) {
    h.Latitude = 0;
    h.Longitude = 0;
    h.Altitude = 0;
    h.PointCode.fill('\0');
}

QString HeaderPointCode(const records::TQDBHeader& h) {
    size_t n = 0;
    while (n < h.PointCode.size() && h.PointCode[n] != '\0') ++n;
    return core::Decode8Bit(std::string_view(h.PointCode.data(), n));
}

bool SensorAnswerAccepts(int result) { return result == 1 || result == 6 || result == 10; }

std::optional<TIntDiffSensors> IntDiffSensors(const records::TQDBHeader& h, bool useVelAksSensors,
                                              const TSensorAsk& ask) {
    TIntDiffSensors s;
    if (!useVelAksSensors)
        return s;
    s.Types = HeaderSensorTypes(h);
    if (HasMotionSensor(s.Types))
        return s;
    for (size_t i = 0; i < records::kMaxChannels; ++i) s.Scales[i] = i < h.ChannelCount ? h.SenScales[i] : 0.0f;
    if (!ask || !SensorAnswerAccepts(ask(h.StationNum, h.ChannelCount, h.Processing, s.Types, s.Scales)))
        return std::nullopt;
    return s;
}

bool RunRecordOp(const QString& src, const QString& dest, TRecordOp op, const TIntDiffSensors& sensors) {
    switch (op) {
        case TRecordOp::Integrate:
            return records::IntegrateAll(src, dest, records::kIntegrate, sensors.Types, &sensors.Scales);
        case TRecordOp::Differentiate:
            return records::IntegrateAll(src, dest, records::kDifferentiate, sensors.Types, &sensors.Scales);
        case TRecordOp::RemoveMean:
            return records::RemoveMeanAll(src, dest);
    }
    return false;
}

void WriteRecordHeader(const QString& fileName, const records::TQDBHeader& h) {
    using records::TRecordFileKind;
    const TRecordFileKind k = records::RecordFileKindOf(fileName);
    std::unique_ptr<records::TZDBFile> f;
    if (k == TRecordFileKind::Zdb || k == TRecordFileKind::Cdb)
        f = std::make_unique<records::TZDBFile>(fileName, records::fmOpenReadWrite | records::fmShareExclusive);
    else
        f = std::make_unique<records::TQDBFile>(fileName, records::fmOpenReadWrite | records::fmShareExclusive);
    f->WriteHeader(h);
}

TConvertTally ConvertFiles(const QString& folder, const QStringList& names, int& answer, TConvertTally tally) {
    const QString dir = WithDelimiter(folder);
    for (const QString& name : names) {
        if (answer == oaCancel) {
            tally.Cancelled = true;
            break;
        }
        if (records::ConvertZDBWithOverwrite(dir, name, answer))
            ++tally.Converted;
    }
    if (answer == oaCancel)
        tally.Cancelled = true;
    return tally;
}

QStringList SubtreeFolders(const QString& root) {
    QStringList out{WithDelimiter(root)};
    const QStringList subs = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& s : subs) out += SubtreeFolders(WithDelimiter(root) + s);
    return out;
}

TConvertTally ConvertSubtree(const QString& root, int& answer) {
    TConvertTally tally;
    for (const QString& folder : SubtreeFolders(root)) {
        QStringList zdb;
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
            if (records::RecordFileKindOf(name) == records::TRecordFileKind::Zdb)
                zdb << name;
        tally = ConvertFiles(folder, zdb, answer, tally);
        if (tally.Cancelled)
            break;
    }
    return tally;
}

std::vector<std::pair<QString, int>> NewSensorFileItems(const QStringList& existingCaptions,
                                                        const std::vector<std::pair<QString, int>>& pages) {
    std::vector<std::pair<QString, int>> out;
    QStringList have = existingCaptions;
    for (const auto& [caption, recorder] : pages) {
        if (recorder < 1 || recorder >= kDeviceSCD || have.contains(caption))
            continue;
        have << caption;
        out.emplace_back(caption, recorder);
    }
    return out;
}

QStringList DistributeParamFile(const QString& file, const std::vector<int>& recorders,
                                const std::function<QString(int recorder)>& folderOf) {
    QStringList made;
    if (!folderOf)
        return made;
    for (int r : recorders) {
        const QString folder = WithDelimiter(folderOf(r));
        if (folder.isEmpty() || !QDir().mkpath(folder))
            continue;
        const QString target = folder + QStringLiteral("SYSTEM") + DeviceNumberToStr5(r) + QStringLiteral(".cfg");
        if (QFileInfo::exists(target))
            continue;
        if (records::CopyFileWithProgress(file, target))
            made << target;
    }
    return made;
}

}  // namespace app
