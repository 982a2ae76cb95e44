// Student's t and χ² from tables to 30 degrees of freedom, and close
// approximations beyond.
#include "quantiles.h"

#include <cmath>

double tQuantile975(int df) {
    static const double kTable[30] = {12.706204736, 4.302652730, 3.182446305, 2.776445105, 2.570581836,
                                      2.446911851,  2.364624252, 2.306004135, 2.262157163, 2.228138852,
                                      2.200985160,  2.178812830, 2.160368656, 2.144786688, 2.131449546,
                                      2.119905299,  2.109815578, 2.100922040, 2.093024054, 2.085963447,
                                      2.079613845,  2.073873068, 2.068657610, 2.063898562, 2.059538553,
                                      2.055529439,  2.051830516, 2.048407142, 2.045229642, 2.042272456};
    constexpr double kNormal = 1.959963985;
    if (df < 1) return std::nan("");
    if (df <= 30) return kTable[df - 1];
    // Beyond the table t runs nearly straight in 1/df to the normal quantile:
    // within 0.002 of the true value.
    return kNormal + (kTable[29] - kNormal) * 30.0 / df;
}

double chiSquare95(int df) {
    static const double kTable[30] = {3.841459, 5.991465, 7.814728, 9.487729, 11.070498, 12.591587, 14.067140,
                                      15.507313, 16.918978, 18.307038, 19.675138, 21.026070, 22.362032, 23.684791,
                                      24.995790, 26.296228, 27.587112, 28.869299, 30.143527, 31.410433, 32.670573,
                                      33.924438, 35.172462, 36.415029, 37.652484, 38.885139, 40.113272, 41.337138,
                                      42.556968, 43.772972};
    if (df < 1) return std::nan("");
    if (df <= 30) return kTable[df - 1];
    // Wilson and Hilferty's cube: within 0.1 % beyond the table.
    const double a = 2.0 / (9.0 * df);
    const double cube = 1.0 - a + 1.6448536 * std::sqrt(a);
    return df * cube * cube * cube;
}
