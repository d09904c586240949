#pragma once
// The router's command set: one builder per recorder command that fills a request and sends
// it through the process router with the caller's callback, and one reader per answer that
// copies the router's stored answer out. Without a router each returns 1.

#include "sorvik/router.h"

#include <QString>

#include <array>
#include <cstdint>

namespace sorvik {

// Builders: 0 sent, 1 no router, 2 busy, 4 not sent. Those with a drive make it the router's
// current drive when the request went out.
int RouterAskDirFirst(int recorder, int drive, TRouterCallback cb);
int RouterAskDirNext(int recorder, int drive, TRouterCallback cb);
// mode 0xFFFF creates the file for writing (0x13), anything else opens it for reading (0x14).
int RouterAskOpenFile(int recorder, int drive, const QString& name, int mode, TRouterCallback cb);
int RouterAskCloseFile(int recorder, uint16_t handle, TRouterCallback cb);
int RouterAskReadBlock(int recorder, uint16_t handle, uint32_t block, TRouterCallback cb);
int RouterAskSeek(int recorder, uint16_t handle, uint32_t block, TRouterCallback cb);
int RouterAskDelete(int recorder, int drive, const QString& name, bool directory, TRouterCallback cb);
int RouterAskAppStatus(int recorder, TRouterCallback cb);
int RouterAskChangeDir(int recorder, int drive, const QString& name, TRouterCallback cb);

// Readers: 1 without a router, 3 when the router's request was for another recorder, else 0
// after copying. Copies never exceed what the answer holds; the rest is zero.
int RouterGetOpenFile(int recorder, uint16_t& handle, uint32_t& size);
int RouterGetOpenHandles(int recorder, std::array<uint16_t, 6>& handles);
int RouterGetBlock(int recorder, std::array<uint8_t, 512>& block, int* length = nullptr);
int RouterGetAppStatus(int recorder, std::array<uint8_t, 64>& status);
int RouterGetHeader(int recorder, std::array<uint8_t, 256>& header);
int RouterGetSeek(int recorder);
int RouterGetChangeDir(int recorder);
// One entry per whole 32-byte record of the answer; a rest shorter than a record is dropped.
int RouterGetDirList(int recorder, TDirList& list);
// Moves the router's collected list out; a second call gives an empty list.
int RouterGetCollectedDirList(int recorder, TDirList& list);

// A name from a recorder's directory record as a plain file name: no separators, no control
// characters, never "." or ".." (those stay listing entries, never paths). Empty when nothing
// usable is left.
QString PlainRecorderName(const QString& name);

}  // namespace sorvik
