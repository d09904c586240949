#include "app/record_commands.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

#include <exception>

#include "app/fragmenter.h"
#include "app/record_commands_rules.h"
#include "app/record_commands_texts.h"
#include "core/format.h"
#include "core/trace.h"
#include "records/zdb_file.h"
#include "settings/names_recorder.h"
#include "settings/sensor_file.h"
#include "settings/settings_glb.h"
#include "settings/settings_overwrite.h"

namespace app {

namespace {

QString Fmt(RecordCommandText t, int n) { return QString::fromStdString(core::Format(RcText(t), n)); }

QString Caption() { return QGuiApplication::applicationDisplayName(); }

void ShowError(QWidget* parent, const QString& text) {
    core::DebugWriteLn(core::DebugFile(), 1, text);
    QMessageBox::critical(parent, Caption(), text);
}

// Runs a command body; whatever it raises is shown, never lost, and the panel's monitor
// and list are put right again.
class TCommandScope {
public:
    TCommandScope(QWidget* parent, const TRecordCommandServices& s, bool suspend)
        : parent_(parent), s_(s), suspend_(suspend) {
        if (suspend_ && s_.suspendMonitor)
            s_.suspendMonitor(true);
    }
    ~TCommandScope() {
        if (suspend_ && s_.suspendMonitor)
            s_.suspendMonitor(false);
        if (rebuild_ && s_.rebuildList)
            s_.rebuildList();
    }
    void Rebuild() { rebuild_ = true; }
    template <typename F>
    void Run(F&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            ShowError(parent_, QString::fromUtf8(e.what()));
        }
    }

private:
    QWidget* parent_;
    const TRecordCommandServices& s_;
    bool suspend_;
    bool rebuild_ = false;
};

void NotAvailable(QWidget* parent) { ShowNotAvailable(parent); }

struct TRecord {
    QString Path;
    records::TQDBHeader Header;
};

// The selected record files whose header can be read.
std::vector<TRecord> WithHeaders(const QStringList& paths) {
    std::vector<TRecord> out;
    for (const QString& p : paths) {
        if (!IsRecordFileName(p))
            continue;
        TRecord r{p, {}};
        try {
            if (records::ReadFileHeader(p, r.Header) > 0)
                out.push_back(r);
        } catch (const records::EFilerError&) {
        }
    }
    return out;
}

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath() + QChar('/'); }

