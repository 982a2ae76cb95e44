// What the platform provides the viewer: writing a file so that it appears
// whole or not at all.
#pragma once

#include <string>

// Writes the bytes to a new temporary file in the folder of finalPath and
// gives its name. Fails, leaving nothing, with the reason in error.
bool writeTemporaryFile(const std::string& finalPath, const std::string& bytes, std::string& temporaryPath,
                        std::string& error);

// Renames the temporary file to finalPath, replacing whatever is there: a
// link at that name is replaced itself, never written through.
bool moveIntoPlace(const std::string& temporaryPath, const std::string& finalPath, std::string& error);

// Removes a file; quietly does nothing if it cannot.
void removeFileQuietly(const std::string& path);
