// The latency the driver leaves unreported, and the offset that makes it up.
#include "unreported.h"

#include <cmath>

Unreported unreportedOf(double measured, double half95, bool has95, bool fromDelay1k, double stated, uint32_t rate) {
    Unreported result;
    result.rate = rate;
    result.fromDelay1k = fromDelay1k;
    result.measured = measured;
    result.stated = stated;
    result.unreported = measured - stated;
    result.hasUnreported95 = has95 && std::isfinite(half95) && half95 >= 0;
    result.unreported95 = result.hasUnreported95 ? half95 : std::nan("");
    result.unreportedMs = millisecondsOf(result.unreported, rate);
    result.unreported95Ms = millisecondsOf(result.unreported95, rate);
    result.offsetSamples = static_cast<int64_t>(std::llround(-result.unreported));
    // On time where the gap lies within its 95 % half-width, or within half a sample where no
    // interval holds; the offset is then forced to zero.
    result.onTime = std::fabs(result.unreported) <= (result.hasUnreported95 ? result.unreported95 : 0.5);
    if (result.onTime) result.offsetSamples = 0;
    return result;
}

RoundTrip roundTripOf(const InputFigures& channel, bool delay1k) {
    RoundTrip trip;
    // The 1 kHz delay is taken only where asked for and the input has one.
    trip.fromDelay1k = delay1k && channel.hasDelay1k;
    trip.samples = trip.fromDelay1k ? channel.delay1k : channel.subsample;
    trip.has95 = trip.fromDelay1k ? channel.hasDelay1k95 : channel.hasSubsample95;
    trip.half95 = trip.fromDelay1k ? channel.delay1k95 : channel.subsample95;
    // A figure without an interval never counts, even with a signal.
    trip.has = channel.signal && trip.has95;
    return trip;
}

bool unreportedLatency(const InputFigures& channel, double stated, uint32_t rate, Unreported& result) {
    const RoundTrip trip = roundTripOf(channel);
    if (!trip.has) return false;
    result = unreportedOf(trip.samples, trip.half95, trip.has95, trip.fromDelay1k, stated, rate);
    return true;
}
