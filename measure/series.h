// What a series of runs adds to each run's figures: each input's spread
// over the runs that have it with a signal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "loop_fit.h"
#include "measure.h"

// The smallest, median and largest of a figure over the runs.
struct Spread {
    double min = 0;
    double median = 0;  // of an even count, the mean of the middle two
    double max = 0;
};

// An input's figures over the runs that have it with a signal: runs where
// it is silent or weak count in its verdicts alone.
struct InputSpread {
    int input = 0;
    int runs = 0;           // the runs with a signal on it, whose figures count
    int runsWithInput = 0;  // the runs that have the input at all
    int subsampleRuns = 0;  // of those with a signal, the runs with a sub-sample peak (its interval holds)
    int delay1kRuns = 0;    // of those, the runs with a delay at 1 kHz (the path passes it, with an interval)
    Spread latencySamples;
    Spread subsample;
    Spread delay1k;
    Spread onset;           // for the page's overlay, which opens on the runs' median onset
    std::vector<std::pair<std::string, int>> verdicts;  // in the order they first occur
};

std::vector<InputSpread> spreadOverRuns(const std::vector<RunFigures>& runs);
// The same over some of them: `which` are indices into `runs`.
std::vector<InputSpread> spreadOverRuns(const std::vector<RunFigures>& runs, const std::vector<size_t>& which);

// How the runs of one setting relate from one start of the device to the
// next: each within its interval of the median; apart by no whole number of
// buffers; or apart by a whole number of buffers of the series' sizes.
enum class StartToStart { holds, varies, bufferStep };

// One setting of a series across settings, as the runner ran it.
struct SettingRuns {
    uint32_t rate = 0;            // the rate it ran at
    uint32_t bufferSamples = 0;
    bool hasStated = false;
    double statedSamples = 0;     // the driver's stated round trip at the rate
    int attempted = 0;            // runs started at it
    bool failed = false;          // a run at it failed, and its others were not run
    std::vector<size_t> runs;     // the runs kept at it, as indices into the series' runs
};

// An input's round trip at one setting (roundTripOf), over the setting's
// runs with a signal on it: of one kind in every run, the delay at 1 kHz
// where every run has it, else the sub-sample peak.
struct SettingInput {
    int input = 0;
    int runs = 0;
    Spread roundTrip;           // in samples
    bool fromDelay1k = false;   // every run's figure is the delay at 1 kHz
    // The median's 95 % half-width: what one run's interval claims, or
    // where the runs scatter more, what their scatter says of the median
    // (Student's t with n − 1 degrees of freedom).
    bool has95 = false;
    double roundTrip95 = 0;
    bool hasUnreported = false;  // from the median, where the driver's was given
    Unreported unreported;
    // How the setting's runs relate from one start to the next, in words
    // beside the kind; an input whose runs step by whole buffers is left
    // out of the loop's fit.
    StartToStart startToStart = StartToStart::holds;
    std::string startToStartWords;
    bool leftOutOfFit = false;
};

struct SettingSummary {
    SettingRuns setting;
    std::vector<SettingInput> inputs;  // every input of the setting's runs, in order
};

// Each setting's inputs over its runs. A run is named in the words of start
// to start by RunFigures::run, or by its place from 1 where that is 0; a
// step counts in whole buffers of any of the settings' sizes.
std::vector<SettingSummary> summariseSettings(const std::vector<RunFigures>& runs,
                                              const std::vector<SettingRuns>& settings);

// Of runs at one setting that the user did not list (a series without
// settings, or the viewer's reports, all at the first run's rate): each
// input's median over all of them, against the stated round trip where
// the runs carry one. Without a buffer size no step is named.
SettingSummary summariseRuns(const std::vector<RunFigures>& runs);

// At each rate that has two buffer sizes or more, each input's loop fitted
// over the settings' medians, in the order the rates first come; a setting
// given twice is two points. An input whose runs stepped by whole buffers at
// a setting is left out there; a fit whose round trip does not change with
// the buffer size says so (LoopFit::sizeNotTaken).
std::vector<LoopFit> fitSettings(const std::vector<SettingSummary>& settings);

// What a series across settings adds to its summary and page.
struct SeriesSettings {
    std::vector<SettingSummary> settings;
    std::vector<LoopFit> fits;
};

// Where the rate that a series' milliseconds are at came from: --rate, the
// setting's own, the samples recorded in the seconds asked for, or nowhere
// (the default, assumed).
enum class RateFrom { given, setting, recording, assumed };

// A run that was started and not kept: its folder holds what the program
// printed.
struct FailedRun {
    uint32_t run = 0;      // the number of its folder
    std::string folder;
    std::string reason;    // "ended after --timeout 20 s", "wrote no report: does c:\temp exist?"
    size_t setting = 0;    // of a series across settings, the index of its setting
};

// What the page and the summary say of a series (or of the viewer's runs)
// beyond each run's figures.
struct SeriesFacts {
    // The rate every millisecond is at, where one rate serves all the runs;
    // 0 where the settings' rates differ (each run is then at its own).
    uint32_t rate = kDefaultRate;
    RateFrom rateFrom = RateFrom::given;
    std::string rateWords;  // how it was found, where it was not given
    std::vector<FailedRun> failed;
    const SeriesSettings* settings = nullptr;  // of a series across settings
};
