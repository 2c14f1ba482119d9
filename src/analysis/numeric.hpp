#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Small numerical helpers that behave like their NumPy and Python counterparts, so
// that results and texts match the ones users know from those tools.
namespace trazzo::analysis {

// Nearest whole number, halves to the even neighbour (Python's round, numpy.round).
double round_half_even(double value);

// Python's a % b: the result takes the sign of b (floored division).
double floor_mod(double a, double b);

// Python's "%.{precision}g" % value, also format(value, ".{precision}g"):
// nan, inf and -inf as Python writes them.
std::string format_g(double value, int precision = 6);

// Median of the values (mean of the two middle ones for an even count); NaN when empty.
double median(std::vector<double> values);

// numpy.interp(x, xp, fp) for one point: xp ascending (repeats allowed), the first
// and last fp outside the range. xp and fp must have the same, non-zero length.
double interp(double x, std::span<const double> xp, std::span<const double> fp);

// numpy.gradient(f, x) with first-order edges: second-order central differences
// on the uneven spacing of x inside. Needs at least two samples; empty otherwise.
std::vector<double> gradient(std::span<const double> f, std::span<const double> x);

}  // namespace trazzo::analysis
