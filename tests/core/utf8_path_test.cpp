#include "core/utf8_path.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "core/utf8.hpp"
#include "core/yaml.hpp"
#include "support/temp_home.hpp"

namespace trazzo::core {
namespace {

// A name with letters outside ASCII names one file, which a listing of its folder gives back
// under the same name, on every system and whatever its code page.
TEST(Utf8Path, NamesWithLettersOfAnyScriptNameTheSameFile) {
  test::TempFolder folder;
  for (const std::string name :
       {"Bay 3.csv", "Подстанция.csv", "µs ä Ü.csv", "変電所.csv", "\xF0\x9F\x94\x8C plug.csv"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = folder.path() / path_from_utf8(name);
    std::ofstream(path) << "t,v\n";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(utf8_path(path.filename()), name);
    int listed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      listed += utf8_path(entry.path().filename()) == name;
    EXPECT_EQ(listed, 1);
    std::filesystem::remove(path);
  }
}

// Names of bytes that are no UTF-8 are made on systems whose names are bytes.
#ifndef _WIN32
// Paths of every kind of byte run (ASCII, letters of two, three and four bytes, and bytes that
// are no UTF-8: Latin-1 letters, lone continuation bytes, cut sequences, overlong forms,
// surrogates) go into stored text that is UTF-8, through a YAML document and back to the path,
// byte for byte; the stored text of a path that is UTF-8 is that UTF-8 itself, and text without
// the byte mark, as every earlier save wrote it, names the path of its UTF-8.
TEST(Utf8Path, StoredTextNamesEveryPathByteForByte) {
  const std::string pieces[] = {"/data/",
                                "feeder",
                                ".csv",
                                " ",
                                "\\",
                                "\"",
                                "caf\xC3\xA9",
                                "\xD0\x9F",
                                "\xE5\xA4\x89",
                                "\xF0\x9F\x94\x8C",
                                "\xEF\xBF\xBD",
                                "\xC2\x80",
                                "\xC3\xBF",
                                "\xE9",
                                "\xFC",
                                "\xA0",
                                "\x85",
                                "\x80",
                                "\xBF",
                                "\xFF",
                                "\xC3",
                                "\xE2\x82",
                                "\xF0\x9F\x94",
                                "\xC0\xAF",
                                "\xE0\x80\xAF",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\x01",
                                "\x7F"};
  std::minstd_rand pick(115);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), count(1, 8);
  int invalid = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (std::size_t n = count(pick); n > 0; --n) bytes += pieces[piece(pick)];
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const std::filesystem::path path(bytes);
    const std::string stored = stored_text(utf8_path(path));
    ASSERT_TRUE(is_utf8_strict(stored));
    if (is_utf8_strict(bytes)) {
      EXPECT_EQ(stored, bytes) << "UTF-8 is kept as it is";
      EXPECT_EQ(bytes_from_stored_text(bytes), bytes);
    } else {
      ++invalid;
    }
    const std::string read =
        yaml_load(yaml_dump(nlohmann::ordered_json{{"original_path", stored}}))["original_path"];
    EXPECT_EQ(read, stored);
    EXPECT_EQ(path_from_utf8(bytes_from_stored_text(read)).native(), bytes);
  }
  EXPECT_GT(invalid, 1000) << "most paths hold a byte that is no UTF-8";
}
#endif

}  // namespace
}  // namespace trazzo::core
