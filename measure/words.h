// The figures as users read them: every text that gives a latency, an
// interval, a level or a hum (the page, the runner's line, the warnings)
// makes it here, so they agree to the digit. Samples to two places,
// milliseconds to three, levels to a tenth of a dB, negative numbers with a
// true minus sign.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "answer.h"
#include "figures.h"
#include "loop_fit.h"

constexpr int kSampleDecimals = 2;
constexpr int kMsDecimals = 3;
constexpr int kDbDecimals = 1;

// The words that stand in place of an interval that does not hold.
constexpr const char* kNoInterval = "no interval";

// A number at `decimals` places, negative with a true minus sign, and
// signed as rounded: a value that rounds to 0 has no sign.
std::string fixed(double value, int decimals);

// A 95 % half-width as shown at `decimals` places: rounded up, and never
// under one unit of the last place, so the interval shown is never narrower
// than the one worked out. NaN where there is no width to show (NaN,
// infinite or negative): the figure then stands without an interval.
double halfWidthShown(double half, int decimals);

// A figure and its 95 % half-width at the same decimals, with the unit:
// "218.30 ± 0.01 samples"; where no interval holds, "218.30 samples (no
// interval)".
std::string withInterval(double value, double half, bool holds, int decimals, const std::string& unit);

// The sub-sample peak, the input's latency as every heading and the
// runner's line give it: "218.30 ± 0.01 samples (4.548 ms)", without the
// milliseconds where withMs is false (the rate was not given). Where it
// has no interval (clipped, flat, or too near the noise), the whole-sample
// position stands for it: "218 samples (4.542 ms)".
std::string latencyWords(const InputFigures& channel, bool withMs = true);

// The same in milliseconds alone, with its interval.
std::string latencyMsWords(const InputFigures& channel);

// The delay at 1 kHz with its interval, in samples and milliseconds; "not
// passed" where the path does not pass 1 kHz.
std::string delay1kWords(const InputFigures& channel);

// What an input without a signal shows in place of its figures: "no signal
// (weak)".
std::string noSignalWords(const InputFigures& channel);

// A level in dB at a tenth of a dB: "−90.8 dBFS" with the unit given.
std::string levelWords(double db, const std::string& unit);

// An input's hum: "50.3 Hz at −53.6 dBFS", the frequency to a tenth of a
// hertz and the level as the noise floor beside it.
std::string humFigures(double hz, double dbfs);
std::string humFigures(const InputFigures& channel);

// What the user is told of an input's hum: the input, the hum, and what to
// check.
std::string humWarning(const InputFigures& channel);

// The measured round trip against the stated one, and the recording offset
// that makes it up, in whole samples: "measured 12.460 ms (delay at 1 kHz),
// stated 11.900 ms, so recordings land 26.88 ± 0.04 samples (0.560 ms) late;
// set a recording offset of −27 samples"; early, "+12 samples"; within the
// interval, "so recordings land on time".
std::string unreportedWords(const Unreported& unreported);

// The loop's fit: "the driver keeps 2.00 ± 0.01 buffers in the loop, and the
// interface adds 87.00 ± 0.40 samples (1.813 ms) of its own".
std::string loopFitWords(const LoopFit& fit);

// Where the round trip did not change with the buffer size, in place of the
// fit: "the round trip did not change from 64 to 128 samples: the driver
// probably did not take the new buffer size; check that its settings panel
// keeps the choice".
std::string sizeNotTakenWords(const LoopFit& fit);

// The settings a fit leaves out, and why: "left out of the fit: 128 samples,
// whose runs stepped by whole buffers between starts"; empty where none is.
std::string leftOutWords(const LoopFit& fit);

// The recording offset an input's unreported latency asks for, in whole
// samples: "set a recording offset of −27 samples"; "recordings land on
// time: no offset to set"; under a sample off, "recordings land under a
// sample late: no offset to set".
std::string offsetWords(const Unreported& unreported);

// The answer, input by input: "Input 0: round trip 549.00 ± 0.01 samples
// (11.438 ms); set a recording offset of −27 samples."; over runs with
// ", the median of 5 runs"; across settings the round trip at each buffer
// size, then whether one offset holds: "Input 0: set a recording offset of
// +212 samples once: it holds at every buffer size measured." or the offset
// at each size, which must change with it. Milliseconds only where
// answer.withMs. Inputs whose words agree are said together: "Inputs 0 and
// 1: ..."; the round trips come first, then across settings the offsets.
std::vector<std::string> answerInputLines(const Answer& answer);

// Each of the answer's warnings in one short line with what to do: "Input 1:
// clipped in 2 of 5 runs: turn the input's gain down and measure again."
std::vector<std::string> answerWarningLines(const Answer& answer);

// The answer's lines in one list: the inputs', then the warnings'.
std::vector<std::string> answerLines(const Answer& answer);
