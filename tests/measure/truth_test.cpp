// The viewer's figures against the stand-in's truth: the test impulse goes
// through a simulated path whose latency, filter, offset, noise and mains
// hum are known, what comes back is kept as the program keeps it (each
// sample's top 16 bits in the report, every byte in the capture file beside
// it), and the analysis of the resulting report, alone and with its capture,
// must land within the accuracy promised for that path. The truth is worked out here from the
// route's taps alone, never through the viewer's code. A case that misses
// saves its column, so the signal can be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "draws.h"
#include "engine.h"
#include "harness.h"
#include "library.h"
#include "report_reader.h"
#include "report_text.h"
#include "test_support.h"
#include "verdicts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 48000;
constexpr double kWhole = 1549;  // the whole part of every swept latency

// A linear-phase low-pass: a Hann-windowed sinc of `taps` taps (odd), cut
// off at `cutoff` of the rate. Its group delay is (taps - 1) / 2.
std::vector<double> linearPhaseLowPass(int taps, double cutoff) {
    std::vector<double> filter(static_cast<size_t>(taps));
    const double centre = (taps - 1) / 2.0;
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
        const double t = k - centre;
        const double sinc = t == 0 ? 1.0 : std::sin(2 * kPi * cutoff * t) / (2 * kPi * cutoff * t);
        const double window = 0.5 + 0.5 * std::cos(kPi * t / (centre + 1));
        filter[static_cast<size_t>(k)] = sinc * window;
        sum += filter[static_cast<size_t>(k)];
    }
    for (double& tap : filter) tap /= sum;
    return filter;
}

// The first `taps` samples of the impulse response of a recursive filter of
// second-order sections, each b0 b1 b2 a1 a2 (a0 = 1).
std::vector<double> impulseResponse(const std::vector<std::vector<double>>& sections, size_t taps) {
    std::vector<double> signal(taps, 0.0);
    signal[0] = 1.0;
    for (const std::vector<double>& s : sections) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& value : signal) {
            const double y = s[0] * value + s[1] * x1 + s[2] * x2 - s[3] * y1 - s[4] * y2;
            x2 = x1;
            x1 = value;
            y2 = y1;
            y1 = y;
            value = y;
        }
    }
    return signal;
}

