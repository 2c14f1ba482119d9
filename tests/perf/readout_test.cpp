// The menu-bar counter, the Performance window and their shared refresh, on items built
// without a window.

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "gui/ui_queue.hpp"
#include "perf/fake_clock.hpp"
#include "perf/perf_hud.hpp"
#include "support/scoped_preferences.hpp"

namespace trazzo::perf {
namespace {

std::string text_of(const gui::Item& item) { return std::string(item.display_label()); }

bool same(const std::optional<ImVec4>& a, const ImVec4& b) {
  return a && a->x == b.x && a->y == b.y && a->z == b.z && a->w == b.w;
}

TEST(FpsLevel, BandsAtTwoThirdsAndOneThirdOfTheTarget) {
  struct Case {
    double fps;
    double target;
    FpsLevel level;
  };
  for (const auto& [fps, target, level] :
       {Case{79.2, 120, FpsLevel::success}, Case{79.1, 120, FpsLevel::warning},
        Case{39.6, 120, FpsLevel::warning}, Case{39.5, 120, FpsLevel::error},
        Case{0.0, 120, FpsLevel::error}, Case{79.2, 0, FpsLevel::success},
        Case{79.1, -5, FpsLevel::warning}, Case{40, 60, FpsLevel::success}})
    EXPECT_EQ(fps_level(fps, target), level) << fps << " of " << target;
}

TEST(SeverityColor, NamedSeveritiesOnlyAndExactly) {
  gui::Appearance appearance;
  const auto eq = [](ImVec4 a, ImVec4 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  };
  EXPECT_TRUE(eq(severity_color("warn", appearance), appearance.warning_color()));
  EXPECT_TRUE(eq(severity_color("info", appearance), appearance.info_color()));
  EXPECT_TRUE(eq(severity_color("ok", appearance), appearance.success_color()));
  for (const char* other : {"error", "OK", ""})
    EXPECT_TRUE(eq(severity_color(other, appearance), appearance.text_color())) << other;
}

TEST(TooltipStats, ThreeLinesOfNumbers) {
  Snapshot s;
  s.frame_ms = 8.3456;
  s.render_ms = 1.234;
  s.events_ms = 0.412;
  s.present_ms = 6.08;
  s.stall_ms = 0.021;
  s.live_lines = 12;
  s.points = 1234567;
  s.frozen_plots = 2;
  s.plots = 4;
  s.cb_busy = 0.034;
  EXPECT_EQ(tooltip_stats(s),
            "frame 8.3ms  (render 1.2 / events 0.4 / present 6.1 / stall 0.0)\n"
            "12 live series, 1,234,567 points, 2/4 plots frozen\n"
            "callback thread 3% busy, 0 queued");
}

class ReadoutTest : public ::testing::Test {
 protected:
  ReadoutTest() {
    PerfMonitor::Services services = PerfMonitor::default_services();
    services.clock = clock.fn();
    services.callbacks = &stats;
    services.threads = {};
    monitor.set_services(services);
    Readout::Services readout_services;
    readout_services.appearance = &appearance;
    readout_services.clock = clock.fn();
    readout_services.monitor = &monitor;
    readout_services.host = &host;
    readout_services.viewport_width = [this] { return viewport_width; };
    readout_services.border_theme = [this] { return border; };
    readout_services.wake = [this] { ++wakes; };
    readout.set_services(readout_services);
    counter = &readout.install(layout);
  }
  void switch_counter(bool on) {
    preferences.set("perf_overlay", on);
    preferences.set("experimental_features_enabled", on);
    readout.refresh_visibility();
  }
  // A full history of frames presented at `fps` up to now, each taking the whole period.
  void frames_at(double fps) {
    const double now = clock.now;
    for (std::size_t i = 0; i < frame_history; ++i) {
      clock.now = now - static_cast<double>(frame_history - 1 - i) / fps;
      monitor.tick({++frames, 0, 1.0 / fps, 0, 10, 15, 1});
    }
    clock.now = now;
  }
  std::string value() const { return text_of(*counter->text()); }

