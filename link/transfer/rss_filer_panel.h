#pragma once
// The transfers' progress panel as a progress form in the loader window's progress sheet.

#include "link/transfer/rss_filer.h"

namespace core {
class TProgressForm;
}

namespace zlink {

// Makes every transfer started from now on show its panel in the loader window.
void InstallFilerPanelForms();

// The form behind a transfer's panel (none for a headless panel).
core::TProgressForm* FilerPanelForm(IFilerPanel& panel);

}  // namespace zlink
