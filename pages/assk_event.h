#pragma once
// The page's download of a group event's fragment. After the post-history has been
// recorded it restarts forced recording so that the running file is closed, lists the data
// folder of "PCMCIA 1", reads the header of the file just closed, downloads only the blocks
// that cover the event and copies them into the group's folder under a name with the event
// time. It runs in the GUI thread one step at a time: each step is one of the page's own
// requests, whose end the page reports here. Every wait is bounded, the page's status
// polling rests until the end, and the download ends with its page.

#include "records/qdb_time.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace pages {

class TRSSPageModel;
struct TRSSFileObject;

// The page's requests whose end a download waits for.
enum class TASSKStep { status, stop, start, list, header, fragment };

// The folder of a recorder's group downloads (the main window's folder rule); without it,
// or with an empty answer, the download stops before the fragment.
using TASSKDestDir = std::function<QString(int rss)>;
void SetASSKDestDirProvider(TASSKDestDir provider);

struct TASSKTimes {
    int stepMs = 120000;      // one request of the page
    int idleMs = 120000;      // the page busy with something else
    int startPauseMs = 3000;  // after forced recording has started again
    int pollMs = 100;
    int postHistoryMs = -1;   // the post-history's seconds unless set
};

class TASSKEventHandler : public QObject {
public:
    TASSKEventHandler(TRSSPageModel& page, records::TDateTime eventTime, TASSKTimes times);
    ~TASSKEventHandler() override;

    void Start();
    // The page's report that one of its requests has ended.
    void StepDone(TASSKStep step, bool failed, bool ready);
    // 0 waiting, 1 status, 2 stop, 3 start, 4 list, 5 header, 6 fragment, 7 finished.
    int Stage() const { return stage_; }
    bool AwaitsFragmentOf(const TRSSFileObject* o) const;
    QString ResultFile() const { return result_; }

private:
    enum class Await { none, status, stop, statusAfterStop, start, list, header, fragment };
    void Log(const char* format, const QString& extra = QString(), int number = 0);
    void Fail(const char* format, const QString& extra = QString(), int number = 0);
    void Expect(Await what);
    void WhenIdle(std::function<void()> next, int waitedMs = 0);
    void AskStatus();
    void AskStop();
    void AskStart();
    void AskList();
    void AskHeader();
    void AskFragment();
    void Finish();
    QString Recorder() const;

    TRSSPageModel& page_;
    records::TDateTime eventTime_;
    TASSKTimes times_;
    int stage_ = 0;
    int preSeconds_ = 1, postSeconds_ = 1;
    bool statusTimerWasOn_ = false, asskTimerWasOn_ = false;
    int listAttempts_ = 0;
    Await await_ = Await::none;
    TRSSFileObject* row_ = nullptr;
    QString result_;
    QTimer stepTimer_;
    bool finished_ = false;
};

}  // namespace pages
