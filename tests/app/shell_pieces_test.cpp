// The shell's pure pieces: command line, frame rate setting and the software-rendering
// restart.

#include <gtest/gtest.h>

#include "app/command_line.hpp"
#include "app/frame_hooks.hpp"
#include "app/software_gl.hpp"

namespace trazzo::app {
namespace {

TEST(CommandLine, TakesOptionsByUniquePrefixAndFilesInOrder) {
  const auto outcome = parse_command_line({"a.csv", "--test", "b.parquet", "--proxy"}, "trazzo");
  ASSERT_TRUE(outcome.args);
  EXPECT_TRUE(outcome.args->test_update);
  EXPECT_TRUE(outcome.args->proxy_test);
  EXPECT_EQ(outcome.args->files, (std::vector<std::string>{"a.csv", "b.parquet"}));
  // An abbreviation parses but never starts the report mode, which wants the whole word.
  EXPECT_FALSE(wants_proxy_report({"--proxy"}));
  EXPECT_TRUE(wants_proxy_report({"x.csv", "--proxy-test"}));
}

TEST(CommandLine, HelpAndUsageErrors) {
  const auto help = parse_command_line({"--help"}, "trazzo");
  EXPECT_FALSE(help.args);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.output.find("Trazzo - A plotting application"), std::string::npos);
  EXPECT_NE(help.output.find("Files to open on startup"), std::string::npos);
  const auto unknown = parse_command_line({"--bogus"}, "trazzo");
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_FALSE(unknown.args);
  const auto files_after_dashes = parse_command_line({"--", "--test-update"}, "trazzo");
  ASSERT_TRUE(files_after_dashes.args);
  EXPECT_EQ(files_after_dashes.args->files, (std::vector<std::string>{"--test-update"}));
}

TEST(FrameRate, UsesWholeFramesAndFallsBackOnUnusableValues) {
  struct Case {
    nlohmann::ordered_json value;
    int expected;
  };
  const Case cases[] = {{120, 120}, {59.9, 59},  {1, 1},         {0, 120},   {-5, 120},
                        {0.5, 120}, {"60", 120}, {nullptr, 120}, {true, 120}};
  for (const Case& c : cases)
    EXPECT_EQ(frame_rate_from_setting(c.value), c.expected) << c.value.dump();
}

TEST(SoftwareRendering, OnlyOpenGlFailuresRestartAndOnlyOnce) {
  EXPECT_TRUE(is_opengl_failure("OpenGL 3.3 is not available"));
  EXPECT_TRUE(is_opengl_failure("GL3W failed"));
  EXPECT_FALSE(is_opengl_failure("the window system could not start"));
  ::setenv(software_gl_variable, "1", 1);
  try {
    char* argv[] = {nullptr};
    restart_with_software_rendering(argv);
    ADD_FAILURE() << "restarted a second time";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "OpenGL initialization failed even with Mesa3D software renderer. Your system may "
                 "not support the "
                 "required OpenGL version.");
  }
  ::unsetenv(software_gl_variable);
}

}  // namespace
}  // namespace trazzo::app
