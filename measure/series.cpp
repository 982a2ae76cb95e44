// Each input's figures over the runs of a series.
#include "series.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"
#include "quantiles.h"
#include "unreported.h"
#include "words.h"

namespace {

Spread spreadOf(const std::vector<double>& values) {
    Spread spread;
    if (values.empty()) return spread;
    spread.min = *std::min_element(values.begin(), values.end());
    spread.max = *std::max_element(values.begin(), values.end());
    spread.median = medianOf(values);
    return spread;
}

}  // namespace

std::vector<InputSpread> spreadOverRuns(const std::vector<RunFigures>& runs) {
    std::vector<size_t> every;
    for (size_t r = 0; r < runs.size(); ++r) every.push_back(r);
    return spreadOverRuns(runs, every);
}

std::vector<InputSpread> spreadOverRuns(const std::vector<RunFigures>& all, const std::vector<size_t>& which) {
    std::vector<const RunFigures*> runs;
    for (size_t r : which) runs.push_back(&all[r]);
    size_t inputs = 0;
    for (const RunFigures* run : runs) inputs = std::max(inputs, run->figures.channels.size());
    std::vector<InputSpread> spreads;
    for (size_t k = 0; k < inputs; ++k) {
        InputSpread spread;
        spread.input = static_cast<int>(k);
        std::vector<double> latencies;
        std::vector<double> subsamples;
        std::vector<double> delays1k;
        std::vector<double> onsets;
        for (const RunFigures* run : runs) {
            if (k >= run->figures.channels.size()) continue;
            const InputFigures& channel = run->figures.channels[k];
            ++spread.runsWithInput;
            auto counted = std::find_if(spread.verdicts.begin(), spread.verdicts.end(),
                                        [&](const auto& entry) { return entry.first == channel.verdict; });
            if (counted == spread.verdicts.end())
                spread.verdicts.emplace_back(channel.verdict, 1);
            else
                ++counted->second;
            if (!channel.signal) continue;
            latencies.push_back(static_cast<double>(channel.position));
            if (channel.hasSubsample95) subsamples.push_back(channel.subsample);
            onsets.push_back(channel.onset);
            if (channel.hasDelay1k) delays1k.push_back(channel.delay1k);
        }
        spread.runs = static_cast<int>(latencies.size());
        spread.subsampleRuns = static_cast<int>(subsamples.size());
        spread.delay1kRuns = static_cast<int>(delays1k.size());
        spread.latencySamples = spreadOf(latencies);
        spread.subsample = spreadOf(subsamples);
        spread.delay1k = spreadOf(delays1k);
        spread.onset = spreadOf(onsets);
        spreads.push_back(std::move(spread));
    }
    return spreads;
}

namespace {

// How much more a median of n values scatters than their mean, for values
// drawn from one normal distribution: √(n Var(median)) at σ = 1, by
// numerical integration over the order statistics' densities. Of 2 values
// the median is the mean; of many it tends to √(π/2) = 1.2533, from below,
// an even count staying lower than its odd neighbours.
double medianOverMean(size_t n) {
    static const double kTable[30] = {1.000000, 1.000000, 1.160178, 1.092153, 1.197568, 1.135102, 1.213725,
                                      1.159934, 1.222666, 1.176123, 1.228327, 1.187516, 1.232228, 1.195972,
                                      1.235079, 1.202499, 1.237252, 1.207689, 1.238963, 1.211916, 1.240345,
                                      1.215425, 1.241484, 1.218385, 1.242440, 1.220916, 1.243253, 1.223104,
                                      1.243952, 1.225015};
    if (n >= 1 && n <= 30) return kTable[n - 1];
    return 1.2533141;  // past 30 at most 2 % wide of the true factor
}

// The median's half-width: what the runs' own intervals claim of it (their
// median), or where the runs scatter more, t(n − 1) × the median's
// standard error from their standard deviation s, medianOverMean(n) s / √n.
// Seeded series at 2, 3 and 5 runs cover the truth 95 to 96.5 % of the
// time where the scatter sets it (tests/measure/series_test.cpp).
double medianHalfWidth(const std::vector<double>& values, const std::vector<double>& halves) {
    double half = medianOf(halves);
    const size_t count = values.size();
    if (count >= 2) {
        const auto n = static_cast<double>(count);
        double mean = 0;
        for (double v : values) mean += v / n;
        double squares = 0;
        for (double v : values) squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / (n - 1));
        const double scatter = tQuantile975(static_cast<int>(count) - 1) * medianOverMean(count) * deviation / std::sqrt(n);
        half = std::max(half, scatter);
    }
    return half;
}

