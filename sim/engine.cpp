// The streaming run of a simulated device. Samples travel as doubles scaled
// to full scale = 1.0: scaling by a power of two is exact in double, so equal
// formats pass bit for bit and widths convert by full scale.
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "numbers.h"

namespace asiosim {

namespace {

thread_local bool tlsEngineThread = false;

bool isInteger(uint32_t format) {
    return format == kFormat16Bit || format == kFormat24Bit || format == kFormat32Bit;
}

// Uniform in [-1, 1).
double nextUniform(uint64_t& state) {
    return std::ldexp(static_cast<double>(nextRandom(state) >> 11), -52) - 1.0;
}

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

// A Kaiser window's beta for about 77 dB of stop band.
constexpr double kKaiserBeta = 7.5;

}  // namespace

uint64_t nextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<double> fractionalDelayTaps(double fraction) {
    constexpr int kHalf = static_cast<int>(kFractionalHalfTaps);
    std::vector<double> taps(2 * kFractionalHalfTaps);
    const double norm = besselI0(kKaiserBeta);
    double sum = 0.0;
    for (int m = 0; m < 2 * kHalf; ++m) {
        const double t = (m - kHalf + 1) - fraction;  // from the centre, in samples
        const double x = 2.0 * kFractionalCutoff * t;
        const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double edge = t / kHalf;
        const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - edge * edge))) / norm;
        taps[static_cast<size_t>(m)] = sinc * window;
        sum += taps[static_cast<size_t>(m)];
    }
    for (double& tap : taps) tap /= sum;
    return taps;
}

RouteKernel routeKernel(const RouteConfig& route, uint32_t extraDelay) {
    RouteKernel kernel;
    const double whole = std::floor(route.latency);
    const double fraction = route.latency - whole;
    std::vector<double> delay{1.0};
    kernel.firstDelay = static_cast<uint64_t>(whole) + extraDelay;
    if (fraction > 0.0) {
        delay = fractionalDelayTaps(fraction);
        kernel.firstDelay -= kFractionalHalfTaps - 1;  // the config keeps the whole part at least this long
    }
    const std::vector<double> filter = route.filter.empty() ? std::vector<double>{1.0} : route.filter;
    kernel.taps.assign(delay.size() + filter.size() - 1, 0.0);
    for (size_t i = 0; i < delay.size(); ++i)
        for (size_t j = 0; j < filter.size(); ++j) kernel.taps[i + j] += delay[i] * filter[j];
    // A plain route's one tap is 1.0 times the gain, exactly the gain, so it
    // multiplies as it always has.
    for (double& tap : kernel.taps) tap *= route.gain;
    return kernel;
}

uint32_t sampleWidth(uint32_t format) {
    switch (format) {
        case kFormat16Bit: return 2;
        case kFormat24Bit: return 3;
        default: return 4;
    }
}

