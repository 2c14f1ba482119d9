#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "core/clock.hpp"
#include "core/preferences.hpp"
#include "live/config_cache.hpp"
#include "live/live_source.hpp"
#include "live/live_updater.hpp"
#include "live/record_path.hpp"
#include "pmu_support.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"

namespace trazzo::live {
namespace {

namespace c = c37118;
using c::testing::PmuSpec;

// An open live file as the live code sees it.
class FakeFile : public LiveFileHandle {
 public:
  explicit FakeFile(NewLiveFile file) : file(std::move(file)), name(this->file.label) {}
  bool is_open() const override { return open; }
  std::string label() const override { return name; }
  void publish(std::shared_ptr<const data::Dataset> df) override {
    tables.push_back(std::move(df));
  }
  void refresh_header() override { tags.push_back(file.stream->status_tag()); }

  NewLiveFile file;
  std::string name;
  std::atomic<bool> open{true};
  std::vector<std::shared_ptr<const data::Dataset>> tables;
  std::vector<std::string> tags;
};

class LiveSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LiveServices services;
    services.notify = [this](std::string_view kind, std::string_view msg) {
      std::lock_guard lock(mutex);
      toasts.push_back(std::string(kind) + ": " + std::string(msg));
    };
    services.open_file = [this](NewLiveFile file) {
      auto row = std::make_shared<FakeFile>(std::move(file));
      std::lock_guard lock(mutex);
      rows.push_back(row);
      return row;
    };
    services.refresh_live_plots = [this](const LiveTables& tables, bool) {
      refreshed += tables.size();
      return std::vector<PlotCellId>{1, 2};
    };
    services.recompute_plots = [this](const std::vector<PlotCellId>& cells) {
      recomputed.push_back(cells);
    };
    services.wake = [this] { ++wakes; };
    set_live_services(services);
  }
  void TearDown() override {
    shutdown_live();
    set_live_services({});
  }

  static ConfigPtr config(const std::vector<PmuSpec>& pmus, int rate = 50) {
    return std::make_shared<const c::StreamConfig>(
        c::parse_config(c::testing::config_frame(1, pmus, rate)));
  }
  // A data frame whose PMUs read `first` in their first column (six columns each).
  static c::DataFrameValues values(double t, std::vector<double> first) {
    c::DataFrameValues v{t, 0, {}};
    for (double f : first) v.rows.push_back({f, 0, 0, 0, 0, 0});
    return v;
  }
  std::vector<std::string> taken_toasts() {
    std::lock_guard lock(mutex);
    return std::exchange(toasts, {});
  }

  test::TempHome home;
  // Layout changes are timed on the UI clock; the tests move it by hand.
  core::ManualClock clock{1000.0};
  core::ScopedUiClock installed_clock{clock};
  std::mutex mutex;
  std::vector<std::string> toasts;
  std::vector<std::shared_ptr<FakeFile>> rows;
  std::size_t refreshed = 0;
  std::vector<std::vector<PlotCellId>> recomputed;
  int wakes = 0;
};

ConnectionSettings named(const std::string& name, bool local_time = false) {
  ConnectionSettings s;
  s.name = name;
  s.local_time = local_time;
  return s;
}

TEST_F(LiveSourceTest, StatusReportsRaiseOneToastPerOutcome) {
  auto source = LivePmuSource::create(named(""), 10);
  const std::string name = source->settings().describe();
  for (auto [state, msg] :
       std::vector<std::pair<const char*, const char*>>{{"connecting", "x"},
                                                        {"configuring", ""},
                                                        {"streaming", "50 frames/s"},
                                                        {"reconnecting", "lost - retrying in 1s"},
                                                        {"reconnecting", "again - retrying in 2s"},
                                                        {"streaming", "50 frames/s"},
                                                        {"stopped", ""},
                                                        {"stopped", ""}})
    source->on_status(state, msg);
  EXPECT_EQ(taken_toasts(),
            (std::vector<std::string>{"success: Connected to " + name + " (50 frames/s)",
                                      "warning: Lost " + name + ": lost - retrying in 1s",
                                      "info: Disconnected from " + name,
                                      "info: Disconnected from " + name}));
  EXPECT_EQ(source->status_msg(), "");

  auto failing = LivePmuSource::create(named("North"), 10);
  failing->on_status("connecting", "");
  failing->on_status("reconnecting", "no data for 5s");
  failing->on_status("reconnecting", "refused - retrying in 1s");
  failing->on_status("reconnecting", "refused - retrying in 2s");
  EXPECT_EQ(taken_toasts(),
            std::vector<std::string>{"error: Can't connect to North: refused - retrying in 1s"});
}

TEST_F(LiveSourceTest, EveryDeviceOfAConfigurationGetsAStreamAndItsOwnRecording) {
  test::TempFolder dir;
  const std::string feeder = (dir.path() / "feeder.csv").string();
  auto source = LivePmuSource::create(named("Feeder"), 10, feeder);
  const std::vector<PmuSpec> pmus{testing::pmu_spec(1, "BUS 7/B:1"),
                                  testing::pmu_spec(2, "Sub-1 A_2"), testing::pmu_spec(3, "Sud")};
  const ConfigPtr cfg = config(pmus);
  source->on_config(cfg);
  auto streams = source->all_streams();
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0]->recorder()->path(), (dir.path() / "feeder_BUS 7_B_1.csv").string());
  EXPECT_EQ(streams[1]->recorder()->path(), (dir.path() / "feeder_Sub-1 A_2.csv").string());
  EXPECT_EQ(streams[2]->recorder()->path(), (dir.path() / "feeder_Sud.csv").string());
  EXPECT_EQ(streams[0]->default_label(), "Feeder - BUS 7/B:1");

  source->on_data(cfg, values(1700000000.0, {1, 3, 5}));
  EXPECT_EQ(streams[2]->buffer().size(), 1u);
  EXPECT_EQ(streams[2]->recorder()->rows(), 1);

  // The same configuration again keeps streams and recordings.
  source->on_config(config(pmus, 25));
  EXPECT_EQ(source->all_streams(), streams);
  EXPECT_EQ(streams[0]->buffer().frame_period, 0.04);
  EXPECT_TRUE(taken_toasts().empty());

  auto single = LivePmuSource::create(named(""), 10, feeder);
  single->on_config(config({testing::pmu_spec(9)}));
  EXPECT_EQ(single->all_streams().at(0)->recorder()->path(), feeder);
  EXPECT_EQ(single->all_streams().at(0)->default_label(), "BUS 7");

  auto bad = LivePmuSource::create(named("X"), 10, (dir.path() / "missing" / "f.csv").string());
  bad->on_config(config({testing::pmu_spec(9)}));
  EXPECT_FALSE(bad->all_streams().at(0)->recorder());
  EXPECT_EQ(taken_toasts().at(0).rfind("error: Can't record to ", 0), 0u);
}

