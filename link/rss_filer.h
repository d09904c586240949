#pragma once
// Copying files between the PC and a recorder drive over the command link, one 512-byte
// block per command and answer: the upload, the download and the download of a block range
// of a ZDB record into a stand-alone record file. Each transfer drives itself through
// numbered steps posted to itself, shows a progress panel, calls the caller's callback once
// and frees itself. The TCP download (rss_tcp_reader.h) derives from the reader.
// GUI thread only, except where a comment says otherwise.

#include "link/rss_queries.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zlink {

constexpr int kBlock = 512;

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
    virtual void SetStatusText(const QString& text) = 0;
    virtual void Hide() = 0;
    // The Cancel button calls this on every press (only the TCP download connects it).
    virtual void SetOnCancel(std::function<void()> fn) = 0;
};
using TFilerPanelMaker = std::function<std::unique_ptr<IFilerPanel>(QPoint pos, const QString& caption, int64_t max)>;
void SetFilerPanelMaker(TFilerPanelMaker maker);
std::unique_ptr<IFilerPanel> MakeFilerPanel(QPoint pos, const QString& caption, int64_t max);

// Entry operations: 0 when started (the callback then comes exactly once), else the layer's
// status and no callback. A download writes to a temporary name in the destination folder
// and replaces localFile only when it is complete.
int WriteFileToRSS(QPoint pos, int rss, int drive, const QString& localFile, const QString& remoteName,
                   TRSSAnswerCallback cb);
int ReadFileFromRSS(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                    const QString& caption1, const QString& caption2, TRSSAnswerCallback cb);
// Data blocks startBlock (0 = the first after the preamble) .. + count of a ZDB record whose
// 256-byte header is given; a plain download when startBlock < 0 or count < 1.
int ReadZDBPartFromRSS(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                       const QString& caption1, const QString& caption2, int startBlock, int count,
                       const uint8_t* header256, TRSSAnswerCallback cb);

class TRSSFiler : public QObject {
    Q_OBJECT
public:
    ~TRSSFiler() override;
    IFilerPanel& Panel() { return *panel_; }
    int Rss() const { return rss_; }

protected:
    TRSSFiler(QPoint pos, const QString& caption, int64_t max, int rss, int drive, const QString& localFile,
              const QString& remoteName);
    bool event(QEvent* e) override;
    // One step message (retries: the busy gate's count in the high word).
    virtual void Step(int step, int retries, intptr_t arg) = 0;
    void PostStep(int step, intptr_t arg = 0);
    virtual void DoOnCancel(int rss);
    virtual void DoFinalize(int rss, int cmd, const TRSSAnswer& ans);
    void DoFilerDestroy();
    void ShowLinkError(int rss, int code);

    std::unique_ptr<IFilerPanel> panel_;
    int rss_ = 0;
    int drive_ = 0;
    QString localFile_;
    QString remoteName_;
    TRSSAnswerCallback FExternCallback;
    std::atomic<uint32_t> rssBlock_{0};
    std::atomic<uint32_t> localBlock_{0};
    uint16_t handle_ = 0;
    uint32_t remoteSize_ = 0;
    bool aborted_ = false;
    bool deleteLocalCopy_ = false;
    // The first failure of the transfer: reported instead of the answer of the close or
    // delete that follows it.
    bool failed_ = false;
    TRSSAnswer firstError_{};
    bool finalized_ = false;
};

class TRSSFileReader : public TRSSFiler {
    Q_OBJECT
public:
    TRSSFileReader(QPoint pos, int rss, int drive, const QString& remoteName, const QString& localFile,
                   const QString& caption1, const QString& caption2);
    ~TRSSFileReader() override;
    virtual int BeginReadFileFromRSS(TRSSAnswerCallback cb);

protected:
    void Step(int step, int retries, intptr_t arg) override;
    // True when the block being written is the last one, with the bytes to write (-1 all).
    virtual bool GetReadLimit(int& length);
    virtual void DoReadError(const QString& reason, bool postClose, bool deleteCopy);
    virtual void RSSCallback_OnOpen(int rss, int cmd, const TRSSAnswer& ans);
    void DoFinalize(int rss, int cmd, const TRSSAnswer& ans) override;
    // The local file under its temporary name; replaced over localFile_ on success.
    int fd_ = -1;
    QString tempFile_;
};

}  // namespace zlink
