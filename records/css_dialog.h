#pragma once
// The CSS converter dialog without its windows: the picked QDB and ZDB files, the remembered
// list of descriptor files ("WfdList"), the table of recorder numbers and CSS station codes
// ("CorrTable") and the run of the CSS export over the picked files.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "records/css_export.h"

namespace platform {
class RegistryKey;
}

namespace records {

constexpr int kStationNumberChars = 5;
constexpr int kStationCodeChars = 6;

// A CSS station code: 1 to 6 characters, none of them white space or a control character
// (the wfdisc line is split at blanks).
bool IsValidStationCode(const QString& code);
// A recorder number as the table keeps it: 1 to 5 decimal digits, at most 65535.
bool IsValidStationNumber(const QString& number);

// The station table: recorder numbers (unique) and their codes, in the order added.
class TStationTable {
public:
    void Load(const platform::RegistryKey& key);
    // Erases "CorrTable" and writes every row.
    void Save(platform::RegistryKey& key) const;
    const TCssTable& Rows() const { return rows_; }
    int Find(int number) const;  // the row, -1 when absent
    // Sets the code of a number (a new row when absent): the number cut to 5 and the code
    // to 6 characters. False, nothing changed, for an invalid number or code.
    bool Set(const QString& number, const QString& code);
    // Edits one row; false, nothing changed, when the result is invalid or its number is
    // another row's.
    bool Edit(int row, const QString& number, const QString& code);
    void Delete(int row);

private:
    TCssTable rows_;
};

// The question for one recorder number: the number's text and the code (both in and out;
// the code comes preset to the number); false for Cancel.
using TAskStationCode = std::function<bool(int number, QString& numberText, QString& code)>;

// The descriptor list editor on its copy of the list.
class TDescriptorListModel {
public:
    explicit TDescriptorListModel(QStringList names) : names_(std::move(names)) {}
    const QStringList& Names() const { return names_; }
    int Selected() const { return selected_; }
    void Select(int i) { selected_ = i; }
    void Delete();         // the selected name
    void DeleteAll();
    void DeleteInvalid();  // the names of files that do not exist

private:
    void AfterDelete() { selected_ = names_.isEmpty() ? -1 : 0; }
    QStringList names_;
    int selected_ = -1;
};

struct TCssRunResult {
    int Converted = 0;
    int Failed = -1;  // the source a writer refused (the run stopped there); -1 for none
};

class TCssConverterModel {
public:
    // Reads "WfdList" (names of files that no longer exist are dropped) and "CorrTable".
    void Load(const platform::RegistryKey& key);
    // Erases "WfdList" and writes the descriptors as "0", "1", ...; writes the table.
    void Save(platform::RegistryKey& key) const;

    TStationTable& Table() { return table_; }
    const QStringList& Sources() const { return sources_; }
    const QStringList& Descriptors() const { return descriptors_; }
    int SelectedDescriptor() const { return selected_; }
    QString Descriptor() const;
    void SelectDescriptor(int index);
    // The append/rewrite choice shows exactly when the chosen descriptor file exists.
    bool DecisionShown() const;
    // The folder the file dialogs open in: the chosen descriptor's, else fallback.
    QString DialogFolder(const QString& fallback) const;

    // Sources := files; every recorder number the table lacks is asked for; a descriptor is
    // proposed and chosen.
    void PickSources(const QStringList& files, const TAskStationCode& ask);
    // Adds the files not listed yet; every listed file's recorder is checked.
    void AddSources(const QStringList& files, const TAskStationCode& ask);
    void RemoveSources(std::vector<int> indices);
    // A name chosen in the save dialog: given ".wfd", added when new, chosen.
    void AddDescriptor(const QString& name);
    // The list edited: the choice stays within it.
    void SetDescriptors(const QStringList& names);

    // Makes sure the table holds the recorder of source (read from its header): OK adds the
    // entered code, Cancel the number itself. False when the header cannot be read.
    bool EnsureStation(const QString& source, const TAskStationCode& ask);

    // The export of every source in order into the chosen descriptor: the first with
    // rewrite (when the choice shows, else always), the others appending. A writer that
    // refuses its source stops the run. Errors of the writers propagate.
    TCssRunResult Convert(bool rewriteChoice, const TAskStationCode& ask);

private:
    void ProposeDescriptor();
    TStationTable table_;
    QStringList sources_;
    QStringList descriptors_;
    int selected_ = -1;
};

// Shortens a path for display: while measure(text) exceeds width, the folder part gives way
// to its parent followed by "/..." before the file name; it stops at a folder without parent.
QString FitPath(int width, const QString& text, const std::function<int(const QString&)>& measure);

}  // namespace records
