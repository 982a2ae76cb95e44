// The quantiles the series' intervals are built on, one table each: Student's
// t for the median of a setting's runs and for the loop's fit, and χ² for
// the fit's check of its residuals against the points' own widths.
#pragma once

// Student's t at 0.975 for `df` degrees of freedom (1 or more); NaN below.
double tQuantile975(int df);

// χ² at 0.95 for `df` degrees of freedom (1 or more); NaN below.
double chiSquare95(int df);
