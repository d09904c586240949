#pragma once
// Multi-step queries of the router: each reader walks a recorder through a short chain of
// commands, one answer at a time, and calls its caller back exactly once at the end. Steps run
// in the reader's thread: the router's callbacks are posted there, so a reader must live in a
// thread with an event loop and the router's callback runner may call them from anywhere.
//
// A file copy never stands half-written under its final name: it is written beside it and
// takes the name only when the whole file has arrived.

#include "sorvik/router.h"

#include <QBuffer>
#include <QObject>
#include <QSaveFile>

#include <array>
#include <functional>
#include <memory>

namespace sorvik {

class TReaderBase : public QObject {
public:
    TReaderBase(int recorder, int drive, TRouterCallback callback);
    int Recorder() const { return recorder_; }
    int Drive() const { return drive_; }

protected:
    // The router's callback for this reader: the answer is handled in the reader's thread.
    TRouterCallback Step(std::function<void(int command, const TRouterAnswer& answer)> handler);
    // Calls the caller back once and lets the reader go.
    void Done(int command, TRouterAnswer answer);
    static TRouterAnswer Code(int code);

    int recorder_;
    int drive_;

private:
    TRouterCallback callback_;
    bool done_ = false;
};

// A drive's current directory: 0x12, then 0x1C while the recorder answers 31. The entries
// end up in the router's collected list.
class TRSSFileListReader : public TReaderBase {
public:
    using TReaderBase::TReaderBase;
    virtual int Start();

protected:
    void OnAnswer(int command, const TRouterAnswer& a);
    void Finish(int command, TRouterAnswer a);
    TDirList collected_;
};

// The same listing carried by the block streamer in one transfer of unknown size.
class TRSSFileListStrmReader : public TRSSFileListReader {
public:
    using TRSSFileListReader::TRSSFileListReader;
    int Start() override;

private:
    void OnStream(int command, const TRouterAnswer& a);
    QByteArray bytes_;
    QBuffer stream_{&bytes_};
};

// Opens a file for reading (mode 0) or creating (0xFFFF); when the recorder still holds it
// open (27) and no recording runs, closes the recorder's handles and opens again. During a
// recording the message routine is told and the end is 27.
class TRSSFileOpenMngr : public TReaderBase {
public:
    TRSSFileOpenMngr(int recorder, int drive, const QString& name, int mode, TRouterCallback callback);
    int Start();
    // Where "File access denied ..." goes; none by default.
    static void SetMessageRoutine(std::function<void(const QString&)> routine);

private:
    void OnOpen(int command, const TRouterAnswer& a);
    void OnStatus(int command, const TRouterAnswer& a);
    void CloseBlind(int handle);
    void OnBlindClose(int handle, const TRouterAnswer& a);
    void CloseListed();
    void OpenAgain();
    QString name_;
    int mode_;
    std::array<uint16_t, 6> listed_{};
    int left_ = 0;
};

// Copies a recorder file to a local file block by block (0x14 through the open manager,
// 0x17 reads, 0x15 close). A refused or failed step ends the copy; the local file is kept
// only when the whole file came.
class TRSSFileReader : public TReaderBase {
public:
    TRSSFileReader(int recorder, int drive, const QString& localPath, const QString& name, TRouterCallback callback);
    virtual int Start();
    // Ends the copy at the next block with code 0xFFFF.
    void Cancel() { cancel_ = true; }
    uint32_t BlocksRead() const { return blocks_; }

protected:
    void OnOpened(int command, const TRouterAnswer& a);
    void ReadNext();
    void OnBlock(int command, const TRouterAnswer& a);
    void CloseAndFinish(int code);
    QSaveFile file_;
    QString name_;
    bool cancel_ = false;
    bool keep_ = false;
    uint16_t handle_ = 0;
    uint32_t size_ = 0;
    uint32_t blocks_ = 0;
};

// The same copy carried by the block streamer; progress notices count windows.
class TRSSStrmFileReader : public TRSSFileReader {
public:
    TRSSStrmFileReader(int recorder, int drive, uint32_t expectedSize, const QString& localPath, const QString& name,
                       TRouterCallback callback);
    int Start() override;
    int Progress() const { return progress_; }

private:
    void OnStream(int command, const TRouterAnswer& a);
    void End(int command, int code, bool keep);
    uint32_t expected_;
    int progress_ = 0;
};

// A record file's 256-byte header, carried by the block streamer; the caller takes it with
// Header() in its callback (or RouterGetHeader's copy is not needed). A file the recorder
// still holds open goes through the open manager's recovery first.
class TZDBHeaderStrmReader : public TReaderBase {
public:
    TZDBHeaderStrmReader(int recorder, int drive, const QString& name, TRouterCallback callback);
    int Start();
    const QByteArray& Header() const { return bytes_; }

private:
    void OnStream(int command, const TRouterAnswer& a);
    QString name_;
    bool recovered_ = false;
    QByteArray bytes_;
    QBuffer stream_{&bytes_};
};

// The starters: each creates its reader and starts it; on a refused start the reader is gone
// and the result is returned (0 sent, 1 no router, 2 busy, 4 not sent).
int RouterReadDirList(int recorder, int drive, TRouterCallback cb);
int RouterStrmReadDirList(int recorder, int drive, TRouterCallback cb);
int RouterOpenFile(int recorder, int drive, const QString& name, int mode, TRouterCallback cb);
// The callback's answer carries the header: code 0, length 256, the bytes.
int RouterReadZDBHeader(int recorder, int drive, const QString& name, TRouterCallback cb);
int RouterReadFile(int recorder, int drive, const QString& localPath, const QString& name, TRouterCallback cb);
int RouterStrmReadFile(int recorder, int drive, uint32_t expectedSize, const QString& localPath, const QString& name,
                       TRouterCallback cb);

}  // namespace sorvik
