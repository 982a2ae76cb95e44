// The figures in words and digits.
#include "words.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

// Writes the magnitude with snprintf and puts a U+2212 minus before it only where the value still
// rounds to something at these decimals, so -0.004 at two decimals reads "0.00" and -1.236 reads
// "−1.24".
std::string fixed(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const bool negative = std::round(std::fabs(value) * scale) > 0 && value < 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    return negative ? "\u2212" + std::string(text) : std::string(text);
}

double halfWidthShown(double half, int decimals) {
    if (!std::isfinite(half) || half < 0) return std::nan("");
    const double scale = std::pow(10.0, decimals);
    return std::max(1.0, std::ceil(half * scale - 1e-9)) / scale;
}

// A false `holds` and a width halfWidthShown refuses both give the value with kNoInterval in
// brackets; otherwise "value ± width unit".
std::string withInterval(double value, double half, bool holds, int decimals, const std::string& unit) {
    const double shown = halfWidthShown(half, decimals);
    if (!holds || std::isnan(shown)) return fixed(value, decimals) + " " + unit + " (" + kNoInterval + ")";
    return fixed(value, decimals) + " \u00b1 " + fixed(shown, decimals) + " " + unit;
}

std::string latencyWords(const InputFigures& channel, bool withMs) {
    // Without a sub-sample interval only the whole-sample position is given, with latencyMs rather
    // than subsampleMs for the milliseconds.
    if (!channel.hasSubsample95) {
        std::string words = std::to_string(channel.position) + " samples";
        if (withMs) words += " (" + fixed(channel.latencyMs, kMsDecimals) + " ms)";
        return words;
    }
    std::string words = withInterval(channel.subsample, channel.subsample95, channel.hasSubsample95, kSampleDecimals,
                                     "samples");
    if (withMs) words += " (" + fixed(channel.subsampleMs, kMsDecimals) + " ms)";
    return words;
}

std::string latencyMsWords(const InputFigures& channel) {
    return withInterval(channel.subsampleMs, channel.subsample95Ms, channel.hasSubsample95, kMsDecimals, "ms");
}

std::string delay1kWords(const InputFigures& channel) {
    // The samples and the milliseconds share hasDelay1k95, so both carry an interval or neither
    // does.
    if (!channel.hasDelay1k) return "not passed";
    return withInterval(channel.delay1k, channel.delay1k95, channel.hasDelay1k95, kSampleDecimals, "samples") + " (" +
           withInterval(channel.delay1kMs, channel.delay1k95Ms, channel.hasDelay1k95, kMsDecimals, "ms") + ")";
}

std::string noSignalWords(const InputFigures& channel) {
    // The verdict is the word verdictOf gave, such as "silent".
    return "no signal (" + channel.verdict + ")";
}

std::string levelWords(double db, const std::string& unit) {
    return fixed(db, kDbDecimals) + " " + unit;
}

// The frequency always at one decimal, the level at kDbDecimals.
std::string humFigures(double hz, double dbfs) {
    return fixed(hz, 1) + " Hz at " + levelWords(dbfs, "dBFS");
}

std::string humFigures(const InputFigures& channel) { return humFigures(channel.humHz, channel.humDbfs); }

std::string humWarning(const InputFigures& channel) {
    return "input " + std::to_string(channel.input) + ": mains hum, " + humFigures(channel) +
           ", taken out of its figures; check for a ground loop: balanced cables or a ground lift, or the two "
           "devices on one socket";
}