  trazzo::test::ScopedPreferences preferences;
  gui::ScopedUiQueue ui_thread;
  test::FakeClock clock{10.0};
  CallbackStats stats{clock.fn()};
  PerfMonitor monitor;
  gui::Appearance appearance;
  gui::Group layout;
  gui::Group host;
  float viewport_width = 1920;
  std::shared_ptr<gui::Theme> border;
  int wakes = 0;
  std::uint64_t frames = 0;
  Readout readout;
  PerfHud* counter = nullptr;
};

TEST_F(ReadoutTest, FreshSettingsLeaveTheCounterOffAndTheMonitorIdle) {
  EXPECT_FALSE(counter->enabled());
  EXPECT_EQ(value(), "");
  EXPECT_FALSE(counter->tooltip()->show());
  EXPECT_EQ(monitor.consumers(), 0);
  frames_at(100);
  readout.update();
  EXPECT_EQ(value(), "") << "no refresh while nothing shows the numbers";
}

TEST_F(ReadoutTest, TheCounterNeedsBothSwitchesAndCountsAsOneConsumer) {
  preferences.set("perf_overlay", true);
  readout.refresh_visibility();
  EXPECT_FALSE(counter->enabled()) << "experimental features are off";
  preferences.set("experimental_features_enabled", true);
  counter->refresh_visibility();
  EXPECT_TRUE(counter->enabled());
  EXPECT_TRUE(counter->tooltip()->show());
  EXPECT_EQ(monitor.consumers(), 1);
  EXPECT_EQ(value(), "") << "no value before the first refresh";
  readout.open_panel();
  EXPECT_EQ(monitor.consumers(), 2);
}

TEST_F(ReadoutTest, RefreshesAtMostFourTimesASecondAndAForcedOneRestartsTheInterval) {
  switch_counter(true);
  struct Step {
    double at;
    double fps;
    bool force;
    std::string shown;
  };
  for (const auto& [at, fps, force, shown] :
       {Step{10.00, 60, false, "60 FPS"}, Step{10.10, 30, false, "60 FPS"},
        Step{10.24, 30, false, "60 FPS"}, Step{10.25, 30, false, "30 FPS"},
        Step{10.30, 45, true, "45 FPS"}, Step{10.50, 50, false, "45 FPS"},
        Step{10.55, 50, false, "50 FPS"}}) {
    frames_at(fps);
    clock.now = at;
    readout.refresh(force);
    EXPECT_EQ(value(), shown) << "at " << at;
  }
  EXPECT_TRUE(same(counter->text()->color, appearance.warning_color()));
  EXPECT_EQ(text_of(*counter->tip_headline()), "Rendering costs 20.0ms/frame") << "the first cause";
  EXPECT_TRUE(same(counter->tip_headline()->color, appearance.warning_color()));

  switch_counter(false);
  EXPECT_EQ(value(), "") << "off blanks the value at once";
  switch_counter(true);
  EXPECT_EQ(value(), "") << "back on, the value waits for the next refresh";
}

TEST_F(ReadoutTest, TheCounterSaysIdleOnceNoFrameCameForASecondAndWakesOnceToShowIt) {
  switch_counter(true);
  struct Step {
    double at;
    int new_frames;  // 0: none; 1: one frame (the one a wake asked for); -1: one frame that only
                     // settles the layout of the one before; more: a full history at that rate
    std::string shown;
    int wakes;
  };
  for (const auto& [at, new_frames, shown, wakes] :
       {Step{10.00, 30, "30 FPS", 0}, Step{10.50, 0, "30 FPS", 0}, Step{11.00, 0, "30 FPS", 0},
        Step{11.25, 0, "idle", 1}, Step{11.30, 1, "idle", 1}, Step{11.55, -1, "idle", 1},
        Step{11.60, 0, "idle", 1}, Step{15.00, 0, "idle", 1}, Step{15.30, 60, "60 FPS", 1},
        Step{16.00, 0, "60 FPS", 1}, Step{16.50, 0, "idle", 2}}) {
    clock.now = at;
    if (new_frames == 1 || new_frames == -1)
      monitor.tick({++frames, 0, 0.001, 0, 10, 15, 1, new_frames == -1});
    if (new_frames > 1) frames_at(new_frames);
    readout.update();
    EXPECT_EQ(value(), shown) << "at " << at;
    EXPECT_EQ(this->wakes, wakes) << "at " << at;
    if (shown == "idle") {
      EXPECT_TRUE(same(counter->text()->color, appearance.muted_text_color())) << "at " << at;
    }
  }

  // Shown idle and no frame since: the refreshes take no snapshot until a frame comes.
  int snapshots = 0;
  PerfMonitor::Services services = PerfMonitor::default_services();
  services.clock = clock.fn();
  services.callbacks = &stats;
  services.threads = [&] {
    ++snapshots;
    return std::vector<platform::LiveThread>{};
  };
  monitor.set_services(services);
  for (int i = 1; i <= 10; ++i) {
    clock.now += 0.3;
    readout.update();
  }
  EXPECT_EQ(snapshots, 0);
  frames_at(50);
  clock.now += 0.3;
  readout.update();
  EXPECT_EQ(snapshots, 1);
  EXPECT_EQ(value(), "50 FPS");
}

TEST_F(ReadoutTest, AForcedRefreshWritesWhateverIsShownEvenWithoutConsumers) {
  frames_at(120);
  readout.refresh(true);
  EXPECT_EQ(value(), "") << "the counter is off";
  readout.open_panel();
  EXPECT_EQ(text_of(*readout.panel()->rows().at("FPS")), "120  (target 120)");
}

TEST_F(ReadoutTest, ThePanelOpensOnceAndClosesOnce) {
  switch_counter(true);
  readout.toggle_panel();
  ASSERT_TRUE(readout.is_panel_open());
  const auto window = readout.panel()->window();
  readout.open_panel();
  EXPECT_EQ(readout.panel()->window(), window) << "a second opening only wakes the viewport";
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(host.children().size(), 1u);
  readout.toggle_panel();
  EXPECT_FALSE(readout.is_panel_open());
  EXPECT_TRUE(host.children().empty());
  EXPECT_EQ(monitor.consumers(), 1);
  readout.close_panel();
  EXPECT_EQ(monitor.consumers(), 1);
}

TEST_F(ReadoutTest, ThePanelTakesTheBorderThemeAtEachOpeningAndSitsNearTheRightEdge) {
  readout.open_panel();
  EXPECT_EQ(readout.panel()->window()->theme, nullptr);
  EXPECT_EQ(readout.panel()->window()->display_label(), "Performance");
  readout.close_panel();
  border = std::make_shared<gui::Theme>();
  readout.open_panel();
  EXPECT_EQ(readout.panel()->window()->theme, border);
}

TEST_F(ReadoutTest, ThePanelIsBuiltWithPlaceholdersAndHiddenLines) {
  readout.open_panel();
  readout.close_panel();
  PerfPanel panel(host, 470, 1.0f, appearance, nullptr);
  ASSERT_EQ(panel.rows().size(), 26u);
  for (const auto& [key, text] : panel.rows()) EXPECT_EQ(text_of(*text), "-") << key;
  for (const auto& slot : panel.causes()) {
    EXPECT_FALSE(slot.headline->show());
    EXPECT_FALSE(slot.detail->show());
    EXPECT_FALSE(slot.gap->show());
  }
  for (const auto& line : panel.census_rows()) EXPECT_FALSE(line->show());
  panel.set("no such row", "x");
}

Snapshot busy_snapshot() {
  Snapshot s;
  s.fps = 59.6;
  s.target_fps = 120;
  s.frame_number = 1234567;
  s.metrics_age = 1.2;
  s.frame_ms = 16.78;
  s.frame_ms_worst = 40.04;
  s.slow_frames = 3;
  s.frames_counted = 150;
  s.render_ms = 1.234;
  s.events_ms = 0.5;
  s.present_ms = 0.125;
  s.stall_ms = 2;
  s.plots = 4;
  s.live_lines = 12;
  s.parked_lines = 3;
  s.bakes = 2;
  s.unfreezes = 1;
  s.unfreeze_reason = "axis limits";
  s.points = 1234567;
  s.all_points = 2000000;
  s.scatters = 1;
  s.overlay_items = 7;
  s.handlers = 20;
  s.vertices = 3000000;
  s.cb_busy = 0.456;
  s.cb_rate = 12.5;
  s.cb_queued = 2;
  s.cb_worst_name = "drop:plot";
  s.cb_worst_ms = 33.3;
  s.cb_current_name = "load";
  s.cb_current_ms = 700;
  s.loading_files = true;
  s.workers = {"file_queue_worker", "1 unnamed worker"};
  s.raster_enabled = false;
  return s;
}

TEST(PerfPanelReadout, WritesEveryRow) {
  gui::ScopedUiQueue ui_thread;
  gui::Appearance appearance;
  gui::Group host;
  PerfPanel panel(host, 1920, 1.0f, appearance, nullptr);
  panel.update(busy_snapshot(), {});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"FPS", "60  (target 120)"},
      {"age", "#1,234,567   1s ago  (idle)"},
      {"frame", "16.8 ms   worst 40.0 ms"},
      {"slow", "3 / 150"},
      {"render", "1.23 ms"},
      {"events", "0.50 ms"},
      {"present", "0.12 ms"},
      {"stall", "2.00 ms"},
      {"plots", "4"},
      {"live", "12"},
      {"parked", "3"},
      {"bakes", "2 baked / 1 dropped   (axis limits changed)"},
      {"points", "1,234,567"},
      {"all_points", "2,000,000"},
      {"scatters", "1"},
      {"overlays", "7"},
      {"handlers", "20"},
      {"vertices", "3,000,000  (stale)"},
      {"cb_busy", "46 %"},
      {"cb_rate", "12 /s"},
      {"cb_queued", "2"},
      {"cb_worst", "drop:plot  33 ms"},
      {"cb_current", "load  700 ms"},
      {"loading", "yes"},
      {"workers", "file_queue_worker, 1 unnamed worker"},
      {"raster", "off"},
  };
  for (const auto& [key, text] : expected) EXPECT_EQ(text_of(*panel.rows().at(key)), text) << key;

