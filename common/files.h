// What the platform provides the programs: writing a file so that it appears
// whole or not at all, and the reason a file call failed.
#pragma once

#include <string>

// Why a C library call on a file failed: errno, and on Windows the system's
// own code beside it, whose text says more. Taken at the failing call itself,
// before any later call can change either.
struct FileError {
    int number = 0;
    unsigned long system = 0;
};

// Clears the codes, so that a failure that sets none is not given an earlier
// one's reason.
void clearFileError();
FileError lastFileError();
std::string fileErrorText(const FileError& error);

// Writes the bytes to a new temporary file in the folder of finalPath and
// gives its name. Fails, leaving nothing, with the reason in error.
bool writeTemporaryFile(const std::string& finalPath, const std::string& bytes, std::string& temporaryPath,
                        std::string& error);

// Renames the temporary file to finalPath, replacing whatever is there: a
// link at that name is replaced itself, never written through.
bool moveIntoPlace(const std::string& temporaryPath, const std::string& finalPath, std::string& error);

// Removes a file; quietly does nothing if it cannot.
void removeFileQuietly(const std::string& path);
