#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace trazzo::bench {

// n samples 1 ms apart of a float32 random walk, reproducible from `seed`.
struct RandomWalk {
  std::vector<double> x;
  std::vector<float> y;
};

inline RandomWalk random_walk(std::size_t n, unsigned seed = 1) {
  RandomWalk walk;
  walk.x.resize(n);
  walk.y.resize(n);
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> step(0.0f, 1.0f);
  float value = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    walk.x[i] = static_cast<double>(i) * 1e-3;
    value += step(rng);
    walk.y[i] = value;
  }
  return walk;
}

}  // namespace trazzo::bench
