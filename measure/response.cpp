// The response across the band, the delay at 1 kHz read from it, and the
// delay's 95 % interval, all over one stretch of the kept samples: the
// pulse from its start through its slow tail, faded out each side.
#include "response.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "interval.h"
#include "numbers.h"

namespace {

// What the interval allows for beyond the noise: the rounding of the phase
// at 1 kHz. It lies well under the noise down to 60 dB under the peak; from
// 80 dB down it sets the interval, with room to spare.
constexpr double kDelayFloor = 0.005;

// A slow tail after the pulse: a DC blocker's decay or a subsonic filter's
// swing lies under the noise sample by sample long before it stops moving
// the low frequencies, but not under it on average.
struct Tail {
    int64_t end = 0;     // its last kept sample, an index into `near`
    double level = 0.0;  // the size of the mean of the quiet blocks after it: what is left out
};

// The tail goes on while the mean of a block of kTailBlock samples stands
// out of the resting level by four standard deviations of such a mean,
// until kTailGap blocks in a row do not; a later arrival is such a block
// too. Without noise, where any change at all stands out, everything up to
// the last sample kept that is not at rest belongs to the response: a slow
// swing that stays within one step for a while, or a second arrival.
Tail slowTail(const ChannelScan& channel, int64_t end, const Rest& rest) {
    constexpr int64_t kTailBlock = 64;
    constexpr int kTailGap = 4;
    Tail tail;
    tail.end = end;
    if (rest.threshold <= 0.5 * channel.step) {
        for (auto k = static_cast<int64_t>(channel.near.size()) - 1; k > end; --k) {
            if (std::fabs(valueAt(channel, k) - rest.median) > rest.threshold) {
                tail.end = k;
                break;
            }
        }
        return tail;
    }
    const double least = rest.threshold / std::sqrt(static_cast<double>(kTailBlock));
    const auto size = static_cast<int64_t>(channel.near.size());
    double quietSum = 0.0;
    int64_t quietCount = 0;
    int quiet = 0;
    for (int64_t k = end + 1; k < size && quiet < kTailGap; k += kTailBlock) {
        const int64_t blockEnd = std::min(size, k + kTailBlock);
        double sum = 0.0;
        for (int64_t j = k; j < blockEnd; ++j) sum += valueAt(channel, j) - rest.mean;
        if (blockEnd - k == kTailBlock && std::fabs(sum) / kTailBlock > least) {
            tail.end = blockEnd - 1;
            quiet = 0;
            quietSum = 0.0;
            quietCount = 0;
        } else {
            ++quiet;
            quietSum += sum;
            quietCount += blockEnd - k;
        }
    }
    // The mean of noise alone is not zero either: its expected size,
    // sqrt(2 / π) of its standard deviation, is not counted as tail.
    if (quietCount > 0) {
        const double count = static_cast<double>(quietCount);
        const double noiseMean = std::sqrt(2.0 / kPi) * rest.threshold / 4.0 / std::sqrt(count);
        tail.level = std::max(0.0, std::fabs(quietSum) / count - noiseMean);
    }
    return tail;
}

// A sample's weight in the sums for the response, on a stretch from `start`
// to `end` (indices into `near`): whole within it, fading out over kTaper
// samples each side.
double weightIn(int64_t k, int64_t start, int64_t end, int64_t taper = kTaper) {
    const int64_t outside = k < start ? start - k : k > end ? k - end : 0;
    if (outside > taper) return 0.0;
    const double fade = std::cos(0.5 * kPi * static_cast<double>(outside) / static_cast<double>(taper + 1));
    return fade * fade;
}

// The sum at ω of the values weighted for a stretch from `start` to `end`,
// times counted from `origin` (an index into `near`). The stretches are a
// pulse and its tail, short enough for the phasor to stay on the unit circle.
std::complex<double> weightedSum(const std::vector<double>& values, int64_t start, int64_t end, double omega,
                                 int64_t origin, int64_t taper) {
    const int64_t from = std::max<int64_t>(0, start - kTaper);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(values.size()) - 1, end + kTaper);
    std::complex<double> sum;
    std::complex<double> phasor = std::polar(1.0, -omega * static_cast<double>(from - origin));
    const std::complex<double> step = std::polar(1.0, -omega);
    for (int64_t k = from; k <= to; ++k, phasor *= step)
        sum += values[static_cast<size_t>(k)] * weightIn(k, start, end, taper) * phasor;
    return sum;
}

