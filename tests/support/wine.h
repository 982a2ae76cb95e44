// A Windows build of the programs as the tests run it under Wine: the paths
// it sees, and the c:\temp it writes to.
#pragma once

#include <filesystem>
#include <string>

// A path as a Windows program under Wine sees it: Unix paths are on drive Z:.
std::string windowsPath(const std::filesystem::path& path);

// The c:\temp of the Wine prefix that WINEPREFIX names, emptied (and made
// if missing): the Windows builds take the folder as it stands.
std::filesystem::path emptyWineTemp();
