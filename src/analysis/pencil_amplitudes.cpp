#include <algorithm>
#include <limits>
#include <stdexcept>

#include <Eigen/SVD>

#include "analysis/pencil_linalg.hpp"

namespace trazzo::analysis {

std::vector<std::complex<double>> pencil_amplitudes(std::span<const double> Y,
                                                    std::span<const std::complex<double>> z) {
  const auto N = static_cast<Eigen::Index>(Y.size());
  const auto M = static_cast<Eigen::Index>(z.size());
  const Eigen::Map<const Eigen::RowVectorXcd> poles(z.data(), M);
  Eigen::MatrixXcd Z(N, M);
  Z.row(0).setOnes();
  for (Eigen::Index n = 1; n < N; ++n) Z.row(n) = Z.row(n - 1).cwiseProduct(poles);
  if (!Z.allFinite()) throw std::runtime_error("SVD did not converge in Linear Least Squares");
  Eigen::BDCSVD<Eigen::MatrixXcd> lstsq(Z, Eigen::ComputeThinU | Eigen::ComputeThinV);
  if (lstsq.info() != Eigen::Success)
    throw std::runtime_error("SVD did not converge in Linear Least Squares");
  lstsq.setThreshold(std::numeric_limits<double>::epsilon() * static_cast<double>(std::max(N, M)));
  const Eigen::VectorXcd B =
      lstsq.solve(Eigen::Map<const Eigen::VectorXd>(Y.data(), N).cast<std::complex<double>>());
  return {B.begin(), B.end()};
}

}  // namespace trazzo::analysis
