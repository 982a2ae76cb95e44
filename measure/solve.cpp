// Gaussian elimination with partial pivoting, on systems of a few dozen
// unknowns at most.
#include "solve.h"

#include <cmath>
#include <utility>

// Eliminates below the diagonal column by column, then solves from the last row up; only columns
// from `col` onward are updated, so the lower triangle is never read again.
bool solveLinear(double* a, size_t stride, double* b, size_t n) {
    const auto at = [&](size_t row, size_t col) -> double& { return a[row * stride + col]; };
    for (size_t col = 0; col < n; ++col) {
        // The row with the largest magnitude in this column becomes the pivot, which keeps every
        // factor at most 1 in size.
        size_t pivot = col;
        for (size_t row = col + 1; row < n; ++row)
            if (std::fabs(at(row, col)) > std::fabs(at(pivot, col))) pivot = row;
        // An exact zero here means the whole column from the diagonal down is zero: singular.
        if (at(pivot, col) == 0.0) return false;
        if (pivot != col) {
            for (size_t k = 0; k < n; ++k) std::swap(at(pivot, k), at(col, k));
            std::swap(b[pivot], b[col]);
        }
        for (size_t row = col + 1; row < n; ++row) {
            const double factor = at(row, col) / at(col, col);
            for (size_t k = col; k < n; ++k) at(row, k) -= factor * at(col, k);
            b[row] -= factor * b[col];
        }
    }
    // `i-- > 0` runs i from n-1 down to 0 without an unsigned wrap.
    for (size_t i = n; i-- > 0;) {
        for (size_t k = i + 1; k < n; ++k) b[i] -= at(i, k) * b[k];
        b[i] /= at(i, i);
    }
    return true;
}
