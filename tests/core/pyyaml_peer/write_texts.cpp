// Writes, into the folder it is given, texts of every class of Unicode scalar value and of every
// shape (tests/support/typed_texts.hpp) as our YAML writer writes them (texts.yaml), and the same
// document as JSON (texts.json), for read_texts.py to read with PyYAML and compare.
#include <fstream>
#include <iostream>
#include <random>

#include "core/yaml.hpp"
#include "support/typed_texts.hpp"

using namespace trazzo;
using Json = nlohmann::ordered_json;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_texts FOLDER\n";
    return 2;
  }
  std::mt19937 random(108);
  Json texts = Json::array();
  for (const test::CharClass c : test::every_char_class)
    for (const char32_t code_point : test::sample_of(c, 200, random)) {
      const std::string alone = test::utf8(std::u32string(1, code_point));
      texts.push_back(alone);
      texts.push_back("a" + alone + "b");
      texts.push_back(" " + alone);
    }
  for (const std::string& text : test::texts_of_every_shape()) texts.push_back(text);
  // The texts as values, and as keys in mappings of a few each, nested one level in.
  Json keys = Json::array();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (keys.empty() || keys.back().size() == 16) keys.push_back(Json::object());
    keys.back()[texts[i].get<std::string>()] = Json{{"n", i}};
  }
  const Json doc = {{"values", texts}, {"keys", keys}};
  std::ofstream(std::string(argv[1]) + "/texts.yaml", std::ios::binary)
      << core::yaml_dump(doc, core::YamlKeyOrder::inserted);
  std::ofstream(std::string(argv[1]) + "/texts.json", std::ios::binary) << doc.dump(-1, ' ', true);
  return 0;
}
