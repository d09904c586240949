#pragma once

namespace app {

// The lower layers learn what they need of the settings and of the windows through hooks of
// their own; start-up installs them here, once, before any window exists.
void InstallLowerLayerHooks();

}  // namespace app
