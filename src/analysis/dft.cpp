#include "analysis/dft.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <unsupported/Eigen/FFT>

namespace trazzo::analysis {

namespace {

using Complex = std::complex<double>;

// Eigen's transform handles factors 2, 3, 4 and 5 with butterflies and any other
// prime p at a cost of n * p; above this factor the chirp transform is faster.
constexpr std::size_t kLargestDirectFactor = 64;

std::size_t largest_prime_factor(std::size_t n) {
  std::size_t largest = 1;
  for (std::size_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return n > 1 ? n : largest;
}

// The smallest length of the form 2^a 3^b 5^c that is at least `target`: the
// lengths Eigen's butterflies handle fastest.
std::size_t smooth_length(std::size_t target) {
  std::size_t best = 1;
  while (best < target) best *= 2;
  for (std::size_t p5 = 1; p5 < best; p5 *= 5)
    for (std::size_t p35 = p5; p35 < best; p35 *= 3) {
      std::size_t length = p35;
      while (length < target) length *= 2;
      best = std::min(best, length);
    }
  return best;
}

// X_k = c_k * sum_j (x_j c_j) conj(c_{k-j}) with the chirp c_j = exp(-i pi j^2 / n):
// a circular convolution, done with transforms of a smooth length.
std::vector<Complex> bluestein(std::span<const double> x) {
  const std::size_t n = x.size();
  const std::size_t m = smooth_length(2 * n - 1);

  std::vector<Complex> chirp(n);
  const std::uint64_t period = 2 * static_cast<std::uint64_t>(n);
  for (std::size_t j = 0; j < n; ++j) {
    // j^2 mod 2n keeps the angle exact for long transforms
    const std::uint64_t jj = static_cast<std::uint64_t>(j) % period;
    const std::uint64_t r =
        static_cast<std::uint64_t>((static_cast<unsigned __int128>(jj) * jj) % period);
    const double angle = -std::numbers::pi * static_cast<double>(r) / static_cast<double>(n);
    chirp[j] = {std::cos(angle), std::sin(angle)};
  }

  std::vector<Complex> a(m, Complex{}), b(m, Complex{});
  for (std::size_t j = 0; j < n; ++j) a[j] = x[j] * chirp[j];
  b[0] = std::conj(chirp[0]);
  for (std::size_t j = 1; j < n; ++j) b[j] = b[m - j] = std::conj(chirp[j]);

  Eigen::FFT<double> fft;
  std::vector<Complex> fa, fb;
  fft.fwd(fa, a);
  fft.fwd(fb, b);
  for (std::size_t k = 0; k < m; ++k) fa[k] *= fb[k];
  std::vector<Complex> conv;
  fft.inv(conv, fa);  // Eigen scales the inverse by 1/m

  std::vector<Complex> out(n / 2 + 1);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = conv[k] * chirp[k];
  return out;
}

}  // namespace

std::vector<Complex> rfft(std::span<const double> samples) {
  const std::size_t n = samples.size();
  if (n == 0) return {};
  if (n == 1) return {Complex{samples[0], 0.0}};  // Eigen's transform does not take one point
  if (largest_prime_factor(n) > kLargestDirectFactor) return bluestein(samples);
  Eigen::FFT<double> fft;
  fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
  std::vector<double> input(samples.begin(), samples.end());
  std::vector<Complex> out;
  fft.fwd(out, input);
  out.resize(n / 2 + 1);
  return out;
}

}  // namespace trazzo::analysis
