// Seeded draws for the tests' noise: the same values on every platform and
// compiler, so a failing case fails again.
#pragma once

#include <cmath>
#include <cstdint>

// splitmix64: well-mixed values from any seed, even neighbouring ones, so
// that every case seeded apart has a noise of its own.
inline uint64_t nextRandom(uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform on (0, 1), never either end.
inline double uniformBetween(uint64_t& state) {
    return (static_cast<double>(nextRandom(state) >> 11) + 0.5) / 9007199254740992.0;
}

// A standard normal value, by Box and Muller.
inline double gaussian(uint64_t& state) {
    const double radius = std::sqrt(-2.0 * std::log(uniformBetween(state)));
    return radius * std::cos(2 * 3.14159265358979323846 * uniformBetween(state));
}
