#pragma once
// The record-file selector's recorder chains without the window: listing each recorder's
// folder (changing into "DATA" or back to the root first when needed), reading every
// record header, and downloading the selected lines into their group folders. Each step is
// one recorder operation through the command layer; its callback, which the layer
// guarantees for every started operation, posts the next step, so the chain always ends
// with Finished. GUI thread only.

#include "app/autoloader_rules.h"

#include <QObject>
#include <QPoint>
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

// The selector's step message to itself: the step in the low word, the busy attempts in the
// high word (0 list, 1 header, 2 download, 3 folder change).
constexpr uint32_t WM_AUTOLOADER_STEP = 0x400 + 100;

// Where a download's progress panel goes, and the words its caption gives the file's date
// source: the recorder's directory entry, or the local clock when the entry has no date.
struct TProgressPlace {
    std::function<QPoint()> at;
    QString recorderWord = QStringLiteral("SSR");
    QString localWord = QStringLiteral("local");
};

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
    void SetProgressPlace(TProgressPlace place) { place_ = std::move(place); }
    int Copied() const { return copied_; }
    // The last run ended at the user's Cancel (no error to show).
    bool Cancelled() const { return cancelled_; }
    // Steps whose link was busy and that were asked again (for the tests).
    int BusyRetries() const { return busyRetries_; }

protected:
    bool event(QEvent* e) override;

signals:
    // ok false: error_ says why (a refused start, an error answer).
    void Finished(bool ok);

private:
    void List();
    void Listed(int code, bool answered);
    void ChangeDir(const QString& name);
    void ReadHeader();
    void NextRow();
    void Download();
    void Downloaded(int code);
    void AfterFetch(const TSelLine& line, const QString& temp);
    void ApplySensors(const QString& temp, int rss);
    void End(bool ok, const QString& error = QString());
    void Cancel();
    // Posts the step; when it comes, the command layer's link wait is asked with the step's
    // first command (a busy link posts it again later, up to the layer's limit) and then
    // the step's command is started.
    void Start(int step, int rss, const std::function<int()>& ask);
    void RunStep(uintptr_t wparam);
    // The text of a callback's error code: the router's for a negative code, the recorder's
    // answer text for a positive one.
    static QString AnswerError(int rss, int code);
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
    bool cancelled_ = false;
    TProgressPlace place_;
    // The step waiting for its link.
    int stepRss_ = 0;
    std::function<int()> stepAsk_;
    int busyRetries_ = 0;
};

}  // namespace app