// Both figures are turned to milliseconds at the record's own rate; a positive unreported latency,
// measured longer than stated, reads "late", a negative one "early".
std::string unreportedWords(const Unreported& unreported) {
    std::string words = "measured " + fixed(millisecondsOf(unreported.measured, unreported.rate), kMsDecimals) +
                        " ms (" + (unreported.fromDelay1k ? "delay at 1 kHz" : "sub-sample peak") + "), stated " +
                        fixed(millisecondsOf(unreported.stated, unreported.rate), kMsDecimals) +
                        " ms, so recordings land ";
    if (unreported.onTime) return words + "on time";
    // The ± part appears only where the interval holds and halfWidthShown gives a number;
    // otherwise the distance stands bare.
    const double shown = halfWidthShown(unreported.unreported95, kSampleDecimals);
    words += fixed(std::fabs(unreported.unreported), kSampleDecimals);
    if (unreported.hasUnreported95 && !std::isnan(shown)) words += " \u00b1 " + fixed(shown, kSampleDecimals);
    words += " samples (" + fixed(std::fabs(unreported.unreportedMs), kMsDecimals) + " ms) " +
             (unreported.unreported > 0 ? "late" : "early");
    // Reached only where the gap lies outside its interval yet under half a sample, since
    // unreportedOf rounds the offset to the nearest sample.
    if (unreported.offsetSamples == 0) return words + ", under a sample: no offset to set";
    // Only a positive offset gets a "+"; a negative one takes its minus from fixed.
    return words + "; set a recording offset of " + (unreported.offsetSamples > 0 ? "+" : "") +
           fixed(static_cast<double>(unreported.offsetSamples), 0) + " samples";
}

std::string loopFitWords(const LoopFit& fit) {
    // The buffers kept and the fixed samples each carry their own interval; the fixed part's
    // milliseconds are given without one.
    return "the driver keeps " +
           withInterval(fit.perBuffer, fit.perBuffer95, fit.hasPerBuffer95, kSampleDecimals, "buffers") +
           " in the loop, and the interface adds " +
           withInterval(fit.fixedSamples, fit.fixedSamples95, fit.hasFixedSamples95, kSampleDecimals, "samples") +
           " (" + fixed(fit.fixedMs, kMsDecimals) + " ms) of its own";
}

namespace {

// "64", "64 and 128", "64, 128 and 256".
std::string sizeList(const std::vector<uint32_t>& sizes) {
    // Each item but the first is preceded by ", ", the last by " and ": {64, 128, 256} gives "64,
    // 128 and 256"; an empty list gives an empty string.
    std::string list;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) list += i + 1 == sizes.size() ? " and " : ", ";
        list += std::to_string(sizes[i]);
    }
    return list;
}

}  // namespace

std::string sizeNotTakenWords(const LoopFit& fit) {
    const std::vector<uint32_t>& sizes = fit.notTakenBuffers;
    // The first size is the one the round trip stayed at, the others follow it; on an empty list
    // both parts are empty.
    const std::string from = sizes.empty() ? "" : std::to_string(sizes[0]);
    const std::vector<uint32_t> rest(sizes.begin() + (sizes.empty() ? 0 : 1), sizes.end());
    return "the round trip did not change from " + from + " to " + sizeList(rest) +
           " samples: the driver probably did not take the new buffer size; check that its settings panel keeps "
           "the choice";
}

std::string leftOutWords(const LoopFit& fit) {
    if (fit.leftOutBuffers.empty()) return "";
    // The sizes are sorted and repeats dropped, so a size left out in several runs is named once;
    // with none the result is empty.
    std::vector<uint32_t> sizes = fit.leftOutBuffers;
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return "left out of the fit: " + sizeList(sizes) + " samples, whose runs stepped by whole " +
           "buffers between starts";
}

std::string offsetWords(const Unreported& unreported) {
    // The three cases follow unreportedOf: within the interval, off by under half a sample, or a
    // whole-sample offset.
    if (unreported.onTime) return "recordings land on time: no offset to set";
    if (unreported.offsetSamples == 0)
        return std::string("recordings land under a sample ") + (unreported.unreported > 0 ? "late" : "early") +
               ": no offset to set";
    return "set a recording offset of " + std::string(unreported.offsetSamples > 0 ? "+" : "") +
           fixed(static_cast<double>(unreported.offsetSamples), 0) + " samples";
}

