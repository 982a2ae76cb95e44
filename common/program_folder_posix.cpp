// The POSIX side of the program's folder: c:\temp\NAME lives in the folder
// named by ASIOLOOP_TEMP_DIR, by default /tmp.
#include "program_folder.h"

#include <cstdlib>

std::string platformPath(const std::string& windowsPath) {
    constexpr size_t folderLength = sizeof kProgramFolder - 1;
    if (windowsPath.compare(0, folderLength, kProgramFolder) != 0) return windowsPath;
    const char* folder = std::getenv("ASIOLOOP_TEMP_DIR");
    std::string path = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return path + windowsPath.substr(folderLength);
}
