#include <gtest/gtest.h>

#include <sys/stat.h>

#include "frame_builder.hpp"
#include "live/config_cache.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::live {
namespace {

using c37118::testing::PmuSpec;
namespace cache = config_cache;

c37118::Bytes one_pmu_config(unsigned idcode, int rate = 50) {
  PmuSpec pmu;
  pmu.station = "BUS 7";
  pmu.idcode = idcode;
  pmu.phasors = {{"VA", 0}};
  return c37118::testing::config_frame(idcode, {pmu}, rate);
}

TEST(ConfigCache, SavesEntriesInPlaceWithTheirSaveTime) {
  test::TempHome home;
  EXPECT_FALSE(cache::load("c37118", "a"));
  cache::save("c37118", "a", {{"frame", "00"}});
  cache::save("c37118", "b", {{"frame", "11"}});
  cache::save("c37118", "a", {{"frame", "22"}, {"saved_at", 1}, {"x", 1}});
  const std::string text = test::read_file(cache::path_for("c37118"));
  EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
  EXPECT_EQ(text.find("\n  \"a\": {\n    \"frame\": \"22\",\n    \"saved_at\": "), 1u) << text;
  const auto a = cache::load("c37118", "a");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["frame"], "22");
  EXPECT_GT((*a)["saved_at"].get<double>(), 1.7e9);
  EXPECT_EQ((*a)["x"], 1);
}

TEST(ConfigCache, UnreadableFilesAndNonObjectEntriesGiveNothing) {
  test::TempHome home;
  std::filesystem::create_directories(cache::cache_dir());
  test::write_file(cache::path_for("c37118"), "{\"a\": {\"frame\": \"0");
  EXPECT_FALSE(cache::load("c37118", "a"));
  cache::save("c37118", "b", {{"frame", "11"}});
  EXPECT_FALSE(cache::load("c37118", "a"));
  EXPECT_TRUE(cache::load("c37118", "b"));

  test::write_file(cache::path_for("c37118"), R"({"n": 1, "t": "x", "l": [], "e": {}})");
  for (const char* key : {"n", "t", "l"}) EXPECT_FALSE(cache::load("c37118", key)) << key;
  EXPECT_EQ(cache::load("c37118", "e"), nlohmann::ordered_json::object());
}

TEST(ConfigCache, NonFiniteScalesSurviveTheFile) {
  test::TempHome home;
  cws::CwsConfig cfg(0xAB, "G", 4000, {std::numeric_limits<double>::infinity(), 1.5}, {"A", "B"});
  cache::save_cws(cfg);
  cache::save_cws(cws::CwsConfig(0xAC, "H", 4000, {1.0}, {"A"}));  // rewrites the first entry too
  EXPECT_NE(test::read_file(cache::path_for("sel_cws")).find("Infinity"), std::string::npos);
  const auto back = cache::load_cws(0xAB);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isinf(back->scalars[0]));
}

TEST(ConfigCache, AFolderThatCannotBeWrittenLogsAWarning) {
  test::TempHome home;
  std::filesystem::create_directories(core::user_folder());
  test::write_file(cache::cache_dir(), "a file where the folder should be");
  test::LogCapture log("PMU");
  cache::save("sel_cws", "k", {{"a", 1}});
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("warning Could not cache sel_cws config: ", 0), 0u) << lines[0];
}

TEST(ConfigCache, C37118EntriesAreKeyedBySenderAndIdCodeAndMustFitTheFrameSize) {
  test::TempHome home;
  const c37118::Bytes frame = one_pmu_config(7);
  cache::save_c37118("192.168.1.20", frame);
  const auto entry = cache::load("c37118", "192.168.1.20/7");
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["frame"].get<std::string>().substr(0, 4), "aa31");
  const std::size_t size = c37118::parse_config(frame).data_size();
  const auto cfg = cache::load_c37118("192.168.1.20", 7, size);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->cached_at, (*entry)["saved_at"].get<double>());
  EXPECT_FALSE(cache::load_c37118("192.168.1.21", 7, size));
  EXPECT_FALSE(cache::load_c37118("192.168.1.20", 8, size));
  EXPECT_FALSE(cache::load_c37118("192.168.1.20", 7, size + 2));
}

