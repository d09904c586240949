#pragma once
// The conversion of downloaded records that the settings ask for ("ZDBAutoConvert": 0 none,
// 1 QDB, 2 float miniSEED, 3 STEIM1 miniSEED one file per channel, 4 DAT), run by the
// loader window's queue one file after the other, and the ZDB-to-QDB conversion beside the
// source under the overwrite rule.

#include <QString>

#include <functional>

#include "core/progress_queue.h"

namespace records {

// The automatic conversion's remembered answer (app::TOverwriteAnswer), none at start;
// it lasts for the program's run.
int AutoConvertAnswer();
void SetAutoConvertAnswer(int answer);

// Converts folder + the name part of fileName (a ".zdb" or ".cdb" file; others are left
// alone) to QDB beside it under the overwrite rule, and deletes the source once the QDB
// file is complete. A file error keeps the source and is shown. True when converted.
bool ConvertZDBWithOverwrite(const QString& folder, const QString& fileName, int& answer);

// The name to hand the STEIM1 writer for target (a record of channels channels) under the
// overwrite rule, so that the channel files it writes are the ones the rule was asked
// about: target itself, a renamed one whose channel files are all free, or empty (skip).
QString ResolveSteim1Overwrite(const QString& target, int channels, int& answer);

// The queue handler: converts fileName as the settings say; always true (the item is done).
// Errors of a converter are shown, never passed to the queue (which would try the file
// again on every pass).
bool DoAutoConvert(const QString& fileName, const core::TLoaderQueueItemPtr& item);

// A queue item for DoAutoConvert; overwriteAll: the download's user chose to overwrite all.
core::TLoaderQueueItemPtr MakeAutoConvertItem(bool overwriteAll);

// Makes the settings' QueueAutoConvert hand its files to addItem (the loader window's
// AddLoaderQueueItem, after ShowLoaderForm) as items of MakeAutoConvertItem.
void InstallAutoConvertQueue(std::function<void(const QString& fileName, core::TLoaderQueueItemPtr item)> addItem);

}  // namespace records