// One run's round trip at a setting, with the width it is trusted to: its
// own 95 % half-width, or half a sample where none holds.
struct RunTrip {
    size_t place = 0;  // in the series' runs
    double samples = 0;
    double width = 0.5;
};

double trustedWidth(const RoundTrip& trip) {
    return trip.has95 && std::isfinite(trip.half95) && trip.half95 >= 0 ? trip.half95 : 0.5;
}

bool agree(double a, double widthA, double b, double widthB) {
    return std::fabs(a - b) <= std::sqrt(widthA * widthA + widthB * widthB);
}

// "run 5", "runs 5 and 6", "runs 4, 5 and 6".
std::string runList(const std::vector<uint32_t>& numbers) {
    std::string list = numbers.size() == 1 ? "run " : "runs ";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) list += i + 1 == numbers.size() ? " and " : ", ";
        list += std::to_string(numbers[i]);
    }
    return list;
}

// A span in samples as the words of start to start give it: whole where it
// rounds to whole, else to two places.
std::string spanWords(double samples) {
    const double rounded = std::round(samples * 100.0) / 100.0;
    return fixed(rounded, rounded == std::round(rounded) ? 0 : kSampleDecimals);
}

// Runs that agree with each other: each joins the first group whose first
// run it agrees with.
struct StartGroup {
    std::vector<size_t> members;  // indices into the trips, in run order
    double median = 0;
    double width = 0;  // the median of its runs' widths
};

std::vector<StartGroup> groupStarts(const std::vector<RunTrip>& trips) {
    std::vector<StartGroup> groups;
    for (size_t i = 0; i < trips.size(); ++i) {
        auto joined = std::find_if(groups.begin(), groups.end(), [&](const StartGroup& group) {
            const RunTrip& first = trips[group.members[0]];
            return agree(trips[i].samples, trips[i].width, first.samples, first.width);
        });
        if (joined == groups.end()) joined = groups.insert(groups.end(), StartGroup{});
        joined->members.push_back(i);
    }
    for (StartGroup& group : groups) {
        std::vector<double> values;
        std::vector<double> widths;
        for (size_t i : group.members) {
            values.push_back(trips[i].samples);
            widths.push_back(trips[i].width);
        }
        group.median = medianOf(values);
        group.width = medianOf(widths);
    }
    return groups;
}

// Whether `apart` samples is a whole number of buffers of one of the sizes,
// within `width`: the size and the count. The series' other sizes come
// first: a step that one of them explains is most likely a start at a size
// the driver kept from before. Then the setting's own (sizes[0]): a start
// late by whole buffers.
bool wholeBuffers(double apart, double width, const std::vector<uint32_t>& sizes, uint32_t& size, long& count) {
    for (size_t i = 1; i <= sizes.size(); ++i) {
        const uint32_t candidate = sizes[i % sizes.size()];
        if (candidate == 0) continue;
        const long buffers = std::lround(apart / candidate);
        if (buffers != 0 && std::fabs(apart - static_cast<double>(buffers) * candidate) <= width) {
            size = candidate;
            count = buffers;
            return true;
        }
    }
    return false;
}

