// A run's folder and what goes into it. Paths are UTF-8 strings, made
// fs::path only through pathFromUtf8.
#include "run_files.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "console.h"
#include "output.h"
#include "program_folder.h"
#include "utf8_path.h"

namespace fs = std::filesystem;

namespace {

const char kTranscriptName[] = "transcript.txt";

// Moves a file, copying it where a rename cannot go (the program's folder
// is often on another file system).
bool moveFile(const fs::path& from, const fs::path& to, std::string& error) {
    // Tries a rename first; if it fails, for example across file systems, it copies over any file
    // already at the destination and removes the source. One error_code carries each step, so the
    // message names whichever step failed last. If the remove fails, the copy already sits in the
    // run's folder.
    std::error_code failure;
    fs::rename(from, to, failure);
    if (!failure) return true;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failure);
    if (!failure) fs::remove(from, failure);
    if (!failure) return true;
    error = "cannot move " + utf8FromPath(from) + " to " + utf8FromPath(to) + ": " + failure.message();
    return false;
}

}  // namespace

std::string runFolderName(uint32_t run) {
    char name[16];
    // "%02u" pads to at least two digits: run 3 gives "run-03" and run 123 gives "run-123". Any
    // uint32_t has at most ten digits, so the name fits in 16 bytes.
    std::snprintf(name, sizeof name, "run-%02u", static_cast<unsigned>(run));
    return name;
}

bool makeRunFolder(const fs::path& folder, std::string& error) {
    std::error_code failure;
    // create_directory returns false with no error code when the folder already exists. That is
    // why the message falls back to "it is there already".
    if (fs::create_directory(folder, failure)) return true;
    error = "cannot make the folder " + utf8FromPath(folder) + ": " +
            (failure ? failure.message() : std::string("it is there already"));
    return false;
}

bool writeTranscript(const fs::path& folder, const std::string& transcript, std::string& error) {
    return writeOutput(utf8FromPath(folder / kTranscriptName), transcript, error);
}

bool moveProgramFiles(const fs::path& folder, const std::string& transcript, bool onlyThoseThere,
                      std::string& error) {
    // The report is always listed first. The captures are then added in the order openedCaptures
    // finds them in the transcript.
    std::vector<std::string> files{kReportPath};
    for (uint32_t channel : openedCaptures(transcript)) files.push_back(capturePath(channel));
    for (const std::string& windowsPath : files) {
        const fs::path from = pathFromUtf8(platformPath(windowsPath));
        std::error_code unknown;
        // Only when onlyThoseThere is set, a file that is missing, or whose status cannot be read,
        // is skipped. Otherwise a missing file makes moveFile fail and ends the move.
        if (onlyThoseThere && !fs::is_regular_file(from, unknown)) continue;
        // The first failure stops the loop, and any files already moved stay in the run's folder.
        if (!moveFile(from, folder / from.filename(), error)) return false;
    }
    return true;
}
