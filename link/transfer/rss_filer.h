#pragma once
// Copying files between the PC and a recorder drive over the command link, one 512-byte
// block per command and answer: the upload, the download and the download of a block range
// of a ZDB record into a stand-alone record file. Each transfer drives itself through
// numbered steps posted to itself, shows a progress panel, calls the caller's callback once
// and frees itself. The TCP download (rss_tcp_reader.h) derives from the reader.
// GUI thread only, except where a comment says otherwise.
//
// The TCP download builds on the reader through its virtuals (Step, DoOnCancel, DoFinalize,
// DoReadError, RSSCallback_OnOpen, BeginReadFileFromRSS, GetReadLimit). The reader writes
// into a temporary file beside the destination, created in its constructor, so a failed or
// cancelled download never touches an existing copy: FinishLocalFile() renames it over the
// destination when the download is complete and removes it otherwise.

#include "core/threads.h"
#include "link/transfer/rss_queries.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zlink {

constexpr int kBlock = 512;

// Answer codes of failures on the PC side (they reuse the transport texts "Write error",
// "Read error" and "Unexpected data or parameters length").
constexpr int16_t kFilerLocalWriteError = -3;
constexpr int16_t kFilerLocalReadError = -6;
constexpr int16_t kFilerSizeMismatch = -8;
constexpr int16_t kFilerCancelled = -1;

// What a transfer needs of its progress panel. The default panel (MakeFilerPanel) is the
// progress form in the loader window when the windows above installed a maker, else a
// headless state.
class IFilerPanel {
public:
    virtual ~IFilerPanel() = default;
    virtual int64_t Maximum() const = 0;
    virtual void SetMaximum(int64_t max) = 0;
    virtual void SetPosition(int64_t pos) = 0;  // in blocks
    virtual int64_t Position() const = 0;
    virtual bool CancelPressed() const = 0;  // any thread
    virtual int CancelCount() const = 0;     // any thread
    // The Cancel button's press (the form's button, or a test).
    virtual void PressCancel() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual QString StatusText() const = 0;
    virtual QString Caption() const = 0;
    // The position label ("Byte: %d" of position × 512).
    virtual QString ValueText() const = 0;
    virtual void Hide() = 0;
    virtual bool Hidden() const = 0;
    // The Cancel button calls this on every press (only the TCP download connects it).
    virtual void SetOnCancel(std::function<void()> fn) = 0;
};
using TFilerPanelMaker = std::function<std::unique_ptr<IFilerPanel>(QPoint pos, const QString& caption, int64_t max)>;
void SetFilerPanelMaker(TFilerPanelMaker maker);
std::unique_ptr<IFilerPanel> MakeFilerPanel(QPoint pos, const QString& caption, int64_t max);
// The headless panel.
std::unique_ptr<IFilerPanel> MakeHeadlessFilerPanel(const QString& caption, int64_t max);
// The position text of a bar position p: p × 512 bytes as "Byte: %d"; bytes gets p × 512.
QString FilerPositionText(int64_t position, int64_t& bytes);

// Called with every transfer object that starts (tests reach the panel through it).
void SetFilerStartHook(std::function<void(class TRSSFiler&)> hook);
// Transfers alive now.
int LiveFilers();

// Removes from the folder the temporaries of downloads that were killed (a temporary is
// preallocated to the file's full size); those of downloads still running, in this program
// or another, stay. Run at start on the folders downloads write to. Returns the count.
int RemoveStaleDownloadTemporaries(const QString& folder);

// Entry operations: 0 when started (the callback then comes exactly once), else the layer's
// status and no callback (3 also when the local file cannot be opened or created). A
// download writes to a temporary name in the destination folder and replaces localFile
// only when it is complete.
TRSSStatus WriteFileToRSS(QPoint pos, int rss, int drive, const QString& localFile, const QString& remoteName,
                   TRSSAnswerCallback cb);
TRSSStatus ReadFileFromRSS(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                    const QString& caption1, const QString& caption2, TRSSAnswerCallback cb);
// Data blocks startBlock (0 = the first after the preamble) .. + count of a ZDB record whose
// 256-byte header is given; a plain download when startBlock < 0 or count < 1.
TRSSStatus ReadZDBPartFromRSS(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                       const QString& caption1, const QString& caption2, int startBlock, int count,
                       const uint8_t* header256, TRSSAnswerCallback cb);