TEST_F(LiveSourceTest, ALayoutChangeRetiresAPublishedStreamAndReplacesANewOne) {
  test::TempFolder dir;
  const std::string path = (dir.path() / "rec.csv").string();
  auto source = LivePmuSource::create(named("North"), 10, path);
  source->on_config(config({testing::pmu_spec(1)}));
  const auto first = source->all_streams().at(0);

  // Not yet published: replaced silently, recording reopened on the same path.
  source->on_config(config({testing::pmu_spec(1, "BUS 7", true)}));
  const auto second = source->all_streams().at(0);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->recorder() == nullptr);
  ASSERT_TRUE(second->recorder());
  EXPECT_TRUE(taken_toasts().empty());

  second->shown_version = 0;
  clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
  source->on_config(config({testing::pmu_spec(1)}));
  auto streams = source->all_streams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1], second);
  EXPECT_TRUE(second->retired());
  EXPECT_EQ(second->status_tag(), "config changed");
  ASSERT_TRUE(streams[0]->recorder()) << "the recording goes on in a file of its own";
  EXPECT_EQ(streams[0]->recorder()->path(), (dir.path() / "rec_layout2.csv").string());
  EXPECT_EQ(taken_toasts(),
            std::vector<std::string>{"warning: North: PMU configuration changed - continuing in a "
                                     "new file (recording continues in rec_layout2.csv)"});

  const ConfigPtr cfg = source->connection() ? nullptr : config({testing::pmu_spec(1)});
  source->on_data(cfg, values(1700000000.0, {1}));
  EXPECT_EQ(second->buffer().size(), 0u);
  EXPECT_EQ(streams[0]->buffer().size(), 1u);
  EXPECT_EQ(streams[0]->recorder()->rows(), 1);

  // After a retirement a new device records too, over no earlier file: here the file of its
  // station, then beside it.
  taken_toasts();
  source->on_config(config({testing::pmu_spec(1), testing::pmu_spec(2)}));
  ASSERT_TRUE(source->all_streams().at(1)->recorder());
  EXPECT_EQ(source->all_streams().at(1)->recorder()->path(),
            (dir.path() / "rec_BUS 7.csv").string());
  source->on_config(config({testing::pmu_spec(1), testing::pmu_spec(3)}));
  ASSERT_TRUE(source->all_streams().at(1)->recorder());
  EXPECT_EQ(source->all_streams().at(1)->recorder()->path(),
            (dir.path() / "rec_BUS 7_layout2.csv").string());
  EXPECT_EQ(taken_toasts(),
            (std::vector<std::string>{"info: North - BUS 7: recording to rec_BUS 7.csv",
                                      "info: North - BUS 7: recording to rec_BUS 7_layout2.csv"}));
}

// A recording keeps every frame the device sends through its layout changes: each layout goes
// on in a file of its own, named after the layout, with that layout's columns, and never over
// an earlier file. A stream that was not recording starts no recording at a change.
TEST_F(LiveSourceTest, ARecordingGoesOnInANewFileForEachNewLayout) {
  test::TempFolder dir;
  const auto in_dir = [&](const char* name) { return (dir.path() / name).string(); };
  std::ofstream(in_dir("rec_layout3.csv")) << "kept\n";  // of an earlier session
  auto source = LivePmuSource::create(named("North"), 10, in_dir("rec.csv"));
  const ConfigPtr narrow = config({testing::pmu_spec(1)});
  const ConfigPtr wide = config({testing::pmu_spec(1, "BUS 7", true)});
  const auto frame = [](const ConfigPtr& cfg, double t) {
    c::DataFrameValues v{t, 0, {std::vector<double>(cfg->pmus[0].columns().size(), 2.0)}};
    return v;
  };
  double t = 1700000000.0;
  std::vector<std::string> paths;
  for (const ConfigPtr& layout : {narrow, wide, narrow, wide}) {
    source->on_config(layout);
    const auto current = source->all_streams().at(0);
    current->open_file(nullptr);
    current->shown_version = 0;
    ASSERT_TRUE(current->recorder());
    paths.push_back(current->recorder()->path());
    for (int i = 0; i < 3; ++i) source->on_data(layout, frame(layout, t += 0.02));
    clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{in_dir("rec.csv"), in_dir("rec_layout2.csv"),
                                      in_dir("rec_layout4.csv"), in_dir("rec_layout5.csv")}));
  const std::vector<std::string> changes = taken_toasts();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1],
            "warning: North: PMU configuration changed - continuing in a new file (recording "
            "continues in rec_layout4.csv)");
  for (const auto& stream : source->all_streams()) stream->stop_recording();
  const auto lines_of = [](const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto lines = lines_of(paths[i]);
    ASSERT_EQ(lines.size(), 4u) << paths[i] << ": its header and its three frames";
    EXPECT_EQ(lines[0].find(",AN") != std::string::npos, i % 2 == 1) << lines[0];
  }
  EXPECT_EQ(lines_of(in_dir("rec_layout3.csv")), std::vector<std::string>{"kept"});
  for (const auto& stream : source->all_streams()) stream->detach();  // the fake rows hold them

  // Without a recording, a change starts none.
  auto quiet = LivePmuSource::create(named("South"), 10);
  quiet->on_config(narrow);
  quiet->all_streams().at(0)->shown_version = 0;
  clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
  quiet->on_config(wide);
  ASSERT_EQ(quiet->all_streams().size(), 2u);
  EXPECT_FALSE(quiet->all_streams().at(0)->recorder());
}

// Where a recording continues: after the stem, "_layout" and the first free number from 2, or
// from the one after the stem's own.
TEST_F(LiveSourceTest, AContinuedRecordingTakesTheNextFreeLayoutNumber) {
  test::TempFolder dir;
  const auto in_dir = [&](const std::string& name) { return (dir.path() / name).string(); };
  std::ofstream(in_dir("feed_layout2.csv")) << "";
  const std::pair<std::string, std::string> cases[] = {
      {"rec.csv", "rec_layout2.csv"},           {"rec_layout2.csv", "rec_layout3.csv"},
      {"rec_layout12.csv", "rec_layout13.csv"}, {"feed.csv", "feed_layout3.csv"},
      {"no extension", "no extension_layout2"}, {"my_layout.csv", "my_layout_layout2.csv"}};
  for (const auto& [from, to] : cases)
    EXPECT_EQ(continued_record_path(in_dir(from)), in_dir(to)) << from;
}

