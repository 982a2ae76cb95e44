// The runner's command line: what it takes, its help, and how its values
// are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"
#include "settings.h"

constexpr uint32_t kLargestRuns = 999;
constexpr uint32_t kLargestSeconds = 4294967;  // the longest wait the program makes
// A run's time beyond the seconds it records: the settings panel, which a
// user may leave open a while, and the report, which for a long run of many
// inputs is gigabytes of text (minutes on a slow disk).
constexpr uint32_t kDefaultTimeout = 900;
constexpr uint32_t kLargestTimeout = kLargestSeconds;

struct Options {
    uint32_t runs = 5;
    bool runsGiven = false;  // the guide asks only for what was not given
    bool hasDevice = false;
    uint32_t device = 0;
    uint32_t seconds = 2;
    uint32_t timeout = kDefaultTimeout;  // 0: none
    uint32_t rate = kDefaultRate;
    bool rateGiven = false;  // the run lines give milliseconds only at a rate the user stated
    std::string folder = "asioloop-runs";
    bool folderGiven = false;
    std::string program;  // empty: asioloop beside the runner
    bool wav = false;     // each run's inputs as WAV files in its folder too
    bool help = false;
    bool guided = false;  // --guided: ask for what was not given (guide.h)
    bool open = false;    // --open: the page in the browser once it is written
    // --settings: the runs go at each in turn. None: one series at whatever
    // the driver is set to.
    std::vector<Setting> settings;
    // --stated: the driver's stated round trip, one for each setting (one
    // in all without --settings).
    std::vector<StatedLatency> stated;
};

// The help, naming `program` as the asioloop it runs.
void printHelp(const std::string& program);

// False, with what is wrong, where the command line cannot be taken. With
// --guided the stated round trips are not yet held against the settings and
// the rate, which the guide may still ask for: checkStatedOptions does it.
bool parseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error);

// One option that takes a value, read as the command line reads it, in its
// words: the guide holds its answers to the same rules.
bool applyOption(const std::string& name, const std::string& value, Options& options, std::string& error);

// The stated round trips against the settings and the rate they belong to.
bool checkStatedOptions(const Options& options, std::string& error);