namespace {

// "Input 3", "Inputs 3 and 6", "Inputs 2, 3 and 6"; "input 3" within a line.
std::string inputsWords(const std::vector<int>& inputs, bool first = true) {
    std::vector<uint32_t> numbers;
    for (int input : inputs) numbers.push_back(static_cast<uint32_t>(input));
    // The input numbers go through sizeList for the same commas and "and"; `first` chooses the
    // capital that starts a line.
    return std::string(first ? "I" : "i") + (inputs.size() == 1 ? "nput " : "nputs ") + sizeList(numbers);
}

// A round trip with its interval, in milliseconds too where they are known.
std::string tripWords(const AnswerTrip& trip, bool withMs) {
    // The milliseconds carry no interval of their own and are added only where withMs is set.
    std::string words = withInterval(trip.samples, trip.half95, trip.has95, kSampleDecimals, "samples");
    if (withMs) words += " (" + fixed(millisecondsOf(trip.samples, trip.rate), kMsDecimals) + " ms)";
    return words;
}

// Where a setting's figure was found: "a buffer of 64", and its rate where
// the settings' rates differ.
std::string atSetting(const AnswerTrip& trip, bool sameRate) {
    const std::string buffer = "a buffer of " + std::to_string(trip.bufferSamples);
    // At differing rates the rate comes first: "48000 Hz and a buffer of 64".
    return sameRate ? buffer : std::to_string(trip.rate) + " Hz and " + buffer;
}

// Parts with commas between, each said once: a setting given twice that
// gave the same reads as one.
std::string listOnce(const std::vector<std::string>& parts) {
    std::string list;
    // A part is kept only where no earlier part equals it, in the order of first appearance: {"a",
    // "b", "a"} gives "a, b".
    for (size_t i = 0; i < parts.size(); ++i)
        if (std::find(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i), parts[i]) ==
            parts.begin() + static_cast<std::ptrdiff_t>(i))
            list += (list.empty() ? "" : ", ") + parts[i];
    return list;
}

// An offset in whole samples, signed: "+212 samples", "−27 samples".
std::string signedSamples(int64_t offset) {
    // Zero gets no sign; fixed supplies the minus, so −27 reads "−27 samples".
    return std::string(offset > 0 ? "+" : "") + fixed(static_cast<double>(offset), 0) + " samples";
}

// Across settings, whether one offset holds at every buffer size, or the
// offset at each: what follows the inputs' names.
std::string oneOffsetWords(const AnswerInput& input, bool sameRate) {
    // One offset that holds everywhere is reported as on time where it is zero and given once
    // otherwise; without one, each setting's own offset follows, with "none" for zero.
    if (input.oneOffsetHolds && input.oneOffset == 0)
        return "recordings land on time at every buffer size measured: no offset to set.";
    if (input.oneOffsetHolds)
        return "set a recording offset of " + signedSamples(input.oneOffset) +
               " once: it holds at every buffer size measured.";
    std::vector<std::string> each;
    for (const AnswerTrip& trip : input.trips) {
        const int64_t offset = trip.unreported.offsetSamples;
        each.push_back((offset == 0 ? std::string("none") : signedSamples(offset)) + " at " + atSetting(trip, sameRate));
    }
    return "the recording offset must change when the buffer size changes: " + listOnce(each) + ".";
}

// What the answer says of one input, after its name: one line, or across
// settings the round trip at each and then the offset.
std::vector<std::string> inputWords(const Answer& answer, const AnswerInput& input) {
    // A single setting reads trips[0] alone, so each input needs at least one trip; the median
    // note appears only for more than one run.
    if (!answer.acrossSettings) {
        const AnswerTrip& trip = input.trips[0];
        std::string line = "round trip " + tripWords(trip, answer.withMs);
        if (trip.runs > 1) line += ", the median of " + std::to_string(trip.runs) + " runs";
        if (trip.hasUnreported) line += "; " + offsetWords(trip.unreported);
        return {line + "."};
    }
    std::vector<std::string> each;
    for (const AnswerTrip& trip : input.trips)
        each.push_back(tripWords(trip, answer.withMs) + " at " + atSetting(trip, answer.sameRate));
    // One line, or two where one offset was worked out; a line's place in this vector is the kind
    // answerInputLines groups by.
    std::vector<std::string> words = {"round trip " + listOnce(each) + "."};
    if (input.hasOneOffset) words.push_back(oneOffsetWords(input, answer.sameRate));
    return words;
}