// A PMU that flips between two layouts every few frames is not followed: the first change
// waits until the configuration has held still, the user is told once, frames of the layout
// not followed are left out, and the change is made once the flipping stops.
TEST_F(LiveSourceTest, ConfigurationChangesFasterThanAPersonCanFollowAreHeldBackWithOneWarning) {
  auto source = LivePmuSource::create(named("North"), 10);
  const ConfigPtr narrow = config({testing::pmu_spec(1)});
  const ConfigPtr wide = config({testing::pmu_spec(1, "BUS 7", true)});
  source->on_config(narrow);
  const auto first = source->all_streams().at(0);
  first->open_file(nullptr);
  first->shown_version = 0;
  const auto seven_columns = [](double t) {
    c::DataFrameValues v{t, 0, {}};
    v.rows.push_back({2, 0, 0, 0, 0, 0, 0});
    return v;
  };

  double t = 1700000000.0;
  for (int flip = 0; flip < 20; ++flip) {
    clock.advance(0.2);
    source->on_config(flip % 2 == 0 ? wide : narrow);
    if (flip % 2 == 0) {
      source->on_data(wide, seven_columns(t += 0.02));
    } else {
      source->on_data(narrow, values(t += 0.02, {1}));
    }
  }
  const std::string refusal =
      "warning: North: the PMU changes its configuration faster than it can be followed - its "
      "data in the new layout is left out until the configuration holds still for 10 s";
  EXPECT_EQ(taken_toasts(), std::vector<std::string>{refusal});
  EXPECT_EQ(source->all_streams(), std::vector{first}) << "no new file per change";
  EXPECT_FALSE(first->retired());
  EXPECT_EQ(first->buffer().frames.load(), 10) << "the frames of the layout followed go on";

  // The flipping stops on the other layout: once it has held still, it is followed.
  source->on_config(wide);
  clock.advance(LivePmuSource::LAYOUT_SETTLE_S - 0.1);
  source->on_data(wide, seven_columns(t += 0.02));
  EXPECT_EQ(source->all_streams().size(), 1u);
  clock.advance(0.1);
  source->on_data(wide, seven_columns(t += 0.02));
  const auto streams = source->all_streams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_TRUE(first->retired());
  EXPECT_EQ(first->buffer().capacity(), 0u) << "a retired stream's file keeps its last table";
  EXPECT_EQ(streams[0]->buffer().size(), 1u);
  EXPECT_EQ(taken_toasts(),
            std::vector<std::string>{
                "warning: North: PMU configuration changed - continuing in a new file"});
  for (const auto& stream : streams) stream->detach();  // the fake rows hold their streams
}

// However slowly a PMU changes its layout, one connection keeps at most a few files of its
// earlier layouts open: the next change waits until the user closes one.
TEST_F(LiveSourceTest, FilesOfEarlierLayoutsAreBoundedPerConnection) {
  auto source = LivePmuSource::create(named("North"), 10);
  const ConfigPtr narrow = config({testing::pmu_spec(1)});
  const ConfigPtr wide = config({testing::pmu_spec(1, "BUS 7", true)});
  const auto layout = [&](std::size_t change) { return change % 2 == 0 ? narrow : wide; };
  std::shared_ptr<PmuStream> oldest;
  for (std::size_t change = 0; change <= LivePmuSource::MAX_RETIRED_FILES; ++change) {
    source->on_config(layout(change));
    const auto current = source->all_streams().at(0);
    current->open_file(nullptr);
    current->shown_version = 0;
    if (!oldest) oldest = current;
    clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
  }
  ASSERT_EQ(source->all_streams().size(), LivePmuSource::MAX_RETIRED_FILES + 1);
  taken_toasts();

  const ConfigPtr next = layout(LivePmuSource::MAX_RETIRED_FILES + 1);
  source->on_config(next);
  EXPECT_EQ(source->all_streams().size(), LivePmuSource::MAX_RETIRED_FILES + 1);
  EXPECT_EQ(taken_toasts(), std::vector<std::string>{
                                "warning: North: 8 files of earlier PMU configurations are open - "
                                "close one of them to follow the new configuration; its data is "
                                "left out until then"});

  // The user closes the oldest: the held change is made once the layout has held still.
  oldest->detach();
  clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
  c::DataFrameValues frame{1700000000.0, 0, {{2, 0, 0, 0, 0, 0, 0}}};
  source->on_data(next, frame);
  const auto streams = source->all_streams();
  ASSERT_EQ(streams.size(), LivePmuSource::MAX_RETIRED_FILES + 1);
  EXPECT_EQ(std::count(streams.begin(), streams.end(), oldest), 0) << "a closed file is let go";
  EXPECT_EQ(streams[0]->buffer().size(), 1u);
  for (const auto& stream : streams) stream->detach();  // the fake rows hold their streams
}