// The words of one group that stepped from the main one: "runs 5 and 6
// came back 256.00 samples (2 × 128) earlier than run 4", against the main
// group's last run before the step, or its first where the step comes first.
std::string stepWords(const std::vector<RunFigures>& runs, const std::vector<RunTrip>& trips, const StartGroup& main,
                      const StartGroup& group, uint32_t size, long count) {
    std::vector<uint32_t> numbers;
    for (size_t i : group.members) numbers.push_back(runNumberOf(runs, trips[i].place));
    size_t reference = main.members[0];
    for (size_t i : main.members)
        if (i < group.members[0]) reference = i;
    const double apart = group.median - main.median;
    return runList(numbers) + " came back " + fixed(std::fabs(apart), kSampleDecimals) + " samples (" +
           std::to_string(std::labs(count)) + " \u00d7 " + std::to_string(size) + ") " +
           (apart < 0 ? "earlier" : "later") + " than run " + std::to_string(runNumberOf(runs, trips[reference].place));
}

// How the runs relate from one start to the next, in a kind and in words
// that stand alone under a run's line.
void relateStarts(const std::vector<RunFigures>& runs, const std::vector<RunTrip>& trips,
                  const std::vector<uint32_t>& sizes, SettingInput& input) {
    if (trips.size() < 2) return;
    std::vector<double> widths;
    for (const RunTrip& trip : trips) widths.push_back(trip.width);
    const double medianWidth = medianOf(widths);
    const bool holds = std::all_of(trips.begin(), trips.end(), [&](const RunTrip& trip) {
        return agree(trip.samples, trip.width, input.roundTrip.median, medianWidth);
    });
    if (holds) {
        input.startToStartWords = "holds between starts: every run within its interval of the median";
        return;
    }
    const std::vector<StartGroup> groups = groupStarts(trips);
    size_t main = 0;
    for (size_t g = 1; g < groups.size(); ++g)
        if (groups[g].members.size() > groups[main].members.size()) main = g;
    std::string steps;
    bool byOwn = false;      // a step of the setting's own size: a start late by whole buffers
    bool byAnother = false;  // a step that a start at another of the series' sizes explains
    for (size_t g = 0; g < groups.size(); ++g) {
        uint32_t size = 0;
        long count = 0;
        const double width = std::sqrt(groups[g].width * groups[g].width + groups[main].width * groups[main].width);
        if (g == main || !wholeBuffers(groups[g].median - groups[main].median, width, sizes, size, count)) continue;
        steps += (steps.empty() ? "" : "; ") + stepWords(runs, trips, groups[main], groups[g], size, count);
        (size == sizes[0] ? byOwn : byAnother) = true;
    }
    if (!steps.empty()) {
        input.startToStart = StartToStart::bufferStep;
        input.startToStartWords = steps + (!byOwn     ? ": the device may have run at another buffer size"
                                           : byAnother ? ": the device may have run at another buffer size, or "
                                                         "started late by whole buffers"
                                                       : ": the device may have started late by whole buffers");
        input.leftOutOfFit = true;
        return;
    }
    input.startToStart = StartToStart::varies;
    input.startToStartWords = "varies by up to " + spanWords(input.roundTrip.max - input.roundTrip.min) +
                              " samples between starts: " + fixed(input.roundTrip.min, kSampleDecimals) + " to " +
                              fixed(input.roundTrip.max, kSampleDecimals);
}

