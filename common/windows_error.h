// The text of a Windows error, for the viewer's and the runner's messages.
// Windows only.
#pragma once

#include <string>

// The system's text for a Windows error code (GetLastError), without its
// closing full stop and line end.
std::string systemErrorText(unsigned long code);
