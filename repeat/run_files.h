// A run's folder in the series' folder, run-01, run-02, ... after the run's
// number: made before the program starts, then given what the program
// printed and the files it left in its own folder, whether the run was
// kept or not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

std::string runFolderName(uint32_t run);

// Makes the run's folder, which must be new. False, with what is wrong.
bool makeRunFolder(const std::filesystem::path& folder, std::string& error);

// What the program printed, with our answers, as transcript.txt.
bool writeTranscript(const std::filesystem::path& folder, const std::string& transcript, std::string& error);

// Moves the program's report and the captures its transcript says it opened
// from the program's folder into the run's. Of a run that was not kept,
// those the program never wrote are passed over.
bool moveProgramFiles(const std::filesystem::path& folder, const std::string& transcript, bool onlyThoseThere,
                      std::string& error);
