#pragma once
// The catalogue's texts, Russian and English: the drive kinds, the progress caption of a
// build, the catalogue editor's captions, questions and messages.

#include "core/lang.h"

namespace catalogue {

enum CatalogueText : size_t {
    ctDriveRemovable,
    ctDriveFixed,
    ctDriveNetwork,
    ctDriveCdRom,
    ctDriveRam,
    ctDriveUnknown,
    ctBuildCaption,
    ctBusy,
    ctCannotRead,
    ctCannotWrite,
    ctHeadersNotWritten,
    ctBadSerial,
    // The editor.
    ctPointsPage,
    ctFilesPage,
    ctDriveDescBtn,
    ctNumberTitle,
    ctPointNameTitle,
    ctRootFolders,
    ctAdd,
    ctDelete,
    ctAddHint,
    ctDeleteHint,
    ctUseSubfolders,
    ctNoMonitoring,
    ctUseZdb,
    ctBuild,
    ctBuildHint,
    ctBuildAll,
    ctBuildAllHint,
    ctFileListLabel,
    ctFileNameTitle,
    ctHeaderPointTitle,
    ctDbPointTitle,
    ctPointLabel,
    ctApply,
    ctByHeaders,
    ctAutoUpdate,
    ctSelectAll,
    ctUseFile,
    ctNotCollected,
    ctDescCaption,
    ctDescPrompt,
    ctOk,
    ctCancel,
    ctChooseFolder,
    CatalogueTextCount
};

// Loaded from the program's key on first use; Load() or Select() switch it later.
core::TTextTable& CatalogueTexts();
QString CatalogueTextOf(CatalogueText t);

}  // namespace catalogue