// How far the delay at ω moves, in samples, from the sums over the stretch
// from `start` to `end` (faded over kTaper samples) to those over a part of
// it, from `first` to `last` (faded over `taper`). The move also holds the
// noise of the samples whose weights change, `noise` times the root of the
// sum of the squared changes across the sum's direction, which is taken out
// of its square: what is left is the root of the rest.
double moveBeyondNoise(const std::vector<double>& values, int64_t start, int64_t end, int64_t first, int64_t last,
                       int64_t taper, double omega, double delay, int64_t origin, double noise) {
    const std::complex<double> whole = weightedSum(values, start, end, omega, start, kTaper);
    const std::complex<double> part = weightedSum(values, first, last, omega, start, taper);
    if (std::abs(whole) == 0.0 || std::abs(part) == 0.0) return 0.0;
    const double move = std::arg(part / whole) / omega;
    double changes = 0.0;
    const int64_t from = std::max<int64_t>(0, start - kTaper);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(values.size()) - 1, end + kTaper);
    for (int64_t k = from; k <= to; ++k) {
        const double change = (weightIn(k, start, end) - weightIn(k, first, last, taper)) *
                              std::sin(omega * (static_cast<double>(origin + k) - delay));
        changes += change * change;
    }
    const double moveNoise = noise * std::sqrt(changes) / std::abs(whole) / omega;
    return std::sqrt(std::max(0.0, move * move - moveNoise * moveNoise));
}

// What the fade leaves out of the delay at ω: the response goes on under
// the noise past the stretch the sums take, and how much of it the fade
// keeps shows in how far the delay moves when the fade is half as long.
// Where the fade falls is set by the noise, so this changes from one
// measurement to the next, as noise does.
double fadeMoves(const std::vector<double>& values, int64_t start, int64_t end, double omega, double delay,
                 int64_t origin, double noise) {
    return moveBeyondNoise(values, start, end, start, end, kTaper / 2, omega, delay, origin, noise);
}

// What the samples that end the stretch each side bring to the delay at ω:
// each stands out partly by its own noise, which the sums then carry at
// full weight, so the stretch is chosen by the noise it holds. For each
// edge, the move when the stretch ends instead at the next sample inward
// that stands out; the root of the sum of their squares. An end that a slow
// tail set (`tailEnds`) was chosen by blocks, whose means hold little of any
// one sample's noise, and is left as it is.
double edgeMoves(const std::vector<double>& values, int64_t start, int64_t end, bool tailEnds, int64_t peak,
                 double omega, double delay, int64_t origin, double noise, double threshold) {
    const auto standsOut = [&](int64_t k) { return std::fabs(values[static_cast<size_t>(k)]) > threshold; };
    int64_t later = start + 1;
    while (later < peak && !standsOut(later)) ++later;
    const double startMoves = moveBeyondNoise(values, start, end, later, end, kTaper, omega, delay, origin, noise);
    if (tailEnds) return startMoves;
    int64_t earlier = end - 1;
    while (earlier > peak && !standsOut(earlier)) --earlier;
    const double endMoves = moveBeyondNoise(values, start, end, start, earlier, kTaper, omega, delay, origin, noise);
    return std::hypot(startMoves, endMoves);
}

// The noise in the sum at 1 kHz turns its phase by its part across the
// sum's direction, over the sum's length, in radians. Sample n adds its
// noise there by its weight times sin(ω(n - delay)): samples a quarter
// period from the delay count whole, those at it not at all, so on a short
// sum this is far from half the noise in the sum. What is left of a slow
// tail after the sums end turns the phase too, by up to the tail's sum from
// there on: its level over |1 - e^(-jω)| where it changes slowly. That is
// the same from one measurement to the next, so it widens the interval by
// all of itself, not as noise would.
double delayHalfWidth(const ChannelScan& channel, const std::vector<double>& values, const Stretch& stretch,
                      const Rest& rest, double omega, double delay, double magnitude, double noise) {
    double acrossWeights = 0.0;
    for (int64_t n = stretch.first; n <= stretch.last; ++n) {
        const double at = static_cast<double>(channel.nearStart + n);
        const double share = weightIn(n, stretch.start, stretch.end) * std::sin(omega * (at - delay));
        acrossWeights += share * share;
    }
    const double across = noise * std::sqrt(acrossWeights) / magnitude;
    const double leftOut = stretch.tailLevel / (2.0 * std::sin(omega / 2.0)) / magnitude / omega;
    const double fadedOut = fadeMoves(values, stretch.start, stretch.end, omega, delay, channel.nearStart, noise);
    // Without noise the stretch reaches every sample not at rest, and no
    // noise chose it.
    const int64_t peak = channel.headerPosition - channel.nearStart;
    const bool noisy = rest.threshold > 0.5 * channel.step;
    const double chosen = noisy ? edgeMoves(values, stretch.start, stretch.end, stretch.tailEnds, peak, omega, delay,
                                            channel.nearStart, noise, rest.threshold)
                                : 0.0;
    return halfWidth95(std::hypot(across / omega, fadedOut, chosen), kDelayFloor) + leftOut;
}

