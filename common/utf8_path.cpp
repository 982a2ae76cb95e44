// The UTF-8 paths' conversions: on Windows through the wide-character calls,
// elsewhere the bytes as they stand.
#include "utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32

// Two calls: the first, given no buffer, returns how many wide characters the bytes make, the
// second fills a string of exactly that length. The size is passed explicitly, so no terminator is
// counted and none ends up in the result. Empty text returns at once, before either call.
std::wstring wideFromUtf8(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

// The same two calls as wideFromUtf8, in the other direction: the first measures, the second
// fills.
std::string utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// Our own conversions rather than u8path and u8string, which throw on a
// sequence they cannot convert.
std::filesystem::path pathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(wideFromUtf8(utf8));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    return utf8FromWide(path.native());
}

std::FILE* openFile(const std::string& path, const char* mode) {
    // The mode is widened one char at a time, which carries the ASCII letters of a mode string
    // unchanged.
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(wideFromUtf8(path).c_str(), wideMode.c_str());
}

std::vector<std::string> utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    // Starts at 1, so the program's own name is left out.
    for (int k = 1; k < argc; ++k) arguments.push_back(utf8FromWide(argv[k]));
    return arguments;
}

#else

std::filesystem::path pathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(utf8);
}

std::string utf8FromPath(const std::filesystem::path& path) {
    return path.native();
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

#endif

std::string withExtension(const std::string& path, const char* extension) {
    // The path goes through the platform's form and back. For example, "run/report.txt" with
    // ".csv" gives "run/report.csv".
    return utf8FromPath(pathFromUtf8(path).replace_extension(extension));
}
