#pragma once
// A few threads kept for the process's long passes over memory (block reads of records, the
// summaries and first pictures of long traces): a pass is split into parts, and a new
// thread for every part would cost as much as a part of a viewer's block. The caller takes
// parts itself until none is left, so that a pass never waits on a thread that the system
// has not woken yet for more than the part that thread took.

#include <functional>

namespace core {

// The threads a pass may share its parts between, the caller's included (at least 1).
int PartThreads();

// task(0) .. task(n - 1), each once, on the caller's thread and the kept ones; returns when
// all have run. task must not throw. Called from inside a part, or while another caller's
// parts run, the parts run one after the other on the calling thread.
void RunParts(int n, const std::function<void(int)>& task);

// True on a thread while it runs a part.
bool InPart();

}  // namespace core
