#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/python_json.hpp"
#include "equations/library.hpp"
#ifndef _WIN32
#include "support/file_size_limit.hpp"
#endif

namespace trazzo::equations {
namespace {

namespace fs = std::filesystem;

class LibraryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("trazzo_equations_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  void write(const std::string& text) {
    fs::create_directories(folder_);
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read() {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path file() const { return folder_ / "equations.json"; }

  fs::path folder_;
};

std::vector<std::string> names_of(const std::vector<Equation>& equations) {
  std::vector<std::string> names;
  for (const Equation& eq : equations) names.push_back(eq.name);
  return names;
}

const std::vector<std::string> DEFAULT_NAMES{"Average of 3",
                                             "Difference",
                                             "Apparent power S",
                                             "Power factor",
                                             "Voltage setpoint (droop)",
                                             "Reactive current Iq",
                                             "Reactive current k-factor"};

TEST_F(LibraryFolder, MissingFileGivesFreshDefaults) {
  LoadedLibrary library = load_library(folder_);
  EXPECT_EQ(names_of(library.equations), DEFAULT_NAMES);
  EXPECT_TRUE(library.warnings.empty());
  EXPECT_EQ(library.equations[4].constants, (OrderedMap<double>{{"droop", 5.0}, {"Qbase", 1.0}}));
  library.equations[0].name = "changed";
  EXPECT_EQ(load_library(folder_).equations[0].name, "Average of 3");
}

TEST_F(LibraryFolder, EmptyListOrMissingKeyLoadsAsEmptyLibrary) {
  write(R"({"version": 1, "equations": []})");
  EXPECT_TRUE(load_library(folder_).equations.empty());
  write(R"({"version": 7})");
  EXPECT_TRUE(load_library(folder_).equations.empty());
}

TEST_F(LibraryFolder, UnreadableFileGivesDefaultsWithAWarning) {
  for (std::string text :
       {std::string("[1, 2]"), std::string("{not json"), std::string(R"({"equations": 3})"),
        std::string("\xff\xfe"), std::string(200000, '[')}) {
    write(text);
    LoadedLibrary library = load_library(folder_);
    EXPECT_EQ(names_of(library.equations), DEFAULT_NAMES) << text.substr(0, 20);
    EXPECT_EQ(library.warnings.size(), 1u) << text.substr(0, 20);
  }
}

TEST_F(LibraryFolder, BadEntryIsSkippedAndTheOthersKept) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  write(R"({"version": 1, "equations": [{"name": "Mine", "expression": "a"}, 5,
           {"name": "Bad", "constants": {"k": "abc"}}, {"name": "Also mine", "expression": "b"}, )" +
        deep + R"(, {"name": )" + deep + "}]}");
  LoadedLibrary library = load_library(folder_);
  EXPECT_EQ(names_of(library.equations), (std::vector<std::string>{"Mine", "Also mine"}));
  ASSERT_EQ(library.warnings.size(), 4u);
  EXPECT_EQ(library.warnings[0].rfind("Equation library entry 2 skipped", 0), 0u)
      << library.warnings[0];
}

TEST_F(LibraryFolder, SaveWritesThePythonLayoutAndLoadsBackEqual) {
  std::vector<Equation> equations = load_library(folder_).equations;
  equations.push_back({"Ünïcode 😀",
                       "a / b",
                       {},
                       {{"k", 1e-05}, {"big", 1e16}, {"nan", NAN}, {"inf", -INFINITY}},
                       "line\nbreak \"quoted\"",
                       {{"a", "Va"}}});
  save_library(equations, folder_);
  std::string text = read();
  EXPECT_EQ(
      text.rfind(
          "{\n  \"version\": 1,\n  \"equations\": [\n    {\n      \"name\": \"Average of 3\",", 0),
      0u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find(R"("name": "\u00dcn\u00efcode \ud83d\ude00")"), std::string::npos);
  EXPECT_NE(text.find(R"("constants": {
        "k": 1e-05,
        "big": 1e+16,
        "nan": NaN,
        "inf": -Infinity
      },)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("inputs": {},)"), std::string::npos);
  EXPECT_NE(text.find(R"("description": "line\nbreak \"quoted\"")"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "equations.json.tmp"));

  LoadedLibrary loaded = load_library(folder_);
  ASSERT_EQ(loaded.equations.size(), 8u);
  EXPECT_TRUE(loaded.warnings.empty());
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(loaded.equations[i], equations[i]);
  const Equation& mine = loaded.equations[7];
  EXPECT_EQ(mine.name, equations[7].name);
  EXPECT_EQ(mine.description, equations[7].description);
  EXPECT_EQ(*mine.constants.find("big"), 1e16);
  EXPECT_TRUE(std::isnan(*mine.constants.find("nan")));
  EXPECT_EQ(*mine.constants.find("inf"), -INFINITY);
}

#ifndef _WIN32  // a full disk stood in for by a file size limit
TEST_F(LibraryFolder, FailedSaveLeavesThePreviousFileAsItWas) {
  write(R"({"version": 1, "equations": []})");
  {
    const test::ScopedFileSizeLimit full_disk(16);  // the new file cannot be written whole
    EXPECT_THROW(save_library(DEFAULT_LIBRARY(), folder_), std::system_error);
  }
  EXPECT_EQ(read(), R"({"version": 1, "equations": []})");
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename(), "equations.json") << "left behind";
}
#endif

TEST(PythonJson, FloatsReadAsPythonPrintsThem) {
  Json values =
      Json::array({0.0, -0.0, 5.0, 0.1, 1e15, 1e16, 0.0001, 1.5e-7, 123456.789, 1, true, nullptr});
  EXPECT_EQ(
      core::dump_python_json(values),
      "[\n  0.0,\n  -0.0,\n  5.0,\n  0.1,\n  1000000000000000.0,\n  1e+16,\n  0.0001,\n  1.5e-07,\n"
      "  123456.789,\n  1,\n  true,\n  null\n]");
  EXPECT_EQ(core::dump_python_json(Json::object()), "{}");
  EXPECT_EQ(core::dump_python_json(Json("\x7f\t")), R"("\u007f\t")");
}

TEST(LibraryEntry, TurnsBindingsIntoHints) {
  Equation channel{"S", "A + B", {{"A", "Va"}, {"B", "Vb"}}, {}, "", {{"B", "Vn"}, {"C", "Vc"}}};
  Equation entry = library_entry(channel);
  EXPECT_TRUE(entry.inputs.empty());
  EXPECT_EQ(entry.hints, (OrderedMap<std::string>{{"A", "Va"}, {"B", "Vb"}, {"C", "Vc"}}));
  EXPECT_EQ(channel.inputs.size(), 2u);
}

TEST(AutoBind, BindsFromHintsThenOwnNameIgnoringCase) {
  std::vector<std::string> ab{"A", "B"};
  std::vector<std::string> columns{"Va", "b"};
  EXPECT_EQ(auto_bind(ab, {{"A", "va"}}, columns),
            (OrderedMap<std::string>{{"A", "Va"}, {"B", "b"}}));
  std::vector<std::string> a{"A"}, only_a{"a"};
  EXPECT_EQ(auto_bind(a, {{"A", "Vx"}}, only_a), (OrderedMap<std::string>{{"A", "a"}}));
  std::vector<std::string> none{"Z"};
  EXPECT_TRUE(auto_bind(none, {}, columns).empty());
  std::vector<std::string> q{"Q"}, cases{"Q", "q"};
  EXPECT_EQ(auto_bind(q, {}, cases), (OrderedMap<std::string>{{"Q", "q"}}));
  std::vector<std::string> exact{"Vb"};
  EXPECT_EQ(auto_bind(ab, {{"B", "Vb"}}, exact), (OrderedMap<std::string>{{"B", "Vb"}}));
}

TEST(LetterNames, SkipTakenNamesAndGoOnWithNumbers) {
  std::vector<std::string> taken{"B"};
  EXPECT_EQ(letter_names(3, taken), (std::vector<std::string>{"A", "C", "D"}));
  std::vector<std::string> names = letter_names(28);
  EXPECT_EQ((std::vector<std::string>(names.end() - 3, names.end())),
            (std::vector<std::string>{"Z", "A2", "B2"}));
  EXPECT_TRUE(letter_names(0).empty());
  EXPECT_TRUE(letter_names(-2).empty());
}

TEST(SuggestVariableName, MakesAValidFreeName) {
  struct Case {
    const char* column;
    std::vector<std::string> taken;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{
           {"POC Vrms (pu)", {}, "POC_Vrms_pu"},
           {"mean", {}, "mean_"},
           {"t", {}, "t_"},
           {"in", {}, "in_"},
           {"__x__", {}, "x"},
           {"", {}, "x"},
           {"", {"x"}, "x2"},
           {"Va", {"Va", "Va2"}, "Va3"},
           {"3ph", {}, "s_3ph"},
           {"Reactive_power_setpoint_value", {}, "Reactive_power_setpoint"},
           {"Reactive_power_setpoint_value",
            {"Reactive_power_setpoint"},
            "Reactive_power_setpoint2"},
       }) {
    EXPECT_EQ(suggest_variable_name(c.column, c.taken), c.name) << c.column;
  }
}

}  // namespace
}  // namespace trazzo::equations