QString ChooseSaveName(QWidget* parent, const TRecordCommandServices& s, const QString& folder,
                       const QString& proposed) {
    if (s.chooseSaveName)
        return s.chooseSaveName(folder, proposed);
    // "QDB-files (*.qdb)|*.qdb|All files (*.*)|*.*" as the file dialog writes filters.
    const QStringList parts = RecordCommandTexts()[rcSaveFilter].split(QChar('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    QFileDialog dlg(parent, QString(), folder, filters.join(QStringLiteral(";;")));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("qdb"));
    dlg.selectFile(proposed);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
}

void ProcessCommand(QWidget* parent, const TRecordCommandServices& s, const QStringList& paths, TRecordOp op) {
    const std::vector<TRecord> files = WithHeaders(paths.mid(0, 1));
    if (files.empty())
        return;
    const TRecord& f = files.front();
    TCommandScope scope(parent, s, false);
    scope.Run([&] {
        std::optional<TIntDiffSensors> sensors = TIntDiffSensors{};
        if (op != TRecordOp::RemoveMean) {
            TGlbDlg* g = GlbDlg();
            TSensorAsk ask;
            if (s.sensorDialog)
                ask = [&](int recorder, int channels, int processing, records::TSensorTypes& t,
                          records::TSensorScales& sc) {
                    return s.sensorDialog(recorder, channels, processing, t.data(), sc.data(), nullptr, false);
                };
            sensors = IntDiffSensors(f.Header, g && g->UseVelAksSensorsFlag(), ask);
            if (!sensors)
                return;
        }
        const QString dest = ChooseSaveName(parent, s, FolderOf(f.Path), ProposedOutputName(f.Path, op));
        if (dest.isEmpty())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct TRestore {
            ~TRestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        if (RunRecordOp(f.Path, dest, op, *sensors))
            scope.Rebuild();
    });
}

// Writes the headers one after the other; a file that fails is named and the rest go on.
void WriteHeaders(QWidget* parent, const std::vector<TRecord>& files, TCommandScope& scope) {
    for (const TRecord& f : files) {
        try {
            WriteRecordHeader(f.Path, f.Header);
            scope.Rebuild();
        } catch (const std::exception& e) {
            ShowError(parent, QString::fromStdString(
                                  core::Format(RcText(rcHeaderWriteFailed), f.Path.toStdString().c_str(), e.what())));
        }
    }
}

// The Add commands ask for each file in turn: ask fills in the file's entry and returns the
// window's modal result. "Yes to all" gives its entry to every file after it unasked, Cancel
// and "No to all" end the round (what was chosen before is still written), any other answer
// but OK and Yes passes the file over. put writes the entry into the header.
template <class Entry, class Ask, class Put>
void AddToHeaders(QWidget* parent, const TRecordCommandServices& s, const QStringList& paths, Ask ask, Put put) {
    std::vector<TRecord> files = WithHeaders(paths);
    TCommandScope scope(parent, s, true);
    std::vector<TRecord> chosen;
    bool toAll = false;
    Entry all{};
    for (TRecord& f : files) {
        Entry e{};
        if (toAll) {
            e = all;
        } else {
            const int r = ask(f.Header, files.size() > 1, e);
            if (r == 2 || r == 9)
                break;
            if (r != 6 && r != 10 && r != 1)
                continue;
            if (r == 10) {
                toAll = true;
                all = e;
            }
        }
        put(f.Header, e);
        chosen.push_back(f);
    }
    WriteHeaders(parent, chosen, scope);
}

struct TSensorEntry {
    records::TSensorTypes types{};
    records::TSensorScales scales{};
};

void SensorsAdd(QWidget* parent, const TRecordCommandServices& s, const QStringList& paths) {
    if (!s.sensorDialog)
        return NotAvailable(parent);
    AddToHeaders<TSensorEntry>(
        parent, s, paths,
        [&](const records::TQDBHeader& h, bool toAllButtons, TSensorEntry& e) {
            e.types = HeaderSensorTypes(h);
            for (size_t i = 0; i < records::kMaxChannels; ++i)
                e.scales[i] = i < h.ChannelCount ? h.SenScales[i] : 0.0f;
            return s.sensorDialog(h.StationNum, h.ChannelCount, h.Processing, e.types.data(), e.scales.data(), nullptr,
                                  toAllButtons);
        },
        [](records::TQDBHeader& h, const TSensorEntry& e) { SetHeaderSensors(h, e.types, e.scales); });
}

void CoordsAdd(QWidget* parent, const TRecordCommandServices& s, const QStringList& paths) {
    if (!s.coordsDialog)
        return NotAvailable(parent);
    AddToHeaders<TCoordEntry>(
        parent, s, paths,
        [&](const records::TQDBHeader& h, bool toAllButtons, TCoordEntry& e) {
            e.PointCode = HeaderPointCode(h);
            return s.coordsDialog(DeviceNumberToStr(h.StationNum), e.PointCode, toAllButtons, e);
        },
        [](records::TQDBHeader& h, const TCoordEntry& e) {
            SetHeaderCoords(h, e.LatitudeDeg, e.LongitudeDeg, e.Altitude, e.PointCode);
        });
}

// "Remove" asks once for the whole selection, then writes the cleared headers.
void ClearHeaders(QWidget* parent, const TRecordCommandServices& s, const QStringList& paths, bool sensors) {
    std::vector<TRecord> files = WithHeaders(paths);
    if (files.empty())
        return;
    const QString ask = Fmt(sensors ? rcRemoveSensorsAsk : rcRemoveCoordsAsk, static_cast<int>(files.size()));
    if (QMessageBox::question(parent, Caption(), ask, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    TCommandScope scope(parent, s, true);
    for (TRecord& f : files) sensors ? ClearHeaderSensors(f.Header) : ClearHeaderCoords(f.Header);
    WriteHeaders(parent, files, scope);
}

void Fragment(QWidget* parent, const TRecordCommandServices& s, const QStringList& paths) {
    const std::vector<TRecord> files = WithHeaders(paths.mid(0, 1));
    if (files.empty())
        return;
    TCommandScope scope(parent, s, true);
    scope.Run([&] {
        TGlbDlg* g = GlbDlg();
        TFragmentUi ui;
        ui.information = [parent](const QString& t) { QMessageBox::information(parent, Caption(), t); };
        ui.confirm = [parent](const QString& t) {
            return QMessageBox::question(parent, Caption(), t, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                   QMessageBox::Yes;
        };
        ui.longOperation = s.longOperation;
        int answer = oaYes;
        const TFragmentReport r = FragmentRecord(files.front().Path, g ? g->FragmentLength() : 1440, ui, answer);
        if (!r.Written.isEmpty())
            scope.Rebuild();
    });
}

void ConvertCommand(QWidget* parent, const TRecordCommandServices& s, const QStringList& paths, const QString& folder,
                    bool tree) {
    TCommandScope scope(parent, s, true);
    scope.Run([&] {
        int answer = oaYes;
        TConvertTally t;
        if (tree) {
            t = ConvertSubtree(folder, answer);
        } else {
            QStringList names;
            for (const QString& p : paths) names << QFileInfo(p).fileName();
            t = ConvertFiles(folder.isEmpty() && !paths.isEmpty() ? FolderOf(paths.first()) : folder, names, answer);
        }
        core::DebugWriteLn(core::DebugFile(), 1, Fmt(rcConvertTree, t.Converted));
        if (t.Converted > 0)
            scope.Rebuild();
    });
}

void CreateConfigFile(QWidget* parent, const TRecordCommandServices& s) {
    if (!s.paramFileDialog)
        return NotAvailable(parent);
    QString saved;
    if (!s.paramFileDialog(saved) || saved.isEmpty())
        return;
    TGlbDlg* g = GlbDlg();
    if (!g || !g->UseRSSGrpFlag())
        return;
    std::vector<int> recorders;
    for (int row = 0; row < g->GetStaticStationCount(); ++row) recorders.push_back(g->GetStationNumberByRow(row));
    TCommandScope scope(parent, s, false);
    scope.Run([&] { DistributeParamFile(saved, recorders, s.stationFolder); });
}

}  // namespace

QString SensorFileInDataFolder(int recorder) {
    TGlbDlg* g = GlbDlg();
    const QString folder = g ? g->GetDataFolder() : QString();
    return FindFileIgnoringCase(folder, SensorFileName(recorder));
}

void ShowNotAvailable(QWidget* parent) {
    QMessageBox::information(parent, Caption(), RecordCommandTexts()[rcNoService]);
}

bool EditSensorFileInDialog(QWidget* parent, const TRecordCommandServices& s, const QString& fileName) {
    if (!s.sensorDialog) {
        NotAvailable(parent);
        return false;
    }
    bool saved = false;
    TCommandScope scope(parent, s, false);
    scope.Run([&] {
        saved = EditSensorFile(fileName, [&](int recorder, int channels, TSensorFileData& d) {
            int set = d.SetNumber;
            const int r = s.sensorDialog(recorder, channels, 0, d.Types.data(), d.Scales.data(), &set, false);
            d.SetNumber = set;
            return r;
        });
    });
    return saved;
}

std::map<QString, TRecordCommand> MakeRecordCommands(QWidget* parent, const TRecordCommandServices& services) {
    // Each command keeps its own copy of the services: the map outlives the caller's struct.
    const auto s = std::make_shared<TRecordCommandServices>(services);
    std::map<QString, TRecordCommand> m;
    m[QStringLiteral("mmPCFileConvert")] = [parent, s](const QStringList& p, const QString& f) {
        ConvertCommand(parent, *s, p, f, false);
    };
    m[QStringLiteral("pmPCFileConvertTree")] = [parent, s](const QStringList& p, const QString& f) {
        ConvertCommand(parent, *s, p, f, true);
    };
    m[QStringLiteral("mmPCFileInt")] = [parent, s](const QStringList& p, const QString&) {
        ProcessCommand(parent, *s, p, TRecordOp::Integrate);
    };
    m[QStringLiteral("mmPCFileDiff")] = [parent, s](const QStringList& p, const QString&) {
        ProcessCommand(parent, *s, p, TRecordOp::Differentiate);
    };
    m[QStringLiteral("mmPCFileDelMean")] = [parent, s](const QStringList& p, const QString&) {
        ProcessCommand(parent, *s, p, TRecordOp::RemoveMean);
    };
    m[QStringLiteral("mmPCFileRepair")] = [parent, s](const QStringList& p, const QString&) {
        if (!s->repairDialog)
            return NotAvailable(parent);
        QStringList bare;
        for (const QString& path : p) {
            if (!IsRecordFileName(path))
                continue;
            records::TQDBHeader h;
            bool readable = false;
            try {
                readable = records::ReadFileHeader(path, h) > 0;
            } catch (const records::EFilerError&) {
            }
            if (!readable)
                bare << path;
        }
        if (!bare.isEmpty() && s->repairDialog(bare) && s->rebuildList)
            s->rebuildList();
    };
    m[QStringLiteral("mmPCFileAnalize")] = [parent, s](const QStringList& p, const QString&) {
        if (!s->analyse)
            return NotAvailable(parent);
        if (!p.isEmpty())
            s->analyse(p.first());
    };
    m[QStringLiteral("mmPCFileAdvanced")] = [parent, s](const QStringList& p, const QString&) {
        if (!s->channelConverter)
            return NotAvailable(parent);
        std::vector<std::pair<QString, records::TQDBHeader>> files;
        for (const TRecord& r : WithHeaders(p)) files.emplace_back(r.Path, r.Header);
        if (!files.empty())
            s->channelConverter(files);
    };
    m[QStringLiteral("mmPCFileSensorsAdd")] = [parent, s](const QStringList& p, const QString&) {
        SensorsAdd(parent, *s, p);
    };
    m[QStringLiteral("mmPCFileSensorsDel")] = [parent, s](const QStringList& p, const QString&) {
        ClearHeaders(parent, *s, p, true);
    };
    m[QStringLiteral("mmPCFileCoordsAdd")] = [parent, s](const QStringList& p, const QString&) {
        CoordsAdd(parent, *s, p);
    };
    m[QStringLiteral("mmPCFileCoordsDel")] = [parent, s](const QStringList& p, const QString&) {
        ClearHeaders(parent, *s, p, false);
    };
    m[QStringLiteral("mmCreateConfigFile")] = [parent, s](const QStringList&, const QString&) {
        CreateConfigFile(parent, *s);
    };
    m[QStringLiteral("mmPCFileCSSConvert")] = [parent, s](const QStringList&, const QString& f) {
        if (!s->cssConverter)
            return NotAvailable(parent);
        s->cssConverter(f);
    };
    const std::pair<const char*, int> batch[] = {
        {"mmPCFileSeedFloatConvert", 0}, {"mmPCFileSeedSTEIM1Convert", 1}, {"mmPCFileDatConvert", 2}};
    for (const auto& [name, tag] : batch) {
        m[QString::fromLatin1(name)] = [parent, s, tag = tag](const QStringList&, const QString& f) {
            if (!s->batchConverter)
                return NotAvailable(parent);
            s->batchConverter(f, s->filterIndex ? s->filterIndex() : 0, tag);
        };
    }
    m[QStringLiteral("mmPCFileZDBFragment")] = [parent, s](const QStringList& p, const QString&) {
        Fragment(parent, *s, p);
    };
    m[QStringLiteral("mmCreateCommonSensorFile")] = [parent, s](const QStringList&, const QString&) {
        EditSensorFileInDialog(parent, *s, SensorFileInDataFolder(0));
    };
    m[QStringLiteral("mmCreateSensorFile")] = [parent, s](const QStringList& p, const QString&) {
        const int recorder = p.isEmpty() ? 0 : StrToDeviceNumber(p.first());
        if (recorder < 0 || recorder > kMaxDeviceNumber)
            return;
        EditSensorFileInDialog(parent, *s, SensorFileInDataFolder(recorder));
    };
    return m;
}

}  // namespace app
