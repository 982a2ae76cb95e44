// Where asioloop's files lie. The program names them by fixed Windows paths
// in one folder; this is the one place that names that folder and says where
// it is on this platform, for the program, the viewer and the runner alike.
#pragma once

#include <cstdint>
#include <string>

// The program's folder by its Windows name. A macro only so that the file
// names below are whole literals: the report is opened without allocating.
#define ASIOLOOP_PROGRAM_FOLDER "c:\\temp\\"
constexpr char kProgramFolder[] = ASIOLOOP_PROGRAM_FOLDER;

// The sample report and the capture file of an input, by their Windows names.
constexpr char kReportPath[] = ASIOLOOP_PROGRAM_FOLDER "ASIO PCM.txt";
std::string capturePath(uint32_t channel);

// The capture file's name alone, as it lies beside the report wherever the
// report is moved.
std::string captureName(uint32_t channel);

// The path that one of the program's files has on this platform: as it
// stands on Windows, under ASIOLOOP_TEMP_DIR (default /tmp) elsewhere.
std::string platformPath(const std::string& windowsPath);