// A PMU that takes a new ID code with each configuration replaces the device of its
// connection: that is a layout change of the connection, held back while it comes faster than
// it can be followed, and bounded in the files it leaves open like any other.
TEST_F(LiveSourceTest, APmuThatChangesItsIdCodeWithEachConfigurationGetsNoFilePerChange) {
  auto source = LivePmuSource::create(named("North"), 10);
  const auto rotated = [](unsigned n) {
    return config({testing::pmu_spec(1000 + n, "ROT" + std::to_string(n))});
  };
  const auto publish = [](const std::shared_ptr<PmuStream>& stream) {
    if (stream->shown_version >= 0) return;
    stream->open_file(nullptr);
    stream->shown_version = 0;
  };
  source->on_config(rotated(0));
  const auto first = source->all_streams().at(0);
  publish(first);

  // A new ID code every 30 frames at 30 frames per second.
  double t = 1700000000.0;
  unsigned n = 0;
  for (; n < 20; ++n) {
    for (int frame = 0; frame < 30; ++frame) {
      clock.advance(1.0 / 30);
      source->on_data(rotated(n), values(t += 1.0 / 30, {1}));
    }
    source->on_config(rotated(n + 1));
  }
  const std::string refusal =
      "warning: North: the PMU changes its configuration faster than it can be followed - its "
      "data in the new layout is left out until the configuration holds still for 10 s";
  EXPECT_EQ(taken_toasts(), std::vector<std::string>{refusal});
  EXPECT_EQ(source->all_streams(), std::vector{first}) << "no new file per ID code";
  EXPECT_FALSE(first->retired());

  // The ID code holds still: once it has, the newest device is followed and the one that
  // left the configuration stops being live.
  clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
  source->on_data(rotated(n), values(t += 1.0 / 30, {1}));
  auto streams = source->all_streams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]->pmu().station(), "ROT20");
  EXPECT_EQ(streams[0]->buffer().size(), 1u);
  EXPECT_EQ(streams[1], first);
  EXPECT_TRUE(first->retired());
  EXPECT_EQ(first->status_tag(), "config changed");
  EXPECT_EQ(first->buffer().capacity(), 0u) << "a retired stream's file keeps its last table";
  EXPECT_EQ(taken_toasts(),
            std::vector<std::string>{"warning: North: PMU left the configuration - its file no "
                                     "longer follows the connection"});

  // However slowly the ID code changes, the files of earlier devices stay bounded.
  for (std::size_t change = 0; change < 2 * LivePmuSource::MAX_RETIRED_FILES; ++change) {
    publish(source->all_streams().at(0));
    clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
    source->on_config(rotated(++n));
  }
  streams = source->all_streams();
  EXPECT_EQ(streams.size(), LivePmuSource::MAX_RETIRED_FILES + 1);
  EXPECT_EQ(
      std::count_if(streams.begin(), streams.end(), [](const auto& s) { return !s->retired(); }),
      1);
  for (const auto& stream : streams) stream->detach();  // the fake rows hold their streams
}

// A device that a configuration no longer lists and that was never shown goes without a word;
// one that was shown keeps its file, which stops being live.
TEST_F(LiveSourceTest, DevicesThatLeaveTheConfigurationStopBeingLive) {
  test::TempFolder dir;
  const std::string feeder = (dir.path() / "feeder.csv").string();
  auto source = LivePmuSource::create(named("Feeder"), 10, feeder);
  source->on_config(config({testing::pmu_spec(1, "A"), testing::pmu_spec(2, "B")}));
  auto streams = source->all_streams();
  ASSERT_EQ(streams.size(), 2u);
  streams[0]->open_file(nullptr);
  streams[0]->shown_version = 0;  // A is shown, B not yet

  clock.advance(LivePmuSource::LAYOUT_SETTLE_S);
  const ConfigPtr only_c = config({testing::pmu_spec(3, "C")});
  source->on_config(only_c);
  const auto now = source->all_streams();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0]->pmu().station(), "C");
  ASSERT_TRUE(now[0]->recorder()) << "a device after a retirement records too";
  EXPECT_EQ(now[0]->recorder()->path(), feeder);
  EXPECT_EQ(now[1], streams[0]);
  EXPECT_TRUE(streams[0]->retired());
  EXPECT_FALSE(streams[1]->recorder()) << "B's recording is closed";
  EXPECT_EQ(taken_toasts(),
            (std::vector<std::string>{"warning: Feeder - A: PMU left the configuration - its "
                                      "file no longer follows the connection (recording stopped)",
                                      "info: Feeder: recording to feeder.csv"}));
  source->on_data(only_c, values(1700000000.0, {4}));
  EXPECT_EQ(now[0]->buffer().size(), 1u);
  streams[0]->detach();  // the fake row holds its stream
}

TEST_F(LiveSourceTest, CwsGroupsArriveOneAtATimeAndACachedScalingChangeIsToldOnce) {
  auto source = LivePmuSource::create(named("Relay"), 10);
  auto group = [](std::uint64_t id, double scale, std::optional<double> cached = std::nullopt) {
    return std::make_shared<const cws::CwsConfig>(id, "G" + std::to_string(id), 4000,
                                                  std::vector<double>{scale},
                                                  std::vector<std::string>{"VA"}, 0, cached);
  };
  source->on_cws_config(group(1, 1.0, 123.0));
  source->on_cws_config(group(2, 1.0));
  source->on_cws_config(group(1, 1.0));
  EXPECT_TRUE(taken_toasts().empty());
  auto ids = [&] {
    std::vector<std::uint64_t> out;
    for (const auto& p : source->config_pmus()) out.push_back(p.idcode());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{2, 1}));
  source->on_cws_config(group(2, 1.0, 5.0));
  const test::LogCapture log("PMU");
  source->on_cws_config(group(2, 2.0));
  const std::string told =
      "Relay - G2: live configuration differs from the cached one (scaling changed) - data "
      "before now used the old scaling";
  EXPECT_EQ(taken_toasts(), std::vector<std::string>{"warning: " + told});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning " + told}) << "and logged";
  EXPECT_EQ(source->all_streams().size(), 2u);

  const std::vector<double> frac{0.0, 0.00025};
  source->on_block(group(1, 1.0), 1700000000, frac, std::vector<double>{1, 2});
  source->on_block(group(9, 1.0), 1700000000, frac, std::vector<double>{1, 2});
  EXPECT_EQ(source->all_streams().at(0)->buffer().size(), 2u);
  EXPECT_EQ(source->all_streams().at(0)->buffer().frame_period, 0.00025);
}

TEST_F(LiveSourceTest, RecordingPathsKeepLettersOfEveryScript) {
  auto source = LivePmuSource::create(named(""), 10, std::string("/data/feeder.csv"));
  auto device = [](const std::string& station) {
    return DeviceConfig(std::make_shared<const cws::CwsConfig>(
        1, station, 1, std::vector<double>{1}, std::vector<std::string>{}));
  };
  EXPECT_EQ(source->record_path_for(device("a/b\\c"), 2), "/data/feeder_a_b_c.csv");
  EXPECT_EQ(source->record_path_for(device("Süd"), 2), "/data/feeder_Süd.csv");
  EXPECT_EQ(source->record_path_for(device("Süd"), 1), "/data/feeder.csv");
  EXPECT_EQ(source->record_path_for(device("Київ·1"), 2), "/data/feeder_Київ_1.csv");
  auto bare = LivePmuSource::create(named(""), 10, std::string("/data/feeder"));
  EXPECT_EQ(bare->record_path_for(device("A"), 2), "/data/feeder_A");
}