double readSample(uint32_t format, const unsigned char* p) {
    if (format == kFormatFloat) {
        uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    if (!isInteger(format)) return 0.0;
    const uint32_t width = sampleWidth(format);
    uint32_t bits = 0;
    for (uint32_t i = 0; i < width; ++i) bits |= uint32_t{p[i]} << (8 * i);
    const uint32_t shift = 32 - 8 * width;  // sign-extend through the top of the word
    const auto value = static_cast<int32_t>(bits << shift) >> shift;
    return std::ldexp(static_cast<double>(value), -static_cast<int>(8 * width - 1));
}

void writeSample(uint32_t format, unsigned char* p, double value) {
    if (format == kFormatFloat) {
        const auto f = static_cast<float>(value);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
        return;
    }
    const uint32_t width = sampleWidth(format);
    if (!isInteger(format)) {
        std::memset(p, 0, width);
        return;
    }
    const double full = width == 2 ? 32768.0 : width == 3 ? 8388608.0 : 2147483648.0;
    double x = std::round(value * full);
    if (std::isnan(x)) x = 0.0;
    x = std::min(std::max(x, -full), full - 1.0);
    const auto bits = static_cast<uint32_t>(static_cast<int64_t>(x));
    for (uint32_t i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

bool onEngineThread() { return tlsEngineThread; }

void markEngineThread() { tlsEngineThread = true; }

void Barrier::arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t generation = generation_;
    if (++waiting_ == count_) {
        waiting_ = 0;
        ++generation_;
        cv_.notify_all();
        return;
    }
    cv_.wait(lock, [&] { return generation_ != generation; });
}

namespace {

size_t threadsFor(const DeviceConfig& device, size_t outputs, size_t inputs) {
    const size_t busiest = std::max<size_t>(std::max(outputs, inputs), 1);
    return std::min<size_t>(device.callbackThreads, busiest);
}

size_t enabledCount(const std::vector<Binding>& bindings) {
    return static_cast<size_t>(
        std::count_if(bindings.begin(), bindings.end(), [](const Binding& b) { return b.proc != nullptr; }));
}

}  // namespace

Engine::Engine(const DeviceConfig& device, const std::vector<Binding>& outputs, const std::vector<Binding>& inputs,
               uint32_t extraDelay)
    : device_(device),
      threadCount_(threadsFor(device, enabledCount(outputs), enabledCount(inputs))),
      tickStart_(threadCount_),
      outputsDone_(threadCount_),
      tickEnds_(threadCount_) {
    const size_t samples = device.bufferSamples;
    // The configuration and the panel keep this within kMaxLatency, and so within 32 bits.
    const auto routeDelay = static_cast<uint32_t>(extraDelay + uint64_t{device.loopBuffers} * device.bufferSamples);

    // Index of each channel's slot, so routes can point at their source.
    std::vector<size_t> outputSlot(outputs.size(), SIZE_MAX);
    outputs_.reserve(outputs.size());
    for (size_t ch = 0; ch < outputs.size() && ch < device.outputs.size(); ++ch) {
        if (outputs[ch].proc == nullptr) continue;
        OutputSlot slot;
        slot.channel = static_cast<uint32_t>(ch);
        slot.format = device.outputs[ch].format;
        slot.binding = outputs[ch];
        slot.buffer.assign(samples * sampleWidth(slot.format), 0);
        outputSlot[ch] = outputs_.size();
        outputs_.push_back(std::move(slot));
    }

    inputs_.reserve(inputs.size());
    for (size_t ch = 0; ch < inputs.size() && ch < device.inputs.size(); ++ch) {
        if (inputs[ch].proc == nullptr) continue;
        InputSlot slot;
        slot.channel = static_cast<uint32_t>(ch);
        slot.format = device.inputs[ch].format;
        slot.dcOffset = device.inputs[ch].dcOffset;
        const HumConfig& hum = device.inputs[ch].hum;
        for (size_t k = 0; hum.amplitude > 0.0 && k <= hum.harmonics.size(); ++k) {
            const double relative = k == 0 ? 1.0 : hum.harmonics[k - 1];
            const auto multiple = static_cast<double>(k + 1);
            if (relative != 0.0) slot.hum.push_back({multiple * hum.hz, relative * hum.amplitude, multiple * hum.phase});
        }
        slot.binding = inputs[ch];
        slot.buffer.assign(samples * sampleWidth(slot.format) + device.trailingBytes, 0);
        slot.mix.assign(samples, 0.0);
        slot.routed.assign(samples, 0.0);
        slot.noiseState = device.seed ^ (0xD1B54A32D192ED03ull * (ch + 1));
        for (const RouteConfig& route : device.routes) {
            if (route.to != ch || route.from >= outputSlot.size() || outputSlot[route.from] == SIZE_MAX) continue;
            OutputSlot& source = outputs_[outputSlot[route.from]];
            RouteKernel kernel = routeKernel(route, routeDelay);
            // The ring must hold the current buffer and everything the oldest tap reaches behind it.
            const size_t reach = samples + static_cast<size_t>(kernel.firstDelay) + kernel.taps.size() - 1;
            source.history.resize(std::max(source.history.size(), reach), 0.0);
            slot.routes.push_back({&source, std::move(kernel)});
        }
        inputs_.push_back(std::move(slot));
    }
}

Engine::~Engine() { stop(); }

void Engine::start() {
    stopRequested_ = false;
    quit_ = false;
    try {
        threads_.emplace_back([this] { clockLoop(); });
        for (size_t w = 1; w < threadCount_; ++w) threads_.emplace_back([this, w] { workerLoop(w); });
    } catch (...) {
        stop();
        throw;
    }
}

bool Engine::stop() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    return true;
}

std::chrono::steady_clock::time_point Engine::deadline(uint64_t tick) const {
    using namespace std::chrono;
    // Offset of tick k: k * bufferSamples / sampleRate seconds, split so the
    // product cannot overflow.
    const uint64_t samples = tick * device_.bufferSamples;
    const uint64_t rate = device_.sampleRate;
    const uint64_t ns = samples / rate * 1000000000ull + samples % rate * 1000000000ull / rate;
    return runStart_ + duration_cast<steady_clock::duration>(nanoseconds(ns));
}

bool Engine::waitUntilDeadline(uint64_t tick) {
    const auto due = deadline(tick);
    std::unique_lock<std::mutex> lock(wakeMutex_);
    return !wake_.wait_until(lock, due, [&] { return stopRequested_.load(); });
}

// A tick ends when the last thread finishes its share of it.
void Engine::closeTick(uint64_t tick, std::chrono::steady_clock::time_point began) {
    auto end = tickEnds_[0].at;
    for (const TickEnd& e : tickEnds_) end = std::max(end, e.at);
    ticks_.maxNs = std::max(
        ticks_.maxNs,
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - began).count()));
    if (device_.clock == Clock::Realtime && end > deadline(tick + 1)) ++ticks_.late;
}

