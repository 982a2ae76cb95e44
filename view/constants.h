// The constants the viewer's sums share: pi, and the full scale of the
// report's values.
#pragma once

constexpr double kPi = 3.14159265358979323846;
// Full scale of the report's values, the top 16 bits: a sine of amplitude
// kZeroDb steps reads 0 dBFS.
constexpr double kZeroDb = 32768.0;
