// The Windows side of the viewer's files: outputs written to a new temporary
// file and moved into place.
#include "files.h"
#include "windows_error.h"

#include <windows.h>

bool writeTemporaryFile(const std::string& finalPath, const std::string& bytes, std::string& temporaryPath,
                        std::string& error) {
    // CREATE_NEW never opens what is already there; try a few names in case
    // an earlier run left one behind.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string candidate;
    // Each name is finalPath plus this process's id and the attempt number, e.g.
    // "out.html.4120-0.tmp", with up to 100 names tried.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        candidate = finalPath + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
        file = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot create a file beside " + finalPath + ": " + systemErrorText(GetLastError());
        return false;
    }
    size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        const size_t left = bytes.size() - written;
        // WriteFile takes a DWORD count, so large outputs go in chunks of at most 2^30 bytes.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD count = 0;
        // A success that wrote nothing counts as failure, so the loop cannot spin.
        ok = WriteFile(file, bytes.data() + written, chunk, &count, nullptr) != 0 && count > 0;
        written += count;
    }
    // Taken before CloseHandle can overwrite it; when only the close failed, the close's own error
    // is reported instead.
    const DWORD writeError = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    if (!ok || !closed) {
        error = "cannot write " + finalPath + ": " + systemErrorText(ok ? GetLastError() : writeError);
        DeleteFileA(candidate.c_str());
        return false;
    }
    temporaryPath = candidate;
    return true;
}

bool moveIntoPlace(const std::string& temporaryPath, const std::string& finalPath, std::string& error) {
    // Without MOVEFILE_REPLACE_EXISTING the rename would fail whenever finalPath already exists.
    if (MoveFileExA(temporaryPath.c_str(), finalPath.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    error = "cannot write " + finalPath + ": " + systemErrorText(GetLastError());
    return false;
}

void removeFileQuietly(const std::string& path) {
    // Its result is ignored.
    DeleteFileA(path.c_str());
}