  Snapshot first_frame;
  first_frame.frame_number = -1;
  first_frame.cb_busy = 1.0;
  panel.update(first_frame, {});
  for (const auto& [key, text] :
       std::vector<std::pair<std::string, std::string>>{{"age", "#-1   this frame"},
                                                        {"bakes", "0 baked / 0 dropped"},
                                                        {"vertices", "0"},
                                                        {"cb_busy", "100 %"},
                                                        {"cb_worst", "-"},
                                                        {"cb_current", "idle"},
                                                        {"loading", "no"},
                                                        {"workers", "none"},
                                                        {"raster", "on"}})
    EXPECT_EQ(text_of(*panel.rows().at(key)), text) << key;
}

TEST(PerfPanelReadout, ShowsTheFirstSixCausesInTheirColours) {
  gui::ScopedUiQueue ui_thread;
  gui::Appearance appearance;
  gui::Group host;
  PerfPanel panel(host, 1920, 1.0f, appearance, nullptr);
  std::vector<Cause> causes;
  for (int i = 0; i < 8; ++i)
    causes.push_back({i % 2 ? "info" : "warn", "cause " + std::to_string(i), "why"});
  panel.update(Snapshot{}, causes);
  for (std::size_t i = 0; i < max_causes; ++i) {
    const auto& slot = panel.causes()[i];
    EXPECT_TRUE(slot.headline->show() && slot.detail->show() && slot.gap->show());
    EXPECT_EQ(text_of(*slot.headline), "- cause " + std::to_string(i));
    EXPECT_EQ(text_of(*slot.detail), "   why");
    EXPECT_TRUE(
        same(slot.headline->color, i % 2 ? appearance.info_color() : appearance.warning_color()));
    EXPECT_TRUE(same(slot.detail->color, appearance.muted_text_color()));
  }
  panel.update(Snapshot{}, {causes[0]});
  EXPECT_TRUE(panel.causes()[0].headline->show());
  EXPECT_FALSE(panel.causes()[1].headline->show());
  EXPECT_FALSE(panel.causes()[1].gap->show());
}

