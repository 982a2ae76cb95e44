// Both outputs are written in full to temporary files before either is
// renamed into place, so a full disk or a missing folder leaves no half of
// the pair. The summary already there is moved aside before the page is
// replaced, so that a failure on the second file leaves neither the new
// page nor a summary of something else beside the old one.
#include "output.h"

#include <filesystem>
#include <system_error>

#include "files.h"
#include "utf8_path.h"

namespace {

// Renames a file, or a link, at path to a fresh name beside it, given in
// asidePath; with nothing of that kind there, does nothing and leaves
// asidePath empty. A folder at path is left where it is: the write over it
// fails, and it is no summary.
bool moveAside(const std::string& path, std::string& asidePath, std::string& error) {
    asidePath.clear();
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::symlink_status(pathFromUtf8(path), failure);
    if (failure || (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status))) return true;
    // The fresh name is made as an empty file, which the rename replaces.
    std::string aside;
    if (!writeTemporaryFile(path, "", aside, error)) return false;
    if (!moveIntoPlace(path, aside, error)) {
        removeFileQuietly(aside);
        return false;
    }
    asidePath = aside;
    return true;
}

}  // namespace

bool writeOutput(const std::string& path, const std::string& bytes, std::string& error) {
    std::string temporary;
    if (!writeTemporaryFile(path, bytes, temporary, error)) return false;
    if (moveIntoPlace(temporary, path, error)) return true;
    removeFileQuietly(temporary);
    return false;
}

bool writeOutputs(const std::string& pagePath, const std::string& page, const std::string& jsonPath,
                  const std::string& json, std::string& error) {
    std::string pageTemporary;
    std::string jsonTemporary;
    std::string oldJson;
    if (!writeTemporaryFile(pagePath, page, pageTemporary, error)) return false;
    if (!writeTemporaryFile(jsonPath, json, jsonTemporary, error)) {
        removeFileQuietly(pageTemporary);
        return false;
    }
    if (!moveAside(jsonPath, oldJson, error)) {
        removeFileQuietly(pageTemporary);
        removeFileQuietly(jsonTemporary);
        return false;
    }
    if (!moveIntoPlace(pageTemporary, pagePath, error)) {
        // The old pair stands as it was.
        std::string ignored;
        if (!oldJson.empty()) moveIntoPlace(oldJson, jsonPath, ignored);
        removeFileQuietly(pageTemporary);
        removeFileQuietly(jsonTemporary);
        return false;
    }
    if (!oldJson.empty()) removeFileQuietly(oldJson);
    if (!moveIntoPlace(jsonTemporary, jsonPath, error)) {
        removeFileQuietly(jsonTemporary);
        removeFileQuietly(pagePath);
        return false;
    }
    return true;
}