void Engine::clockLoop() {
    using std::chrono::steady_clock;
    tlsEngineThread = true;
    runStart_ = steady_clock::now();
    steady_clock::time_point began;  // of the latest tick
    uint64_t tick = 0;
    for (;; ++tick) {
        if (device_.maxTicks != 0 && tick >= device_.maxTicks) {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait(lock, [&] { return stopRequested_.load(); });
            break;
        }
        if (device_.clock == Clock::Realtime) {
            if (!waitUntilDeadline(tick)) break;
        } else if (stopRequested_.load()) {
            break;
        }
        if (threadCount_ > 1) {
            currentTick_ = tick;
            tickStart_.arriveAndWait();
            // Past this barrier every worker has finished the previous tick.
            // None writes its end of this one before the outputsDone_
            // barrier, which this thread reaches only after reading.
            if (tick > 0) closeTick(tick - 1, began);
        }
        // Taken after the barrier: until then the workers may still be busy
        // with the previous tick.
        began = steady_clock::now();
        runTick(0, tick);
        if (threadCount_ == 1) closeTick(tick, began);
    }
    ticks_.count = tick;
    if (threadCount_ > 1) {
        quit_ = true;
        tickStart_.arriveAndWait();
        if (tick > 0) closeTick(tick - 1, began);
    }
}

void Engine::workerLoop(size_t worker) {
    tlsEngineThread = true;
    for (;;) {
        tickStart_.arriveAndWait();
        if (quit_.load()) return;
        runTick(worker, currentTick_);
    }
}

// Worker w serves every threadCount_-th enabled channel. The next tick's
// tickStart_ is the barrier that closes this one.
void Engine::runTick(size_t worker, uint64_t tick) {
    const uint64_t position = tick * device_.bufferSamples;
    for (size_t i = worker; i < outputs_.size(); i += threadCount_) processOutput(outputs_[i], position);
    if (threadCount_ > 1) outputsDone_.arriveAndWait();
    for (size_t i = worker; i < inputs_.size(); i += threadCount_) processInput(inputs_[i], position);
    tickEnds_[worker].at = std::chrono::steady_clock::now();
}

void Engine::processOutput(OutputSlot& out, uint64_t position) {
    std::fill(out.buffer.begin(), out.buffer.end(), static_cast<unsigned char>(0));
    ++out.calls;
    const auto began = std::chrono::steady_clock::now();
    out.binding.proc(0, out.channel, out.buffer.data(), static_cast<uint32_t>(out.buffer.size()), out.binding.user);
    const auto took = std::chrono::steady_clock::now() - began;
    out.durations.record(took);
    noteMinute(out.minuteMaxNs, position, took);
    if (out.history.empty()) return;
    const size_t size = out.history.size();
    const uint32_t width = sampleWidth(out.format);
    size_t h = static_cast<size_t>(position % size);
    for (uint32_t n = 0; n < device_.bufferSamples; ++n) {
        out.history[h] = readSample(out.format, &out.buffer[n * width]);
        if (++h == size) h = 0;
    }
}