TEST_F(LiveSourceTest, AStreamTableCountsSecondsFromItsFirstSample) {
  auto source = LivePmuSource::create(named("North", false), 10);
  const ConfigPtr cfg = config({testing::pmu_spec(1)});
  source->on_config(cfg);
  const auto stream = source->all_streams().at(0);
  source->on_data(cfg, values(1700000000.25, {1}));
  EXPECT_FALSE(stream->build_df().first);
  EXPECT_EQ(stream->start_time(), 1700000000.25);
  source->on_data(cfg, values(1700000001.75, {2}));
  const auto [df, version] = stream->build_df();
  ASSERT_TRUE(df);
  EXPECT_EQ(version, stream->buffer().version());
  EXPECT_EQ(df->names().back(), "__index__");
  EXPECT_EQ(df->column("__index__").float64().back(), 1.5);
  EXPECT_EQ(df->column("VA Mag").float64().back(), 2.0);
  // The first spacing shows the stream's rate: nothing to compare it with yet, so no gap row.
  EXPECT_EQ(df->row_count(), 2u);
  const auto meta = stream->metadata();
  EXPECT_EQ(meta.start_time(), 1700000000.25);
  EXPECT_EQ(meta.get("time_zone"), "UTC");
  EXPECT_EQ(meta.get("source"), "PMU " + source->settings().describe());

  auto local = LivePmuSource::create(named("L", true), 10);
  EXPECT_EQ(local->tz_offset(), local_utc_offset());
}

