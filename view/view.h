// The viewer as a whole: its command line, the report, and the two outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sample rate and the samples shown on each side of a peak when the
// command line names none; the runner summarises with them too. With several
// reports each run keeps a short window only, for the overlay, so that
// memory and the page grow with the runs by their figures alone.
constexpr uint32_t kViewDefaultRate = 48000;
constexpr int64_t kViewDefaultWindow = 1024;
constexpr int64_t kViewRunsWindow = 64;
constexpr int64_t viewWindowFor(bool severalRuns) { return severalRuns ? kViewRunsWindow : kViewDefaultWindow; }

// Exit statuses.
constexpr int kExitWritten = 0;
constexpr int kExitBadReport = 1;    // missing, unreadable or damaged report
constexpr int kExitBadCommand = 2;   // wrong command line
constexpr int kExitNoInputs = 3;     // the report has no input columns
constexpr int kExitNotWritten = 4;   // the outputs could not be written

// Runs the viewer with the arguments that follow the program's name. Help
// and progress go to standard output, a failure to one line on standard
// error.
int runView(const std::vector<std::string>& arguments);