void Engine::processInput(InputSlot& in, uint64_t position) {
    const uint32_t width = sampleWidth(in.format);
    const size_t sampleBytes = size_t{device_.bufferSamples} * width;
    if (in.format == kFormatFloat || isInteger(in.format)) {
        if (in.routes.empty()) std::fill(in.mix.begin(), in.mix.end(), 0.0);
        for (size_t r = 0; r < in.routes.size(); ++r) {
            // Slots behind the start of the run are still zero: silence.
            const InputRoute& route = in.routes[r];
            const std::vector<double>& ring = route.source->history;
            const std::vector<double>& taps = route.kernel.taps;
            const size_t size = ring.size();
            const auto behind = [&](uint64_t delay) {
                return static_cast<size_t>((position % size + size - delay % size) % size);
            };
            if (taps.size() == 1) {
                // The first route sets rather than adds, so a float -0.0 keeps its sign.
                size_t h = behind(route.kernel.firstDelay);
                for (double& sample : in.mix) {
                    const double value = taps[0] * ring[h];
                    sample = r == 0 ? value : sample + value;
                    if (++h == size) h = 0;
                }
                continue;
            }
            std::fill(in.routed.begin(), in.routed.end(), 0.0);
            for (size_t j = 0; j < taps.size(); ++j) {
                if (taps[j] == 0.0) continue;
                size_t h = behind(route.kernel.firstDelay + j);
                for (double& sample : in.routed) {
                    sample += taps[j] * ring[h];
                    if (++h == size) h = 0;
                }
            }
            for (size_t n = 0; n < in.mix.size(); ++n) in.mix[n] = r == 0 ? in.routed[n] : in.mix[n] + in.routed[n];
        }
        if (device_.noise > 0.0)
            for (double& sample : in.mix) sample += device_.noise * nextUniform(in.noiseState);
        // Added only when set, so that a float -0.0 keeps its sign.
        if (in.dcOffset != 0.0)
            for (double& sample : in.mix) sample += in.dcOffset;
        if (!in.hum.empty()) addHum(in, position);
        if (in.routes.empty() && device_.noise <= 0.0 && in.dcOffset == 0.0 && in.hum.empty() && in.format != kFormatFloat)
            std::memset(in.buffer.data(), 0, sampleBytes);  // silence, whatever the width
        else
            for (uint32_t n = 0; n < device_.bufferSamples; ++n) writeSample(in.format, &in.buffer[n * width], in.mix[n]);
    } else {
        std::memset(in.buffer.data(), 0, sampleBytes);
    }
    std::memset(in.buffer.data() + sampleBytes, 0, in.buffer.size() - sampleBytes);
    ++in.calls;
    const auto began = std::chrono::steady_clock::now();
    in.binding.proc(1, in.channel, in.buffer.data(), static_cast<uint32_t>(in.buffer.size()), in.binding.user);
    const auto took = std::chrono::steady_clock::now() - began;
    in.durations.record(took);
    noteMinute(in.minuteMaxNs, position, took);
}

// Each sample's phase comes from its index in the run, not from a phase
// carried over from the previous sample, so no error builds up over a long
// run. The whole seconds are taken apart from the rest: a whole number of
// cycles per second (50 Hz) then leaves no rounding at all, and any other
// frequency keeps its phase to about 1e-16 of the cycles run.
void Engine::addHum(InputSlot& in, uint64_t position) const {
    const uint64_t rate = device_.sampleRate;
    for (size_t i = 0; i < in.mix.size(); ++i) {
        const uint64_t n = position + i;
        const auto seconds = static_cast<double>(n / rate);
        const auto within = static_cast<double>(n % rate) / static_cast<double>(rate);
        double value = 0.0;
        for (const HumTone& tone : in.hum) {
            const double cycles = std::fmod(tone.hz * seconds, 1.0) + tone.hz * within;
            value += tone.amplitude * std::sin(2.0 * kPi * cycles + tone.phase);
        }
        in.mix[i] += value;
    }
}

void Engine::noteMinute(std::vector<uint64_t>& maxima, uint64_t position, std::chrono::steady_clock::duration took) const {
    const auto minute =
        static_cast<size_t>(std::min<uint64_t>(position / (uint64_t{device_.sampleRate} * 60), kTimedMinutes - 1));
    const auto ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    if (ns > maxima[minute]) maxima[minute] = ns;
}

std::vector<ChannelTiming> Engine::channelTimings() const {
    std::vector<ChannelTiming> timings;
    const uint64_t samplesPerMinute = uint64_t{device_.sampleRate} * 60;
    const auto add = [&](bool input, uint32_t channel, uint64_t calls, size_t length, const DurationHistogram& d,
                         const std::vector<uint64_t>& minutes) {
        ChannelTiming timing{input, channel, calls, calls * length, d.maxNs(), d.percentileNs(99), {}};
        if (calls > 0) {
            const uint64_t last = (calls - 1) * device_.bufferSamples / samplesPerMinute;
            const auto reached = static_cast<std::ptrdiff_t>(std::min<uint64_t>(last + 1, kTimedMinutes));
            timing.minuteMaxNs.assign(minutes.begin(), minutes.begin() + reached);
        }
        timings.push_back(std::move(timing));
    };
    for (const OutputSlot& out : outputs_)
        add(false, out.channel, out.calls, out.buffer.size(), out.durations, out.minuteMaxNs);
    for (const InputSlot& in : inputs_) add(true, in.channel, in.calls, in.buffer.size(), in.durations, in.minuteMaxNs);
    return timings;
}

TickTiming Engine::tickTiming() const {
    TickTiming ticks = ticks_;
    ticks.sampleRate = device_.sampleRate;
    ticks.bufferSamples = device_.bufferSamples;
    return ticks;
}

}  // namespace asiosim
