// The program's console as the runner speaks it: the texts asioloop prints,
// what a run's transcript tells of it, and the answers to its questions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child.h"
#include "options.h"

// What the program prints when it could not start the device.
extern const char kNoAudio[];
// How the program begins the line that says it could not open a file of its
// own (a capture file), as it prints it, with two blanks.
extern const char kNoCapture[];

// One start of the program: what it printed, with our answers where it read
// them, and how it ended.
struct Run {
    std::string transcript;
    bool started = false;
    bool deviceUnanswered = false;  // it asked which device, and we had none to give
    bool secondsAnswered = false;   // it asked how long to record, and was told
    ChildEnd end;                   // end.stopped: we ended it
};

// The transcript's lines without their ends (CR LF from a Windows console).
std::vector<std::string> linesOf(const std::string& transcript);

// The last line that is not empty, or "".
std::string lastLineOf(const std::string& transcript);

// The devices the program listed, as "0 Name, 1 Name".
std::string deviceListOf(const std::string& transcript);

// The device list as the program printed it: its heading, then a line for
// each device, its number and name with a tab between.
std::vector<std::string> deviceLinesOf(const std::string& transcript);

// The inputs whose capture files the program says it opened.
std::vector<uint32_t> openedCaptures(const std::string& transcript);

// The lines that say the run's files fall short: a report or a capture file
// cut (a full disk), or values no longer kept (memory).
std::vector<std::string> warningsOf(const std::string& transcript);

// The first line in which the program says something went wrong: a device
// it could not open or start, a file it could not open, a choice it
// refused; in its own words, typos and double blanks as it prints them.
// Empty if there is none.
std::string firstTroubleOf(const std::string& transcript);

// Answers the program's questions as they come, from its output: the device
// question comes only when there are several devices. Returns once the
// program has ended.
void converse(Child& child, const Options& options, Run& run);
