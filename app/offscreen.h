#pragma once
#include <QGuiApplication>

namespace app {

// True on the platform without a screen (the tests run there): nobody could answer a modal
// dialog or a message box, so callers take the default answer instead of asking.
inline bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

}  // namespace app
