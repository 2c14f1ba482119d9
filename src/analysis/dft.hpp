#pragma once

#include <complex>
#include <span>
#include <vector>

namespace trazzo::analysis {

// numpy.fft.rfft: the unnormalised discrete Fourier transform of n real samples,
// bins 0 to n/2 (n/2 + 1 values). Any length n: lengths with a large prime factor
// go through Bluestein's chirp transform, so the cost stays n log n.
std::vector<std::complex<double>> rfft(std::span<const double> samples);

}  // namespace trazzo::analysis