// A minimum-phase low-pass as a converter's "low latency" filter might be:
// a Butterworth of even `order` cut off at `cutoff` of the rate (bilinear,
// prewarped), its response kept for 256 taps, by when it has died away.
std::vector<double> minimumPhaseLowPass(int order, double cutoff) {
    std::vector<std::vector<double>> sections;
    const double w = 2 * kPi * cutoff;
    for (int k = 1; k <= order / 2; ++k) {
        const double q = 1.0 / (2.0 * std::cos((2 * k - 1) * kPi / (2.0 * order)));
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        sections.push_back({(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    }
    return impulseResponse(sections, 256);
}

// An RC-like path: a short exponential decay, (1 - a) a^n.
std::vector<double> onePole(double a) {
    std::vector<double> taps(64);
    for (size_t n = 0; n < taps.size(); ++n) taps[n] = (1 - a) * std::pow(a, static_cast<double>(n));
    return taps;
}

// A DC-blocking high-pass, y[n] = x[n] - x[n-1] + r y[n-1], as taps.
std::vector<double> dcBlocker(double r, size_t taps) {
    return impulseResponse({{1.0, -1.0, 0.0, -r, 0.0}}, taps);
}

// A 4th-order Butterworth high-pass at `hz` (two bilinear sections), as a
// subsonic filter ahead of a converter.
std::vector<double> subsonicHighPass(double hz, size_t taps) {
    std::vector<std::vector<double>> sections;
    const double w = 2 * kPi * hz / kRate;
    for (int k = 1; k <= 2; ++k) {
        const double q = 1.0 / (2.0 * std::cos((2 * k - 1) * kPi / 8.0));
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        sections.push_back({(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    }
    return impulseResponse(sections, taps);
}

std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

const std::vector<double> kLinearPhase = linearPhaseLowPass(63, 0.42);
const std::vector<double> kAdc = minimumPhaseLowPass(8, 0.42);
const std::vector<double> kConverterPair = convolve(kAdc, minimumPhaseLowPass(6, 0.44));
const std::vector<double> kSteepPair = convolve(minimumPhaseLowPass(8, 0.40), minimumPhaseLowPass(6, 0.41));

// Two equal arrivals `apart` samples apart, as taps.
std::vector<double> twoArrivals(size_t apart) {
    std::vector<double> taps(apart + 1, 0.0);
    taps.front() = taps.back() = 0.5;
    return taps;
}

// The direct sum of taps, the first at sample `first`, times e^(-jωn).
std::complex<double> transferAt(const std::vector<double>& taps, double first, double hz) {
    const double omega = 2 * kPi * hz / kRate;
    std::complex<double> sum;
    for (size_t n = 0; n < taps.size(); ++n) sum += taps[n] * std::polar(1.0, -omega * (first + static_cast<double>(n)));
    return sum;
}

// The phase delay of taps in samples, unwrapped near `near`.
double phaseDelayOf(const std::vector<double>& taps, double first, double hz, double near) {
    const double omega = 2 * kPi * hz / kRate;
    return near - std::arg(transferAt(taps, first, hz) * std::polar(1.0, omega * near)) / omega;
}

// What the stand-in's route does, as one set of taps from its first delay.
struct Truth {
    double delay1k = 0;
    double delay3k = 0;  // at the grid's frequency nearest 3 kHz
    double gain1kDb = 0;
    std::vector<double> taps;  // upright
    double first = 0;
};

// The gain of the taps at a frequency, in dB of full scale.
double gainDbOf(const Truth& truth, double hz) {
    return 20 * std::log10(std::abs(transferAt(truth.taps, truth.first, hz)));
}

const double k3k = 1000.0 * std::pow(2.0, 19.0 / 12);  // 2996.6 Hz

Truth truthOf(const asiosim::RouteConfig& route) {
    const asiosim::RouteKernel kernel = asiosim::routeKernel(route, 0);
    const auto largest = std::max_element(kernel.taps.begin(), kernel.taps.end(),
                                          [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    const double first = static_cast<double>(kernel.firstDelay);
    const double near = first + static_cast<double>(largest - kernel.taps.begin());
    // An inverted path is as late as the same path upright.
    std::vector<double> upright = kernel.taps;
    if (*largest < 0)
        for (double& tap : upright) tap = -tap;
    Truth truth;
    truth.delay1k = phaseDelayOf(upright, first, 1000, near);
    truth.delay3k = phaseDelayOf(upright, first, k3k, near);
    truth.gain1kDb = 20 * std::log10(std::abs(transferAt(upright, first, 1000)));
    truth.taps = upright;
    truth.first = first;
    return truth;
}

struct Input {
    std::vector<asiosim::RouteConfig> routes;
    double noise = 0;  // peak, as a fraction of full scale
    uint32_t format = kFormat32Bit;
    double dcOffset = 0;
    asiosim::HumConfig hum;
    uint32_t rate = kRate;
};

// What came back on one input: each sample's top 16 bits, as the report
// holds them, and its capture file's bytes.
struct Measured {
    Column column;
    std::string capture;
    uint32_t width = 4;
    uint32_t rate = kRate;
};

// Plays the program's test pattern (one full-scale sample) through the
// routes into one input and gives each sample as it arrives.
std::vector<int64_t> receive(const Input& input, uint64_t seed, uint64_t ticks = 32) {
    asiosim::DeviceConfig dev = simtest::testDevice({kFormat32Bit}, {input.format}, input.routes, 256, ticks);
    dev.inputs[0].dcOffset = input.dcOffset;
    dev.inputs[0].hum = input.hum;
    dev.sampleRate = input.rate;
    dev.noise = input.noise;
    dev.seed = seed;
    asiosim::Library lib({dev}, "");
    simtest::Recorder recorder(dev, [](uint32_t, uint64_t n) { return n == 0 ? 0x7FFFFFFFu : 0u; });
    EXPECT_EQ(lib.init(0, 0), 1u);
    simtest::enableAll(lib, dev, recorder);
    EXPECT_EQ(lib.start(0, 32), 1u);
    recorder.waitForInputs({0}, ticks);
    EXPECT_EQ(lib.stop(), 1u);
    std::vector<int64_t> samples(recorder.inputSamples(0));
    for (size_t n = 0; n < samples.size(); ++n) samples[n] = recorder.inputSample(0, n);
    return samples;
}

// Samples of `width` bytes kept as the program keeps them: each one's top
// 16 bits in the report, and all its bytes in the capture.
Measured keep(const std::vector<int64_t>& samples, uint32_t width) {
    Measured measured;
    measured.width = width;
    const int shift = 8 * static_cast<int>(width) - 16;
    measured.column.resize(samples.size());
    for (size_t n = 0; n < samples.size(); ++n) {
        measured.column[n] = static_cast<int>(samples[n] >> shift);
        for (uint32_t b = 0; b < width; ++b)
            measured.capture += static_cast<char>(static_cast<uint64_t>(samples[n]) >> (8 * b) & 0xFF);
    }
    return measured;
}

// What came back on one input, kept as the program keeps it.
Measured measure(const Input& input, uint64_t seed, uint64_t ticks = 32) {
    Measured measured = keep(receive(input, seed, ticks), simtest::widthOf(input.format));
    measured.rate = input.rate;
    return measured;
}

// The figures of the report alone, or of the report with its capture
// beside it; warnings, if asked for, gets the reader's.
InputFigures analyse(const Measured& measured, bool withCapture = true, std::vector<std::string>* warnings = nullptr) {
    TempFolder folder;
    const std::string path = folder.file("ASIO PCM.txt").string();
    std::ofstream(path, std::ios::binary) << reportText({measured.column});
    if (withCapture) std::ofstream(folder.file("ASIO.Channel(Output).0.pcm"), std::ios::binary) << measured.capture;
    ReportFigures figures;
    std::string error;
    EXPECT_EQ(readReport(path, 1024, measured.rate, figures, error), ReportStatus::read) << error;
    if (warnings != nullptr) *warnings = figures.warnings;
    if (figures.channels.empty()) return InputFigures{};
    const InputFigures& input = figures.channels[0];
    EXPECT_EQ(input.fromCapture, withCapture);
    EXPECT_EQ(input.bits, withCapture ? 8 * static_cast<int>(measured.width) : 16);
    return input;
}

// The response's value at the grid frequency `hz`.
double at(const InputFigures& figures, const std::vector<double>& values, double hz) {
    const auto found = std::find_if(figures.response.hz.begin(), figures.response.hz.end(),
                                    [&](double f) { return std::fabs(f - hz) < 1e-6; });
    if (found == figures.response.hz.end()) return std::nan("");
    return values[static_cast<size_t>(found - figures.response.hz.begin())];
}

// Noise whose RMS, in the report's units, stands `db` below a peak.
double noiseFor(double peak, double db) {
    const double rms = peak / std::pow(10.0, db / 20.0);
    return rms * std::sqrt(3.0) / 32768.0;  // the stand-in's noise is uniform, given by its peak
}

struct PathCase {
    const char* name;
    std::vector<double> filter;  // empty: none
    double gain;
    std::vector<double> fractions;  // each latency is kWhole + a fraction
    double peakToNoiseDb;           // 0: none, unless `noise` gives it
    // How far the sub-sample peak may move other than by the fraction (and,
    // on a symmetric filter, lie from its centre), and how far the delays at
    // 1 and 3 kHz and the gain at 1 kHz may lie from the truth; a negative
    // figure is not checked.
    double subsampleWithin;
    double delayWithin;
    double gainWithinDb;
    const char* verdict;
    uint32_t format = kFormat32Bit;
    double noise = 0;  // a fixed noise peak, as a fraction of full scale
    double dcOffset = 0;
    bool routed = true;
    uint64_t ticks = 32;      // buffers of 256 samples recorded
    bool peakInLastQuarter = false;  // noise alone: where its largest value fell
    // Noise given as its floor in dBFS (AES17) instead: with the capture,
    // the noise floor must read within 1 dB of it.
    double noiseDbfs = 0;
    asiosim::HumConfig hum;          // none unless its amplitude is given
    double lowGainWithinDb = -1;     // how far the gain from 45 to 70 Hz may lie from the truth
};

// The stand-in's noise is uniform, given by its peak: its RMS is the peak
// over √3, and AES17 reads that against a full-scale sine's RMS, 1/√2.
double noisePeakForDbfs(double dbfs) {
    return std::pow(10.0, dbfs / 20.0) / std::sqrt(2.0) * std::sqrt(3.0);
}

// The noise floor (AES17) of the stand-in's noise of this peak.
double noiseDbfsOfPeak(double peak) {
    return 20 * std::log10(peak / std::sqrt(3.0) * std::sqrt(2.0));
}

// The hum's truth from its configuration: the fundamental, and its whole
// level, the amplitudes of fundamental and harmonics summed as powers, a
// sine of amplitude A reading 20 log10 A.
double humDbfsOf(const asiosim::HumConfig& hum) {
    double squares = 1.0;
    for (double relative : hum.harmonics) squares += relative * relative;
    return 20 * std::log10(hum.amplitude * std::sqrt(squares));
}

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class AgainstTheStandIn : public testing::TestWithParam<PathCase> {};

TEST_P(AgainstTheStandIn, FiguresLandOnTheTruth) {
    const PathCase& c = GetParam();
    const auto route = [&](double fraction) {
        return asiosim::RouteConfig{0, 0, kWhole + fraction, c.gain, c.filter};
    };
    Input input;
    input.format = c.format;
    input.dcOffset = c.dcOffset;
    input.noise = c.noiseDbfs < 0 ? noisePeakForDbfs(c.noiseDbfs) : c.noise;
    input.hum = c.hum;
    const bool hum = c.hum.amplitude > 0;
    if (c.peakToNoiseDb > 0) {
        input.routes = {route(c.fractions[0])};
        const InputFigures clean = analyse(measure(input, 1));
        input.noise = noiseFor(std::fabs(clean.peak - c.dcOffset * 32768), c.peakToNoiseDb);
    }
    const bool symmetric =
        !c.filter.empty() && std::equal(c.filter.begin(), c.filter.end(), c.filter.rbegin(),
                                        [](double a, double b) { return std::fabs(a - b) < 1e-12; });
    // Noisy cases over a few different noises, so that one lucky draw cannot
    // pass them; noise alone peaking late: the first noise that does.
    uint64_t firstSeed = 1;
    uint64_t lastSeed = input.noise > 0 ? 4u : 1u;
    if (c.peakInLastQuarter) {
        for (firstSeed = 1; firstSeed < 64; ++firstSeed) {
            const Column column = measure(input, firstSeed, c.ticks).column;
            const auto largest = std::max_element(column.begin(), column.end(),
                                                  [](int a, int b) { return std::abs(a) < std::abs(b); });
            if (largest - column.begin() > 3 * static_cast<std::ptrdiff_t>(column.size()) / 4) break;
        }
        lastSeed = firstSeed;
    }
    for (uint64_t seed = firstSeed; seed <= lastSeed; ++seed) {
        // The report alone, as before there were captures, and with the
        // capture beside it at its full width.
        for (bool withCapture : {false, true}) {
            double lowest = HUGE_VAL;
            double highest = -HUGE_VAL;
            for (double fraction : c.fractions) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", fraction " + std::to_string(fraction) +
                             (withCapture ? ", with its capture" : ", the report alone"));
                input.routes.clear();
                if (c.routed) input.routes.push_back(route(fraction));
                const Measured measured = measure(input, seed, c.ticks);
                const Column& column = measured.column;
                const InputFigures figures = analyse(measured, withCapture);
                if (c.noiseDbfs < 0 && withCapture) {
                    EXPECT_NEAR(figures.noiseDbfs, c.noiseDbfs, 1.0);
                }
                const double moved = figures.subsample - fraction;
                lowest = std::min(lowest, moved);
                highest = std::max(highest, moved);
                if (symmetric && c.subsampleWithin >= 0) {
                    const double centre = kWhole + fraction + static_cast<double>(c.filter.size() - 1) / 2.0;
                    EXPECT_NEAR(figures.subsample, centre, c.subsampleWithin);
                }
                if (c.delayWithin >= 0 || c.gainWithinDb >= 0) {
                    const Truth truth = truthOf(route(fraction));
                    const std::vector<double>& hz = figures.response.hz;
                    double top = -HUGE_VAL;
                    for (double f : hz) top = std::max(top, gainDbOf(truth, f));
                    // Where the path passes, the figures are there and right;
                    // where it does not (60 dB under its top, with a margin each
                    // side for the rounding of the values), there are none.
                    const auto passes = [&](double f) { return gainDbOf(truth, f) > top - 40; };
                    const auto stops = [&](double f) { return gainDbOf(truth, f) < top - 61; };
                    if (c.delayWithin >= 0) {
                        // Shown only with its interval: not under the level
                        // from which that holds, nor where the peak clipped.
                        if (passes(1000) && figures.hasDelay1k95) {
                            EXPECT_TRUE(figures.hasDelay1k);
                            EXPECT_NEAR(figures.delay1k, truth.delay1k, c.delayWithin);
                            EXPECT_NEAR(figures.delay1kMs, figures.delay1k * 1000.0 / kRate, 1e-9);
                        }
                        if (passes(1000)) {
                            EXPECT_EQ(figures.hasDelay1k,
                                      figures.verdict != "clipped" &&
                                          (!figures.hasRatio || figures.peakToNoiseDb >= kDelay1k95FromDb))
                                << figures.peakToNoiseDb;
                            EXPECT_EQ(figures.delay1kWithheld, !figures.hasDelay1k);
                        }
                        if (stops(1000)) {
                            EXPECT_FALSE(figures.hasDelay1k);
                        }
                        if (passes(k3k)) {
                            EXPECT_NEAR(at(figures, figures.response.phaseDelay, k3k), truth.delay3k, c.delayWithin);
                        }
                    }
                    if (c.gainWithinDb >= 0 && passes(1000)) {
                        EXPECT_NEAR(at(figures, figures.response.gainDb, 1000), truth.gain1kDb, c.gainWithinDb);
                    }
                    // Around 50 and 60 Hz, where a hum left in would tell most.
                    for (size_t f = 0; f < hz.size() && c.lowGainWithinDb >= 0; ++f) {
                        if (hz[f] < 45 || hz[f] > 70) continue;
                        SCOPED_TRACE(std::to_string(hz[f]) + " Hz");
                        EXPECT_NEAR(figures.response.gainDb[f], gainDbOf(truth, hz[f]), c.lowGainWithinDb);
                    }
                    for (size_t f = 0; f < hz.size() && input.noise == 0; ++f) {
                        SCOPED_TRACE(std::to_string(hz[f]) + " Hz");
                        if (stops(hz[f])) {
                            EXPECT_TRUE(std::isnan(figures.response.gainDb[f]));
                            EXPECT_TRUE(std::isnan(figures.response.phaseDelay[f]));
                            EXPECT_TRUE(std::isnan(figures.response.groupDelay[f]));
                        }
                        // Below a few hundred Hz, and far down the slopes, the
                        // sums' window and the rounding of a faint tail tell.
                        if (gainDbOf(truth, hz[f]) > top - 20 && c.gainWithinDb >= 0 && hz[f] >= 200) {
                            EXPECT_NEAR(figures.response.gainDb[f], gainDbOf(truth, hz[f]), c.gainWithinDb);
                        }
                    }
                }
                if (c.peakInLastQuarter) {
                    EXPECT_GT(figures.position, 3 * static_cast<int64_t>(column.size()) / 4);
                }
                // Nothing arrived: no figure at all.
                if (figures.verdict == "weak" || figures.verdict == "silent") {
                    EXPECT_FALSE(figures.signal);
                    EXPECT_FALSE(figures.hasDelay1k);
                }
                // Noise far under a step may leave the report's values one
                // value throughout, beside an offset: only its capture shows it.
                if (input.noise > 0 && (withCapture || c.noiseDbfs == 0)) {
                    EXPECT_TRUE(figures.hasRatio) << "noise taken for none";
                    if (c.routed) {
                        EXPECT_GE(figures.leadIn, 1000);
                    }
                }
                // The hum is found and measured, with a signal or without;
                // where there is none, none is found, over noise alone too.
                EXPECT_EQ(figures.hasHum, hum) << figures.humHz << " Hz at " << figures.humDbfs << " dBFS";
                if (hum && figures.hasHum) {
                    EXPECT_NEAR(figures.humHz, c.hum.hz, 0.05);
                    EXPECT_NEAR(figures.humDbfs, humDbfsOf(c.hum), 0.5);
                    // Warned of where it comes within 20 dB of the noise the
                    // stand-in adds (no row lies near that edge), or there is
                    // none.
                    const double floor = input.noise > 0 ? noiseDbfsOfPeak(input.noise) : -HUGE_VAL;
                    EXPECT_EQ(humMatters(figures), humDbfsOf(c.hum) >= floor - 20) << "noise floor " << floor;
                }
                if (input.noise == 0 && c.routed && !hum) {
                    EXPECT_EQ(figures.noiseRms, 0.0) << "ringing taken for noise";
                    EXPECT_FALSE(figures.hasRatio);
                }
                // With the hum out, what is left of a path without noise is
                // the rounding of each value to the report's step, uniform,
                // 1 / sqrt(12) steps; the capture's finer steps leave next
                // to nothing.
                if (input.noise == 0 && hum) {
                    if (withCapture)
                        EXPECT_LT(figures.noiseRms, 0.03);
                    else
                        EXPECT_NEAR(figures.noiseRms, 1 / std::sqrt(12.0), 0.03);
                }
                if (*c.verdict != '\0') {
                    EXPECT_EQ(figures.verdict, c.verdict);
                }
                // A clipped peak has no interval: what restoring it does to
                // the noise is not in it. Without noise the values' rounding
                // gives one to every figure.
                if (figures.verdict == "clipped") {
                    EXPECT_FALSE(figures.hasSubsample95);
                    EXPECT_FALSE(figures.hasDelay1k95);
                } else if (figures.signal && input.noise == 0) {
                    EXPECT_TRUE(figures.hasSubsample95);
                    EXPECT_EQ(figures.hasDelay1k95, figures.hasDelay1k);
                }
                if (HasFailure()) {
                    // Beside the other temporary files, never in the folder the test runs from.
                    const std::filesystem::path saved =
                        std::filesystem::temp_directory_path() /
                        (std::string("asioloop-truth-") + c.name + "-" + std::to_string(seed) + "-" +
                         std::to_string(static_cast<int>(fraction * 100)) + (withCapture ? "-capture" : "") + ".txt");
                    std::ofstream out(saved);
                    for (int value : column) out << value << "\n";
                    ADD_FAILURE() << "the column is saved in " << saved.string();
                    return;
                }
            }
            if (c.subsampleWithin >= 0 && c.routed) {
                EXPECT_LE(highest - lowest, c.subsampleWithin) << "seed " << seed;
            }
        }
    }
}

const std::vector<double> kSweep = {0.0, 0.25, 0.5, 0.75};

INSTANTIATE_TEST_SUITE_P(
    View, AgainstTheStandIn,
    testing::Values(
        // Without noise, every shape of path: the peak moves with the path,
        // and the delays and the gain are those of its taps.
        PathCase{"bare", {}, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"inverted", {}, -0.8, kSweep, 0, 0.01, 0.01, 0.05, "inverted"},
        PathCase{"linearPhase", kLinearPhase, 0.9, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"linearPhaseNarrow", linearPhaseLowPass(31, 0.2), 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"minimumPhase", kAdc, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"converterPair", kConverterPair, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"onePole", onePole(0.6), 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"dcBlockerBehindConverter", convolve(dcBlocker(0.995, 3000), kAdc), 1.0, kSweep, 0, 0.01, 0.01,
                 0.05, "ok"},
        // A plateau of clipped samples, 3 to 5 of them: restored from its
        // flanks, it gives the pulse's centre and moves with it, and clipped.
        PathCase{"clipped", linearPhaseLowPass(31, 0.2), 6.0, kSweep, 0, 0.01, -1, -1, "clipped"},
        PathCase{"clippedWiderBand", linearPhaseLowPass(31, 0.3), 6.0, kSweep, 0, 0.01, -1, -1, "clipped"},
        // A plateau too long to restore: its middle, and no interval beside it.
        PathCase{"clippedTooLong", linearPhaseLowPass(31, 0.1), 30.0, kSweep, 0, -1, -1, -1, "clipped"},
        // An offset moves nothing, and a quiet 24-bit input has a noise floor.
        PathCase{"dcOffset", kLinearPhase, 0.6, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat32Bit, 0, 0.3},
        PathCase{"quiet24Bit", kConverterPair, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat24Bit, 2e-5},
        PathCase{"quieter24Bit", {}, 1.0, {0.5}, 0, 0.01, 0.01, 0.05, "ok", kFormat24Bit, 3e-6},
        // An input with no route: noise alone is weak, nothing at all silent.
        PathCase{"openInput", {}, 1.0, {0}, 0, -1, -1, -1, "weak", kFormat32Bit, 1e-4, 0, false},
        PathCase{"openInput24Bit", {}, 1.0, {0}, 0, -1, -1, -1, "weak", kFormat24Bit, 2e-5, 0, false},
        PathCase{"unconnected", {}, 1.0, {0}, 0, -1, -1, -1, "silent", kFormat32Bit, 0, 0, false},
        // Noise at 40 and 24 dB under the peak (at 20 an input is weak and has
        // no figures). The bounds hold the worst of 300 draws of each path at
        // fractions across the sample: the phase
        // delay at 1 kHz rests on what the window sums at that frequency,
        // where the noise weighs as much as anywhere and a tenth of a radian
        // is nearly a sample, so it needs far more signal than the peak's
        // position.
        PathCase{"noise40", {}, 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise40LinearPhase", kLinearPhase, 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise40ConverterPair", kConverterPair, 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise40Narrow", linearPhaseLowPass(31, 0.2), 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise24", {}, 1.0, kSweep, 24, 0.2, 2.5, 8, ""},
        PathCase{"noise24LinearPhase", kLinearPhase, -1.0, kSweep, 24, 0.2, 2.5, 8, ""},
        PathCase{"noise24ConverterPair", kConverterPair, 1.0, kSweep, 24, 0.45, 2.5, 8, ""},
        // A 24-bit input with a small negative offset and no noise holds one
        // value throughout: silent, however far from zero. Noise alone over
        // a longer run, its largest value late in it (loud, so that its
        // largest value is rare): weak, and no figure.
        PathCase{"constantOffset", {}, 1.0, {0}, 0, -1, -1, -1, "silent", kFormat24Bit, 0, -1e-4, false},
        PathCase{"noiseOnlyPeakingLate", {}, 1.0, {0}, 0, -1, -1, -1, "weak", kFormat32Bit, 0.3, 0, false, 256, true},
        // Two equal arrivals 24 samples apart cancel at 1 kHz (and 3 kHz):
        // no delay there, and the figures elsewhere are the pair's.
        PathCase{"nullAt1k", twoArrivals(24), 1.0, kSweep, 0, -1, 0.01, 0.05, "ambiguous"},
        // A converter pair whose stop band lies more than 60 dB down at the
        // top of the grid, and one behind a subsonic 4th-order high-pass
        // at 20 Hz, whose phase turns fast at the bottom of it.
        PathCase{"converterStopBand", kSteepPair, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"subsonicBehindConverters", convolve(subsonicHighPass(20, 8192), kConverterPair), 1.0, kSweep, 0, 0.01,
                 0.01, 0.05, "ok"},
        // Noise riding on a wide pulse is no second arrival.
        PathCase{"noise30Wide", linearPhaseLowPass(301, 0.01), 1.0, {0.5}, 30, -1, -1, -1, "ok"},
        // Noise far under one step of the report, as good converters have
        // it: the capture's 24 or 32 bits read its floor within 1 dB, beside
        // a large offset too, and the peak and the delay stay on the truth.
        PathCase{"floor100At24Bit", kConverterPair, 0.9, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat24Bit, 0, 0, true,
                 32, false, -100},
        PathCase{"floor110At24Bit", kLinearPhase, 0.9, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat24Bit, 0, 0, true, 32,
                 false, -110},
        PathCase{"floor120At24Bit", {}, 0.9, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat24Bit, 0, 0, true, 32, false,
                 -120},
        PathCase{"floor100At32Bit", {}, 0.9, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat32Bit, 0, 0, true, 32, false,
                 -100},
        PathCase{"floor110At32BitOffset", kConverterPair, 0.6, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat32Bit, 0, 0.3,
                 true, 32, false, -110},
        PathCase{"floor120At32Bit", kLinearPhase, 0.9, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat32Bit, 0, 0, true, 32,
                 false, -120},
        // Mains hum and no other noise, over 0.34 s: found and measured, and
        // taken out of the figures, which hold as they do without it. At 50,
        // 60 and off those, with and without a 3rd harmonic 10 dB under the
        // fundamental, from -60 to -40 dBFS; on an open input, where it is
        // measured and the input stays weak.
        PathCase{"hum50", {}, 1.0, kSweep, 0, 0.01, 0.02, 0.05, "ok", kFormat32Bit, 0, 0, true, 64, false, 0,
                 {50.0, 0.001, {}, 0.0}, 0.2},
        PathCase{"hum60Third", kConverterPair, 1.0, kSweep, 0, 0.01, 0.02, 0.05, "ok", kFormat32Bit, 0, 0, true, 64,
                 false, 0, {60.0, 0.001, {0.0, 0.316}, 1.0}, 0.2},
        PathCase{"hum40ThirdConverterPair", kConverterPair, 1.0, kSweep, 0, 0.01, 0.02, 0.05, "ok", kFormat32Bit, 0, 0,
                 true, 64, false, 0, {50.0, 0.01, {0.0, 0.316}, 2.0}, 0.2},
        PathCase{"hum50OffNominalLinearPhase", kLinearPhase, 0.9, kSweep, 0, 0.01, 0.02, 0.05, "ok", kFormat32Bit, 0,
                 0, true, 64, false, 0, {50.4, 0.003, {0.2, 0.316}, 0.5}, 0.2},
        PathCase{"hum60OffNominalDcBlocker", convolve(dcBlocker(0.995, 3000), kAdc), 1.0, kSweep, 0, 0.01, 0.02, 0.05,
                 "ok", kFormat32Bit, 0, 0, true, 64, false, 0, {59.5, 0.01, {}, 0.0}, -1},
        // Under noise 40 dB below the peak, hum at the noise's level changes
        // nothing the noise does not.
        PathCase{"hum40Noise40ConverterPair", kConverterPair, 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok", kFormat32Bit, 0, 0,
                 true, 64, false, 0, {50.0, 0.01, {0.0, 0.316}, 0.0}},
        // A clipped plateau is restored with the hum that clipped with it.
        PathCase{"hum40Clipped", linearPhaseLowPass(31, 0.2), 6.0, kSweep, 0, 0.01, -1, -1, "clipped", kFormat32Bit, 0,
                 0, true, 64, false, 0, {50.0, 0.01, {}, 0.0}},
        // Inverted, on an offset, and on a quiet 24-bit input.
        PathCase{"hum60InvertedOffset", kLinearPhase, -0.8, kSweep, 0, 0.01, 0.02, 0.05, "inverted", kFormat32Bit, 0,
                 0.05, true, 64, false, 0, {60.0, 0.003, {0.0, 0.316}, 0.3}, 0.2},
        PathCase{"hum50Quiet24Bit", kConverterPair, 1.0, kSweep, 0, 0.01, 0.02, 0.05, "ok", kFormat24Bit, 2e-5, 0, true,
                 64, false, 0, {50.0, 0.0003, {}, 0.0}},
        PathCase{"humOpenInput", {}, 1.0, {0}, 0, -1, -1, -1, "weak", kFormat32Bit, 1e-4, 0, false, 64, false, 0,
                 {50.0, 0.001, {0.0, 0.316}, 0.0}},
        PathCase{"humAloneOpenInput", {}, 1.0, {0}, 0, -1, -1, -1, "weak", kFormat32Bit, 0, 0, false, 64, false, 0,
                 {60.2, 0.0001, {}, 0.0}}),
    [](const testing::TestParamInfo<PathCase>& test) { return std::string(test.param.name); });

// Hum at 96 and 192 kHz, where a slot of about a millisecond sums 96 and 192
// samples: over the same 0.34 s, found and measured as at 48 kHz (the
// frequency within 0.05 Hz, the level within 0.5 dB), and taken out, so
// that the figures land where they do without it: a symmetric path's
// sub-sample peak and delay at 1 kHz on its centre, (taps - 1) / 2 after the
// route's latency, and the bare route's on the latency. Noise alone at these
// rates is no hum.
TEST(HumAtHigherRates, IsMeasuredAsAt48kHzAndTheFiguresHold) {
    struct Case {
        const char* name;
        uint32_t rate;
        std::vector<double> filter;
        asiosim::HumConfig hum;
        double noiseDbfs;  // 0: none
        bool routed;
    };
    const Case cases[] = {
        {"hum50At96k", 96000, {}, {50.0, 0.001, {}, 0.0}, 0, true},
        {"hum60ThirdAt96kLinearPhase", 96000, kLinearPhase, {60.0, 0.01, {0.0, 0.316}, 1.0}, 0, true},
        {"hum50OffNominalAt192k", 192000, {}, {50.4, 0.003, {0.2, 0.316}, 0.5}, 0, true},
        {"hum59.5At192kLinearPhase", 192000, kLinearPhase, {59.5, 0.001, {}, 0.0}, 0, true},
        {"hum50At192kOverNoise", 192000, kLinearPhase, {50.0, 0.0003, {}, 0.0}, -96, true},
        {"noiseAloneAt96k", 96000, {}, {}, -80, false},
        {"noiseAloneAt192k", 192000, {}, {}, -80, false},
    };
    for (const Case& c : cases) {
        // 0.34 s, as the table at 48 kHz runs.
        const uint64_t ticks = 64 * c.rate / kRate;
        const bool hum = c.hum.amplitude > 0;
        for (double fraction : {0.25, 0.75}) {
            Input input;
            input.rate = c.rate;
            input.hum = c.hum;
            input.noise = c.noiseDbfs < 0 ? noisePeakForDbfs(c.noiseDbfs) : 0.0;
            if (c.routed) input.routes = {asiosim::RouteConfig{0, 0, kWhole + fraction, 1.0, c.filter}};
            const Measured measured = measure(input, 1, ticks);
            for (bool withCapture : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", fraction " + std::to_string(fraction) +
                             (withCapture ? ", with its capture" : ", the report alone"));
                const InputFigures figures = analyse(measured, withCapture);
                ASSERT_EQ(figures.hasHum, hum) << figures.humHz << " Hz at " << figures.humDbfs << " dBFS";
                if (!c.routed) continue;
                EXPECT_NEAR(figures.humHz, c.hum.hz, 0.05);
                EXPECT_NEAR(figures.humDbfs, humDbfsOf(c.hum), 0.5);
                EXPECT_TRUE(humMatters(figures));
                const double centre = kWhole + fraction + (c.filter.empty() ? 0.0 : static_cast<double>(c.filter.size() - 1) / 2.0);
                EXPECT_EQ(figures.verdict, "ok");
                EXPECT_NEAR(figures.subsample, centre, c.noiseDbfs < 0 ? 0.04 : 0.01);
                ASSERT_TRUE(figures.hasDelay1k);
                EXPECT_NEAR(figures.delay1k, centre, c.noiseDbfs < 0 ? 0.6 : 0.02);
                EXPECT_NEAR(figures.delay1kMs, figures.delay1k * 1000.0 / c.rate, 1e-9);
            }
        }
    }
}

// The stand-in's fractional delay, by the same direct sum: a tone at 1 or
// 3 kHz comes back just the fraction late.
TEST(StandInTruth, FractionalDelayDelaysTheAudioBandByTheFraction) {
    for (double fraction : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        const std::vector<double> taps = asiosim::fractionalDelayTaps(fraction);
        const double first = 1.0 - static_cast<double>(asiosim::kFractionalHalfTaps);
        for (double hz : {1000.0, 3000.0}) {
            EXPECT_NEAR(phaseDelayOf(taps, first, hz, 0), fraction, 1e-4) << fraction << " at " << hz;
            EXPECT_NEAR(std::abs(transferAt(taps, first, hz)), 1.0, 1e-5) << fraction << " at " << hz;
        }
    }
}

// Two routes into one input: a second peak within 6 dB, far enough away,
// leaves the latency open; a weaker or a nearer one does not.
TEST(AmbiguousPaths, NeedASecondPeakWithin6dBMoreThan8SamplesAway) {
    struct Case {
        double second;  // the second route's gain
        double apart;   // its latency after the first's
        const char* verdict;
    };
    const Case cases[] = {{0.7, 200, "ambiguous"}, {-0.55, 9, "ambiguous"}, {0.45, 200, "ok"}, {0.9, 5, "ok"},
                          {1.2, 200, "ambiguous"}};
    for (const Case& c : cases) {
        Input input;
        input.routes = {{0, 0, 600, 1.0, {}}, {0, 0, 600 + c.apart, c.second, {}}};
        EXPECT_EQ(analyse(measure(input, 1, 8)).verdict, c.verdict) << "gain " << c.second << ", " << c.apart << " samples apart";
    }
}

// Two equal arrivals 24 samples apart: the pair's response is a delay of
// their centre times 2 cos(12ω), whose nulls fall at 1, 3, 5 ... kHz. Its
// phase delay is the centre wherever the cosine is positive, and half a
// period either side of it where it is negative, whatever the first
// arrival's peak says; near the nulls, where little is left, it is not
// checked.
TEST(TwoEqualArrivals, PhaseDelayIsTheirCentreAcrossTheBand) {
    for (double fraction : kSweep) {
        const asiosim::RouteConfig route{0, 0, kWhole + fraction, 1.0, twoArrivals(24)};
        const Truth truth = truthOf(route);
        const double centre = kWhole + fraction + 12.0;
        Input input;
        input.routes = {route};
        const Measured measured = measure(input, 1);
        for (bool withCapture : {false, true}) {
            SCOPED_TRACE("fraction " + std::to_string(fraction) + (withCapture ? ", with its capture" : ", the report alone"));
            const InputFigures figures = analyse(measured, withCapture);
            EXPECT_EQ(figures.verdict, "ambiguous");
            int checked = 0;
            for (size_t f = 0; f < figures.response.hz.size(); ++f) {
                const double hz = figures.response.hz[f];
                const double omega = 2 * kPi * hz / kRate;
                // The taps' own response, turned back by the centre: real,
                // and the cosine's sign.
                const std::complex<double> turned =
                    transferAt(truth.taps, truth.first, hz) * std::polar(1.0, omega * centre);
                ASSERT_NEAR(turned.imag(), 0.0, 1e-3) << hz << " Hz";
                if (std::fabs(turned.real()) < 0.1) continue;
                SCOPED_TRACE(std::to_string(hz) + " Hz");
                const double delay = figures.response.phaseDelay[f];
                ASSERT_FALSE(std::isnan(delay));
                if (turned.real() > 0)
                    EXPECT_NEAR(delay, centre, 0.01);
                else
                    EXPECT_NEAR(std::fabs(delay - centre), kRate / hz / 2, 0.01);
                EXPECT_NEAR(figures.response.groupDelay[f], centre, 0.05);
                ++checked;
            }
            EXPECT_GT(checked, 80);
        }
    }
}


// ---- the intervals beside the latency figures --------------------------

// The band-limited signal through taps (tap n at first + n), as the
// sub-sample peak defines it: a sinc cut off at `cutoff` of the rate under a
// Kaiser window (beta 7.5) reaching 48 samples each side.
double bandLimited(const std::vector<double>& taps, double first, double t, double cutoff) {
    constexpr double kReach = 48;
    constexpr double kBeta = 7.5;
    double sum = 0;
    const auto from = static_cast<size_t>(std::max(0.0, std::ceil(t - first - kReach)));
    for (size_t n = from; n < taps.size(); ++n) {
        const double u = t - first - static_cast<double>(n);
        if (u <= -kReach) break;
        const double x = 2 * cutoff * u;
        const double sinc = x == 0 ? 2 * cutoff : 2 * cutoff * std::sin(kPi * x) / (kPi * x);
        const double r = std::sqrt(1 - (u / kReach) * (u / kReach));
        sum += taps[n] * sinc * std::cyl_bessel_i(0.0, kBeta * r) / std::cyl_bessel_i(0.0, kBeta);
    }
    return sum;
}

// Where a function of t that rises to one top between low and high has it,
// by golden sections.
template <typename Function>
double topBetween(const Function& value, double low, double high) {
    const double golden = (std::sqrt(5.0) - 1) / 2;
    while (high - low > 1e-7) {
        const double a = high - golden * (high - low);
        const double b = low + golden * (high - low);
        if (value(a) > value(b))
            high = b;
        else
            low = a;
    }
    return (low + high) / 2;
}

// The sub-sample peak's truth, by its definition: the extreme next to the
// largest tap of the signal band-limited at 0.45 of the rate; where the
// main lobe there is wider at half height than such a cut-off passes with
// room (0.6034 / cut-off samples, a quarter more), the extreme of the
// signal band-limited just above the lobe's own band instead.
double bandLimitedExtreme(const std::vector<double>& taps, double first) {
    const auto largest = std::max_element(taps.begin(), taps.end(),
                                          [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    const double sign = *largest < 0 ? -1.0 : 1.0;
    const double centre = first + static_cast<double>(largest - taps.begin());
    const auto extremeAt = [&](double cutoff, double low, double high) {
        const auto value = [&](double t) { return sign * bandLimited(taps, first, t, cutoff); };
        constexpr double kStep = 0.01;
        double best = low;
        for (double t = low; t <= high; t += kStep)
            if (value(t) > value(best)) best = t;
        return topBetween(value, best - kStep, best + kStep);
    };
    const double wide = extremeAt(0.45, centre - 1.5, centre + 1.5);
    const double half = 0.5 * sign * bandLimited(taps, first, wide, 0.45);
    // The half-height crossings each side, in steps of a twentieth of a
    // sample, then by halving.
    const auto crossing = [&](double step) {
        double inside = wide;
        while (sign * bandLimited(taps, first, inside + step, 0.45) >= half) inside += step;
        double outside = inside + step;
        while (std::fabs(outside - inside) > 1e-6) {
            const double middle = (inside + outside) / 2;
            (sign * bandLimited(taps, first, middle, 0.45) >= half ? inside : outside) = middle;
        }
        return (inside + outside) / 2;
    };
    const double rise = crossing(-0.05);
    const double fall = crossing(0.05);
    const double cutoff = std::min(0.45, 1.25 * 0.6034 / (fall - rise));
    return cutoff >= 0.45 ? wide : extremeAt(cutoff, rise, fall);
}

struct Calibration {
    int draws = 0;
    int covered = 0;
    int missing = 0;              // draws without the interval (or without the figure)
    std::vector<double> errors;   // figure - truth
    std::vector<double> halves;   // the half-widths given
    void add(double error, double half) {
        ++draws;
        covered += std::fabs(error) <= half ? 1 : 0;
        errors.push_back(error);
        halves.push_back(half);
    }
    double coverage() const { return draws > 0 ? 100.0 * covered / draws : 0; }
    double rms() const {
        double sum = 0;
        for (double e : errors) sum += e * e;
        return errors.empty() ? 0 : std::sqrt(sum / static_cast<double>(errors.size()));
    }
    double medianHalf() const {
        std::vector<double> sorted = halves;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

struct ShapeCase {
    const char* name;
    std::vector<double> filter;
    double gain;
    uint64_t stream;  // sets this shape's draws apart from every other's
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

// What a 32-bit input with Gaussian noise of `rms` steps of the report
// receives, kept as the program keeps it.
Measured withNoise(const std::vector<int64_t>& samples, double rms, uint64_t seed) {
    std::vector<int64_t> noisy(samples.size());
    for (size_t n = 0; n < samples.size(); ++n) {
        const double value = std::round(static_cast<double>(samples[n]) + 65536.0 * rms * gaussian(seed));
        noisy[n] = static_cast<int64_t>(std::clamp(value, -2147483648.0, 2147483647.0));
    }
    return keep(noisy, 4);
}

class Intervals : public testing::TestWithParam<ShapeCase> {};

// One level of the calibration: Gaussian noise `db` under the peak, over a
// path with mains hum (fundamental and harmonics) or without.
struct Level {
    const char* name;
    double db;
    int draws;
    asiosim::HumConfig hum;  // none unless its amplitude is given
    // Far over the noise the intervals are set by what the method itself may
    // be off by, which is allowed for with room: there they are only held to
    // cover the truth, and not to be narrower than the errors.
    bool floorSets = false;
};

// Whether the hum of a level stands out of its noise, to be found: hum at
// -60 dBFS does not under noise 39 dB or less below the peak.
bool humStandsOut(const Level& level) {
    return level.hum.amplitude > 0 && level.db >= 40;
}

// From just over the weak threshold up, without hum, and with hum at -60 and
// -40 dBFS standing out of the noise, which the figures take out before they
// are measured. A level is that of the peak sample at half a sample's
// fraction; other fractions put the peak up to 4 dB higher on a bare path,
// and the measured ratio lies a few tenths of a dB either side, so the
// lowest levels stand a dB over those from which the intervals are shown.
const Level kLevels[] = {
    {"25", 25, 150, {}},
    {"27", 27, 200, {}},
    {"30", 30, 150, {}},
    {"33", 33, 200, {}},
    {"39", 39, 200, {}},
    {"27 hum-60", 27, 120, {50.0, 0.001, {0.2, 0.316}, 0.0}},
    {"33 hum-60", 33, 120, {50.0, 0.001, {0.2, 0.316}, 0.0}},
    {"39 hum-60", 39, 200, {50.0, 0.001, {0.2, 0.316}, 0.0}},
    {"41", 41, 200, {}},
    {"50", 50, 200, {}},
    {"60", 60, 200, {}},
    {"80", 80, 50, {}, true},
    {"100", 100, 50, {}, true},
    {"60 hum-60", 60, 120, {50.0, 0.001, {0.2, 0.316}, 0.0}},
    {"41 hum-40", 41, 120, {60.0, 0.01, {0.0, 0.316, 0.0, 0.1}, 0.0}},
    {"60 hum-40", 60, 120, {50.0, 0.01, {0.1, 0.316}, 0.0}},
};
constexpr size_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

// The least coverage a level of `draws` draws may show when the truth is 95 %:
// three standard deviations of the count under it.
double leastCoverage(int draws) {
    return 95.0 - 3.0 * std::sqrt(95.0 * 5.0 / draws);
}

// At each level, with a fresh fraction of a sample each draw and a fresh
// noise (and a fresh phase of the hum) each draw and level: the 95 %
// intervals beside the sub-sample peak and the delay at 1 kHz cover the
// truth in about 95 % of the draws, and their median half-width is within
// half as much again of 1.96 times the RMS error of those draws, either way.
// The noise is Gaussian, as a real input's is, not the stand-in's uniform
// noise: a figure that rests on a few samples of uniform noise has lighter
// tails than a normal one, so its interval would cover more than it says.
// Each draw receives the path once without hum, and once with each hum, and
// takes a noise of its own for each level. An interval is shown wherever
// the input's peak-to-noise ratio reaches the level from which it holds,
// and none under it. Each level is held to three standard deviations of its
// count under 95 %, and each shape over all its draws (but those the floor
// sets), which tell a coverage of 95 % to about 0.7 %, to 93-97 %; the delay
// at 1 kHz so from 40 dB up, and under 40 dB, where it no longer follows the
// noise linearly and its interval is widened for the path that needs it
// most, to at least 93 %. Hum at -60 dBFS lies under the noise of the levels
// under 40 dB: it stays in the values, unseen, as it would on a real input.
// The figures go to standard output as a table.
TEST_P(Intervals, CoverTheTruthNineteenTimesInTwenty) {
    const ShapeCase& shape = GetParam();
    Input input;
    input.noise = 0;
    input.routes = {{0, 0, kWhole + 0.5, shape.gain, shape.filter}};
    const double peak = std::fabs(analyse(measure(input, 1)).peak);
    Calibration subsample[kLevelCount];
    Calibration delay1k[kLevelCount];
    int mostDraws = 0;
    for (const Level& level : kLevels) mostDraws = std::max(mostDraws, level.draws);
    uint64_t fractions = shape.stream << 48;
    for (int draw = 0; draw < mostDraws; ++draw) {
        const double fraction = uniformBetween(fractions);
        const double phase = 2 * kPi * uniformBetween(fractions);
        const asiosim::RouteConfig route{0, 0, kWhole + fraction, shape.gain, shape.filter};
        input.routes = {route};
        input.hum = asiosim::HumConfig{};
        const std::vector<int64_t> received = receive(input, 1);
        const asiosim::RouteKernel kernel = asiosim::routeKernel(route, 0);
        const double subsampleTruth = bandLimitedExtreme(kernel.taps, static_cast<double>(kernel.firstDelay));
        const double delay1kTruth = truthOf(route).delay1k;
        for (size_t level = 0; level < kLevelCount; ++level) {
            const Level& at = kLevels[level];
            if (draw >= at.draws) continue;
            SCOPED_TRACE(std::string(at.name) + " dB, draw " + std::to_string(draw));
            const uint64_t seed = (shape.stream << 48) ^ (static_cast<uint64_t>(level + 1) << 32) ^
                                  static_cast<uint64_t>(draw);
            const double rms = peak / std::pow(10.0, at.db / 20.0);
            const bool hum = at.hum.amplitude > 0;
            std::vector<int64_t> humming;
            if (hum) {
                // Over twice the run, as the hum rows of the table above, so
                // that the hum is fitted over several of its periods.
                input.hum = at.hum;
                input.hum.phase = phase;
                humming = receive(input, 1, 64);
            }
            const InputFigures figures = analyse(withNoise(hum ? humming : received, rms, seed));
            ASSERT_TRUE(figures.signal) << figures.verdict;
            ASSERT_TRUE(figures.hasRatio);
            if (hum == humStandsOut(at)) {
                EXPECT_EQ(figures.hasHum, hum) << figures.humHz << " Hz at " << figures.humDbfs << " dBFS";
            }
            EXPECT_EQ(figures.hasSubsample95, figures.peakToNoiseDb >= kSubsample95FromDb) << figures.peakToNoiseDb;
            if (figures.hasSubsample95)
                subsample[level].add(figures.subsample - subsampleTruth, figures.subsample95);
            else
                ++subsample[level].missing;
            // The delay is shown with its interval or not at all; near the
            // weak threshold the noise may, now and then, leave 1 kHz
            // looking stopped, and then there is none.
            EXPECT_EQ(figures.hasDelay1k, figures.hasDelay1k95);
            if (figures.peakToNoiseDb >= kDelay1kLinearFromDb) {
                EXPECT_TRUE(figures.hasDelay1k) << figures.peakToNoiseDb;
            } else if (figures.peakToNoiseDb < kDelay1k95FromDb) {
                EXPECT_FALSE(figures.hasDelay1k95) << figures.peakToNoiseDb;
            }
            if (figures.hasDelay1k && figures.hasDelay1k95)
                delay1k[level].add(figures.delay1k - delay1kTruth, figures.delay1k95);
            else
                ++delay1k[level].missing;
        }
    }
    std::printf("%-18s %-10s %9s %9s %9s %9s %5s %9s %8s %8s %8s %5s\n", "path", "dB", "sub cover", "rms", "1.96rms",
                "median", "none", "1k cover", "rms", "1.96rms", "median", "none");
    int subsampleCovered = 0;
    int subsampleDraws = 0;
    int delay1kCovered = 0;
    int delay1kDraws = 0;
    int delay1kLowCovered = 0;  // under kDelay1kLinearFromDb
    int delay1kLowDraws = 0;
    for (size_t level = 0; level < kLevelCount; ++level) {
        const Level& at = kLevels[level];
        SCOPED_TRACE(std::string(at.name) + " dB");
        const Calibration& s = subsample[level];
        const Calibration& d = delay1k[level];
        std::printf("%-18s %-10s %8.1f%% %9.5f %9.5f %9.5f %5d %8.1f%% %8.4f %8.4f %8.4f %5d\n", shape.name, at.name,
                    s.coverage(), s.rms(), 1.96 * s.rms(), s.medianHalf(), s.missing, d.coverage(), d.rms(),
                    1.96 * d.rms(), d.medianHalf(), d.missing);
        // Under kDelay1kLinearFromDb the delay's interval is widened as the
        // path that needs most needs it: on the others it claims less than
        // it could, up to twice the errors' width, and covers 95-100 %.
        const bool widened = at.db < kDelay1kLinearFromDb;
        for (const Calibration* c : {&s, &d}) {
            const char* which = c == &s ? "sub-sample peak" : "delay at 1 kHz";
            if (c->draws == 0) continue;
            EXPECT_GE(c->coverage(), leastCoverage(c->draws)) << which;
            EXPECT_GE(c->medianHalf(), 1.96 * c->rms() / 1.5) << which;
            if (!at.floorSets) {
                EXPECT_LE(c->medianHalf(), (c == &d && widened ? 2.0 : 1.5) * 1.96 * c->rms()) << which;
            }
        }
        if (at.floorSets) continue;
        subsampleCovered += s.covered;
        subsampleDraws += s.draws;
        (widened ? delay1kLowCovered : delay1kCovered) += d.covered;
        (widened ? delay1kLowDraws : delay1kDraws) += d.draws;
    }
    const auto percent = [](int covered, int draws) { return draws > 0 ? 100.0 * covered / draws : 0.0; };
    const double subsampleAll = percent(subsampleCovered, subsampleDraws);
    const double delay1kAll = percent(delay1kCovered, delay1kDraws);
    const double delay1kLow = percent(delay1kLowCovered, delay1kLowDraws);
    std::printf("%-18s %-10s %8.1f%% %5d %38.1f%% %5d\n", shape.name, "all", subsampleAll, subsampleDraws, delay1kAll,
                delay1kDraws);
    std::printf("%-18s %-10s %54.1f%% %5d\n", shape.name, "under 40", delay1kLow, delay1kLowDraws);
    EXPECT_GE(subsampleAll, 93.0);
    EXPECT_LE(subsampleAll, 97.0);
    EXPECT_GE(delay1kAll, 93.0);
    EXPECT_LE(delay1kAll, 97.0);
    EXPECT_GE(delay1kLow, 93.0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPath, Intervals,
    testing::Values(ShapeCase{"bare", {}, 0.9, 1}, ShapeCase{"linearPhase", kLinearPhase, 0.9, 2},
                    ShapeCase{"minimumPhasePair", kConverterPair, 0.9, 3}, ShapeCase{"onePole", onePole(0.6), 0.9, 4},
                    ShapeCase{"dcBlocker", convolve(dcBlocker(0.995, 3000), kAdc), 0.9, 5},
                    ShapeCase{"subsonicHighPass", convolve(subsonicHighPass(20, 6000), kConverterPair), 0.9, 6}),
    [](const testing::TestParamInfo<ShapeCase>& test) { return std::string(test.param.name); });

}  // namespace

namespace {

// A faint path (a hundred steps of the report high) over noise far under
// one step of the report, at 24 and 32 bits: measured from the capture, the
// 95 % intervals are narrower than the report's rounding allows, and still
// cover the truth nineteen times in twenty: 30 draws tell a coverage only
// to 4 % or so, so each path is held to 85 %.
TEST(Intervals, NarrowWithTheCapturesResolutionAndStillCover) {
    constexpr int kDraws = 30;
    constexpr double kGain = 0.003;
    struct Case {
        const char* name;
        std::vector<double> filter;
        uint32_t format;
        double dbfs;
    };
    const Case cases[] = {
        {"bare24", {}, kFormat24Bit, -100},
        {"linearPhase24", kLinearPhase, kFormat24Bit, -110},
        {"converterPair32", kConverterPair, kFormat32Bit, -120},
        {"dcBlocker32", convolve(dcBlocker(0.995, 3000), kAdc), kFormat32Bit, -110},
    };
    std::printf("%-16s %6s %9s %9s %9s %9s %9s %9s\n", "path", "dBFS", "sub cover", "sub half", "report", "1k cover",
                "1k half", "report");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input input;
        input.format = c.format;
        input.noise = noisePeakForDbfs(c.dbfs);
        Calibration subsample, delay1k, subsampleReport, delay1kReport;
        uint64_t state = 0x2545F4914F6CDD1Dull;
        for (int draw = 0; draw < kDraws; ++draw) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double fraction = static_cast<double>(state >> 11) / 9007199254740992.0;
            const asiosim::RouteConfig route{0, 0, kWhole + fraction, kGain, c.filter};
            input.routes = {route};
            const Measured measured = measure(input, 2000 + static_cast<uint64_t>(draw));
            const asiosim::RouteKernel kernel = asiosim::routeKernel(route, 0);
            const double subsampleTruth = bandLimitedExtreme(kernel.taps, static_cast<double>(kernel.firstDelay));
            const double delayTruth = truthOf(route).delay1k;
            for (bool withCapture : {true, false}) {
                const InputFigures figures = analyse(measured, withCapture);
                ASSERT_TRUE(figures.signal && figures.hasDelay1k) << figures.verdict;
                ASSERT_TRUE(figures.hasSubsample95 && figures.hasDelay1k95) << figures.peakToNoiseDb;
                (withCapture ? subsample : subsampleReport).add(figures.subsample - subsampleTruth, figures.subsample95);
                (withCapture ? delay1k : delay1kReport).add(figures.delay1k - delayTruth, figures.delay1k95);
            }
        }
        std::printf("%-16s %6.0f %8.1f%% %9.5f %9.5f %8.1f%% %9.5f %9.5f\n", c.name, c.dbfs, subsample.coverage(),
                    subsample.medianHalf(), subsampleReport.medianHalf(), delay1k.coverage(), delay1k.medianHalf(),
                    delay1kReport.medianHalf());
        EXPECT_GE(subsample.coverage(), 85.0);
        EXPECT_GE(delay1k.coverage(), 85.0);
        EXPECT_LT(subsample.medianHalf(), subsampleReport.medianHalf() / 2);
        EXPECT_LT(delay1k.medianHalf(), delay1kReport.medianHalf() / 2);
    }
}

}  // namespace