TEST(PerfPanelReadout, CensusLinesSortedAndNonSeriesHeavyOnesWarn) {
  gui::ScopedUiQueue ui_thread;
  gui::Appearance appearance;
  gui::Group host;
  PerfPanel panel(host, 1920, 1.0f, appearance, nullptr);
  Snapshot s;
  s.census = {{"PlotInfLines", 3, 6},
              {"PlotLine", 12, 2000000},
              {"PlotShadedLine", 2, 50001},
              {"DrawInPlot", 1, 50000},
              {"PlotScatter", 1, 6},
              {"PlotLine (frozen)", 4, 0},
              {"PlotStairs (parked but DRAWING)", 1, 60000},
              {"A", 1, 0},
              {"B", 2, 0},
              {"C", 1, 0},
              {"D", 1, 0},
              {"E", 1, 0}};
  panel.update(s, {});
  const auto& lines = panel.census_rows();
  const std::vector<std::string> expected = {"  PlotLine x12   2,000,000 pts",
                                             "  PlotStairs (parked but DRAWING) x1   60,000 pts",
                                             "  PlotShadedLine x2   50,001 pts",
                                             "  DrawInPlot x1   50,000 pts",
                                             "  PlotInfLines x3   6 pts",
                                             "  PlotScatter x1   6 pts",
                                             "  PlotLine (frozen) x4   0 pts",
                                             "  B x2   0 pts",
                                             "  A x1   0 pts",
                                             "  C x1   0 pts"};
  for (std::size_t i = 0; i < max_census; ++i) {
    EXPECT_TRUE(lines[i]->show());
    EXPECT_EQ(text_of(*lines[i]), expected[i]) << i;
  }
  EXPECT_TRUE(same(lines[0]->color, appearance.text_color()));
  EXPECT_TRUE(same(lines[1]->color, appearance.text_color()));
  EXPECT_TRUE(same(lines[2]->color, appearance.warning_color()));
  EXPECT_TRUE(same(lines[3]->color, appearance.text_color()));
  panel.update(Snapshot{}, {});
  for (const auto& line : lines) EXPECT_FALSE(line->show());
}

}  // namespace
}  // namespace trazzo::perf
