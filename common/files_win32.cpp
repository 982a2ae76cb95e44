// The Windows side of the viewer's files: outputs written to a new temporary
// file and moved into place. Paths are UTF-8 and the calls the wide ones.
#include "files.h"
#include "utf8_path.h"
#include "windows_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <windows.h>

// The C library keeps the system's code of its last failing call in
// _doserrno beside errno, which maps it onto fewer, vaguer names.
void clearFileError() {
    errno = 0;
    _doserrno = 0;
}

FileError lastFileError() {
    return FileError{errno, static_cast<unsigned long>(_doserrno)};
}

std::string fileErrorText(const FileError& error) {
    if (error.system != 0) return systemErrorText(error.system);
    return error.number != 0 ? std::strerror(error.number) : "the system gave no reason";
}

bool writeTemporaryFile(const std::string& finalPath, const std::string& bytes, std::string& temporaryPath,
                        std::string& error) {
    // CREATE_NEW never opens what is already there; try a few names in case
    // an earlier run left one behind.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string candidate;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        candidate = finalPath + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
        file = CreateFileW(wideFromUtf8(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot create a file beside " + finalPath + ": " + systemErrorText(GetLastError());
        return false;
    }
    size_t written = 0;
    bool ok = true;
    DWORD writeError = 0;  // of the write that failed, before CloseHandle can change it
    while (ok && written < bytes.size()) {
        const size_t left = bytes.size() - written;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD count = 0;
        SetLastError(0);
        ok = WriteFile(file, bytes.data() + written, chunk, &count, nullptr) != 0 && count > 0;
        if (!ok) writeError = GetLastError();
        written += count;
    }
    const bool closed = CloseHandle(file) != 0;
    if (!ok || !closed) {
        error = "cannot write " + finalPath + ": " + systemErrorText(ok ? GetLastError() : writeError);
        DeleteFileW(wideFromUtf8(candidate).c_str());
        return false;
    }
    temporaryPath = candidate;
    return true;
}

bool moveIntoPlace(const std::string& temporaryPath, const std::string& finalPath, std::string& error) {
    if (MoveFileExW(wideFromUtf8(temporaryPath).c_str(), wideFromUtf8(finalPath).c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    error = "cannot write " + finalPath + ": " + systemErrorText(GetLastError());
    return false;
}

void removeFileQuietly(const std::string& path) {
    DeleteFileW(wideFromUtf8(path).c_str());
}