TEST(ConfigCache, BrokenC37118EntriesGiveNothing) {
  test::TempHome home;
  const std::string good = (*[] {
    cache::save_c37118("1.2.3.4", one_pmu_config(7));
    return cache::load("c37118", "1.2.3.4/7");
  }())["frame"];
  const std::size_t size = c37118::parse_config(one_pmu_config(7)).data_size();
  for (const std::string& frame :
       {good.substr(1), "zz" + good.substr(2), std::string("aa01"), std::string()}) {
    cache::save("c37118", "1.2.3.4/7", {{"frame", frame}});
    EXPECT_FALSE(cache::load_c37118("1.2.3.4", 7, size)) << frame;
  }
  cache::save("c37118", "1.2.3.4/7", {{"other", 1}});
  EXPECT_FALSE(cache::load_c37118("1.2.3.4", 7, size));
  test::write_file(cache::path_for("c37118"), R"({"1.2.3.4/7": {"frame": ")" + good + R"("}})");
  const auto cfg = cache::load_c37118("1.2.3.4", 7, size);
  ASSERT_TRUE(cfg);
  EXPECT_GT(*cfg->cached_at, 1.7e9);  // no save time: the time of the lookup
}

TEST(ConfigCache, CwsEntriesRoundTripAndToleratePartialEntries) {
  test::TempHome home;
  const cws::CwsConfig cfg(0xAB, "Relay", 4000, {0.5, 2.0}, {"VA", "VB", "extra"}, 4);
  cache::save_cws(cfg);
  const auto back = cache::load_cws(0xAB);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_json(), cfg.to_json());
  EXPECT_TRUE(back->cached_at);
  EXPECT_TRUE(back->same_as(&cfg));
  EXPECT_TRUE(cfg.same_as(&*back));
  EXPECT_EQ(cfg.to_json()["channel_id"], "00000000000000ab");

  cache::save(
      "sel_cws", "00000000000000ab",
      {{"channel_id", "00000000000000AC"}, {"sample_rate", "960"}, {"scalars", {1, "2.5"}}});
  const auto partial = cache::load_cws(0xAB);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->channel_id, 0xACu);
  EXPECT_EQ(partial->name, "");
  EXPECT_EQ(partial->columns(), (std::vector<std::string>{"CH1", "CH2"}));
  EXPECT_EQ(partial->scalars[1], 2.5);

  test::write_file(
      cache::path_for("sel_cws"),
      R"({"00000000000000ab": {"channel_id": "ab", "sample_rate": 1, "scalars": [1], "saved_at": 0}})");
  EXPECT_FALSE(cache::load_cws(0xAB)->cached_at);

  const nlohmann::ordered_json broken[] = {
      {{"sample_rate", 1}, {"scalars", {1}}},
      {{"channel_id", "ab"}, {"scalars", {1}}},
      {{"channel_id", "ab"}, {"sample_rate", 1}},
      {{"channel_id", "xyz"}, {"sample_rate", 1}, {"scalars", {1}}},
      {{"channel_id", "ab"}, {"sample_rate", "fast"}, {"scalars", {1}}},
      {{"channel_id", "ab"}, {"sample_rate", 1}, {"scalars", {"x"}}},
      nlohmann::ordered_json::object(),
  };
  for (const auto& entry : broken) {
    cache::save("sel_cws", "00000000000000ab", entry);
    if (entry.empty()) test::write_file(cache::path_for("sel_cws"), R"({"00000000000000ab": {}})");
    EXPECT_FALSE(cache::load_cws(0xAB)) << entry.dump();
  }
}

}  // namespace
}  // namespace trazzo::live
