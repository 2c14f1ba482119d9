#include <stdexcept>

#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <Eigen/SVD>

#include "analysis/matrix_pencil.hpp"
#include "analysis/pencil_linalg.hpp"
#include "core/logging.hpp"

namespace trazzo::analysis {

Eigen::MatrixXd hankel_sub(std::span<const double> Y, Eigen::Index r) {
  Eigen::MatrixXd H(r, r);
  for (Eigen::Index j = 0; j < r; ++j)
    for (Eigen::Index i = 0; i < r; ++i) H(i, j) = Y[static_cast<std::size_t>(i + j)];
  return H;
}

std::vector<std::complex<double>> pencil_poles(std::span<const double> Y, long r,
                                               double energy_thresh, int mode_limit) {
  Eigen::BDCSVD<Eigen::MatrixXd> svd(hankel_sub(Y, r), Eigen::ComputeThinV);
  if (svd.info() != Eigen::Success) throw std::runtime_error("SVD did not converge");
  const Eigen::VectorXd& s0 = svd.singularValues();
  const Eigen::Index M = kept_mode_count(std::span(s0.data(), static_cast<std::size_t>(s0.size())),
                                         energy_thresh, mode_limit);
  core::get_logger("MATRIX_PENCIL")
      .debug("r={}, singular values={}, modes kept={}", r, s0.size(), M);
  if (M < 1) return {};

  const Eigen::MatrixXd& v = svd.matrixV();
  const Eigen::MatrixXd V1 = v.topLeftCorner(r - 1, M);
  const Eigen::MatrixXd V2 = v.block(1, 0, r - 1, M);
  const Eigen::MatrixXd Y1 = V1.transpose() * V1;
  const Eigen::MatrixXd Y2 = V2.transpose() * V1;
  // Y1 is singular when all r singular values are kept (V1 has fewer rows than
  // columns): the minimum-norm solution stands in for the inverse then.
  const Eigen::MatrixXd A = Y1.completeOrthogonalDecomposition().solve(Y2);
  Eigen::EigenSolver<Eigen::MatrixXd> eigen(A, false);
  if (eigen.info() != Eigen::Success) throw std::runtime_error("Eigenvalues did not converge");
  const Eigen::VectorXcd& z = eigen.eigenvalues();
  return {z.begin(), z.end()};
}

}  // namespace trazzo::analysis
