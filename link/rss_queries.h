#pragma once
// Operations on a recorder's file system that take several commands in a row: the listing
// read page by page, opening or creating a file past stale handles and a running recording,
// deleting a file or an empty directory, reading a record header. Each is an object that
// drives itself through numbered steps posted to itself (one command outstanding at a time),
// calls the caller's callback once and frees itself. GUI thread only.

#include "link/conn_routes.h"
#include "link/rss_command_layer.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

namespace zlink {

// The step message every multi-step object posts to itself.
constexpr uint32_t WM_RSS_STEP = core::WM_USER + 110;
constexpr uintptr_t kStepFree = 1000;

// Start operations: 0 when the first command is on its way (the outcome then reaches the
// callback, exactly once); otherwise the layer's status (1 no connection window, 3 no route,
// or the send result) and no callback comes.
int AskRSSDriveFiles(int rss, int drive, bool readAll, TRSSAnswerCallback cb);
// mode 0xFFFF creates (0x13), anything else opens for reading (0x14).
int AskRSSOpenFile(int rss, int drive, const QString& name, int mode, TRSSAnswerCallback cb);
int AskRSSDeleteFile(int rss, int drive, const QString& name, uint32_t size, TRSSAnswerCallback cb);
int AskRSSDeleteDir(int rss, int drive, const QString& name, TRSSAnswerCallback cb);
int AskRSSZDBHeader(int rss, int drive, const QString& name, TRSSAnswerCallback cb);

// Readers of the outcome, called from inside the callback. GetRSSOpenFile is the layer's.
// Moves the collected listing out of the route (the route's list is left empty).
int GetRSSDriveFiles(int rss, TRSSFileList& list);
// The first 256 bytes of the header read's answer.
int GetRSSZDBHeader(int rss, uint8_t* buffer256);

// Extra delete time-out of a file: size^0.7448 × 0.0078 ms, rounded (0 for size 0).
int DeleteExtraWaitMs(uint32_t size);

// The timed question shown when a step got no answer (-4): text, ticks of 1000 ms; returns
// true for OK (pressed or by count-down). Installed by the windows above; by default the
// count-down's own result (OK) is taken at once.
using TTimedQuestion = std::function<bool(const QString& text, int seconds)>;
void SetTimedQuestion(TTimedQuestion question);
bool AskTimedQuestion(const QString& text, int seconds);

}  // namespace zlink
