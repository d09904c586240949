#pragma once
// The global settings: their values with defaults and bounds, the store under the program's
// key, and the accessors the rest of the program reads them through. The settings dialog is
// a form over this model: it edits a copy of Values() and hands it back with Apply() when
// the user saves, or calls Reload() when the user cancels.
//
// Every accessor takes the model's lock, so workers may call them; the station tables are
// read from snapshots that change only when the dialog closes or the dynamic table changes.

#include "settings/settings_groups.h"
#include "settings/settings_window.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

enum class TSettingsVariant { Program, Companion };

struct TStationRow {
    QString number;   // recorder number text
    QString address;  // IPv4 text
    QString phone;    // the companion program's third column
};

struct TGlbValues {
    // "Data"
    QString DataFolder;  // with a trailing '/'
    int SubFolder = 0;
    int Overwrite = 0;
    bool UseCache = false;
    QString CacheFolder;
    QString BackupFolder;
    QString CurrentFolder;
    bool SpectrAsTime = false;
    int MaxGraphPointCount = 8192;
    int FragmentLength = 1440;
    bool UseVelAksSensors = true;
    int ZDBAutoConvert = 0;  // 0..4; the companion program keeps 0 or 1
    int FixedMult = 0;
    int IntegratorCutFreq = 10;
    bool UseStrm = false;
    // "COM"
    std::vector<TStationRow> Stations;  // the static table, "UDP_DEV_COUNT" rows
    bool UUTVAutoUse = false;
    int UUTVNum = 0;
    QString UUTVAddr = QStringLiteral("10.0.0.197");
    int UUTVInterval = 1;
    // "Extensions", "Channels"
    QStringList Extensions;
    QStringList Channels;
    // "Graph", "Spectr", "Wind"
    TScaleParams GraphScale;
    TScaleParams SpectrScale;
    uint8_t WindType = 0;
    TWindowParams WindParams{};
    // "FilterList" (the companion program: one filter in "Filter")
    int FilterCount = 1;
    TFilterArray Filters;
};

class TGlbDlg {
public:
    explicit TGlbDlg(TSettingsVariant variant = TSettingsVariant::Program);
    TGlbDlg(TSettingsVariant variant, const QString& registryKey);
    // Saves every value once more, as the program's end always did.
    ~TGlbDlg();
    TGlbDlg(const TGlbDlg&) = delete;
    TGlbDlg& operator=(const TGlbDlg&) = delete;

    TSettingsVariant Variant() const { return variant_; }

    // Reads every value; a value that does not parse takes its default and the load goes on.
    void Reload();
    // Writes back every value this instance holds. The companion program writes nothing
    // when a station number is no integer or the data folder is missing; error then holds
    // the message.
    bool Save(QString* error = nullptr);

    TGlbValues Values() const;
    // The dialog closed with Save: takes the edited values and saves them.
    bool Apply(const TGlbValues& values, QString* error = nullptr);

    // Folders, created (with parents) when missing; a folder that cannot be created is
    // traced and handed to the folder error handler.
    QString GetDataFolder();
    QString GetCacheFolder();
    QString GetBackupFolder();
    QString GetLogFolder();
    QString GetCameraFolder();
    QString GetMapFolder();
    QString GetCurrentFolder(const QString& folder = QString());
    QString GetOpenDialogFilter() const;

    // Station tables (rows 0..N-1 static, N.. dynamic).
    void GetStationNumbers(QStringList& list) const;
    int GetStaticStationCount() const;
    int GetStationCount() const;
    int GetStationNumberByRow(int row) const;
    QString GetStationAddressByRow(int row) const;
    QString GetStationAddress(int number) const;
    int GetStationByAddress(const QString& address) const;
    QString GetStationPhone(int number) const;
    // The number is a row of the static table: the operator configured it (detected
    // addresses of the dynamic table do not count). Thread-safe.
    bool IsConfiguredStation(int number) const;
    // rows: the address poll's grid, columns 0 number, 1 address, 4 "+" for a reply.
    void SetDynamicStations(const std::vector<QStringList>& rows);
    void SetDynamicStationAddress(int number, const QString& address);
    void ClearDynamicStations();
    std::vector<TStationRow> DynamicStations() const;

    // Processing and display.
    QString GetChannelName(int channel) const;
    int GetMaxGraphPointCount() const;
    int GetFixedMultIndex() const;
    double GetIntegratorCutFreq() const;
    bool GetSpectrAsTime() const;
    bool UseCacheFlag() const;
    bool UseSensors(const QString& recorder) const;
    bool UseSensorsByNumber(int recorder) const;
    bool UseVelAksSensorsFlag() const;
    int DataSubdirSltr() const;
    int DataOverwriteSltr() const;
    int FragmentLength() const;
    int ZDBAutoConvert() const;
    TScaleParams GraphScale() const;
    TScaleParams SpectrScale() const;
    uint8_t SpectrWindType() const;
    TWindowParams SpectrWindParams() const;
    double SpectrWindowGain() const;
    // The window dialog's result; the gain is computed again whatever it was.
    void SetSpectrWindow(uint8_t code, const TWindowParams& params);
    int GetFilterCount() const;
    TFilterArray GetFilters() const;
    TFilterParams GetFilter(int index) const;
    void SetFilter(int index, const TFilterParams& filter);
    // A new filter named so, a copy of the last one's other fields; false at 10 filters.
    bool AddFilter(const QString& name);
    bool DeleteFilter(int index);
    void LimitFilterFreqs(double sampleRate);
    bool UUTVAutoUse() const;
    int UUTVNum() const;
    QString UUTVAddr() const;
    int UUTVInterval() const;
    // "Use SSR groups" and the voltage message naming of the group layer (settings_groups.h).
    bool UseRSSGrpFlag() const;
    int GrpVoltageNameSltr() const;
    // The program forces the streaming box off at load; the companion program keeps it.
    bool UseStreaming() const;

