// Paths as the stand-in takes them from its environment: UTF-8 strings,
// opened through the wide calls on Windows, so that a configuration or a
// trace in a folder of any name is found whatever the system's code page.
#pragma once

#include <cstdio>
#include <string>

namespace asiosim {

// The environment variable's value in UTF-8 (on Windows read as UTF-16);
// empty when it is not set.
std::string environmentPath(const char* name);

// fopen of a UTF-8 path.
std::FILE* openPath(const std::string& path, const char* mode);

// The whole file, read as bytes. False, with "cannot open the file" or
// "cannot read the file"; `missing`, where given, says that it was not
// there to open at all.
bool readWholeFile(const std::string& path, std::string& text, std::string& error, bool* missing = nullptr);

}  // namespace asiosim
