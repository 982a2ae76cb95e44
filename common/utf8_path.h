// Paths as the viewer and the runner hold them: UTF-8 strings throughout,
// turned into the platform's own form only where a file is opened, made or
// moved. On Windows that form is UTF-16 and the calls are the wide ones, so a
// folder of any name works whatever the system's code page; on POSIX a path
// is its bytes, as given.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// A path for the file system calls, and back. Never throws: on Windows a
// byte that is not UTF-8 becomes U+FFFD.
std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string utf8FromPath(const std::filesystem::path& path);

// fopen of a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);

// The path with its extension replaced, as replace_extension does it.
std::string withExtension(const std::string& path, const char* extension);

#ifdef _WIN32
std::wstring wideFromUtf8(const std::string& utf8);
std::string utf8FromWide(const std::wstring& wide);

// The arguments that follow the program's name, from wmain's.
std::vector<std::string> utf8Arguments(int argc, wchar_t** argv);
#endif
