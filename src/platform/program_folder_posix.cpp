// The POSIX side of the program's folder: c:\temp\NAME lives in the folder
// named by ASIOLOOP_TEMP_DIR, by default /tmp.
#include "program_folder.h"

#include <cstdlib>

namespace {

constexpr char kWindowsFolder[] = "c:\\temp\\";
constexpr size_t kWindowsFolderLength = sizeof kWindowsFolder - 1;

}  // namespace

std::string platformPath(const std::string& windowsPath) {
    if (windowsPath.compare(0, kWindowsFolderLength, kWindowsFolder) != 0) return windowsPath;
    const char* folder = std::getenv("ASIOLOOP_TEMP_DIR");
    std::string path = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return path + windowsPath.substr(kWindowsFolderLength);
}