class TRSSFiler : public QObject {
    Q_OBJECT
public:
    ~TRSSFiler() override;
    IFilerPanel& Panel() { return *panel_; }
    int Rss() const { return rss_; }
    // False when the local file could not be opened or created.
    bool LocalFileOk() const { return localOk_; }

protected:
    TRSSFiler(QPoint pos, const QString& caption, int64_t max, int rss, int drive, const QString& localFile,
              const QString& remoteName);
    bool event(QEvent* e) override;
    // One step message (retries: the busy gate's count in the high word).
    virtual void Step(int step, int retries, intptr_t arg) = 0;
    void PostStep(int step, intptr_t arg = 0);
    // The busy gate of a step: true when the step may send now. When the link stays busy
    // the gate re-posts the step (false); after its last attempt, or when there is no route,
    // the transfer is finished (or failed through OnGateFailure) and false is returned.
    bool PassGate(int step, int retries, intptr_t arg, int cmd, bool trace = false);
    // A step could not send: code is the layer's status.
    virtual void OnGateFailure(int step, int code);
    virtual void DoOnCancel(int rss);
    virtual void DoFinalize(int rss, int cmd, const TRSSAnswer& ans);
    void DoFilerDestroy();
    void ShowLinkError(int rss, int code);
    // The first failure of the transfer; later ones (the close or delete that follows) do
    // not replace it.
    void NoteFirstError(int16_t code);
    TRSSAbstractTransport* Transport() const;
    bool RouteGone() const;
    QString DriveText() const;
    // An answer callback bound to a method; an answer that comes after the object is gone
    // finds nothing to call.
    template <class T>
    TRSSAnswerCallback Callback(void (T::*fn)(int, int, const TRSSAnswer&)) {
        QPointer<TRSSFiler> self(this);
        return [self, fn](int r, int c, const TRSSAnswer& a) {
            if (self)
                (static_cast<T*>(self.data())->*fn)(r, c, a);
        };
    }
    // DoFinalize as an answer callback.
    TRSSAnswerCallback FinalizeCallback();

    std::unique_ptr<IFilerPanel> panel_;
    int rss_ = 0;
    int drive_ = 0;
    QString localFile_;
    QString remoteName_;
    TRSSAnswerCallback FExternCallback;
    std::atomic<uint32_t> rssBlock_{0};
    std::atomic<uint32_t> localBlock_{0};
    uint16_t handle_ = 0;
    bool handleOpen_ = false;
    uint32_t remoteSize_ = 0;
    bool aborted_ = false;
    bool deleteLocalCopy_ = false;
    // The first failure of the transfer: reported instead of the answer of the close or
    // delete that follows it.
    bool failed_ = false;
    TRSSAnswer firstError_{};
    bool finalized_ = false;
    bool localOk_ = false;
    // A pending delayed call (the TCP download's); cancelled when the transfer ends.
    core::TDelayedCallHandle delayed_;

    // Marks the open handle as this transfer's (the open manager's sweep leaves it alone).
    void SetHandleOwned(bool on);
};