// The runs of the setting with a figure on input k, each's round trip of
// the one kind the setting's median takes.
std::vector<RunTrip> tripsOf(const std::vector<RunFigures>& runs, const SettingRuns& setting, size_t k,
                             bool& fromDelay1k, bool& every95, std::vector<double>& halves) {
    std::vector<const InputFigures*> channels;
    std::vector<size_t> places;
    fromDelay1k = true;
    for (size_t r : setting.runs) {
        const ReportFigures& figures = runs[r].figures;
        if (k >= figures.channels.size() || !roundTripOf(figures.channels[k]).has) continue;
        channels.push_back(&figures.channels[k]);
        places.push_back(r);
        fromDelay1k = fromDelay1k && figures.channels[k].hasDelay1k;
    }
    fromDelay1k = fromDelay1k && !channels.empty();
    every95 = true;
    std::vector<RunTrip> trips;
    for (size_t i = 0; i < channels.size(); ++i) {
        const RoundTrip trip = roundTripOf(*channels[i], fromDelay1k);
        // A run whose figure of the setting's kind has no interval is left
        // out, as a run without a signal is.
        if (!trip.has) continue;
        trips.push_back({places[i], trip.samples, trustedWidth(trip)});
        if (trip.has95) halves.push_back(trip.half95);
        every95 = every95 && trip.has95;
    }
    return trips;
}

SettingInput settingInput(const std::vector<RunFigures>& runs, const SettingRuns& setting, size_t k,
                          const std::vector<uint32_t>& sizes) {
    SettingInput input;
    input.input = static_cast<int>(k);
    bool every95 = true;
    std::vector<double> halves;
    const std::vector<RunTrip> trips = tripsOf(runs, setting, k, input.fromDelay1k, every95, halves);
    input.runs = static_cast<int>(trips.size());
    if (trips.empty()) return input;
    std::vector<double> values;
    for (const RunTrip& trip : trips) values.push_back(trip.samples);
    input.roundTrip = spreadOf(values);
    input.has95 = every95;
    input.roundTrip95 = every95 ? medianHalfWidth(values, halves) : std::nan("");
    if (setting.hasStated) {
        input.hasUnreported = true;
        input.unreported = unreportedOf(input.roundTrip.median, input.roundTrip95, input.has95, input.fromDelay1k,
                                        setting.statedSamples, setting.rate);
    }
    relateStarts(runs, trips, sizes, input);
    return input;
}

SettingSummary summariseSetting(const std::vector<RunFigures>& runs, const SettingRuns& setting,
                                const std::vector<uint32_t>& sizes) {
    SettingSummary summary;
    summary.setting = setting;
    size_t inputs = 0;
    for (size_t r : setting.runs) inputs = std::max(inputs, runs[r].figures.channels.size());
    for (size_t k = 0; k < inputs; ++k) summary.inputs.push_back(settingInput(runs, setting, k, sizes));
    return summary;
}

}  // namespace

std::vector<SettingSummary> summariseSettings(const std::vector<RunFigures>& runs,
                                              const std::vector<SettingRuns>& settings) {
    std::vector<SettingSummary> summaries;
    for (const SettingRuns& setting : settings) {
        // The setting's own size first; wholeBuffers tries it last.
        std::vector<uint32_t> sizes = {setting.bufferSamples};
        for (const SettingRuns& other : settings)
            if (std::find(sizes.begin(), sizes.end(), other.bufferSamples) == sizes.end())
                sizes.push_back(other.bufferSamples);
        summaries.push_back(summariseSetting(runs, setting, sizes));
    }
    return summaries;
}

SettingSummary summariseRuns(const std::vector<RunFigures>& runs) {
    SettingRuns all;
    if (!runs.empty()) {
        all.rate = runs[0].rate;
        all.hasStated = runs[0].hasStated;
        all.statedSamples = runs[0].statedSamples;
    }
    for (size_t r = 0; r < runs.size(); ++r) all.runs.push_back(r);
    all.attempted = static_cast<int>(runs.size());
    return summariseSetting(runs, all, {});
}

