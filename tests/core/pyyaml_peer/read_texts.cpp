// Reads each YAML file it is given with our YAML reader and writes what it read as JSON beside
// it (NAME.read.json), or the reader's refusal (NAME.refused.txt), for write_texts.py to compare
// with what PyYAML, which wrote the files, reads of them.
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/yaml.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: read_texts FILE.yaml...\n";
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string stem = path.substr(0, path.rfind('.'));
    try {
      std::ofstream(stem + ".read.json", std::ios::binary)
          << trazzo::core::yaml_load(text.str()).dump(-1, ' ', true);
    } catch (const trazzo::core::YamlError& e) {
      std::ofstream(stem + ".refused.txt", std::ios::binary) << e.what();
    }
  }
  return 0;
}
