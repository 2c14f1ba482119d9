// config.json: one key at a time, keeping the others, and the auto-update switch.

#include <gtest/gtest.h>

#include "core/config_file.hpp"
#include "support/temp_home.hpp"

namespace trazzo::core {
namespace {

TEST(ConfigFile, KeepsOtherKeysAndReadsTheAutoUpdateSwitch) {
  test::TempHome home;
  EXPECT_TRUE(auto_update_enabled());  // no file
  test::write_file(config_path(), R"({"news_seen": "abc", "auto_update": false})");
  EXPECT_FALSE(auto_update_enabled());
  write_config_value("auto_update", true);
  const auto config = read_config();
  EXPECT_EQ(config["news_seen"], "abc");
  EXPECT_EQ(config["auto_update"], true);
  test::write_file(config_path(), "not json");
  EXPECT_TRUE(auto_update_enabled());
  write_config_value("auto_update", false);  // a broken file is replaced
  EXPECT_FALSE(auto_update_enabled());
  test::write_file(config_path(), R"({"auto_update": 0})");
  EXPECT_FALSE(auto_update_enabled());
}

}  // namespace
}  // namespace trazzo::core
