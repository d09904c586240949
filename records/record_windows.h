#pragma once
// The windows of the record operations: their progress panels in the loader window, their
// message boxes and the automatic conversion's place in the loader's queue.

namespace records {

// Installs all three; called once at start-up, before any record operation.
void InstallRecordWindows();

}  // namespace records
