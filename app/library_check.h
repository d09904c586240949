// Start-up integrity check of the measuring library.
#ifndef APP_LIBRARY_CHECK_H
#define APP_LIBRARY_CHECK_H

#include <string>

namespace app {

// Start-up integrity test of the measuring library. Returns true when the program may go on;
// on false, 'message' holds the text to show before the program ends.
//
// The digest of the library file loaded in this process (taken by the library's own
// GaugixMD5) must equal the one that the build wrote next to it, "<library file>.md5".
// The message is in Russian when 'russian' is set, else in English.
bool CheckMeasuringLibrary(std::string& message, bool russian = false);

// The file of the measuring library loaded in this process; empty when none is.
std::string LoadedMeasuringLibrary();

}  // namespace app

#endif
