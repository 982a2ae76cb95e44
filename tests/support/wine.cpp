// Paths and the temporary folder of a Windows build under Wine.
#include "wine.h"

#include <cstdio>
#include <cstdlib>

// Prefixes Z: and turns each slash into a backslash, so /tmp/a becomes Z:\tmp\a.
std::string windowsPath(const std::filesystem::path& path) {
    std::string windows = "Z:" + path.string();
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

std::filesystem::path emptyWineTemp() {
    const char* prefix = std::getenv("WINEPREFIX");
    // With WINEPREFIX unset the path is relative, drive_c/temp under the current directory.
    // remove_all and create_directories throw on failure.
    const std::filesystem::path temp = std::filesystem::path(prefix != nullptr ? prefix : "") / "drive_c" / "temp";
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    return temp;
}

ProcessResult runUnderWine(const ProcessOptions& options) {
    constexpr int kStarts = 3;
    ProcessResult result;
    for (int start = 1; start <= kStarts; ++start) {
        result = runProcess(options);
        // Only exit status 1 with both outputs empty counts as a failed start. The third such
        // result is returned as it is.
        const bool notStarted = result.exited && result.exitStatus == 1 && result.out.empty() && result.err.empty();
        if (!notStarted || start == kStarts) break;
        std::fprintf(stderr, "Wine ended with status 1 before %s printed anything; starting it again (%d of %d)\n",
                     options.argv.size() > 1 ? options.argv[1].c_str() : "the program", start + 1, kStarts);
    }
    return result;
}
