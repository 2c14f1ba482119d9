#pragma once

#include <complex>
#include <span>
#include <vector>

#include <Eigen/Core>

// The two decompositions of the matrix pencil, each in a translation unit of its own: Eigen's
// dynamic-size solvers are the slowest code of the build to compile, and apart they compile in
// parallel while nothing else waits on Eigen's headers.
namespace trazzo::analysis {

// The r x r upper-left corner of the Hankel matrix of Y: element (i, j) = Y[i + j].
Eigen::MatrixXd hankel_sub(std::span<const double> Y, Eigen::Index r);

// The poles z of the modes the pencil keeps (kept_mode_count over the singular values of the
// r x r Hankel corner of Y), in the order in which the eigenvalue solver produced them; none
// when no mode is kept. Throws std::runtime_error when a decomposition fails to converge.
std::vector<std::complex<double>> pencil_poles(std::span<const double> Y, long r,
                                               double energy_thresh, int mode_limit);

// The complex amplitudes B of the poles: the minimum-norm least-squares solution of
// Z B = Y over the Vandermonde matrix Z (N x M, Z(n, k) = z_k^n). Throws std::runtime_error
// when Z is not finite or the decomposition fails to converge.
std::vector<std::complex<double>> pencil_amplitudes(std::span<const double> Y,
                                                    std::span<const std::complex<double>> z);

}  // namespace trazzo::analysis
