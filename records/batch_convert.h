#pragma once
// The batch converter without its window: the record files of one folder tree converted one
// after the other to miniSEED (32-bit float, or STEIM1 one file per channel) or to DAT text,
// under the settings' overwrite rule, stoppable between files.

#include <QString>
#include <QStringList>

#include <functional>

namespace records {

enum TBatchFormat : int { bfMiniSeedFloat = 0, bfMiniSeedSteim1 = 1, bfDat = 2 };
enum TBatchSourceKind : int { bsQdb = 0, bsZdb = 1, bsCdb = 2, bsAll = 3 };

// The converters a batch calls; each as the record conversions: true when the output is
// complete, errors raise. Not set: the installed miniSEED converters and the DAT export.
struct TBatchConverters {
    std::function<bool(const QString& src, const QString& dest)> miniSeedFloat;
    // Writes one file per channel c, named MakeChannelFileName(dest, c).
    std::function<bool(const QString& src, const QString& dest)> miniSeedSteim1;
    std::function<bool(const QString& src, const QString& dest)> dat;
};

struct TBatchResult {
    int Converted = 0;
    int Handled = 0;         // sources gone through (converted or skipped)
    bool Stopped = false;    // the stop request ended the batch
    bool Cancelled = false;  // a Cancel answer ended the batch
};

class TMSeedConvertModel {
public:
    // sourceKind is clamped to 0..3 (anything above counts as all kinds); a format above 2
    // is DAT.
    TMSeedConvertModel(QString folder, int sourceKind, int format);

    const QString& Folder() const { return folder_; }
    int SourceKind() const { return sourceKind_; }
    void SetSourceKind(int kind);
    // 0 float, 1 STEIM1, 2 DAT.
    int Format() const { return format_; }
    bool MiniSeed() const { return format_ != bfDat; }
    // The dialog's format selector; a DAT batch stays DAT.
    void SetMiniSeedFormat(int index);
    QString Caption() const;

    // The folder's tree, depth first in name order, entries of a folder and its sub-folders
    // mixed as they come; no hidden entries, no symbolic links followed.
    QStringList FillSources() const;
    QStringList FillOutputs() const;
    // The output of a source: its converted name in its own folder with ".mseed" or ".dat".
    QString OutputName(const QString& source) const;

    // Converts the sources in order. done(i) after source i was gone through (the window
    // deselects it); stop() is asked after each source. Errors of a conversion propagate
    // (the sources handled before stay handled).
    TBatchResult Convert(const QStringList& sources, const std::function<bool()>& stop,
                         const std::function<void(int index)>& done, const TBatchConverters& converters = {}) const;

private:
    QString folder_;
    int sourceKind_;
    int format_;
};

}  // namespace records
