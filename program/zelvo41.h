#pragma once
// The program Zelvo41: the windows of every layer as its entry hands them to the program
// block. Only the entry (program/zelvo41.cpp) defines this; a program built without the
// entry's main function (the wiring's own test) gets the very same parts.

#include "app/startup.h"

namespace app {

TProgramParts Zelvo41ProgramParts();

}  // namespace app
