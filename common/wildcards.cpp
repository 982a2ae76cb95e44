// The expansion of wildcards in paths, done on Windows only.
#include "wildcards.h"

#ifdef _WIN32

#include <algorithm>

#include <windows.h>

#include "utf8_path.h"

namespace {

bool isPattern(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// The files that the pattern matches, without folders (and without "." and
// ".."), sorted by name as a folder's listing is, letters of either case
// together.
std::vector<std::wstring> matchingNames(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // Skipping entries with the folder attribute also drops "." and "..".
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                               static_cast<int>(b.size()), TRUE);
        // CompareStringOrdinal, given TRUE, ignores case. Names equal apart from case are then
        // ordered by their raw characters, so "A.txt" precedes "a.txt" and the order never depends
        // on the search.
        return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
    });
    return names;
}

}  // namespace

bool expandWildcards(const std::vector<std::string>& paths, std::vector<std::string>& expanded, std::string& error) {
    expanded.clear();
    for (const std::string& path : paths) {
        // The folder ends at the last "\\", "/" or ":". For example, "c:run*.pcm" gives the folder
        // "c:" and the pattern "run*.pcm".
        const size_t separator = path.find_last_of("\\/:");
        const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
        // A wildcard in a folder part, as in "a*\\b.txt", is not expanded: such a path is passed
        // on as typed.
        if (!isPattern(path.substr(folder.size()))) {
            expanded.push_back(path);
            continue;
        }
        const std::vector<std::wstring> names = matchingNames(wideFromUtf8(path));
        if (names.empty()) {
            error = "no file matches " + path;
            return false;
        }
        // The search returns bare names, so the folder as the user typed it is put back in front
        // of each.
        for (const std::wstring& name : names) expanded.push_back(folder + utf8FromWide(name));
    }
    return true;
}

#else

bool expandWildcards(const std::vector<std::string>& paths, std::vector<std::string>& expanded, std::string&) {
    expanded = paths;
    return true;
}

#endif
