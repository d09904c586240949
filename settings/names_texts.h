#pragma once
// The settings module's bilingual text table: recorder and drive names, record-file type
// descriptions, the shared unit texts and the settings' own captions and messages.

#include "core/lang.h"

#include <QString>

namespace app {

enum TGlbText : size_t {
    txtSCD,           // time unit
    txtSD,            // external device
    txtCTID,          // the companion program's time-service unit
    txtNoDrive,
    txtQDBDescr,
    txtZDBDescr,
    txtCDBDescr,
    txtOpen,
    txtDataFilter,    // "Data " before each mask of the open-dialog filter
    txtAllFiles,      // "All files ("
    txtNumber,        // static table captions
    txtIPAddress,
    txtPhone,
    txtFolderNotExists,
    txtBadStationNumber,
    txtFolderNotCreated,
    txtRegisterAsk,
    txtRegister,
    txtRegisterHint,
    txtSSR,
    txtCancel,
    txtAlwaysConvertZDB,
    txtASSK,
    txtLSS,
    txtOverwriteAsk,  // "File %s%s%s exists. Overwrite?"
    // units
    txtSec,
    txtMsec,
    txtMksec,
    txtVolt,
    txtMilliVolt,
    txtMicroVolt,
    txtWatt,
    txtMilliWatt,
    txtMicroWatt,
    txtNanoWatt,
    txtPicoWatt,
    txtDecibel,
    txtHertz,
    txtMicrometre,
    txtMillimetre,
    txtMetre,
    txtMicrometrePerSec,
    txtMillimetrePerSec,
    txtMetrePerSec,
    txtMicrometrePerSec2,
    txtMillimetrePerSec2,
    txtMetrePerSec2,
    txtGlbTextCount
};

// The table, loaded in the language stored under the program's key on first use.
core::TTextTable& GlbTexts();
QString GlbText(TGlbText t);

}  // namespace app
