// The band-limited signal through a stretch of samples: windowed-sinc
// reconstruction between the samples, and where it reaches its extreme near
// a peak, and the samples of a clipped peak as they were before they
// clipped. This is how a peak's position is found to a fraction of a sample.
#pragma once

#include <cstdint>
#include <vector>

// The reconstruction kernel: a sinc cut off at a fraction of the rate, under
// a Kaiser window reaching kReconstructionReach samples each side. The
// cut-off is at most kWidestCutoff, below half the rate, so that the images
// of what a converter passes near half the rate are not folded back into the
// peak. The kernel is symmetric, so a symmetric pulse keeps its centre
// exactly however its frequency content is shaped; that is what lets the cut-off come
// down to a wide pulse's own band, where it keeps out the noise above it.
constexpr double kWidestCutoff = 0.45;
constexpr double kNarrowestCutoff = 0.05;
constexpr int kReconstructionReach = 48;

// The reconstructed signal at time t (in samples, sample k of `values`
// standing at first + k), and its slope there. Samples outside `values`
// count as zero, so `values` are measured from the signal's resting level.
double reconstructAt(const std::vector<double>& values, int64_t first, double cutoff, double t, double* slope);

// The cut-off that passes a pulse whose main lobe is `width` samples wide at
// half its height, with room to spare: a sinc cut off at fc has a width of
// 0.6034 / fc there.
double cutoffForWidth(double width);

// Where the band-limited signal reaches its extreme near the peak sample
// `peak`: its largest value for polarity 1, its smallest for -1. The cut-off
// comes from the width of the main lobe at half height, measured on the
// reconstruction at kWidestCutoff, which a delay of the signal moves but does
// not change; so delaying the signal by any fraction moves the result by
// just that fraction. The extreme is looked for across that main lobe, so a
// wide pulse, or a clipped plateau that restoreClipped below could not
// restore (whose middle it then gives), is followed as far as it reaches. A
// lone sample gives exactly its own position.
// With `deviation`, also gives how far noise of unit RMS on each sample
// moves the result, as a standard deviation in samples; NaN where the
// reconstruction does not bend over at the extreme, as on a flat top.
double bandLimitedPeak(const std::vector<double>& values, int64_t first, int64_t peak, int polarity,
                       double* deviation = nullptr);

// Samples this far either side of a peak are looked at for clipping.
constexpr int64_t kClipReach = 32;

// Gives the samples near the peak sample `peak` that stand at or beyond full
// scale (at or above `high`, at or below `low`) the values of the signal
// band-limited at kWidestCutoff through all the others, so that the extreme
// of a clipped pulse can be found as that of the pulse before it clipped.
// Fails, leaving `values` as they were, when there is nothing to restore or
// when the restored samples would not all lie at or beyond full scale, as on
// a pulse whose own band reaches the cut-off or one clipped too long to be
// restored from its flanks. On success `peak` moves to the restored sample
// furthest towards `polarity`.
bool restoreClipped(std::vector<double>& values, int64_t first, int64_t& peak, int polarity, double high, double low);
