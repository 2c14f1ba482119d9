#include "core/utf8_path.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

}  // namespace
}  // namespace trazzo::core
