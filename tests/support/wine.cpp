// Paths and the temporary folder of a Windows build under Wine.
#include "wine.h"

#include <cstdlib>

std::string windowsPath(const std::filesystem::path& path) {
    std::string windows = "Z:" + path.string();
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

std::filesystem::path emptyWineTemp() {
    const char* prefix = std::getenv("WINEPREFIX");
    const std::filesystem::path temp = std::filesystem::path(prefix != nullptr ? prefix : "") / "drive_c" / "temp";
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    return temp;
}
