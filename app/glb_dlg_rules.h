#pragma once
// The settings dialog without its widgets: the edited copy of the settings, the editing
// commands of its lists and tables, the validation and saving of "Save" and the reload of
// "Cancel". The window only shows this state and forwards its controls' commands here, so
// every rule can be checked without a display.

#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include "core/lang.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

enum TGlbDlgText : size_t {
    tgdCaption,
    tgdSave,
    tgdCancel,
    tgdPageData,
    tgdPageProcessing,
    tgdPageStations,
    tgdDataFolder,
    tgdBrowse,
    tgdExtensions,
    tgdChannels,
    tgdAdd,
    tgdDelete,
    tgdUseCache,
    tgdCacheFolder,
    tgdBackupFolder,
    tgdMaxGraph,
    tgdFragment,
    tgdUseSensors,
    tgdGraphics,
    tgdSpectrums,
    tgdWindows,
    tgdFilters,
    tgdSSRCount,
    tgdStatic,
    tgdDynamic,
    tgdNumber,
    tgdIPAddress,
    tgdUseGroups,
    tgdWrongDevice,      // "Wrong device name: %s"
    tgdFolderMissing,    // the missing data or backup folder, two lines
    tgdFolderCreated,
    tgdSubfolderUsing,
    tgdSubNo,
    tgdSubSSR,
    tgdSubPoint,
    tgdOverwriting,
    tgdOvAsk,
    tgdOvOverwrite,
    tgdOvRename,
    tgdAutoConvert,
    tgdConvNone,
    tgdConvQDB,
    tgdConvSeedFloat,
    tgdConvSeedSteim,
    tgdConvDAT,
    tgdFixedMult,
    tgdMultNone,
    tgdMultMicro,
    tgdMultMilli,
    tgdMultSI,
    tgdSpectrAsTime,
    tgdCutFreq,
    tgdUUTVNumber,
    tgdUUTVAddress,
    tgdUUTVEvery,
    tgdUseStreaming,
    tgdCoordinates,
    tgdWrongGroupName,   // "Wrong group name: %s"
    tgdGlbDlgTextCount
};

core::TTextTable& GlbDlgTexts();
QString GlbDlgText(TGlbDlgText t);

// Recorder numbers the link can carry in its 16-bit fields (the highest is
// kMaxDeviceNumber of names_recorder.h).
constexpr int kMinDeviceNumber = 1;

constexpr int kMaxExtensionLength = 5;
constexpr int kMinStationCount = 1;
constexpr int kMaxStationCount = 256;

// A group name usable as one folder name: not empty, no separators, no "." or "..", no
// drive colon or control characters.
bool IsValidGroupFolderName(const QString& name);
// Format("http://%s/%s", server, message) with the message percent-encoded except for the
// query's own "?", "&" and "=" (so a typed value cannot end the path or add a host); empty
// when the server is no "host" or "host:port".
QString MakeHTTPMessage(const QString& server, const QString& message);

class TGlbDlgModel {
public:
    // Messages the validation shows (error boxes in the window); traced in any case.
    using TMessageSink = std::function<void(const QString& text)>;

    explicit TGlbDlgModel(TGlbDlg& settings);

    // The edited copy; the window writes its fields' texts here before Save.
    TGlbValues& Values() { return v_; }
    const TGlbDlg& Settings() const { return settings_; }
    TGlbDlg& Settings() { return settings_; }
    const TGlbValues& Values() const { return v_; }

    // The dynamic table (the address poll's), shown read-only.
    std::vector<TStationRow> DynamicStations() const { return settings_.DynamicStations(); }

    // Loading: the values of the settings model, the group switch off and hidden.
    void Load();
    // "Cancel" and the close box: everything read again from the store, unsaved edits lost.
    void Cancel();
    // "Save": validation and writing; false (nothing written, the dialog stays open) when
    // the validation refuses.
    bool Save();
    // The checks of closing with OK; creates the data folder (and the "Backup" folder when
    // the backup folder is the data folder), showing why.
    bool Validate();
    void SetMessageSink(TMessageSink sink) { sink_ = std::move(sink); }

    // Extensions: the text cut to 5 characters is added when it has at least 3 and begins
    // with "*."; false when nothing was added.
    bool AddExtension(const QString& text);
    // Only while at least two masks exist.
    bool DeleteExtension(int index);

    bool AddChannel(const QString& text);
    bool DeleteChannel(int index);
    // The channel's new index (index itself when it cannot move).
    int MoveChannel(int index, bool up);

    // Filters: a new one with the name and the other fields of the filter before it.
    bool AddFilter(const QString& name);
    bool DeleteFilter(int index);
    bool CanAddFilter() const { return v_.FilterCount < kMaxStoredFilters; }
    bool CanDeleteFilter() const { return v_.FilterCount > 1; }
    QStringList FilterNames() const;

    // "SSR count": the static table gets count rows; added rows get the number of the row
    // above plus one (when that is a number), rows beyond the count disappear.
    void SetStationCount(int count);

    // The group layer exists in the window but stays off: the switch is cleared at every
    // load and nothing turns it on, so each group command does nothing.
    bool UseGroups() const { return false; }

private:
    void Show(const QString& text);
    bool ForceFolder(const QString& folder);

    TGlbDlg& settings_;
    TGlbValues v_;
    TMessageSink sink_;
};

}  // namespace app
