// Builds the downsampling pyramid of N random-walk float32 points and prints, as its last
// line, "seconds <t>" for the build alone (the data is made before the clock starts).
// Before it, the same figures for level 0 alone (the cleaned copy and its block extremes),
// the measure the rest of the pyramid is held against.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

#include "data/downsample/pyramid.hpp"
#include "random_walk.hpp"

namespace {

namespace ds = trazzo::data::downsample;

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

struct Cost {
  double wall = 0.0;
  double user = 0.0;
  double system = 0.0;
  long page_faults = 0;
};

// The build of `walk`'s pyramid down to `downsample_amount` points, and its cost. On a
// shared machine the wall time follows the load; the CPU time and the page faults of the
// fresh level arrays do not.
ds::Pyramid build(const trazzo::bench::RandomWalk& walk, std::size_t downsample_amount,
                  Cost& cost) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  auto pyramid = ds::build_pyramid(walk.x, walk.y, downsample_amount);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  cost = {elapsed.count(), seconds_of(after.ru_utime) - seconds_of(before.ru_utime),
          seconds_of(after.ru_stime) - seconds_of(before.ru_stime),
          after.ru_minflt - before.ru_minflt};
  return pyramid;
}

void print(const char* what, const Cost& cost) {
  std::printf("%s: seconds %.4f cpu seconds user %.3f system %.3f, page faults %ld\n", what,
              cost.wall, cost.user, cost.system, cost.page_faults);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trazzo_bench_pyramid N\n");
    return 2;
  }
  const std::size_t n = std::stoull(argv[1]);
  const auto walk = trazzo::bench::random_walk(n);
  Cost finest{};
  build(walk, std::max<std::size_t>(n, 1), finest);
  print("level 0 only", finest);
  Cost all{};
  const auto pyramid = build(walk, ds::default_downsample_amount, all);
  print("pyramid", all);
  std::printf("pyramid / level 0: wall %.2f cpu %.2f\n", all.wall / finest.wall,
              (all.user + all.system) / (finest.user + finest.system));
  std::printf("points %zu levels %zu coarsest %zu\n", n, pyramid.level_count(),
              pyramid.empty() ? std::size_t{0} : pyramid.coarsest()->size());
  std::printf("seconds %.4f\n", all.wall);
  return pyramid.empty() ? 1 : 0;
}
