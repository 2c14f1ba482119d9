// Builds the downsampling pyramid of N random-walk float32 points and prints, as its last
// line, "seconds <t>" for the build alone (the data is made before the clock starts).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

#include "data/downsample/pyramid.hpp"
#include "random_walk.hpp"

namespace {

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trazzo_bench_pyramid N\n");
    return 2;
  }
  const std::size_t n = std::stoull(argv[1]);
  const auto walk = trazzo::bench::random_walk(n);
  // Level 0 alone (the cleaned copy), for where the time goes.
  {
    const auto start = std::chrono::steady_clock::now();
    const auto copy_only =
        trazzo::data::downsample::build_pyramid(walk.x, walk.y, std::max<std::size_t>(n, 1));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("level 0 only: seconds %.4f\n", elapsed.count());
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  const auto pyramid = trazzo::data::downsample::build_pyramid(walk.x, walk.y);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // On a shared machine the wall time follows the load; the CPU time and the page faults of
  // the fresh level arrays do not.
  std::printf("cpu seconds user %.3f system %.3f, page faults %ld\n",
              seconds_of(after.ru_utime) - seconds_of(before.ru_utime),
              seconds_of(after.ru_stime) - seconds_of(before.ru_stime),
              after.ru_minflt - before.ru_minflt);
  std::printf("points %zu levels %zu coarsest %zu\n", n, pyramid.level_count(),
              pyramid.empty() ? std::size_t{0} : pyramid.coarsest()->size());
  std::printf("seconds %.4f\n", elapsed.count());
  return pyramid.empty() ? 1 : 0;
}