// Peers at 30 frames a second over TCP whose stamps wander, lie and step, and one that claims
// 240 frames a second and sends 60, as the whole chain takes them: the stream's rows, its gap
// rows, what it tells the user, and the recording, which keeps every frame.
TEST_F(LiveSourceTest, StampsThatWanderLieAndStepAreFollowedAndTold) {
  // The updater runs meanwhile; no plot it refreshes is due for a recompute after this test.
  LiveServices services = live_services();
  services.refresh_live_plots = [](const LiveTables&, bool) { return std::vector<PlotCellId>{}; };
  set_live_services(services);
  constexpr int frames = 600;
  std::minstd_rand noise(86);
  std::uniform_real_distribution<double> either_way(-0.7, 0.7);
  std::vector<double> wander(frames * 2);
  for (double& w : wander) w = either_way(noise) / 30;
  const double year = 365 * 86400.0;
  struct Case {
    const char* peer;
    int rate;
    int claimed_rate;
    std::function<double(std::uint32_t)> shift_s;  // added to frame k's stamp
    std::vector<std::string> told;
    std::int64_t first_kept;  // the frame the stream's rows start with
    int resend_every = 0;     // frames after which the last second's are sent again
  };
  const Case cases[] = {
      {"0.7 periods either way off the grid",
       30,
       0,
       [&](std::uint32_t k) { return k < wander.size() ? wander[k] : 0.0; },
       {},
       0},
      {"claims 240 frames a second, sends 60", 60, 240, nullptr, {}, 0},
      {"a frame a year ahead",
       30,
       0,
       [&](std::uint32_t k) { return k == 300 ? year : 0.0; },
       {"warning: Liar: a frame stamped 365 days ahead of the stream was set aside; the live "
        "view goes on at the stream's time."},
       0},
      {"two frames a year ahead",
       30,
       0,
       [&](std::uint32_t k) { return k == 300 || k == 301 ? year : 0.0; },
       {"warning: Liar: 2 frames stamped 365 days ahead of the stream were set aside; the live "
        "view goes on at the stream's time."},
       0},
      {"the clock back one hour",
       30,
       0,
       [](std::uint32_t k) { return k >= 300 ? -3600.0 : 0.0; },
       {"warning: Liar: the time of its frames went back 60 min; the live view starts again "
        "from the new time."},
       300},
      {"the last second sent again every 200 frames", 30, 0, nullptr, {}, 0, 200},
      {"a stuck FRACSEC",
       30,
       0,
       [](std::uint32_t k) { return -static_cast<double>(k % 30) / 30; },
       {"warning: Liar: 5 frames in a row carried the time of the frame before them and were "
        "set aside; frames whose time stands still are not shown."},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    testing::FakePmu::Options options;
    options.data_rate = c.rate;
    options.claimed_rate = c.claimed_rate;
    options.period_ms = 1;
    options.stamp_shift_s = c.shift_s;
    options.resend_every = c.resend_every;
    options.resend_frames = c.rate;
    testing::FakePmu pmu(options);
    test::TempFolder dir;
    ConnectionSettings settings = named("Liar");
    settings.port = pmu.port();
    settings.idcode = 7;
    auto source = connect(settings, 1e3, (dir.path() / "liar.csv").string());
    std::shared_ptr<PmuStream> stream;
    const auto came = [&] {
      return stream->buffer().frames.load() + stream->buffer().dropped_out_of_order.load();
    };
    ASSERT_TRUE(testing::wait_until([&] {
      const auto streams = source->all_streams();
      if (!streams.empty()) stream = streams.front();
      return stream && came() >= frames;
    }));
    // The recording stops once the last frame is in.
    source->connection()->stop();
    ASSERT_TRUE(source->connection()->join(10.0));
    source->disconnect();
    std::vector<std::string> told;
    for (const std::string& toast : taken_toasts())
      if (toast.find("Liar:") != std::string::npos) told.push_back(toast);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(stream->buffer().gaps, 0) << "no frame was lost";
    const auto snap = stream->buffer().snapshot();
    EXPECT_EQ(snap.data.front(), c.first_kept);
    EXPECT_EQ(stream->recorder(), nullptr);
    std::ifstream recorded(dir.path() / "liar.csv");
    std::int64_t lines = 0;
    for (std::string line; std::getline(recorded, line);) ++lines;
    EXPECT_GE(lines - 1, came()) << "the recording keeps every frame";
    source->close();
    stream->detach();  // its file row, which holds the stream, goes
  }
}

// A peer at 30 frames a second that sends the last 1, 1.5 or 2 s of frames once more every
// 200 frames, with other values and status words: the stream keeps its rows and their first
// values, and says each burst once. A clock that goes back 2 s and half a frame, onto times the
// rows do not hold, still starts the rows again once the new time holds.
TEST_F(LiveSourceTest, AStretchSentAgainWithOtherValuesKeepsTheRowsAndIsToldOncePerBurst) {
  // The row counts of the tables, as the updater publishes them.
  struct Published {
    std::mutex mutex;
    std::vector<std::size_t> rows;
  };
  const auto published = std::make_shared<Published>();
  LiveServices services = live_services();
  services.refresh_live_plots = [published](const LiveTables& tables, bool) {
    std::lock_guard lock(published->mutex);
    for (const auto& [file, table] : tables) published->rows.push_back(table->row_count());
    return std::vector<PlotCellId>{};
  };
  set_live_services(services);
  constexpr int frames = 700;  // stored: three bursts or more
  const auto again = [](int n) {
    return fmt::format(
        "warning: Resender: {} frames came again at times the live view holds, with other "
        "values, and were set aside; the live view keeps the values that came first.",
        n);
  };
  struct Case {
    const char* peer;
    int resend_frames;
    std::function<double(std::uint32_t)> shift_s;
    std::vector<std::string> told;
    std::int64_t first_kept;  // the frame the stream's rows start with
  };
  const Case cases[] = {
      {"1 s again", 30, nullptr, {}, 0},
      {"1.5 s again", 45, nullptr, {}, 0},
      {"2 s again", 60, nullptr, {}, 0},
      {"the clock back 2 s and half a frame",
       0,
       [](std::uint32_t k) { return k >= 300 ? -2.0 - 1.0 / 60 : 0.0; },
       {"warning: Resender: the time of its frames went back 1.98 s; the live view starts again "
        "from the new time."},
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    {
      std::lock_guard lock(published->mutex);
      published->rows.clear();
    }
    testing::FakePmu::Options options;
    options.data_rate = 30;
    options.period_ms = 1;
    options.stamp_shift_s = c.shift_s;
    options.resend_every = c.resend_frames ? 200 : 0;
    options.resend_frames = c.resend_frames;
    options.resend_changed = true;
    testing::FakePmu pmu(options);
    ConnectionSettings settings = named("Resender");
    settings.port = pmu.port();
    settings.idcode = 7;
    auto source = connect(settings, 1e3);
    std::shared_ptr<PmuStream> stream;
    ASSERT_TRUE(testing::wait_until([&] {
      const auto streams = source->all_streams();
      if (!streams.empty()) stream = streams.front();
      return stream && stream->buffer().frames.load() >= frames;
    }));
    source->connection()->stop();
    ASSERT_TRUE(source->connection()->join(10.0));
    source->disconnect();
    std::vector<std::string> told;
    for (const std::string& toast : taken_toasts())
      if (toast.find("Resender:") != std::string::npos) told.push_back(toast);
    const LiveBuffer& buffer = stream->buffer();
    std::vector<std::string> expected = c.told;
    // A burst is told once a frame after it is stored: after frames 200, 400, 600 and on.
    if (c.resend_frames)
      expected.assign(static_cast<std::size_t>((buffer.frames.load() - 1) / 200),
                      again(c.resend_frames));
    EXPECT_EQ(told, expected);
    EXPECT_EQ(buffer.gaps, 0) << "no frame was lost";
    const auto snap = buffer.snapshot();
    ASSERT_FALSE(snap.t.empty());
    EXPECT_EQ(snap.data.front(), c.first_kept);
    if (c.resend_frames) {
      // Every frame the peer sent once is a row, with the values it came with first.
      ASSERT_EQ(snap.rows(), static_cast<std::size_t>(buffer.frames.load()));
      for (std::size_t k = 0; k < snap.rows(); ++k)
        ASSERT_EQ(snap.data[k], static_cast<double>(k)) << "row " << k;
      EXPECT_GE(buffer.dropped_out_of_order,
                static_cast<std::int64_t>(expected.size()) * c.resend_frames);
      std::lock_guard lock(published->mutex);
      EXPECT_TRUE(std::is_sorted(published->rows.begin(), published->rows.end()))
          << "the live table never starts again";
    }
    source->close();
    stream->detach();
  }
}

TEST_F(LiveSourceTest, AChannelNamedLikeTheTimeColumnKeepsItsDataApart) {
  auto source = LivePmuSource::create(named("R"), 10);
  auto group = std::make_shared<const cws::CwsConfig>(1, "G", 10, std::vector<double>{1, 1},
                                                      std::vector<std::string>{"__index__", "B"});
  source->on_cws_config(group);
  const std::vector<double> frac{0.0, 0.1};
  source->on_block(group, 1700000000, frac, std::vector<double>{5, 6, 7, 8});
  const auto df = source->all_streams().at(0)->build_df().first;
  ASSERT_TRUE(df);
  EXPECT_EQ(df->names(), (std::vector<std::string>{"__index___", "B", "__index__"}));
  EXPECT_EQ(df->column("__index__").float64()[1], 0.1);
}

TEST_F(LiveSourceTest, StatusTagsFollowTheSourceAndTheRecording) {
  test::TempFolder dir;
  auto source = LivePmuSource::create(named("N"), 10);
  source->on_config(config({testing::pmu_spec(1)}));
  const auto stream = source->all_streams().at(0);
  EXPECT_EQ(stream->status_tag(), "disconnected");  // never started
  EXPECT_FALSE(stream->stop_recording());
  stream->start_recording((dir.path() / "a.csv").string());
  EXPECT_EQ(stream->status_tag(), "disconnected, REC");
  const auto rec = stream->stop_recording();
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->closed());
  EXPECT_EQ(test::read_file(dir.path() / "a.csv"),
            "Time (UTC),VA Mag,VA Ang,Freq,dF/dt,V avg,STAT\n");
}

// "Disconnect" while a peer sends: the recording holds every frame the live table holds, and
// no other; a frame the receiver takes in after it was told to stop goes to neither.
TEST_F(LiveSourceTest, ARecordingHoldsEveryFrameTheLiveTableHoldsAtADisconnect) {
  LiveServices services = live_services();
  services.refresh_live_plots = [](const LiveTables&, bool) { return std::vector<PlotCellId>{}; };
  set_live_services(services);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::FakePmu pmu(testing::FakePmu::Options{});
    test::TempFolder dir;
    ConnectionSettings settings = named("Feeder");
    settings.port = pmu.port();
    settings.idcode = 7;
    const auto path = dir.path() / "feeder.csv";
    auto source = connect(settings, 60, path.string());
    std::shared_ptr<PmuStream> stream;
    ASSERT_TRUE(testing::wait_until([&] {
      const auto streams = source->all_streams();
      if (!streams.empty()) stream = streams.front();
      return stream && stream->buffer().frames.load() >= 20 + 7 * round;
    }));
    source->disconnect();  // as the file's menu does: the frames go on coming meanwhile
    ASSERT_TRUE(source->connection()->join(10.0));
    const auto table = stream->build_df().first;
    ASSERT_TRUE(table);
    std::ifstream recorded(path);
    std::string line;
    std::getline(recorded, line);  // the header
    std::size_t rows = 0;
    while (std::getline(recorded, line)) ++rows;
    EXPECT_EQ(rows, table->row_count());
    source->close();
    stream->detach();
  }
}

