// Runs the start-up check of the measuring library the way the program does and reports:
// first line the library file found, second line the message; exit 0 when accepted.
#include "app/library_check.h"

#include <cstdio>

int main() {
  std::string message;
  bool ok = app::CheckMeasuringLibrary(message);
  std::printf("%s\n%s\n", app::LoadedMeasuringLibrary().c_str(), message.c_str());
  return ok ? 0 : 1;
}
