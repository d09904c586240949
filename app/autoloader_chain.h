#pragma once
// The record-file selector's recorder chains without the window: listing each recorder's
// folder (changing into "DATA" or back to the root first when needed), reading every
// record header, and downloading the selected lines into their group folders. Each step is
// one recorder operation through the command layer; its callback, which the layer
// guarantees for every started operation, posts the next step, so the chain always ends
// with Finished. GUI thread only.

#include "app/autoloader_rules.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace app {

// The recorder pages' sensor dialog for a downloaded record: the recorder, the header's
// channel and processing counts; the answer and the chosen types and scales.
struct TSensorChoice {
    TAnswer answer = TAnswer::No;
    std::array<int32_t, records::kMaxChannels> types{};
    std::array<float, records::kMaxChannels> scales{};
};
using TSensorRoutine = std::function<TSensorChoice(int recorder, int channels, int processing)>;

class TAutoLoaderChain : public QObject {
    Q_OBJECT
public:
    explicit TAutoLoaderChain(QObject* parent = nullptr);

    std::vector<TSelRow>& Rows() { return rows_; }
    bool Busy() const { return busy_; }
    QString LastError() const { return error_; }

    // Lists row (or, in chain mode, every row from it on) and reads the headers.
    bool StartListing(int row, bool chain);
    // Downloads the lines into folder + group folders, fetching through currentFolder.
    // askReload: "File %s exists. Make new loading from SSR?" for a target that exists;
    // askOverwrite: the overwrite question of the copy. Unanswered questions count as No.
    bool StartDownload(const std::vector<TSelLine>& lines, const QString& folder, const QString& currentFolder,
                       TAskRoutine askOverwrite, TAskRoutine askReload = {});
    // Where a file of a line goes: its group folder and the output name that the record
    // routines give it by its header (the copy read with the listing, before any download).
    static QString TargetName(const QString& groupFolder, const records::TQDBHeader& header, const QString& fileName);
    const std::vector<TSelLine>& Lines() const { return lines_; }
    // Without a routine the dialog answers No (as it does while the sensors option is off).
    void SetSensorRoutine(TSensorRoutine routine) { sensors_ = std::move(routine); }
    int Copied() const { return copied_; }

signals:
    // ok false: error_ says why (a refused start, an error answer).
    void Finished(bool ok);

private:
    void List();
    void Listed(int code);
    void ChangeDir(const QString& name);
    void ReadHeader();
    void NextRow();
    void Download();
    void Downloaded(int code);
    void AfterFetch(const TSelLine& line, const QString& temp);
    void ApplySensors(const QString& temp, int rss);
    void End(bool ok, const QString& error = QString());
    // Runs a start; a busy link is asked again a little later (a bounded number of times).
    void Start(const std::function<int()>& ask, const QString& what, int attempt = 0);
    int Drive(const TSelRow& row) const;

    std::vector<TSelRow> rows_;
    std::vector<TSelLine> lines_;
    int row_ = 0, file_ = 0, line_ = 0;
    bool chain_ = false, busy_ = false;
    int changes_ = 0;
    QString folder_, current_;
    TAskRoutine ask_, askReload_;
    TSensorRoutine sensors_;
    TSensorChoice lastSensors_;
    TRunAnswers answers_;
    int copied_ = 0;
    QString error_;
};

}  // namespace app