// How much wider than its linear share the delay's interval is made under
// kDelay1kLinearFromDb: none from there up, or where no noise was measured.
double lowLevelWidening(const InputFigures& result) {
    if (!result.hasRatio || result.peakToNoiseDb >= kDelay1kLinearFromDb) return 1.0;
    return 1.0 + kDelay1kWideningPerDb * (kDelay1kLinearFromDb - result.peakToNoiseDb);
}

// The delay at 1 kHz from the response, and its interval; nothing where the
// grid does not reach 1 kHz or the path does not pass it. The grid steps
// from 1 kHz itself, which it holds whenever it reaches it.
void measureDelay1k(const ChannelScan& channel, const std::vector<double>& values, const Stretch& stretch,
                    const Rest& rest, uint32_t rate, InputFigures& result) {
    const std::vector<double>& hz = result.response.hz;
    const auto at1k = std::find(hz.begin(), hz.end(), 1000.0);
    if (at1k == hz.end()) return;
    const auto k = static_cast<size_t>(at1k - hz.begin());
    const double delay = result.response.phaseDelay[k];
    if (std::isnan(delay)) return;
    result.hasDelay1k = true;
    result.delay1k = delay;
    result.delay1kMs = millisecondsOf(delay, rate);
    const double omega = 2.0 * kPi * 1000.0 / rate;
    const double noise = noiseForIntervals(result.noiseRms, channel.step);
    result.delay1k95 =
        delayHalfWidth(channel, values, stretch, rest, omega, delay, result.response.magnitude[k], noise) *
        lowLevelWidening(result);
    result.delay1k95Ms = millisecondsOf(result.delay1k95, rate);
    result.hasDelay1k95 = intervalHolds(result.delay1k95, result, kDelay1k95FromDb);
    // A figure a user reads comes with how far to trust it, or is not shown.
    result.delay1kWithheld = !result.hasDelay1k95;
    result.hasDelay1k = result.hasDelay1k95;
}

}  // namespace

Stretch responseStretch(const ChannelScan& channel, const Pulse& pulse, const Rest& rest) {
    const Tail tail = slowTail(channel, pulse.end, rest);
    Stretch stretch;
    stretch.start = pulse.start;
    stretch.end = tail.end;
    stretch.tailEnds = tail.end != pulse.end;
    stretch.tailLevel = tail.level;
    stretch.first = std::max<int64_t>(0, pulse.start - kTaper);
    stretch.last = std::min<int64_t>(static_cast<int64_t>(channel.near.size()) - 1, tail.end + kTaper);
    return stretch;
}

void measureAcrossBand(const ChannelScan& channel, const std::vector<double>& values, const Pulse& pulse,
                       const Rest& rest, uint32_t rate, InputFigures& result) {
    const Stretch stretch = responseStretch(channel, pulse, rest);
    std::vector<double> faded;
    double weights = 0.0;  // the sum of the squared weights, which scales the noise in each sum
    for (int64_t k = stretch.first; k <= stretch.last; ++k) {
        const double weight = weightIn(k, stretch.start, stretch.end);
        faded.push_back(values[static_cast<size_t>(k)] * weight);
        weights += weight * weight;
    }
    const double sumNoise = noiseForIntervals(result.noiseRms, channel.step) * std::sqrt(weights);
    result.response =
        measureResponse(faded, channel.nearStart + stretch.first, result.position, result.polarity, sumNoise, rate);
    measureDelay1k(channel, values, stretch, rest, rate, result);
}
