// The one linear solver of the measurement: the hum's least-squares fit,
// the restoring of clipped samples and the fits across settings all come
// down to a small square system.
#pragma once

#include <cstddef>

// Solves a x = b in place by Gaussian elimination with partial pivoting: a
// is n rows of `stride` values, its first n columns the matrix, and b holds
// x on return. False, with a and b in no useful state, when a is singular.
bool solveLinear(double* a, size_t stride, double* b, size_t n);
