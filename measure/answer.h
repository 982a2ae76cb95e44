// The answer a user came for, ahead of every table: each input's round
// trip, the recording offset to set where the driver's stated round trip
// was given, whether one offset holds at every buffer size measured, and
// what is wrong with the measurement, with what to do. It is worked out from
// the figures the page and the summary already hold; its words are in
// words.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "figures.h"
#include "measure.h"
#include "series.h"

// An input's round trip over the runs of one setting (or of the whole run or
// series where no setting was listed): the median of the delay at 1 kHz, or
// of the sub-sample peak where a run lacks it, as SettingInput has it.
struct AnswerTrip {
    size_t setting = 0;          // across settings, the setting's index; else 0
    uint32_t rate = 0;           // the rate its milliseconds are at
    uint32_t bufferSamples = 0;  // across settings, the setting's; else 0
    int runs = 0;                // the runs with a signal on the input there
    double samples = 0;
    bool fromDelay1k = false;
    bool has95 = false;
    double half95 = 0;
    bool hasUnreported = false;  // where the driver's round trip was stated
    Unreported unreported;
};

// One input with a signal: its round trip once, or across settings at each
// setting where it had a signal; and across settings with the stated round
// trip at each, whether one whole-sample offset holds at all of them.
struct AnswerInput {
    int input = 0;
    std::vector<AnswerTrip> trips;
    bool hasOneOffset = false;    // across settings, every trip with its unreported latency
    bool oneOffsetHolds = false;
    int64_t oneOffset = 0;        // where it holds; 0: recordings land on time at every size
};

// What makes the answer less than it seems, each with the inputs it
// concerns: a verdict other than ok, mains hum that matters, a setting whose
// starts stepped by whole buffers, a buffer size the driver did not take.
enum class AnswerWarningKind { verdict, hum, bufferStep, sizeNotTaken };

struct AnswerWarning {
    AnswerWarningKind kind = AnswerWarningKind::verdict;
    std::string verdict;           // of kind verdict
    std::vector<int> inputs;
    int runs = 0;                  // verdict and hum: the runs it was found in
    int ofRuns = 0;                // of the runs that have the inputs
    uint32_t rate = 0;             // bufferStep and sizeNotTaken: the settings'
    std::vector<uint32_t> buffers; // bufferStep: the setting's size; sizeNotTaken: the sizes that agreed
};

struct Answer {
    bool acrossSettings = false;
    bool sameRate = true;  // across settings, every setting at one rate
    // Milliseconds only at a rate given or found, never at one assumed: the
    // answer is then in samples alone, as the runner's lines are.
    bool withMs = true;
    std::vector<AnswerInput> inputs;
    std::vector<AnswerWarning> warnings;
};

// The one whole-sample offset that lies within half a sample of minus every
// unreported latency (in samples; the offset makes up what the driver
// leaves out): true with it, or false where none does, the latencies lying
// more than a sample apart or straddling a half. Of none, false.
bool oneOffsetFor(const std::vector<double>& unreported, int64_t& offset);

// The answer of one run, of a series, or of a series across settings
// (facts.settings given).
Answer answerOf(const SeriesFacts& facts, const std::vector<RunFigures>& runs);