// A recording started on a running stream holds the window and every frame that arrived
// while the window was being written, with no gap and no row twice.
TEST_F(LiveSourceTest, ARecordingStartedMidStreamLosesNoFrame) {
  test::TempFolder dir;
  auto source = LivePmuSource::create(named("N"), 60);  // minutes: the whole run stays buffered
  const ConfigPtr cfg = config({testing::pmu_spec(1)}, 240);
  source->on_config(cfg);
  const double start = 1700000000.0;
  constexpr int window_rows = 40000;  // enough that writing the window takes a while
  for (int k = 0; k < window_rows; ++k) source->on_data(cfg, values(start + k / 240.0, {1.0 * k}));

  std::atomic<bool> recording{false};
  std::atomic<int> sent{window_rows};
  std::thread feeder([&] {
    while (!recording.load()) std::this_thread::yield();
    for (int k = window_rows; k < window_rows + 4000; ++k) {
      source->on_data(cfg, values(start + k / 240.0, {1.0 * k}));
      sent = k + 1;
    }
  });
  const auto path = dir.path() / "rec.csv";
  recording = true;
  source->all_streams().at(0)->start_recording(path.string());
  feeder.join();
  ASSERT_TRUE(source->all_streams().at(0)->stop_recording());

  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  int rows = 0;
  while (std::getline(in, line)) ++rows;
  EXPECT_EQ(rows, sent.load());
}

// Live streams share one memory budget: a stream whose window outgrows it tells the user, once.
TEST_F(LiveSourceTest, AStreamWhoseWindowOutgrowsTheLiveMemoryTellsTheUserOnce) {
  test::ScopedPreferences budget{{"live_buffer_budget_mb", 1}};
  auto source = LivePmuSource::create(named("Flood"), 10);
  const ConfigPtr cfg = config({testing::pmu_spec(1)}, 240);
  source->on_config(cfg);
  taken_toasts();
  test::LogCapture log("PMU");
  for (int k = 0; k < 40000; ++k)  // seven columns of 8 bytes: 2.2 MB, twice the budget
    source->on_data(cfg, values(1700000000.0 + k / 240.0, {1.0 * k}));
  const std::string told =
      "the last 10 min of this stream do not fit in the 1 MB that live streams may use "
      "together; the oldest data goes first.";
  EXPECT_EQ(taken_toasts(), std::vector<std::string>{"warning: Flood: " + told});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning Flood: " + told}) << "and logged";
  EXPECT_LE(source->all_streams().at(0)->buffer().capacity() * 7 * sizeof(double), 1u << 20);
}

// The live memory bounds what the streams cost together: the buffer's arrays, which the tables
// the file shows are made of, and the data a plotted line made of them. At every refresh, once
// the file and the lines show the new table, what the streams are charged is within the
// budget, and it is what they hold: the buffer's arrays once, beside the lines. Plotting more
// channels makes the buffer give back the share past the budget over the next refreshes, a
// little at a time. A table stays as it was while frames go on arriving.
TEST_F(LiveSourceTest, TheLiveMemoryBudgetBoundsWhatTheStreamsHoldWithTheirTablesAndLines) {
  constexpr std::size_t budget = 1u << 20;
  test::ScopedPreferences preferences{{"live_buffer_budget_mb", 1}};
  auto source = LivePmuSource::create(named("Flood"), 10);
  const ConfigPtr cfg = config({testing::pmu_spec(1)}, 240);
  source->on_config(cfg);
  const auto stream = source->all_streams().at(0);
  const std::size_t row_bytes = LiveBuffer::row_bytes(6);  // six channels
  std::shared_ptr<const data::Dataset> shown;              // the file's table
  std::shared_ptr<const void> lines;                       // plotted lines of its channels
  double shown_last = 0.0;
  std::size_t refreshes = 0;
  std::size_t plotted_before = 1;
  std::size_t refreshes_since_more = 21;
  for (int k = 0; k < 100000; ++k) {
    source->on_data(cfg, values(1700000000.0 + k / 240.0, {1.0 * k}));
    if (k % 48 != 47) continue;  // the updater's five refreshes a second
    if (shown) {
      ASSERT_EQ(shown->column(stream->columns().at(0)).float64().back(), shown_last)
          << "a table shown stays as it was";
    }
    shown = stream->build_df().first;  // the file and the lines let go of the last table
    shown_last = shown->column(stream->columns().at(0)).float64().back();
    // One channel is plotted, then five: points and pyramid of each.
    const std::size_t plotted = k < 60000 ? 1 : 5;
    const std::size_t line_bytes =
        plotted * shown->row_count() * 2 * (sizeof(double) + sizeof(float));
    lines = nullptr;
    lines = charge_live_memory(line_bytes);
    ++refreshes;
    // The next frame gives back what new lines took past the budget.
    source->on_data(cfg, values(1700000000.0 + (k + 0.5) / 240.0, {1.0 * k}));
    shown = stream->build_df().first;
    shown_last = shown->column(stream->columns().at(0)).float64().back();
    // Lines of more channels, made of a window sized for fewer, take more than the budget
    // until the buffer has given back the excess, a little with each refresh, and the lines
    // are made of the smaller window.
    if (plotted != plotted_before) refreshes_since_more = 0;
    if (++refreshes_since_more > 20) {
      ASSERT_LE(live_memory_used(), budget) << "after frame " << k;
    }
    plotted_before = plotted;
    ASSERT_EQ(live_memory_used(), stream->buffer().capacity() * row_bytes + line_bytes)
        << "after frame " << k << ": the buffer's arrays once, and the lines";
  }
  EXPECT_GT(refreshes, 2000u);
  EXPECT_GT(stream->buffer().dropped_for_budget.load(), 0);
  // Five lines of 24 bytes a row beside the buffer's 64 leave room for about 5,700 rows.
  EXPECT_GT(shown->row_count(), 2000u) << "the window keeps much of what fits";
  taken_toasts();
}