class TRSSFileWriter : public TRSSFiler {
    Q_OBJECT
public:
    TRSSFileWriter(QPoint pos, int rss, int drive, const QString& localFile, const QString& remoteName);
    ~TRSSFileWriter() override;
    TRSSStatus BeginWriteFileToRSS(TRSSAnswerCallback cb);

protected:
    void Step(int step, int retries, intptr_t arg) override;
    void OnGateFailure(int step, int code) override;
    void RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnWrite(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnClose(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnSeek(int rss, int cmd, const TRSSAnswer& ans);
    // A write or seek answer that lets the upload go on; otherwise the next step is taken.
    bool BlockAnswerOk(const TRSSAnswer& ans);
    void AbortTransfer(int16_t code);
    int fd_ = -1;
    int64_t localSize_ = 0;
};

class TRSSFileReader : public TRSSFiler {
    Q_OBJECT
public:
    TRSSFileReader(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                   const QString& caption1, const QString& caption2);
    ~TRSSFileReader() override;
    virtual TRSSStatus BeginReadFileFromRSS(TRSSAnswerCallback cb);

protected:
    void Step(int step, int retries, intptr_t arg) override;
    void OnGateFailure(int step, int code) override;
    // True when the block being written is the last one, with the bytes to write (-1 all).
    virtual bool GetReadLimit(int& length);
    virtual void DoReadError(const QString& reason, bool postClose, bool deleteCopy);
    // The open answer: handle and size taken (true), or the transfer already ending.
    bool TakeOpenAnswer(int rss, int cmd, const TRSSAnswer& ans);
    virtual void RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnRead(int rss, int cmd, const TRSSAnswer& ans);
    void RSSCallback_OnSeek(int rss, int cmd, const TRSSAnswer& ans);
    void DoFinalize(int rss, int cmd, const TRSSAnswer& ans) override;
    // Bytes the finished local file must hold.
    virtual int64_t ExpectedLocalSize() const;
    // Ends the local file: when ok (and the size is what ExpectedLocalSize says) it is
    // flushed to disk and renamed over localFile_; otherwise it is removed and localFile_
    // stays as it was. Returns 0 or the failure's code (kFiler...).
    virtual int16_t FinishLocalFile(bool ok);
    // Flushes the temporary file, renames it over localFile_ (0, or the failure's code).
    int16_t CommitLocalFile();
    // Keeps the temporary file as localFile_ only when no file of that name exists.
    void KeepLocalFileIfNew();
    void DiscardLocalFile();
    // Writes at a byte offset of the local file; false on a write failure.
    bool WriteLocal(int64_t offset, const uint8_t* data, size_t n);
    int64_t LocalSize() const;
    // The local file under its temporary name; replaced over localFile_ on success.
    int fd_ = -1;
    QString tempFile_;

    // Whether the block loop may take the answer for local block n in the transport's
    // threads (any thread): the block the read limit ends on is left to the GUI thread.
    virtual bool PumpMayTake(uint32_t /*localBlock*/) const { return true; }

private:
    // The block loop outside the GUI thread: over a UDP route the port's reader thread that
    // takes the answer of a plain data block asks for the next block at once and then writes
    // the block; the GUI thread takes an answer when the loop leaves one (end of file, any
    // failure, Cancel, a lost answer) and at least every kPumpHandOverMs, for the panel and
    // for other commands.
    class TBlockPump;
    static constexpr int kPumpHandOverMs = 50;
    void DetachPump();
    std::shared_ptr<TBlockPump> pump_;
    std::atomic<uint32_t> pumped_{0};  // blocks the loop took since the panel last moved
    std::atomic<bool> cancelSeen_{false};
    std::atomic<bool> pumpWriteFailed_{false};
};

class TRSSFileZDBPartReader : public TRSSFileReader {
    Q_OBJECT
public:
    // header256: the record's header; startBlock >= 0, count >= 1.
    TRSSFileZDBPartReader(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                          const QString& caption1, const QString& caption2, int startBlock, int count,
                          const uint8_t* header256);
    TRSSStatus BeginReadFileFromRSS(TRSSAnswerCallback cb) override;
    uint32_t StartBlock() const { return startBlock_; }
    uint32_t BlockCount() const { return count_; }
    const std::array<uint8_t, 512>& Preamble() const { return preamble_; }

protected:
    bool GetReadLimit(int& length) override;
    bool PumpMayTake(uint32_t localBlock) const override { return localBlock < count_; }
    void RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans) override;
    int64_t ExpectedLocalSize() const override;
    int16_t FinishLocalFile(bool ok) override;
    int64_t PlannedSize() const;  // the ZDB size of the whole range

    uint32_t startBlock_ = 0;
    uint32_t count_ = 0;
    int channels_ = 1;
    int itemSize_ = 0;
    int dataType_ = 0;
    std::array<uint8_t, 512> preamble_{};
};

// The range a ZDB block range download asks for, with its preamble: the start rounded
// down to a sample row, the count grown by as much, the start time moved and the sample
// count set. False when the header cannot carry a range (no channels, unknown data type).
struct TZDBRangePlan {
    uint32_t startBlock = 0;
    uint32_t count = 0;
    int64_t samples = 0;
    std::array<uint8_t, 512> preamble{};
};
bool PlanZDBRange(const uint8_t* header256, int startBlock, int count, TZDBRangePlan& plan);

}  // namespace zlink
