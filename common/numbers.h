// Numbers the measurement, the stand-in and the tests share: π, full scale
// in the report's steps, and the median of a few values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

constexpr double kPi = 3.14159265358979323846;

// Full scale in the report's steps, the top 16 bits: a sine of this
// amplitude reads 0 dBFS, and a response whose sum is this long 0 dB.
constexpr double kFullScaleSteps = 32768.0;

// The median: the middle value, or the mean of the middle two of an even
// count. Takes its own copy, which it reorders; 0 for no values.
inline double medianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const size_t n = values.size();
    const auto upper = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), upper, values.end());
    if (n % 2 == 1) return *upper;
    return (*std::max_element(values.begin(), upper) + *upper) / 2.0;
}
