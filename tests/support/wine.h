// A Windows build of the programs as the tests run it under Wine: the paths
// it sees, and the c:\temp it writes to.
#pragma once

#include <filesystem>
#include <string>

#include "process.h"

// A path as a Windows program under Wine sees it: Unix paths are on drive Z:.
std::string windowsPath(const std::filesystem::path& path);

// The c:\temp of the Wine prefix that WINEPREFIX names, emptied (and made
// if missing): the Windows builds take the folder as it stands.
std::filesystem::path emptyWineTemp();

// Runs a Windows program under Wine as runProcess does. Wine's launcher now
// and then ends with status 1 before the program has run at all, printing
// nothing (about one start in a thousand here, with its messages off). No
// program of ours ends so: each prints before it can fail. Such a start is
// made again, up to twice, and says so on standard error.
ProcessResult runUnderWine(const ProcessOptions& options);