TEST_F(LiveSourceTest, TheUpdaterCreatesRowsPublishesNewVersionsAndClosesSourcesWhoseFilesAreGone) {
  auto source = LivePmuSource::create(named("N"), 10);
  const ConfigPtr cfg = config({testing::pmu_spec(1)});
  source->on_config(cfg);
  auto& updater = LiveUpdater::instance();
  const std::vector<std::shared_ptr<LivePmuSource>> sources{source};

  source->on_data(cfg, values(1700000000.0, {1}));
  updater.tick(sources);
  EXPECT_TRUE(rows.empty());  // one sample makes no table
  source->on_data(cfg, values(1700000000.02, {2}));
  updater.tick(sources);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->file.label, "N");
  EXPECT_EQ(rows[0]->file.df->row_count(), 2u);
  EXPECT_EQ(rows[0]->file.metadata.get("time_zone"), "UTC");
  EXPECT_EQ(rows[0]->file.file_uuid.size(), 36u);
  EXPECT_EQ(rows[0]->tags, std::vector<std::string>{"disconnected"});
  EXPECT_EQ(refreshed, 0u);
  EXPECT_EQ(wakes, 0);

  updater.tick(sources);  // nothing new
  EXPECT_TRUE(rows[0]->tables.empty());
  source->on_data(cfg, values(1700000000.04, {3}));
  updater.tick(sources);
  ASSERT_EQ(rows[0]->tables.size(), 1u);
  EXPECT_EQ(rows[0]->tables[0]->row_count(), 3u);
  EXPECT_EQ(refreshed, 1u);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(recomputed.size(), 1u);

  rows[0]->name = "Renamed";
  EXPECT_EQ(source->all_streams().at(0)->label(), "Renamed");

  // The user closes the file: the stream is detached, never shown again, the source closes.
  source->start();
  ASSERT_EQ(active_sources().size(), 1u);
  rows[0]->open = false;
  source->on_data(cfg, values(1700000000.06, {4}));
  updater.tick(sources);
  EXPECT_FALSE(source->all_streams().at(0)->file());
  EXPECT_TRUE(active_sources().empty());
  EXPECT_TRUE(source->stopped());
  updater.tick(sources);
  EXPECT_EQ(rows.size(), 1u);
}

TEST_F(LiveSourceTest, RefreshPeriodIsClampedAndNaNIsTheSlowestRate) {
  EXPECT_DOUBLE_EQ(LiveUpdater::refresh_period(5), 0.2);
  EXPECT_DOUBLE_EQ(LiveUpdater::refresh_period(0), 2.0);
  EXPECT_DOUBLE_EQ(LiveUpdater::refresh_period(-3), 2.0);
  EXPECT_DOUBLE_EQ(LiveUpdater::refresh_period(std::nan("")), 2.0);
  EXPECT_DOUBLE_EQ(LiveUpdater::refresh_period(100), 1.0 / 30);
  test::ScopedPreferences rate{{"pmu_refresh_hz", "10"}};
  EXPECT_DOUBLE_EQ(setting_number("pmu_refresh_hz", 5), 10.0);
  rate.set("pmu_refresh_hz", "fast");
  EXPECT_DOUBLE_EQ(setting_number("pmu_refresh_hz", 5), 5.0);
}

TEST_F(LiveSourceTest, SourcesOnAPortAndReconnecting) {
  const int port = testing::free_udp_port();
  ConnectionSettings listen;
  listen.transport = "udp_listen";
  listen.udp_port = port;
  auto fresh = LivePmuSource::create(listen, 10);
  EXPECT_TRUE(fresh->stopped());
  EXPECT_TRUE(sources_on_port(port).empty());

  auto old = connect(listen, 10);
  EXPECT_EQ(sources_on_port(port), std::vector<std::shared_ptr<LivePmuSource>>{old});
  // A newer connection on the port closes the old one, which shows no file.
  auto newer = connect(listen, 10);
  EXPECT_EQ(sources_on_port(port), std::vector<std::shared_ptr<LivePmuSource>>{newer});
  EXPECT_TRUE(old->stopped());

  // TCP connections hold no UDP port and close nothing.
  ConnectionSettings tcp;
  tcp.udp_port = port;
  tcp.port = 1;
  auto other = connect(tcp, 10);
  EXPECT_FALSE(newer->stopped());
  EXPECT_EQ(active_sources().size(), 2u);

  const auto first_receiver = newer->connection();
  newer->reconnect();  // running: nothing happens
  EXPECT_EQ(newer->connection(), first_receiver);
  newer->close();
  EXPECT_EQ(active_sources().size(), 1u);
  newer->reconnect();
  EXPECT_NE(newer->connection(), first_receiver);
  EXPECT_EQ(active_sources().size(), 2u);

  // What the replaced receiver reports while it winds down no longer counts.
  const auto replaced = newer->connection();
  newer->disconnect();
  newer->reconnect();
  ASSERT_TRUE(first_receiver->join(10.0));
  ASSERT_TRUE(replaced->join(10.0));
  // The receiver sets its own state before it tells the source, so wait for the source too.
  ASSERT_TRUE(testing::wait_until([&] {
    return newer->connection()->state() == "configuring" && newer->state() == "configuring";
  }));

  newer->set_retention_minutes(0.5);
  EXPECT_EQ(newer->retention_s(), 30.0);
  other->close();
}

TEST_F(LiveSourceTest, UnknownToastKindsAreLoggedNotShown) {
  for (const std::string kind : {"debug", "", "Warning"}) {
    SCOPED_TRACE("kind '" + kind + "'");
    test::LogCapture log("PMU");
    notify(kind, "x");
    EXPECT_TRUE(taken_toasts().empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "warning notification failed: unknown notification kind " + kind});
  }
  // A known kind is shown, and a warning is logged here as well, whatever raised it (errors
  // are logged by the toasts).
  const struct {
    const char* kind;
    std::vector<std::string> logged;
  } known[] = {{"info", {}}, {"success", {}}, {"warning", {"warning x"}}, {"error", {}}};
  for (const auto& [kind, logged] : known) {
    SCOPED_TRACE(kind);
    test::LogCapture log("PMU");
    notify(kind, "x");
    EXPECT_EQ(taken_toasts(), std::vector<std::string>{std::string(kind) + ": x"});
    EXPECT_EQ(log.lines(), logged);
  }
}

}  // namespace
}  // namespace trazzo::live