namespace {

// The median's width as a size-not-taken check trusts it: its interval, or
// half a sample where none holds.
double pointWidth(const FitPoint& point) {
    return point.has95 && std::isfinite(point.half95) && point.half95 >= 0 ? point.half95 : 0.5;
}

void nameNotTaken(const std::vector<size_t>& which, const std::vector<size_t>& settingOf,
                  const std::vector<FitPoint>& points, LoopFit& fit) {
    fit.sizeNotTaken = true;
    for (size_t i : which) {
        if (std::find(fit.notTakenSettings.begin(), fit.notTakenSettings.end(), settingOf[i]) ==
            fit.notTakenSettings.end())
            fit.notTakenSettings.push_back(settingOf[i]);
        if (std::find(fit.notTakenBuffers.begin(), fit.notTakenBuffers.end(), points[i].bufferSamples) ==
            fit.notTakenBuffers.end())
            fit.notTakenBuffers.push_back(points[i].bufferSamples);
    }
    std::sort(fit.notTakenSettings.begin(), fit.notTakenSettings.end());
    std::sort(fit.notTakenBuffers.begin(), fit.notTakenBuffers.end());
}

// Where the round trip did not change with the buffer size: two settings of
// other sizes whose medians agree within their intervals, or else a k within
// its interval of 0, or nearer none than one buffer, interval and all: no
// driver keeps less than a buffer, and a loop of one (a JACK period) comes
// out a hair either side of 1 as the clocks drift.
constexpr double kNearerNoBuffer = 0.5;

void checkSizesTaken(const std::vector<FitPoint>& points, const std::vector<size_t>& settingOf, LoopFit& fit) {
    std::vector<size_t> agreeing;
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j)
            if (points[i].bufferSamples != points[j].bufferSamples &&
                agree(points[i].roundTrip, pointWidth(points[i]), points[j].roundTrip, pointWidth(points[j]))) {
                agreeing.push_back(i);
                agreeing.push_back(j);
            }
    const double k95 = fit.hasPerBuffer95 ? fit.perBuffer95 : 0.0;
    if (agreeing.empty() && ((fit.hasPerBuffer95 && std::fabs(fit.perBuffer) <= k95) || fit.perBuffer + k95 < kNearerNoBuffer))
        for (size_t i = 0; i < points.size(); ++i) agreeing.push_back(i);
    if (!agreeing.empty()) nameNotTaken(agreeing, settingOf, points, fit);
}

// Input k's loop at one rate over the settings there that have it.
bool fitInput(const std::vector<SettingSummary>& settings, uint32_t rate, size_t k, LoopFit& fit) {
    std::vector<FitPoint> points;
    std::vector<size_t> settingOf;
    std::vector<size_t> leftOut;
    for (size_t n = 0; n < settings.size(); ++n) {
        const SettingSummary& summary = settings[n];
        if (summary.setting.rate != rate || k >= summary.inputs.size() || summary.inputs[k].runs == 0) continue;
        const SettingInput& input = summary.inputs[k];
        if (input.leftOutOfFit) {
            leftOut.push_back(n);
            continue;
        }
        points.push_back({summary.setting.bufferSamples, input.roundTrip.median, input.has95, input.roundTrip95});
        settingOf.push_back(n);
    }
    std::string unused;
    if (!fitLoop(points, rate, static_cast<int>(k), fit, unused)) return false;
    for (size_t n : leftOut) {
        fit.leftOutSettings.push_back(n);
        fit.leftOutBuffers.push_back(settings[n].setting.bufferSamples);
    }
    checkSizesTaken(points, settingOf, fit);
    return true;
}

}  // namespace

std::vector<LoopFit> fitSettings(const std::vector<SettingSummary>& settings) {
    std::vector<uint32_t> rates;
    for (const SettingSummary& summary : settings)
        if (std::find(rates.begin(), rates.end(), summary.setting.rate) == rates.end())
            rates.push_back(summary.setting.rate);
    std::vector<LoopFit> fits;
    for (uint32_t rate : rates) {
        size_t inputs = 0;
        for (const SettingSummary& summary : settings)
            if (summary.setting.rate == rate) inputs = std::max(inputs, summary.inputs.size());
        for (size_t k = 0; k < inputs; ++k) {
            LoopFit fit;
            if (fitInput(settings, rate, k, fit)) fits.push_back(fit);
        }
    }
    return fits;
}
