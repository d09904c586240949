#pragma once
// The windows of the layers above the main window as the program's entry hands them to the
// program block. Only the entry (app/main.cpp) defines this; a program built without the
// entry's main function (the wiring's own test) gets the very same parts.

#include "app/startup.h"

namespace app {

TProgramParts Zelvo41ProgramParts();

}  // namespace app
