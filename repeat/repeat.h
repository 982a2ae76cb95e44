// asioloop-repeat as a whole: its command line, the series of runs of the
// program driven through its console, and the summary of them.
#pragma once

#include <string>
#include <vector>

// Exit statuses.
constexpr int kRepeatDone = 0;
constexpr int kRepeatRunFailed = 1;     // a run failed and ended the series
constexpr int kRepeatBadCommand = 2;    // wrong command line, a folder in use, no device chosen
constexpr int kRepeatNoProgram = 3;     // the program could not be started
constexpr int kRepeatNotWritten = 4;    // a run's files or the summary could not be written
constexpr int kRepeatTimedOut = 5;      // a run went on past --timeout and was ended
constexpr int kRepeatInterrupted = 130; // CTRL+C ended the series early
constexpr int kRepeatHungUp = 129;      // the terminal closed (SIGHUP), or on Windows the console
constexpr int kRepeatTerminated = 143;  // SIGTERM ended the series early

// Runs the series with the arguments that follow the runner's name. The
// line for each run and help go to standard output, failures to standard
// error. invokedAs is the name the runner was started by (argv[0]), which
// finds the asioloop beside it when --program names none.
int runRepeat(const std::vector<std::string>& arguments, const std::string& invokedAs = "");
