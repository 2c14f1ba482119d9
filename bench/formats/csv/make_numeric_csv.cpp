// Writes a numeric CSV like a long recording: a time column in seconds and data columns of
// noisy signals, fixed seed so every run writes the same bytes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_numeric_csv FILE [ROWS=2000000] [DATA_COLUMNS=20]\n");
    return 2;
  }
  const long rows = argc > 2 ? std::atol(argv[2]) : 2'000'000;
  const int columns = argc > 3 ? std::atoi(argv[3]) : 20;
  std::ofstream out(argv[1], std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::string line = "time";
  for (int c = 0; c < columns; ++c) line += ",signal_" + std::to_string(c + 1);
  out << line << '\n';

  std::mt19937_64 random(42);
  std::normal_distribution<double> noise(0.0, 0.01);
  std::vector<char> buffer(64);
  for (long r = 0; r < rows; ++r) {
    line.clear();
    const double t = static_cast<double>(r) * 1e-4;
    auto append = [&](double value, int precision) {
      const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                        std::chars_format::fixed, precision);
      line.append(buffer.data(), result.ptr);
    };
    append(t, 4);
    for (int c = 0; c < columns; ++c) {
      line += ',';
      append(100.0 * (c + 1) * std::sin(2 * M_PI * 50.0 * t + c) + noise(random), 5);
    }
    line += '\n';
    out << line;
  }
  return out.good() ? 0 : 1;
}
