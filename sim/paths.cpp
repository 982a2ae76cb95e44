// The stand-in's paths: on Windows the environment and the file names in
// UTF-16, turned to and from UTF-8; elsewhere the bytes as they stand.
#include "paths.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace asiosim {

#ifdef _WIN32

namespace {

std::wstring wideFromUtf8(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::string environmentPath(const char* name) {
    // The narrow environment holds the value in the ANSI code page, where a
    // letter beyond it (Ł) is lost for good.
    const std::string narrow(name);
    const wchar_t* value = _wgetenv(std::wstring(narrow.begin(), narrow.end()).c_str());
    return value != nullptr ? utf8FromWide(value) : std::string();
}

std::FILE* openPath(const std::string& path, const char* mode) {
    const std::string narrowMode(mode);
    return _wfopen(wideFromUtf8(path).c_str(), std::wstring(narrowMode.begin(), narrowMode.end()).c_str());
}

#else

std::string environmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::FILE* openPath(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

#endif

bool readWholeFile(const std::string& path, std::string& text, std::string& error, bool* missing) {
    text.clear();
    errno = 0;
    std::FILE* file = openPath(path, "rb");
    if (missing != nullptr) *missing = file == nullptr && errno == ENOENT;
    if (file == nullptr) {
        error = "cannot open the file";
        return false;
    }
    char buffer[65536];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the file";
        return false;
    }
    return true;
}

}  // namespace asiosim
