#pragma once
// The download of a recorder file over the recorder's TCP data connection: one request
// (0x1014) asks the recorder to stream the file from a block on; the raw bytes arrive on the
// data connection into a preallocated temporary file beside the destination, the recorder's
// close message on the command connection ends the stream, and a dropped data connection or
// a reconnect of the recorder resumes at the last whole block. The finished file replaces
// the destination only when it holds exactly the size the recorder announced (bytes are kept
// up to the caller's size, so a stream longer or shorter than the announcement fails). A
// resume is due 150 s after the first loss of the data (later losses do not put it off); a
// download that writes less than kStallFloorBytes in kStallLimitMs ends with -4, so none runs
// for ever, neither silent nor trickling.
//
// Everything runs in the GUI thread except the writing of the chunks, which runs in the data
// connection's reader thread (through the route's ITCPFileReader).

#include "link/transfer/rss_filer.h"

#include <QPoint>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace zlink {

class TTCPReaderLink;

// Starts a TCP download. 0 when started (the callback then comes exactly once); otherwise
// 1 without connection window, 2 while the route is busy, 3 when it refuses to start (why
// says which: no TCP route, no disk space, size unknown, local file not preallocated) or the
// first request could not be sent; no callback comes then. changeDirFirst: change the
// recorder's directory to dirName (".." when empty) before the file is opened.
TRSSStatus AskTCPReadFileFromRSS(QPoint pos, int rss, int drive, const QString& dirName, const QString& remoteName,
                          const QString& localFile, const QString& caption1, const QString& caption2,
                          int64_t fileSize, bool changeDirFirst, TRSSAnswerCallback cb,
                          TTCPReadRefusal* why = nullptr);

// Step numbers of the TCP download besides the reader's own.
constexpr int kTcpStepReRead = 3;    // re-open at the current whole block
constexpr int kTcpStepAppCheck = 5;  // the application check and handle sweep after answer 27

// The close message's ticks while the last data are awaited.
constexpr int kLastDataTicks = 180;
// A download whose data are missing and that has written less than kStallFloorBytes in this
// long (window clock; not while the last data are awaited) ends with -4 "not delivered":
// resumes after a loss come within 150 s, so this leaves room for two full resumes without
// data, and a trickle below 512 bytes a minute ends too. The check runs every 10 s.
constexpr double kStallLimitMs = 600000;
constexpr int64_t kStallFloorBytes = 512 * int64_t(kStallLimitMs / 60000);

class TRSSTCPFileReader : public TRSSFileReader {
    Q_OBJECT
public:
    TRSSTCPFileReader(QPoint pos, int rss, int drive, const QString& dirName, const QString& remoteName,
                      const QString& localFile, const QString& caption1, const QString& caption2,
                      int64_t sourceSize, bool changeDirFirst);
    ~TRSSTCPFileReader() override;

    // The download's side of the route (what the connection window calls).
    std::shared_ptr<ITCPDownload> Link() const;
    TRSSStatus BeginReadFileFromRSS(TRSSAnswerCallback cb) override;

    // Sizes the temporary file to size bytes (preallocated) and rewinds it; 0 or an errno.
    int PrepareLocalFile(int64_t size);
    // The recorder's close message (0x1015 or 0x2012): its first parameter word is the code.
    void FileCloseHandler(int rss, const TRSSMessage& msg);
    // Resume after a reconnect or a dropped data connection.
    void FileReconnectHandler();

    int64_t FilePos() const;
    int64_t SourceSize() const { return sourceSize_; }
    bool WaitingForLastData() const;
    const QString& TempFile() const { return tempFile_; }

    // A resume scheduled after a dropped data connection is pending.
    bool ResumePending() const;

    // The tick of the wait for the last data (1000 ms; tests shorten it).
    static void SetLastDataTickMs(int ms);
    // The tick of the check for data that have stopped (10000 ms; tests shorten it).
    static void SetStallTickMs(int ms);
    // Called with every TCP download that starts (tests reach the panel through it).
    static void SetStartHook(std::function<void(TRSSTCPFileReader&)> hook);

protected:
    void Step(int step, int retries, intptr_t arg) override;
    void OnGateFailure(int step, int code) override;
    void DoOnCancel(int rss) override;
    void DoFinalize(int rss, int cmd, const TRSSAnswer& ans) override;
    void DoReadError(const QString& reason, bool postClose, bool deleteCopy) override;
    void RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans) override;
    int16_t FinishLocalFile(bool ok) override;

private:
    friend class TTCPReaderLink;
    friend TRSSStatus AskTCPReadFileFromRSS(QPoint, int, int, const QString&, const QString&, const QString&, const QString&,
                                     const QString&, int64_t, bool, TRSSAnswerCallback, TTCPReadRefusal*);
    TRSSStatus SendOpen(uint32_t block);
    TRSSStatus SendChangeDir();
    // The route's command connection port now (0 without route).
    uint32_t CommandPort() const;
    // A request ended "not delivered" because the recorder called in anew (its announcement
    // resumes the download, so the answer is no failure).
    bool EndedByReconnect(int16_t code) const;
    void RSSCallback_OnChangeDir(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnReleased(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnClose(int rss, int cmd, const TRSSAnswer& ans);
    // Ends the transfer at once with code (the local file goes).
    void Fail(int cmd, int16_t code);
    // The data thread's hand-off: progress, completion of the last-data wait, write failure.
    void OnDataProgress();
    void StartLastDataWait();
    void WaitLastDataTimerTick();
    void StallTimerTick();
    void EndLastDataWait(const char* why);
    bool DataConnectionOpen() const;
    void SetOwnHandle(bool on);

    std::shared_ptr<TTCPReaderLink> link_;
    QString dirName_;
    int64_t sourceSize_ = 0;
    bool remoteKnown_ = false;
    bool handleKnown_ = false;
    bool ownHandle_ = false;
    bool appChecked_ = false;
    bool cancelSent_ = false;
    int lastSendResult_ = 0;
    uint32_t sentOnPort_ = 0;  // the command connection the last open or change went on
    TRSSAnswer closeAnswer_{};
    QTimer* waitTimer_ = nullptr;
    QTimer* stallTimer_ = nullptr;
    int waitTicks_ = 0;
    int64_t waitPos_ = 0;  // the position at the last tick
    // The stall check's period: when it began and the byte count then.
    double stallMarkTime_ = 0;
    int64_t stallMarkBytes_ = 0;
    int closedTicks_ = 0;  // ticks in a row without data connection and without data
};

// The module's texts (Russian, English).
core::TTextTable& TcpReaderTexts();
void LoadTcpReaderTexts();

}  // namespace zlink