    // The group layer as the settings dialog last showed it (never stored). The dialog hands
    // it over each time it closes; tests set it directly. The generation counts the changes.
    void SetGroupLayer(TGroupLayerState state);
    TGroupLayerState GroupLayer() const;
    uint64_t GroupLayerGeneration() const;

    // Group queries over the group layer: while "Use SSR groups" is off, or for a recorder
    // in no group, each gives its default. params (may be null) receives the group's ten
    // parameters.
    bool FindStationGroup(const QString& recorder, QString& groupName, TGroupParamArray* params, QString& kind) const;
    bool FindStationGroupByNumber(int recorder, QString& groupName, TGroupParamArray* params, QString& kind) const;
    int GetPreHistory(const QString& recorder) const;
    int GetPreHistoryByNumber(int recorder) const;
    int GetPostHistory(const QString& recorder) const;
    int GetPostHistoryByNumber(int recorder) const;
    int GetMK104Time(const QString& recorder) const;
    int GetMK104TimeByNumber(int recorder) const;
    bool GetMK104TimeFlag(const QString& recorder) const;
    bool GetMK104TimeFlagByNumber(int recorder) const;
    double GetASSKMinVoltage() const;
    double GetLSSMinVoltage() const;
    bool GetASSKStationParams(int recorder, bool& key, double& k1, double& k2, double& k3, double& p1, double& p2,
                              double& p3) const;
    bool GetLSSStationParams(int recorder, bool& key, double& k1, double& k2, double& k3, double& p1, double& p2,
                             double& p3) const;
    void GetCoefUnits(const QString& recorder, int32_t units[8]) const;
    void GetCoefUnitsByNumber(int recorder, int32_t units[8]) const;
    // The colour of the recorder's row in the first group page, 0 when none.
    uint32_t GetStationItemData(int recorder) const;
    bool IsKeyStation(int recorder) const;
    int CountKeyStations(const QString& groupName) const;
    QString GetPointName(const QString& recorder) const;
    QString GetPointNameByNumber(int recorder) const;
    int GetPointNumber(const QString& recorder) const;
    int GetPointNumberByNumber(int recorder) const;
    bool GetAutoTimeFlag(const QString& recorder) const;
    bool GetAutoTimeFlagByNumber(int recorder) const;
    // The HTTP message of an event (settings_groups.h); empty while groups are off.
    QString MakeHTTPEventRequest(int recorder, const QString& prefix, const QString& place,
                                 const QString& description, const QString& value) const;

    // The default of every folder value: the per-user data folder $XDG_DATA_HOME/Zelvo41/
    // (~/.local/share/Zelvo41/), never the program's own folder.
    static QString DefaultFolder();

private:
    using TStore = std::map<QString, std::map<QString, QString>>;  // section -> ident -> text
    void LoadLocked();
    TStore Render(const TGlbValues& v) const;
    bool ValidateForSave(const TGlbValues& v, QString* error) const;
    bool SaveLocked(QString* error);
    QString ForceFolder(const QString& folder) const;
    QString DataFolderLocked() const;
    const std::vector<TStationRow>& StaticRows() const { return values_.Stations; }
    QString FindAddressLocked(int number) const;

    TSettingsVariant variant_;
    QString key_;
    mutable std::recursive_mutex mutex_;
    TGlbValues values_;
    std::vector<TStationRow> dynamic_;
    double windowGain_ = 1.0;
    TGroupLayerState groups_;
    uint64_t groupsGeneration_ = 0;
};

// The process-wide settings; none before the main window creates them.
TGlbDlg* GlbDlg();
void SetGlbDlg(TGlbDlg* dlg);

// Accessors that check the reference.
bool UseCache();
bool UseStreaming();
void ClearStationARP(const QString& recorderText);
// The adapter layer's ARP clearing, installed by the link layer.
void SetARPClearRoutine(std::function<void(const QString& address)> routine);

// Entry points whose work lives in windows built elsewhere (the settings dialog, the backup
// copier, the loader window's conversion queue); each does nothing until its routine is
// installed, and checks the settings first.
// Shows the dialog modally; true when it was closed with Save; false without settings.
bool ShowSettingsDialog();
void SetSettingsDialogRoutine(std::function<bool(TGlbDlg&)> routine);
// Hands a finished file to the backup copier.
void QueueBackup(const QString& fileName);
void SetBackupRoutine(std::function<void(const QString& fileName)> routine);
// Queues the automatic conversion of a downloaded file when the conversion kind is not 0
// and the file exists.
void QueueAutoConvert(const QString& fileName, bool overwriteAll);
void SetAutoConvertRoutine(std::function<void(const QString& fileName, bool overwriteAll)> routine);

// Where folder failures go (the GUI shows them); traced in any case.
void SetFolderErrorHandler(std::function<void(const QString& message)> handler);

// Dotted IPv4 text, four decimal parts 0..255.
bool IsDottedIPv4(const QString& text);

// Test hook: stands in for the default folder when not empty.
void SetProgramFolderOverride(const QString& folder);

}  // namespace app
