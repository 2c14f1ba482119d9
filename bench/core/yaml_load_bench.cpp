// Reads a YAML file with the program's reader a few times and prints the best time in seconds
// and what the document holds at its top: many_keys_peer.py sets it beside PyYAML's C loader.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/yaml.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: core_yaml_load_bench FILE.yaml [ROUNDS]\n";
    return 2;
  }
  std::ostringstream text;
  text << std::ifstream(argv[1], std::ios::binary).rdbuf();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  double best = 1e300;
  std::size_t size = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const nlohmann::ordered_json read = trazzo::core::yaml_load(text.str());
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    size = read.size();
  }
  std::cout << best << ' ' << size << '\n';
  return 0;
}
