// Where asioloop's files lie. The program names them by fixed Windows paths
// under c:\temp; this is the one place that says where those are on this
// platform, for the program, the viewer and the runner alike.
#pragma once

#include <cstdint>
#include <string>

// The sample report and the capture file of an input, by their Windows names.
constexpr char kReportPath[] = "c:\\temp\\ASIO PCM.txt";
std::string capturePath(uint32_t channel);

// The path that one of the program's files has on this platform: as it
// stands on Windows, under ASIOLOOP_TEMP_DIR (default /tmp) elsewhere.
std::string platformPath(const std::string& windowsPath);