// What to do about a verdict other than ok.
std::string verdictAdvice(const std::string& verdict) {
    if (verdict == "silent") return "nothing came back: check that output 0 or 1 is wired to it";
    if (verdict == "weak") return "nothing came back above the noise: check the cable and the input's gain";
    if (verdict == "clipped")
        return "the peak reached full scale, so only its whole-sample position stands: turn the input's gain down and "
               "measure again";
    if (verdict == "inverted")
        return "the impulse came back upside down: the round trip stands; check the cable's wiring or the input's "
               "polarity switch";
    if (verdict == "ambiguous")
        return "a second arrival is as strong as the peak, so the round trip may be an echo's: take out any other "
               "path from the outputs to the input (a monitor mix, a second cable) and measure again";
    // Any verdict without its own advice, "ok" included, gets this general line.
    return "check the input";
}

std::string warningLine(const AnswerWarning& warning, bool sameRate) {
    // The run count is shown only where the warning covers more than one run.
    const std::string inRuns = warning.ofRuns > 1 ? " in " + std::to_string(warning.runs) + " of " +
                                                        std::to_string(warning.ofRuns) + " runs"
                                                  : "";
    // Across settings at several rates, the rate first.
    const std::string who = sameRate ? inputsWords(warning.inputs)
                                     : "At " + std::to_string(warning.rate) + " Hz, " + inputsWords(warning.inputs, false);
    const std::vector<uint32_t> sizes = warning.buffers;
    switch (warning.kind) {
        case AnswerWarningKind::verdict:
            return inputsWords(warning.inputs) + ": " + warning.verdict + inRuns + ": " + verdictAdvice(warning.verdict) +
                   ".";
        case AnswerWarningKind::hum:
            return inputsWords(warning.inputs) + ": mains hum" + inRuns +
                   ", taken out of the figures: check for a ground loop: balanced cables or a ground lift, or the two "
                   "devices on one socket.";
        case AnswerWarningKind::bufferStep:
            return who + ": the runs at a buffer of " + sizeList(sizes) +
                   " stepped by whole buffers between starts: choose the size in the driver's settings panel before "
                   "the first run and measure that setting again.";
        case AnswerWarningKind::sizeNotTaken:
            return who + ": the round trip did not change from a buffer of " +
                   (sizes.empty() ? "" : std::to_string(sizes[0])) + " to " +
                   sizeList(std::vector<uint32_t>(sizes.begin() + (sizes.empty() ? 0 : 1), sizes.end())) +
                   ": the driver probably kept one size; check that its settings panel keeps the choice and measure "
                   "again.";
    }
    // Reached only for a kind the switch does not handle, giving an empty line.
    return "";
}

}  // namespace

std::vector<std::string> answerInputLines(const Answer& answer) {
    // Inputs whose words agree, as the two of a stereo loop do, are said
    // together: the round trips first, then across settings the offsets.
    struct Group {
        size_t kind;  // the place of the words among the input's
        std::string words;
        std::vector<int> inputs;
    };
    std::vector<Group> groups;
    // Each of an input's lines joins the group with the same place and the same words, or starts
    // one; two inputs with equal round trips but different offsets share the first line and not
    // the second.
    for (const AnswerInput& input : answer.inputs) {
        const std::vector<std::string> words = inputWords(answer, input);
        for (size_t kind = 0; kind < words.size(); ++kind) {
            auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
                return group.kind == kind && group.words == words[kind];
            });
            if (same == groups.end()) same = groups.insert(groups.end(), Group{kind, words[kind], {}});
            same->inputs.push_back(input.input);
        }
    }
    // The stable sort puts every round-trip line before every offset line, keeping within each
    // kind the order in which groups first appeared.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.kind < b.kind; });
    std::vector<std::string> lines;
    for (const Group& group : groups) lines.push_back(inputsWords(group.inputs) + ": " + group.words);
    return lines;
}

std::vector<std::string> answerWarningLines(const Answer& answer) {
    std::vector<std::string> lines;
    // One line per warning, in the order the answer holds them.
    for (const AnswerWarning& warning : answer.warnings) lines.push_back(warningLine(warning, answer.sameRate));
    return lines;
}

std::vector<std::string> answerLines(const Answer& answer) {
    // The inputs' lines come first, then the warnings.
    std::vector<std::string> lines = answerInputLines(answer);
    for (const std::string& line : answerWarningLines(answer)) lines.push_back(line);
    return lines;
}
