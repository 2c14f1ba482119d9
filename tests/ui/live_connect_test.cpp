// A live connection from the File menu to a following plot: a fake PMU on loopback, the
// connect dialog, the progress window, the live file plotted and followed, the file menu's
// disconnect; the connect dialog's number fields.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "addons/runner.hpp"
#include "app/live_stream_wiring.hpp"
#include "core/background_work.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "export/snapshot.hpp"
#include "export/svg_render.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "live/cws_support.hpp"
#include "live/live_source.hpp"
#include "live/live_updater.hpp"
#include "live/pmu_support.hpp"
#include "live/protocols.hpp"
#include "live/ui/live_connect.hpp"
#include "live/ui/services.hpp"
#include "loaders/loading_queue.hpp"
#include "platform/file_dialog.hpp"
#include "plot/plot_space.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/live_glide.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/test_file_rows.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

// The points a plotted line's data holds: none until the drop hands its data over, which may
// come a frame or more after the line appears.
std::size_t points_of(const gui::Item& line) {
  const auto draw_data = plotting::draw_data_of(line);
  const auto data = draw_data ? draw_data->normal_series() : nullptr;
  return data ? data->size() : 0;
}

class LiveConnectTest : public MainWindowTest {
 protected:
  // install_live_services fills the live rows' and the live lines' services; they end with
  // the test.
  core::ScopedOverride<live::LiveUiServices> live_ui_{core::app().services<live::LiveUiServices>()};
  core::ScopedOverride<plotting::live::LiveLinesServices> lines_{
      core::app().services<plotting::live::LiveLinesServices>()};

  test::ScopedPreferences preferences_{{"experimental_features_enabled", true},
                                       {"pmu_refresh_hz", 10}};

  LiveConnectTest() {
    // The program's font, whose icons the live rows show.
    gui::add_default_font(ui.viewport());
    show_main_window();
    app::install_live_services();
  }
  ~LiveConnectTest() override {
    live::shutdown_live();
    live::set_live_services({});
  }

  // The settings of a connection to the fake PMU's station 7 at `port`, named "Feeder", its
  // times in UTC.
  static live::ConnectionSettings feeder(int port) {
    live::ConnectionSettings settings;
    settings.port = port;
    settings.idcode = 7;
    settings.name = "Feeder";
    settings.local_time = false;
    return settings;
  }
  // Connects to the fake PMU at `port` with "Record everything to a CSV file" ticked, the place
  // asked of the shell's file dialog, and waits for the live row.
  void connect_recording(int port) {
    preferences_.set("pmu_last_connection", core::Json::parse(feeder(port).as_dict().dump()));
    click_menu("File", "Connect to PMU / Relay...");
    ui.click(*ui.find("Record everything to a CSV file (asks where)"));
    ui.frame();
    ui.click(*ui.find("Connect"));
    ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }, 40));
  }
  std::shared_ptr<app::LivePmuFileWidget> live_row() {
    auto area = sidebar::selection().file_area();
    for (const auto& child : area->children())
      if (auto row = std::dynamic_pointer_cast<app::LivePmuFileWidget>(child)) return row;
    return nullptr;
  }
  std::vector<std::shared_ptr<app::LivePmuFileWidget>> live_rows() {
    std::vector<std::shared_ptr<app::LivePmuFileWidget>> rows;
    for (const auto& child : sidebar::selection().file_area()->children())
      if (auto row = std::dynamic_pointer_cast<app::LivePmuFileWidget>(child)) rows.push_back(row);
    return rows;
  }
  // The live file's first channel, once the file is there, dropped on the first cell: its
  // line, once drawn, or none.
  std::shared_ptr<plot::PlotSeries> plot_first_channel() {
    if (!ui.frames_until([&] { return live_row() != nullptr; }, 20)) return nullptr;
    const auto tab = subplot();
    auto& cell = *tab->plot_list()[0];
    bool dropped = false;
    plotting::simulate_series_drop(*tab, live_row()->series_rows().front()->channel(), cell,
                                   [&](const plotting::SeriesItems&) { dropped = true; });
    if (!ui.frames_until([&] { return dropped && !plotting::plot_lines(cell).empty(); }, 10))
      return nullptr;
    return plotting::plot_lines(cell).front();
  }
  std::shared_ptr<plotting::PlotTab> subplot() {
    return plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }
  // A screenshot once the cell's picture has settled: no image of it is being made, and two
  // screenshots taken apart, with the workers' passes between them, are the same.
  gui::Image settled_screenshot(const plotting::PlotCell& cell) {
    const auto& raster = plotting::raster::LineRaster::instance();
    gui::Image last;
    gui::Image now;
    EXPECT_TRUE(ui.frames_until([&] {
      last = std::move(now);
      now = ui.screenshot();
      return !raster.bake_in_progress() && !raster.converting(cell) && now.rgba == last.rgba;
    })) << "the picture settles";
    return now;
  }
  void click_menu(const char* menu, const char* entry) {
    auto m = ui.find_as<gui::Menu>(menu);
    ASSERT_TRUE(m);
    ui.frame(2);
    ui.click(*m);
    ui.frame();
    EXPECT_TRUE(m->is_open()) << m->state().rect.min.x << "," << m->state().rect.min.y;
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(entry) && ui.find(entry)->state().visible; }))
        << entry;
    ui.click(*ui.find(entry));
    ui.frame(2);
  }
};

TEST_F(LiveConnectTest, AConnectionFromTheDialogFeedsAFollowingPlotUntilDisconnected) {
  live::testing::FakePmu::Options options;
  options.period_ms = 20;
  live::testing::FakePmu pmu(options);
  const live::ConnectionSettings last = feeder(pmu.port());
  preferences_.set("pmu_last_connection", core::Json::parse(last.as_dict().dump()));

  click_menu("File", "Connect to PMU / Relay...");
  ASSERT_TRUE(ui.find("Connect to PMU / Relay"));
  EXPECT_EQ(ui.find_as<gui::InputText>("##name")->value, "Feeder");
  EXPECT_FALSE(ui.find("##udp_port")->parent()->show()) << "TCP needs no local UDP port";
  ui.click(*ui.find("Connect"));

  // The progress window follows the connection until its file shows, then goes.
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Connecting: Feeder") != nullptr; }, 10));
  ASSERT_TRUE(ui.frames_until([&] { return live_row() && !ui.find("Connecting: Feeder"); }, 20));
  const auto stored = core::preferences().get("pmu_last_connection");
  EXPECT_EQ(stored["port"], pmu.port());

  // Plot the stream's first channel: the Window: control appears and the view follows.
  const auto row = live_row();
  const auto tab = subplot();
  ASSERT_TRUE(tab);
  auto& cell = *tab->plot_list()[0];
  bool dropped = false;
  plotting::simulate_series_drop(*tab, row->series_rows().front()->channel(), cell,
                                 [&](const plotting::SeriesItems&) { dropped = true; });
  ASSERT_TRUE(ui.frames_until([&] { return dropped && !plotting::plot_lines(cell).empty(); }, 10));
  const auto line = plotting::plot_lines(cell).front();
  ASSERT_TRUE(ui.frames_until([&] { return points_of(*line) > 0; }, 20));
  const auto first_size = points_of(*line);
  ASSERT_TRUE(ui.frames_until([&] { return points_of(*line) > first_size + 10; }, 20))
      << "data flows into the plotted series";
  const auto layout = plotting::live::follow_state(*tab).layout.lock();
  ASSERT_TRUE(layout);
  ASSERT_TRUE(ui.frames_until([&] { return layout->show(); }, 5)) << "the Window: control shows";

  // Following: the view ends near the newest sample and moves on between refreshes. The
  // redraws for the stream's data, several a second, keep out of the log file.
  ASSERT_TRUE(ui.frames_until([&] { return plotting::live::glide::active(*tab); }, 20));
  const test::LogCapture throttle("THROTTLE");
  const test::LogCapture perf("PERFORMANCE");
  const test::LogCapture events("DEBUG");
  const double before = cell.axis(plot::AxisSlot::X1).max();
  ASSERT_TRUE(
      ui.frames_until([&] { return cell.axis(plot::AxisSlot::X1).max() > before + 0.1; }, 10));
  const auto redraws = [&] {
    const auto lines = throttle.lines();
    return std::count(lines.begin(), lines.end(), "debug Final downsample bypassing throttling");
  };
  ASSERT_TRUE(ui.frames_until([&] { return redraws() >= 3; }, 20));
  const auto at_info = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.starts_with("info "); });
  };
  EXPECT_EQ(at_info(throttle.lines()), 0) << ::testing::PrintToString(throttle.lines());
  EXPECT_EQ(at_info(perf.lines()), 0) << ::testing::PrintToString(perf.lines());
  // Nothing observes the cell: the recompute, once a second, says so at debug level only.
  const auto unobserved = [&](std::string_view level) {
    const auto lines = events.lines();
    const std::string told =
        std::string(level) + " [PLOT EVENTS] No observers registered for plot ";
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(told); });
  };
  ASSERT_TRUE(ui.frames_until([&] { return unobserved("debug") > 0; }, 20));
  EXPECT_EQ(unobserved("info"), 0);
  EXPECT_GT(cell.axis(plot::AxisSlot::X1).min(), 1.6e9) << "the view sits on the live data";
  EXPECT_FALSE(plotting::raster::LineRaster::instance().is_frozen(cell))
      << "a followed plot never freezes";

  // A pick in the Window: menu jumps to a ten second window at the live edge.
  ui.click(*layout->children().at(2));
  ASSERT_TRUE(ui.frames_until([&] {
    return ui.find("\xee\x80\x84 10 s") && ui.find("\xee\x80\x84 10 s")->state().visible;
  }));
  ui.click(*ui.find("\xee\x80\x84 10 s"));
  ui.frame(2);
  EXPECT_EQ(plotting::live::follow_state(*tab).span, 10.0);
  EXPECT_NEAR(cell.axis(plot::AxisSlot::X1).max() - cell.axis(plot::AxisSlot::X1).min(), 10.0,
              1e-6);

  // The file's menu disconnects; the tag says so.
  ui.click(*row, gui::MouseButton::right);
  ui.frame(2);
  ASSERT_TRUE(ui.find("Disconnect"));
  ui.click(*ui.find("Disconnect"));
  ASSERT_TRUE(ui.frames_until([&] { return row->header_text().ends_with("[disconnected]"); }, 10))
      << row->header_text();
}

// Connect remembers the connection in the settings and connects whatever that save does. While
// another program holds the settings lock (a second open description of the lock file holds it
// here, as another process would), the window goes on drawing, the peer is connected, and the
// settings are saved once the lock is free. With a lock file that cannot be opened (a folder of
// that name) the peer is connected all the same, and the failed save is said once: a toast
// naming the file and the reason, and a log line.
TEST_F(LiveConnectTest, ConnectConnectsWhateverTheSaveOfItsSettingsDoes) {
  const std::filesystem::path settings = core::preferences().file();
  const std::filesystem::path lock_file = settings.string() + ".lock";
  std::filesystem::create_directories(settings.parent_path());
  const core::AtExit unlocked([&] { std::filesystem::remove_all(lock_file); });
  const auto saved_port = [&] {
    const std::string text = test::read_file(settings);
    const auto stored = core::Json::parse(text, nullptr, false);
    return stored.is_object() && stored.contains("pmu_last_connection")
               ? stored["pmu_last_connection"].value("port", 0)
               : 0;
  };
  const auto toasts_naming = [&](const std::string& text) {
    return std::ranges::count_if(gui::toasts().toasts(), [&](const auto& toast) {
      return toast->message.find(text) != std::string::npos;
    });
  };
  const auto connect_to = [&](const live::testing::FakePmu& pmu) {
    preferences_.set("pmu_last_connection", core::Json::parse(feeder(pmu.port()).as_dict().dump()));
    const std::size_t rows = live_rows().size();
    click_menu("File", "Connect to PMU / Relay...");
    ASSERT_TRUE(ui.find("Connect to PMU / Relay"));
    ui.click(*ui.find("Connect"));
    ASSERT_TRUE(ui.frames_until(
        [&] {
          return pmu.connections() > 0 && live_rows().size() > rows &&
                 !ui.find("Connecting: Feeder");
        },
        20, "the connection to the peer and its file row"));
  };
  {
    live::testing::FakePmu pmu({});
    const int holder = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    connect_to(pmu);
    EXPECT_NE(saved_port(), pmu.port()) << "the save waits for the lock";
    ::close(holder);
    core::background_work().wait();
    EXPECT_EQ(saved_port(), pmu.port()) << "saved once the lock is free";
    live::shutdown_live();
    ui.frame(2);
  }
  {
    live::testing::FakePmu pmu({});
    std::filesystem::remove(lock_file);
    std::filesystem::create_directory(lock_file);
    const test::LogCapture log("ERROR");
    connect_to(pmu);
    core::background_work().wait();
    ASSERT_TRUE(ui.frames_until([&] { return toasts_naming("Is a directory") > 0; }, 10,
                                "the toast of the failed save"));
    ui.frame(3);
    EXPECT_EQ(toasts_naming("Could not save your settings to " + settings.string() + " ("), 1);
    EXPECT_EQ(std::ranges::count_if(log.lines(),
                                    [&](const std::string& line) {
                                      return line.starts_with(
                                                 "error Could not save the settings "
                                                 "to " +
                                                 settings.string() + ": ") &&
                                             line.find(lock_file.string()) != std::string::npos;
                                    }),
              1);
  }
}

// A relay that streams SEL CWS packets to a local UDP port in real time: its configuration
// (channels VA and VB) every half second, and every 20 ms a packet of two sample sets, VA on
// a sine of 4 s between 0 and 1000.
class CwsRelay {
 public:
  explicit CwsRelay(int port) : port_(port), thread_([this] { serve(); }) {}
  ~CwsRelay() {
    stop_ = true;
    thread_.join();
  }

 private:
  static constexpr std::uint64_t CHANNEL = 0xAB;
  static constexpr int RATE = 100;
  void serve() {
    live::testing::UdpPeer peer;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sent = 0;  // sample sets
    auto next_config = start;
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next_config) {
        peer.send_to(port_, live::cws::testing::config_packet(CHANNEL, RATE, {1.0f, 1.0f},
                                                              std::string("Relay\0VA\0VB\0", 12)));
        next_config = now + std::chrono::milliseconds(500);
      }
      const auto due =
          static_cast<std::int64_t>(std::chrono::duration<double>(now - start).count() * RATE);
      for (; sent + 2 <= due; sent += 2) {
        std::vector<std::int32_t> raw;
        for (std::int64_t k = sent; k < sent + 2; ++k) {
          const double turn = 2.0 * 3.14159265358979 * static_cast<double>(k) / (4.0 * RATE);
          raw.push_back(static_cast<std::int32_t>(std::lround(500.0 + 500.0 * std::sin(turn))));
          raw.push_back(7);
        }
        const std::int64_t ns = 1'700'000'000'000'000'000LL + sent * (1'000'000'000LL / RATE);
        peer.send_to(port_, live::cws::testing::data_packet(CHANNEL, ns, raw));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A stream connected from the Connect dialog, its first channel dragged from the sidebar onto
// the cell: the cell draws its line, the line moves as the data comes (two screenshots taken
// apart differ where it moved), and the line stays once the stream is disconnected. For a
// C37.118 device over TCP, one that claims 60 frames a second and sends 30, one whose stamps
// lie up to 0.7 periods either way off the grid (no frame of either is lost), and a SEL CWS
// relay over UDP.
TEST_F(LiveConnectTest, AStreamFromTheConnectDialogDrawsItsMovingLineAndKeepsItAfterDisconnect) {
  live::testing::FakePmu::Options options;
  options.real_time = true;
  options.wave_frames = 200;  // 4 s at 50 frames per second
  live::testing::FakePmu pmu(options);
  options.data_rate = 30;
  options.claimed_rate = 60;
  options.wave_frames = 120;
  live::testing::FakePmu slower(options);
  live::ConnectionSettings slower_feeder = feeder(slower.port());
  slower_feeder.name = "Slower feeder";
  options.data_rate = 60;
  options.claimed_rate = 0;
  options.wave_frames = 240;
  // Up to 0.7 periods either way off the grid, the same for a frame on every run.
  options.stamp_shift_s = [](std::uint32_t k) {
    return (static_cast<double>(k * 2654435761u % 1001) / 1000 * 1.4 - 0.7) / 60;
  };
  live::testing::FakePmu jittering(options);
  live::ConnectionSettings jittering_feeder = feeder(jittering.port());
  jittering_feeder.name = "Jittering feeder";
  const int cws_port = live::testing::free_udp_port();
  CwsRelay relay(cws_port);
  live::ConnectionSettings cws;
  cws.protocol = "sel_cws";
  cws.transport = "udp_listen";
  cws.host = "";
  cws.udp_port = cws_port;
  cws.name = "Relay";
  cws.local_time = false;
  const struct {
    const char* protocol;
    live::ConnectionSettings settings;
  } cases[] = {
      {"C37.118", feeder(pmu.port())},
      {"C37.118 slower than it claims", slower_feeder},
      {"C37.118 whose stamps lie up to 0.7 periods either way off the grid", jittering_feeder},
      {"SEL CWS", cws}};
  ui.frame(2);
  const auto tab = subplot();
  tab->change_subplot_count(static_cast<int>(std::size(cases)), 1);  // a cell for each
  ui.frame(2);
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const auto& [protocol, settings] = cases[c];
    SCOPED_TRACE(protocol);
    auto& cell = *tab->plot_list()[c];
    preferences_.set("pmu_last_connection", core::Json::parse(settings.as_dict().dump()));
    click_menu("File", "Connect to PMU / Relay...");
    ASSERT_TRUE(ui.find("Connect"));
    ui.click(*ui.find("Connect"));
    const std::string connecting = "Connecting: " + settings.name;
    ASSERT_TRUE(
        ui.frames_until([&] { return live_rows().size() == c + 1 && !ui.find(connecting); }, 20));
    const auto row = live_rows().back();
    ASSERT_TRUE(ui.frames_until([&] { return row->state().visible; }));
    ui.click({row->state().rect.min.x + 80, row->state().rect.center().y});
    ASSERT_TRUE(ui.frames_until([&] {
      const auto channels = row->series_rows();
      return row->is_open() && !channels.empty() && channels.front()->state().visible;
    }));
    ui.drag(row->series_rows().front()->state().rect.center(), cell.state().rect.center());
    ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == 1; }, 20));
    const auto line = plotting::plot_lines(cell).front();
    ASSERT_TRUE(line->color);
    line->no_legend = true;  // only the line shows its colour
    // The relay stamps its samples with today's clock, the fake PMUs theirs in 2023: the view
    // jumps to the newest stream's edge rather than gliding across the years between.
    plotting::live::set_follow_span(*tab, plotting::live::FOLLOW_AUTO);

    // The pixels of the plot area in the line's colour.
    const auto& area = cell.layout()->plot_area;
    const Pixel colour{line->color->r, line->color->g, line->color->b};
    const auto line_pixels = [&](const gui::Image& image) {
      std::vector<bool> lit;
      for (int y = static_cast<int>(area.y0) + 2; y < static_cast<int>(area.y1) - 2; ++y)
        for (int x = static_cast<int>(area.x0) + 2; x < static_cast<int>(area.x1) - 2; ++x)
          lit.push_back(near(pixel_at(image, x, y), colour, 40));
      return lit;
    };
    const auto count = [](const std::vector<bool>& lit) {
      return std::count(lit.begin(), lit.end(), true);
    };
    const int width = static_cast<int>(area.x1 - area.x0) - 4;
    // Seconds of data the line's record holds.
    const auto seconds = [&] {
      const auto data = plotting::draw_data_of(*line)->normal_series();
      return data && !data->empty() ? data->x().back() - data->x().front() : 0.0;
    };

    ASSERT_TRUE(ui.frames_until([&] { return seconds() > 1.0; }, 20)) << "data flows";
    gui::Image first;
    ASSERT_TRUE(ui.frames_until([&] {
      first = ui.screenshot();
      return count(line_pixels(first)) > width / 2;
    })) << "the cell draws the line";
    // A second of data later, the line drawn where the new data put it: the bake of what came
    // may reach the screen some frames after the data does.
    const double at_first = seconds();
    const auto before = line_pixels(first);
    std::vector<bool> after;
    std::size_t moved = 0;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          if (seconds() <= at_first + 1.0) return false;
          after = line_pixels(ui.screenshot());
          moved = 0;
          for (std::size_t i = 0; i < before.size(); ++i) moved += before[i] != after[i];
          return count(after) > width / 2 && moved > static_cast<std::size_t>(width / 4);
        },
        20))
        << "the cell still draws the line (" << count(after) << " of its pixels), and it moved ("
        << moved << " pixels differ)";
    if (HasFailure()) {
      ui.save_screenshot("live_line_moving");
      return;
    }

    // Disconnected: once the plot has settled (and frozen to its image), the line is there.
    ui.click(*row, gui::MouseButton::right);
    ui.frame(2);
    const auto menu = row->find_as<gui::Popup>("menu");
    ASSERT_TRUE(menu && menu->is_open() && menu->find("Disconnect"));
    ui.click(*menu->find("Disconnect"));
    ui.move_mouse({0, 0});  // no row's tooltip over the cells
    ASSERT_TRUE(ui.frames_until([&] { return row->header_text().ends_with("[disconnected]"); }));
    ui.frames_for(2.0 * plotting::raster::HOLD_MAX);
    const gui::Image kept = settled_screenshot(cell);
    EXPECT_GT(count(line_pixels(kept)), width / 2) << "the line stays after the stream ends";
    if (HasFailure()) ui.save_screenshot("live_line_disconnected");

    // Unbroken (no frame was lost): the data holds no gap row, and the pixel columns between the
    // line's ends show it, against the same view without the line.
    const auto data = plotting::draw_data_of(*line)->normal_series();
    EXPECT_EQ(
        std::count_if(data->y().begin(), data->y().end(), [](double y) { return std::isnan(y); }),
        0)
        << "no gap row";
    // The Y range held with room above and below the line, which would otherwise run along
    // the plot's edges at its peaks.
    auto& y_axis = cell.axis(line->y_axis);
    const double pad = 0.1 * (y_axis.max() - y_axis.min());
    y_axis.set_range(y_axis.min() - pad, y_axis.max() + pad);
    const auto& x_axis = cell.axis(plot::AxisSlot::X1);
    const std::pair x_range{x_axis.min(), x_axis.max()};
    line->set_enabled(false);
    const gui::Image plain = settled_screenshot(cell);
    line->set_enabled(true);
    const gui::Image drawn = settled_screenshot(cell);
    ASSERT_EQ(std::pair(x_axis.min(), x_axis.max()), x_range) << "the same view";
    std::vector<bool> column;
    for (int x = static_cast<int>(area.x0) + 2; x < static_cast<int>(area.x1) - 2; ++x) {
      bool holds = false;
      for (int y = static_cast<int>(area.y0) + 2; y < static_cast<int>(area.y1) - 2; ++y)
        holds = holds || !near(pixel_at(drawn, x, y), pixel_at(plain, x, y), 10);
      column.push_back(holds);
    }
    const auto first_lit = std::find(column.begin(), column.end(), true);
    const auto last_lit = std::find(column.rbegin(), column.rend(), true).base();
    EXPECT_GT(last_lit - first_lit, width / 2) << "the line spans the plot";
    // A grid line drawn over a flat stretch of the line hides it in one column; a break, a
    // frame's spacing at least, spans several.
    const std::vector<bool> two_without{false, false};
    EXPECT_EQ(std::search(first_lit, last_lit, two_without.begin(), two_without.end()), last_lit)
        << "neighbouring columns without the line";
    ui.save_image(drawn, "live_line_" + settings.name);
  }
}

// A stream that loses 30 s of frames shows the outage as a break in its lines: the pixel
// columns of the outage hold the plot's background, those on either side the lines. So does
// a line dropped after the stream has ended, which no refresh redraws, and a confidence band
// around a line.
TEST_F(LiveConnectTest, AnOutageOfTheStreamIsABreakInItsLinesAndTheirBands) {
  live::testing::FakePmu::Options options;
  options.outage_after = 100;    // 2 s of frames at 50 per second
  options.outage_frames = 1500;  // 30 s lost
  live::testing::FakePmu pmu(options);
  const live::ConnectionSettings settings = feeder(pmu.port());
  const auto source = live::connect(settings, 10);
  const auto line = plot_first_channel();
  ASSERT_TRUE(line);
  const auto tab = subplot();
  auto& cell = *tab->plot_list()[0];
  const auto draw_data = plotting::draw_data_of(*line);
  const auto span = [&] {
    const auto data = draw_data->normal_series();
    return data && !data->empty() ? data->x().back() - data->x().front() : 0.0;
  };
  ASSERT_TRUE(ui.frames_until([&] { return span() > 36; }, 20)) << "the stream goes on after it";
  source->disconnect();
  ui.frames_for(0.5);
  std::shared_ptr<sidebar::SeriesWidget> frequency;
  for (const auto& series : live_row()->series_rows())
    if (series->label().find("Freq") != std::string::npos) frequency = series;
  ASSERT_TRUE(frequency);
  plotting::simulate_series_drop(*tab, frequency->channel(), cell, {});
  ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == 2; }, 10));
  const auto lines = plotting::plot_lines(cell);
  // Picked at once, while the line just dropped may still draw its data from 0: the view
  // takes the stream's times all the same.
  plotting::live::set_follow_span(*tab, plotting::live::FOLLOW_ALL);
  const auto& x_axis = cell.axis(plot::AxisSlot::X1);
  EXPECT_GT(x_axis.min(), 1.6e9) << "the view sits on the stream's times";
  ASSERT_TRUE(ui.frames_until([&] {
    return std::all_of(lines.begin(), lines.end(), [](const auto& drawn) {
      const auto data = plotting::draw_data_of(*drawn)->normal_series();
      return data && !data->empty() && data->x().front() > 1.6e9;
    });
  })) << "both lines draw at the stream's times";
  EXPECT_GT(x_axis.min(), 1.6e9) << "the view stays on the stream's times";
  // The view is held as a user's zoom holds it, its right edge short of the newest sample, so
  // that a refresh still on its way after the disconnect moves no column between the
  // screenshots below.
  plotting::live::glide::stop(*tab);
  const double newest = draw_data->normal_series()->x().back();
  cell.axis(plot::AxisSlot::X1).set_range(x_axis.min(), newest - 0.05 * (newest - x_axis.min()));

  // The outage: between the last sample before the stream's gap row and the first after it.
  const auto data = draw_data->normal_series();
  double before = NAN, after = NAN;
  for (std::size_t i = 1; i + 1 < data->size(); ++i) {
    if (std::isnan(data->y()[i])) {
      before = data->x()[i - 1];
      after = data->x()[i + 1];
      break;
    }
  }
  ASSERT_NEAR(after - before, 30.02, 0.01) << "the stream marks the outage";

  for (const auto& drawn : lines) drawn->no_legend = true;  // only the lines show their colour
  const auto shot = [&](bool with_lines) {
    for (const auto& drawn : lines) drawn->set_enabled(with_lines);
    return settled_screenshot(cell);
  };
  const gui::Image background = shot(false);
  const gui::Image image = shot(true);
  const auto& area = cell.layout()->plot_area;
  const plot::PlotSpace space = plot::plot_space(*cell.layout(), line->x_axis, line->y_axis);
  const int gap_from = static_cast<int>(std::ceil(space.to_px({before, 0}).x)) + 2;
  const int gap_to = static_cast<int>(std::floor(space.to_px({after, 0}).x)) - 2;
  ASSERT_GT(gap_to - gap_from, 100) << "the outage spans most of the plot";
  // Pixels of columns [from, to) inside the plot area of `image` that differ from `plain`.
  const auto lit = [&](const gui::Image& picture, int from, int to, const gui::Image& plain) {
    int count = 0;
    for (int x = std::max(from, static_cast<int>(area.x0) + 2);
         x < std::min(to, static_cast<int>(area.x1) - 2); ++x) {
      for (int y = static_cast<int>(area.y0) + 2; y < static_cast<int>(area.y1) - 2; ++y) {
        const std::size_t i = (static_cast<std::size_t>(y) * picture.width + x) * 4;
        int moved = 0;
        for (int k = 0; k < 3; ++k) moved += std::abs(picture.rgba[i + k] - plain.rgba[i + k]);
        count += moved > 30;
      }
    }
    return count;
  };
  EXPECT_EQ(lit(image, gap_from, gap_to, background), 0)
      << "columns " << gap_from << " to " << gap_to;
  EXPECT_GT(lit(image, gap_from - 30, gap_from - 2, background), 0)
      << "the lines before the outage";
  EXPECT_GT(lit(image, gap_to + 2, gap_to + 30, background), 0) << "the lines after it";
  if (HasFailure()) ui.save_screenshot("live_outage");

  // A band around the first line, half as wide as the view is tall, drawn alone.
  const auto& y_axis = cell.axis(line->y_axis);
  plotting::BandArgs args;
  args.mode = plotting::kAbsoluteMode;
  args.absolute = 0.25 * (y_axis.max() - y_axis.min());
  plotting::add_confidence_band(*tab, *line, args);
  const auto bands = plotting::confidence_bands_of(*line);
  ASSERT_EQ(bands.size(), 1u);
  bands.front()->no_legend = true;
  bands.front()->set_enabled(false);
  const gui::Image without_band = shot(false);
  bands.front()->set_enabled(true);
  const gui::Image band = shot(false);
  EXPECT_EQ(lit(band, gap_from, gap_to, without_band), 0) << "the band breaks with its line";
  EXPECT_GT(lit(band, gap_from - 30, gap_from - 2, without_band), 1000) << "the band before it";
  EXPECT_GT(lit(band, gap_to + 2, gap_to + 30, without_band), 1000) << "the band after it";
  // The SVG export fills the band as two outlines, one on each side of the outage.
  const std::string svg =
      exporting::render_document(exporting::take_snapshot(*tab, ui.viewport()), false);
  const auto filled = svg.find("fill-opacity");
  ASSERT_NE(filled, std::string::npos) << "the band is exported";
  const auto path = svg.rfind("<path d=\"", filled);
  ASSERT_NE(path, std::string::npos);
  const std::string outline = svg.substr(path, svg.find('"', path + 9) - path);
  EXPECT_EQ(std::count(outline.begin(), outline.end(), 'M'), 2) << outline.substr(0, 200);
  if (HasFailure()) ui.save_screenshot("live_outage_band");
}

// Four live channels of a 240 frames/s stream of 51 channels, plotted into the shown cell by an
// add-on (Plot.plot, one after another) or dropped there together, draw their lines across the
// cell at once, while the data flows. (A crowded cell that waited for its first image at rest
// stayed empty: live data never lets a plot settle.)
class LiveDrawTest : public LiveConnectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveDrawTest, FourLiveChannelsDrawAcrossTheCellWhileTheDataFlows) {
  const bool by_addon = GetParam();
  live::testing::FakePmu::Options options;
  // 23 voltage phasors and an analog: magnitudes and angles, frequency, its rate of change, the
  // analog, the mean voltage and the status word.
  options.pmus = {live::testing::pmu_spec(7, "BUS 7", true)};
  options.pmus.front().phasors.clear();
  for (int k = 1; k <= 23; ++k)
    options.pmus.front().phasors.push_back({"V" + std::to_string(k), 100000});
  options.data_rate = 240;
  options.real_time = true;
  options.phasor_step = 4000;  // lines apart from each other
  live::testing::FakePmu pmu(options);
  const live::ConnectionSettings settings = feeder(pmu.port());
  const auto source = live::connect(settings, 3);
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }, 20));
  const auto row = live_row();
  ASSERT_EQ(row->series_rows().size(), 51u);
  // A few seconds of data are held before the channels are plotted.
  ASSERT_TRUE(ui.frames_until([&] { return pmu.frames_sent() > 240 * 4; }, 30));

  const auto tab = subplot();
  auto& cell = *tab->plot_list()[0];
  if (by_addon) {
    const std::filesystem::path script = home.path() / "plot_live.py";
    std::ofstream(script) << "ADDON_NAME = 'Plot live'\n"
                             "def run(vexo):\n"
                             // The newest of that name: earlier tests' streams may be open still.
                             "    f = [f for f in vexo.files if f.name == '"
                          << row->display_label()
                          << "'][-1]\n"
                             "    plot = vexo.active_plot\n"
                             "    for k in range(1, 5):\n"
                             "        plot.plot(f.get_series('V%d Mag' % k))\n";
    std::vector<std::string> log;
    std::mutex log_mutex;
    core::ScopedLogObserver observer([&](const core::LogRecord& record) {
      std::lock_guard lock(log_mutex);
      log.emplace_back(record.message);
    });
    const auto finished = [&] {
      std::lock_guard lock(log_mutex);
      return std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("Add-on finished: Plot live") != std::string::npos ||
               line.find("Add-on 'Plot live'") != std::string::npos;
      });
    };
    addons::run_addon(script);
    ASSERT_TRUE(ui.frames_until(finished, 60));
  } else {
    files::ChannelRefs channels;
    for (const auto& series : row->series_rows())
      for (int k = 1; k <= 4; ++k)
        if (series->label().starts_with("V" + std::to_string(k) + " Mag"))
          channels.push_back(series->channel());
    ASSERT_EQ(channels.size(), 4u);
    plotting::drop_series_on_cell(*tab, cell, plotting::series_sources(channels));
    ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == 4; }, 20));
  }

  const auto lines = plotting::plot_lines(cell);
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) line->no_legend = true;  // only the lines show their colour
  // The data flows on into every line.
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return std::all_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return points_of(*line) > 0; });
      },
      30));
  std::vector<std::size_t> sizes;
  for (const auto& line : lines) sizes.push_back(points_of(*line));
  ASSERT_TRUE(ui.frames_until(
      [&] {
        for (std::size_t i = 0; i < lines.size(); ++i)
          if (points_of(*lines[i]) < sizes[i] + 240) return false;
        return true;
      },
      30));

  // Every line draws in the cell, over most of its width: in each of several frames, the
  // pixel columns of the plot area holding a pixel of a line's colour.
  const auto& area = cell.layout()->plot_area;
  const auto columns_of = [&](const gui::Image& image, const plot::Rgba& colour) {
    int columns = 0;
    for (int x = static_cast<int>(area.x0) + 2; x < static_cast<int>(area.x1) - 2; ++x) {
      for (int y = static_cast<int>(area.y0) + 2; y < static_cast<int>(area.y1) - 2; ++y) {
        if (near(pixel_at(image, x, y), Pixel{colour.r, colour.g, colour.b}, 40)) {
          ++columns;
          break;
        }
      }
    }
    return columns;
  };
  const int width = static_cast<int>(area.x1 - area.x0) - 4;
  for (int shot = 0; shot < 3; ++shot) {
    ui.frame(10);
    const gui::Image image = ui.screenshot();
    for (const auto& line : lines) {
      ASSERT_TRUE(line->color);
      EXPECT_GT(columns_of(image, *line->color), width / 3)
          << line->label() << " in frame " << shot << ": the cell draws it";
    }
    if (HasFailure()) {
      ui.save_screenshot(by_addon ? "live_addon_plot" : "live_drop_plot");
      break;
    }
  }
  if (by_addon) ui.save_screenshot("live_addon_plot_drawn");
}

INSTANTIATE_TEST_SUITE_P(Plotted, LiveDrawTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ByAnAddon" : "DroppedTogether");
});

// A peer that sends 50 frames a second, their stamps 0.45 periods early and late in turn, and
// loses the frame after every 48th: the seven frames after each loss lie early enough to pass
// for the lost one and those after it, so that only the eighth tells the loss. The
// plotted line breaks between the frames either side of each loss, and every table the line
// was drawn from keeps the rows it showed, also those that showed frames after a loss before
// the break went in ahead of them.
TEST_F(LiveConnectTest, ALostFrameBreaksThePlottedLineBetweenTheFramesEitherSideOfIt) {
  constexpr std::uint32_t between = 48;  // frames sent between two losses
  constexpr std::uint32_t passing = 7;   // frames after a loss that pass for the frames before
  live::testing::FakePmu::Options options;
  options.stamp_shift_s = [](std::uint32_t k) {
    const std::uint32_t i = k % between;
    const double off = i == between - 1 ? -0.45 : i < passing ? -0.3 : i % 2 ? 0.45 : -0.45;
    return (static_cast<double>(k / between) + off) / 50.0;
  };
  // At the pace of its stamps, so that tables come while a loss is not yet told.
  options.real_time = true;
  live::testing::FakePmu pmu(options);
  const auto source = live::connect(feeder(pmu.port()), 10);
  const auto line = plot_first_channel();
  ASSERT_TRUE(line);
  const auto draw_data = plotting::draw_data_of(*line);
  const std::string column = plotting::series_column(*line);
  // The first phasor counts the frames sent. Each table the line was drawn from is held with
  // the values it showed when it came.
  struct Held {
    data::DatasetPtr table;
    std::vector<double> values;
  };
  std::vector<Held> held;
  std::set<std::uint32_t> held_before_breaks;  // losses a table ended after before they were told
  plotting::XYPtr drawn;
  ASSERT_TRUE(ui.frames_until(
      [&] {
        const data::DatasetPtr table = draw_data->df();
        if (table && table->contains(column) && (held.empty() || held.back().table != table)) {
          const auto values = table->column(column).float64();
          held.push_back({table, {values.begin(), values.end()}});
          const auto last = static_cast<std::uint32_t>(values.back());
          if (last >= between && last % between < passing)
            held_before_breaks.insert(last / between);
        }
        drawn = draw_data->normal_series();
        return held_before_breaks.size() >= 3 && drawn && drawn->size() > 5 * between;
      },
      60, "five losses drawn, and tables held before three breaks"));
  // A frame after a loss is a multiple of 48, and the loss is told once the eighth frame after it
  // came.
  const auto y = drawn->y();
  std::vector<int> breaks_before;
  for (std::size_t i = 1; i + 1 < y.size(); ++i) {
    if (!std::isnan(y[i])) continue;
    EXPECT_EQ(y[i + 1], y[i - 1] + 1)
        << "a break between frames " << y[i - 1] << " and " << y[i + 1];
    breaks_before.push_back(static_cast<int>(y[i + 1]));
  }
  std::vector<int> losses;  // the first frame sent after each loss the line holds and told
  for (int k = static_cast<int>(between); k + static_cast<int>(passing) <= y.back(); k += between)
    if (k > static_cast<int>(y.front())) losses.push_back(k);
  EXPECT_GE(losses.size(), 4u);
  EXPECT_EQ(breaks_before, losses);
  const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (const Held& h : held) {
    const auto values = h.table->column(column).float64();
    EXPECT_TRUE(std::equal(values.begin(), values.end(), h.values.begin(), h.values.end(), same))
        << "a table of " << h.values.size() << " rows";
  }
}

// The progress window names what a hostile device sends, and the text holds still through
// the retries, the spells in which the data is on included: sampled in every frame, from the
// first time it shows until the device was connected again and the connection is back where
// it was.
TEST_F(LiveConnectTest, TheDiagnosisOfAHostileDeviceHoldsStillThroughTheRetries) {
  using Pmu = live::testing::FakePmu;
  struct Case {
    const char* name;
    Pmu::ConfigFault config;
    Pmu::DataFault data;
    const char* names;  // what the status line names in its brackets
  };
  const Case cases[] = {
      {"noise for data", Pmu::ConfigFault::none, Pmu::DataFault::garbage, ""},
      {"broken check words", Pmu::ConfigFault::none, Pmu::DataFault::bad_checksums,
       "with a bad checksum"},
      {"lying frame sizes", Pmu::ConfigFault::none, Pmu::DataFault::lying_sizes,
       "with a bad checksum"},
      {"a truncated configuration", Pmu::ConfigFault::truncated, Pmu::DataFault::none,
       "truncated configuration frame: "},
      {"65,535 PMUs", Pmu::ConfigFault::all_pmus, Pmu::DataFault::none,
       "truncated configuration frame: PMU 2 of 65,535: "},
      {"a close in the middle of a frame", Pmu::ConfigFault::closes_mid_frame, Pmu::DataFault::none,
       "the connection closed in the middle of a frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pmu::Options options;
    options.config_fault = c.config;
    options.data_fault = c.data;
    options.period_ms = 20;
    Pmu pmu(options);
    live::ConnectionSettings settings;
    settings.port = pmu.port();
    settings.idcode = 7;
    settings.name = "Hostile";
    const auto source = live::connect(settings, 10);
    const auto window = live::show_connect_progress(source);
    std::shared_ptr<gui::Text> status, hint;
    ASSERT_TRUE(ui.frames_until([&] {
      std::vector<std::shared_ptr<gui::Text>> texts;
      const std::function<void(const gui::Item&)> gather = [&](const gui::Item& item) {
        for (const auto& child : item.children()) {
          if (auto text = std::dynamic_pointer_cast<gui::Text>(child)) texts.push_back(text);
          gather(*child);
        }
      };
      gather(*window);
      if (texts.size() < 3) return false;
      status = texts[0];
      hint = texts[2];
      return true;
    }));
    const std::string diagnosis =
        "What arrives from 127.0.0.1:" + std::to_string(pmu.port()) + " is no valid C37.118 data (";
    // The state the connection is in when the device has it in hand, as at the first attempt.
    const std::string_view back_at =
        c.data != Pmu::DataFault::none ? live::STREAMING : live::RECONNECTING;
    int samples = 0;
    std::vector<std::string> wrong;
    const bool through = ui.frames_until(
        [&] {
          const std::string line = status->label();
          if (line.starts_with(diagnosis) || samples > 0) {
            ++samples;
            if (!line.starts_with(diagnosis) || line.find(c.names) == std::string::npos ||
                hint->label().starts_with("Check the host and port"))
              wrong.push_back(line + " | " + hint->label());
          }
          return samples > 0 && pmu.connections() >= 2 && source->state() == back_at;
        },
        40);
    EXPECT_TRUE(through) << status->label();
    EXPECT_GT(samples, 20);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << samples
                               << " frames, first: " << (wrong.empty() ? "" : wrong.front());
    ui.save_screenshot("live_hostile_" + std::to_string(&c - cases));
    source->close();
    ASSERT_TRUE(ui.frames_until([&] { return window->parent() == nullptr; }, 10));
  }
}

// The dialog's number fields each show their own stored setting, keep to their range, and what
// the user types is what Connect uses and stores.
TEST_F(LiveConnectTest, EachNumberFieldEditsItsOwnSetting) {
  live::ConnectionSettings last;
  last.transport = "tcp_udp";  // port, ID code and local UDP port all show
  last.port = 4001;
  last.idcode = 4002;
  last.udp_port = 4003;
  core::preferences().set("pmu_last_connection", core::Json::parse(last.as_dict().dump()));
  struct Case {
    const char* field;
    int live::ConnectionSettings::*setting;
    const char* typed;
    int stored;
  };
  const Case cases[] = {
      {"##port", &live::ConnectionSettings::port, "0", 1},  // the port starts at 1
      {"##idcode", &live::ConnectionSettings::idcode, "70000", 65535},
      {"##udp_port", &live::ConnectionSettings::udp_port, "4100", 4100},
  };

  click_menu("File", "Connect to PMU / Relay...");
  for (const auto& c : cases) {
    auto field = ui.find_as<gui::InputInt>(c.field);
    ASSERT_TRUE(field && field->show()) << c.field;
    EXPECT_EQ(field->value, last.*c.setting) << c.field;
    ui.click(*field);  // selects the whole number
    ui.type_text(c.typed);
    ui.frame();
  }
  ui.click(*ui.find("Connect"));
  ui.frame(2);
  const auto stored = live::ConnectionSettings::from_dict(
      nlohmann::ordered_json::parse(core::preferences().get("pmu_last_connection").dump()));
  for (const auto& c : cases) EXPECT_EQ(stored.*c.setting, c.stored) << c.field;
}

// The dialog offers the last connection's name, which a name typed over it replaces; its
// local-time box names the machine's zone, UTC included.
TEST_F(LiveConnectTest, ATypedNameReplacesTheLastAndTheLocalTimeBoxNamesTheZone) {
  const char* const zone = std::getenv("TZ");
  const std::optional<std::string> saved_zone =
      zone ? std::optional<std::string>(zone) : std::nullopt;
  const core::AtExit restore_zone([&] {
    if (saved_zone)
      ::setenv("TZ", saved_zone->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  });
  core::preferences().set("pmu_last_connection", core::Json::parse(feeder(4712).as_dict().dump()));
  const struct {
    const char* zone;
    const char* box;
  } zones[] = {{"UTC0", "Show times in local time (UTC) instead of UTC"},
               {"AEST-10", "Show times in local time (UTC+10:00) instead of UTC"},
               {"EST5", "Show times in local time (UTC-05:00) instead of UTC"}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    ::setenv("TZ", z.zone, 1);
    ::tzset();
    click_menu("File", "Connect to PMU / Relay...");
    const auto box = ui.find_as<gui::Checkbox>(z.box);
    ASSERT_TRUE(box && box->state().visible);
    if (std::string_view(z.zone) == "UTC0") ui.save_screenshot("live_connect_dialog_utc");
    const auto name = ui.find_as<gui::InputText>("##name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->value, "Feeder");
    ui.click(*name);
    ui.type_text("Bay 2");
    ui.frame(2);
    EXPECT_EQ(name->value, "Bay 2");
    ui.click(*ui.find("Cancel"));
    ui.frame(2);
  }
}

// Each protocol of the table, chosen in the dialog, shows its own fields, host label and note,
// and proposes its local UDP port over the default one.
TEST_F(LiveConnectTest, TheDialogShowsEachProtocolWithItsOwnFields) {
  const std::map<live::ConnectField, const char*> field_ids = {
      {live::ConnectField::port, "##port"},
      {live::ConnectField::idcode, "##idcode"},
      {live::ConnectField::transport, "##transport"},
      {live::ConnectField::udp_port, "##udp_port"},
      {live::ConnectField::multicast_group, "##multicast_group"},
  };
  core::preferences().set("pmu_last_connection",
                          core::Json::parse(live::ConnectionSettings{}.as_dict().dump()));
  for (const live::LiveProtocol& protocol : live::live_protocols()) {
    SCOPED_TRACE(protocol.code);
    click_menu("File", "Connect to PMU / Relay...");
    auto combo = ui.find_as<gui::Combo>("##protocol");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->choices.size(), live::live_protocols().size());
    combo->value = std::string(protocol.label);
    for (const auto& fn : combo->hooks.callback.fns()) fn(*combo);
    ui.frame(2);
    live::ConnectionSettings chosen;
    chosen.protocol = protocol.code;
    const std::vector<live::ConnectField> fields = protocol.fields(chosen);
    for (const auto& [field, id] : field_ids)
      EXPECT_EQ(ui.find(id)->state().visible, std::ranges::count(fields, field) == 1) << id;
    const bool listens = protocol.listens_only(chosen);
    EXPECT_EQ(ui.find("Source IP (filter):") != nullptr, listens);
    EXPECT_EQ(ui.find("Host / IP:") != nullptr, !listens);
    EXPECT_EQ(ui.find_as<gui::InputInt>("##udp_port")->value, protocol.proposed_udp_port);
    for (const live::LiveProtocol& other : live::live_protocols()) {
      if (other.note.empty()) continue;
      const auto note = ui.find(other.note);
      ASSERT_TRUE(note) << other.code;
      EXPECT_EQ(note->state().visible, &other == &protocol) << other.code;
    }
    ui.save_screenshot("live_connect_dialog_" + std::string(protocol.code));
    ui.click(*ui.find("Cancel"));
    ui.frame(2);
    EXPECT_FALSE(ui.find("Connect to PMU / Relay"));
  }
}

// A listening connection left without a source address accepts any sender; a client
// connection left without a host connects to this machine.
TEST_F(LiveConnectTest, AnEmptyHostMeansAnySourceOnlyWhenListening) {
  struct Case {
    const char* protocol;
    const char* transport;
    const char* stored_host;
  };
  const Case cases[] = {
      {"c37118", "udp_listen", ""},
      {"sel_cws", "tcp", ""},
      {"c37118", "tcp", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    live::ConnectionSettings last;
    last.protocol = c.protocol;
    last.transport = c.transport;
    last.host = "   ";
    core::preferences().set("pmu_last_connection", core::Json::parse(last.as_dict().dump()));
    click_menu("File", "Connect to PMU / Relay...");
    ASSERT_TRUE(ui.find("Connect")) << c.protocol << " " << c.transport;
    ui.click(*ui.find("Connect"));
    ui.frame(2);
    const auto stored = live::ConnectionSettings::from_dict(
        nlohmann::ordered_json::parse(core::preferences().get("pmu_last_connection").dump()));
    EXPECT_EQ(stored.host, c.stored_host) << c.protocol << " " << c.transport;
    live::shutdown_live();
    ui.frame(2);
  }
}

// The dialog's fields start on one line down the form; the progress window's buttons stay
// where they are however many lines its changing texts take.
TEST_F(LiveConnectTest, FieldsLineUpAndTheProgressButtonsStayPut) {
  live::ConnectionSettings last;
  last.port = 1;  // nothing listens there: the window keeps trying and its texts change
  core::preferences().set("pmu_last_connection", core::Json::parse(last.as_dict().dump()));
  click_menu("File", "Connect to PMU / Relay...");
  std::vector<float> field_left;
  for (const char* id : {"##protocol", "##name", "##host", "##port", "##idcode", "##keep_last"}) {
    auto field = ui.find(id);
    ASSERT_TRUE(field && field->state().visible) << id;
    field_left.push_back(field->state().rect.min.x);
  }
  for (float x : field_left) EXPECT_FLOAT_EQ(x, field_left.front());
  ui.save_screenshot("live_connect_dialog");

  ui.click(*ui.find("Connect"));
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Keep Trying in Background") != nullptr; }));
  ui.frame(2);
  auto cancel = ui.find("Cancel");
  ASSERT_TRUE(cancel);
  gui::Item* window = cancel->parent();
  while (window && !dynamic_cast<gui::Window*>(window)) window = window->parent();
  ASSERT_TRUE(window);
  std::optional<float> top;
  for (const std::string& status : {std::string("Short."), std::string(400, 'x') + " long"}) {
    for (const auto& child : ui.find("##progress_texts")->children())
      if (auto text = std::dynamic_pointer_cast<gui::Text>(child)) text->set_label(status);
    ui.frame(2);
    const float y = cancel->state().rect.min.y;
    if (!top) top = y;
    EXPECT_FLOAT_EQ(y, *top) << status.size();
    EXPECT_LE(cancel->state().rect.max.y, window->state().rect.max.y);
  }
  ui.save_screenshot("live_connect_progress");
  ui.click(*cancel);
  ui.frame(2);
}

std::vector<std::string> labels_of(const gui::Item& parent) {
  std::vector<std::string> out;
  for (const auto& child : parent.children()) out.push_back(child->label());
  return out;
}

bool toast_shown(const std::string& message) {
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message == message) return true;
  return false;
}

// A peer whose clock steps back an hour (its time source corrected) while its line is plotted:
// the stream's file starts again at the new time, the line draws what comes from then on, in
// the view, and a toast says what happened.
TEST_F(LiveConnectTest, AStreamWhoseClockStepsBackStartsAgainAtTheNewTimeAndSaysSo) {
  std::atomic<bool> stepped_back{false};  // by the test, once the line is drawn
  live::testing::FakePmu::Options options;
  options.data_rate = 30;
  options.stamp_shift_s = [&](std::uint32_t) { return stepped_back ? -3600.0 : 0.0; };
  live::testing::FakePmu pmu(options);
  const auto source = live::connect(feeder(pmu.port()), 10);
  const auto line = plot_first_channel();
  ASSERT_TRUE(line);
  const auto tab = subplot();
  auto& cell = *tab->plot_list()[0];
  const auto draw_data = plotting::draw_data_of(*line);
  ASSERT_TRUE(ui.frames_until([&] { return plotting::live::glide::active(*tab); }, 20))
      << "the view follows the stream";
  stepped_back = true;
  const std::string told =
      "Feeder: the time of its frames went back 60 min; the live view starts again from the "
      "new time.";
  ASSERT_TRUE(ui.frames_until([&] { return toast_shown(told); }, 20)) << "the user is told";
  const double start = live_row()->model()->metadata.start_time_or(0);
  const auto& x_axis = cell.axis(plot::AxisSlot::X1);
  // 6 s of the new time: the line's data starts an hour back, and the view, which followed
  // the stream, follows the new rows alone instead of spanning the old and the new time.
  const auto on_the_new_time = [&] {
    const auto data = draw_data->normal_series();
    if (!data || data->empty()) return false;
    const double first = data->x().front(), last = data->x().back();
    return first < start - 3000 && last - first > 6 && x_axis.min() < last && x_axis.max() > first;
  };
  ASSERT_TRUE(ui.frames_until(on_the_new_time, 30)) << "the line goes on at the new time";
  const auto data = draw_data->normal_series();
  EXPECT_GE(x_axis.min(), data->x().front() - 1) << "the view starts at the new rows";
  EXPECT_LT(x_axis.max() - x_axis.min(), 60) << "the view is as wide as the new rows";
  EXPECT_TRUE(plotting::live::glide::active(*tab)) << "the view follows on";
  EXPECT_LT(data->x().back(), start) << "only the new time's data, an hour before the old";
  EXPECT_EQ(
      std::count_if(data->y().begin(), data->y().end(), [](double y) { return std::isnan(y); }), 0)
      << "no gap row";
  EXPECT_TRUE(live_row()->header_text().ends_with("[LIVE]"));
  source->disconnect();
  ui.save_screenshot("live_clock_stepped_back");
}

// A peer that sends the last second's frames once more every two seconds, byte for byte (a
// gateway re-sending its buffer), while its line is plotted: the frames sent again are
// dropped, the line keeps every frame from the first on, with no gap and nothing to tell.
TEST_F(LiveConnectTest, AStreamThatSendsFramesAgainKeepsItsRows) {
  live::testing::FakePmu::Options options;
  options.data_rate = 30;
  options.resend_every = 60;
  options.resend_frames = 30;
  std::set<const void*> shown_before;  // toasts of the tests before
  for (const auto& toast : gui::toasts().toasts()) shown_before.insert(toast.get());
  live::testing::FakePmu pmu(options);
  const auto source = live::connect(feeder(pmu.port()), 10);
  const auto line = plot_first_channel();
  ASSERT_TRUE(line);
  const auto draw_data = plotting::draw_data_of(*line);
  const double start = live_row()->model()->metadata.start_time_or(0);
  const auto span = [&] {
    const auto data = draw_data->normal_series();
    return data && !data->empty() ? data->x().back() - data->x().front() : 0.0;
  };
  ASSERT_TRUE(ui.frames_until([&] { return pmu.resends() >= 3 && span() > 6.5; }, 30))
      << "the line goes on past three seconds sent again";
  const auto data = draw_data->normal_series();
  EXPECT_NEAR(data->x().front(), start, 1e-3) << "the line still starts at the first frame";
  EXPECT_EQ(static_cast<long>(data->size()), std::lround(span() * 30) + 1)
      << "one point per frame, none twice, none lost";
  EXPECT_EQ(
      std::count_if(data->y().begin(), data->y().end(), [](double y) { return std::isnan(y); }), 0)
      << "no gap row";
  for (const auto& toast : gui::toasts().toasts())
    if (!shown_before.contains(toast.get())) {
      EXPECT_EQ(toast->message.find("Feeder:"), std::string::npos) << toast->message;
    }
  EXPECT_GT(source->all_streams().front()->buffer().dropped_out_of_order.load(), 60);
  ui.save_screenshot("live_frames_sent_again");
  source->disconnect();
}

// Closing the live file whose channel is plotted, from its row's menu, ends what fed it: its
// source, whose last open file it was, is closed, the PMU sees the connection end, and the line
// keeps the data it had without growing any more.
TEST_F(LiveConnectTest, ClosingTheLastFileOfAConnectionClosesItAndItsLineStopsGrowing) {
  live::testing::FakePmu::Options options;
  options.period_ms = 20;
  live::testing::FakePmu pmu(options);
  const auto source = live::connect(feeder(pmu.port()), 10);
  const auto line = plot_first_channel();
  ASSERT_TRUE(line);
  const auto points = [&] { return plotting::draw_data_of(*line)->normal_series()->size(); };
  const auto first = points();
  ASSERT_TRUE(ui.frames_until([&] { return points() > first + 10; }, 20)) << "the line grows";

  // The test holds no row: the menu's entry is all that refers to it.
  ui.click(*live_row(), gui::MouseButton::right);
  ui.frame(2);
  ASSERT_TRUE(ui.find("Close File"));
  ui.click(*ui.find("Close File"));
  ASSERT_TRUE(ui.frames_until([&] { return live_row() == nullptr; }));
  ASSERT_TRUE(ui.frames_until([&] { return pmu.connections_ended() == 1; }, 20))
      << "the PMU sees the connection closed";
  EXPECT_TRUE(source->stopped());
  EXPECT_TRUE(live::active_sources().empty());
  // With no source left the updater ends: nothing can feed the line from then on.
  ASSERT_TRUE(ui.frames_until([] { return !live::LiveUpdater::instance().running(); }, 20));
  ui.frame(3);
  const auto kept = points();
  EXPECT_GT(kept, first + 10) << "the line keeps its data";
  ui.frame(10);
  EXPECT_EQ(points(), kept) << "and no longer grows";
  ui.save_screenshot("live_file_closed");
  EXPECT_EQ(pmu.connections(), 1) << "nothing connects again";
}

TEST_F(LiveConnectTest, TheLiveFileMenuFollowsTheStreamAndRecords) {
  live::ConnectionSettings settings;
  settings.name = "Bay 3";
  auto source = live::LivePmuSource::create(settings, 10);  // never started: stopped
  const auto device = live::testing::pmu_spec(7);
  const auto cfg = std::make_shared<const live::c37118::StreamConfig>(
      live::c37118::parse_config(live::c37118::testing::config_frame(7, {device}, 50)));
  source->on_config(cfg);
  for (int i = 0; i < 3; ++i)
    source->on_data(cfg, {1700000000.0 + i * 0.02, 0, {{1.0 * i, 0, 0, 0, 0, 0}}});
  live::LiveUpdater::instance().tick({source});
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }));
  const auto row = live_row();
  const auto stream = row->live_stream();

  auto menu = std::make_shared<gui::Group>();
  app::add_live_file_menu_entries(*row, *menu);
  EXPECT_EQ(labels_of(*menu), (std::vector<std::string>{"PMU: disconnected", "Reconnect",
                                                        "Start Recording...", "Keep Last"}));
  const std::string dot(gui::icon_dot), blank(gui::icon_blank);
  EXPECT_EQ(labels_of(*menu->children().back()),
            (std::vector<std::string>{blank + " 1 min", blank + " 5 min", dot + " 10 min",
                                      blank + " 30 min", blank + " 1 h", blank + " 2 h",
                                      blank + " 4 h", blank + " 8 h"}));

  // The row's own right-click menu carries them, after the file's entries and before its end.
  ui.click(*row, gui::MouseButton::right);
  ui.frame();
  const auto popup = row->find_as<gui::Popup>("menu");
  ASSERT_TRUE(popup && popup->is_open());
  const auto entries = labels_of(*popup);
  const auto status = std::find(entries.begin(), entries.end(), "PMU: disconnected");
  ASSERT_NE(status, entries.end());
  EXPECT_EQ(std::vector<std::string>(status, entries.end()),
            (std::vector<std::string>{"PMU: disconnected", "Reconnect", "Start Recording...",
                                      "Keep Last", "Close File"}));
  ui.save_screenshot("live_file_menu");
  popup->close();
  ui.frame();

  const std::string bad = (home.path() / "no such folder" / "r.csv").string();
  live::start_recording(stream, bad);
  EXPECT_FALSE(stream->recorder());
  const std::string good = (home.path() / "feeder.csv").string();
  live::start_recording(stream, good);
  EXPECT_TRUE(toast_shown("Recording Bay 3 to feeder.csv"));
  source->set_retention_minutes(120);
  auto again = std::make_shared<gui::Group>();
  app::add_live_file_menu_entries(*row, *again);
  EXPECT_EQ(labels_of(*again).at(0), "PMU: disconnected, REC");
  EXPECT_EQ(labels_of(*again).at(2), "Stop Recording");
  EXPECT_EQ(labels_of(*again->children().back()).at(5), dot + " 2 h");
  live::stop_recording(stream);
  EXPECT_TRUE(toast_shown("Saved 3 frames to feeder.csv"));
  live::stop_recording(stream);  // nothing records any more: no second toast

  auto plain = std::make_shared<gui::Group>();
  auto ordinary = trazzo::test::open_test_file("plain.csv", std::make_shared<files::FileModel>());
  app::add_live_file_menu_entries(*ordinary, *plain);
  EXPECT_TRUE(plain->children().empty());
}

// A file dialog that answers every save with one path.
class AnsweringDialog : public platform::FileDialog {
 public:
  explicit AnsweringDialog(std::filesystem::path answer) : answer_(std::move(answer)) {}
  void open_files(const platform::OpenFilesRequest&, platform::FilesChosen done) override {
    done({});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({answer_});
  }

 private:
  std::filesystem::path answer_;
};

// A fake PMU sending a frame every 20 ms, with the shell's file dialog answering `recording`
// where a connection asks where to record.
struct RecordedPmu {
  static live::testing::FakePmu::Options every_20_ms() {
    live::testing::FakePmu::Options options;
    options.period_ms = 20;
    return options;
  }
  explicit RecordedPmu(const std::filesystem::path& recording)
      : shell{core::app().services<app::ShellServices>(),
              app::ShellServices{.file_dialog = std::make_shared<AnsweringDialog>(recording)}},
        pmu{every_20_ms()} {}
  core::ScopedOverride<app::ShellServices> shell;
  live::testing::FakePmu pmu;
};

// A recording asked for in the connect dialog keeps the frames of a PMU that changes its layout
// mid-stream: the new layout's file in the sidebar records too, in a file of its own named
// after the layout, and the user is told where the recording goes on.
TEST_F(LiveConnectTest, ARecordingGoesOnInANewFileWhenThePmuChangesItsLayout) {
  // The UI clock runs in real time; the test moves it on past the settle time by hand.
  core::ManualClock clock{core::ui_now()};
  clock.run_in_real_time();
  core::ScopedUiClock installed_clock{clock};
  const std::filesystem::path recording = home.path() / "rec.csv";
  RecordedPmu recorded{recording};
  live::testing::FakePmu& pmu = recorded.pmu;
  ASSERT_NO_FATAL_FAILURE(connect_recording(pmu.port()));
  const auto first = live_row()->live_stream();
  ASSERT_TRUE(first->recorder());
  ASSERT_TRUE(ui.frames_until([&] { return first->recorder()->rows() >= 10; }, 40));

  clock.advance(live::LivePmuSource::LAYOUT_SETTLE_S);
  pmu.change_layout({live::testing::pmu_spec(7, "BUS 7", true)});
  ASSERT_TRUE(ui.frames_until([&] { return live_rows().size() == 2; }, 60));
  const auto rows = live_rows();
  const auto next_row = rows[0]->live_stream() == first ? rows[1] : rows[0];
  const auto next = next_row->live_stream();
  ASSERT_TRUE(next->recorder()) << "the recording goes on";
  EXPECT_EQ(next->recorder()->path(), (home.path() / "rec_layout2.csv").string());
  ASSERT_TRUE(ui.frames_until([&] { return next->recorder()->rows() >= 10; }, 60));
  EXPECT_TRUE(toast_shown(
      "Feeder: PMU configuration changed - continuing in a new file (recording continues in "
      "rec_layout2.csv)"));
  ASSERT_TRUE(ui.frames_until([&] { return next_row->header_text().ends_with("[LIVE, REC]"); }, 20))
      << next_row->header_text();
  EXPECT_TRUE(first->retired());
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message.find("recording continues") != std::string::npos)
            return toast->state == gui::ToastState::shown;
        return false;
      },
      20, "the toast to be shown"));
  ui.save_screenshot("live_recording_continues");

  // Each file holds its layout's columns, and the second goes on where the first ended.
  first->source()->close();
  ASSERT_TRUE(ui.frames_until([&] { return !next->recorder(); }, 20));
  const auto lines_of = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const auto before = lines_of(recording), after = lines_of(home.path() / "rec_layout2.csv");
  ASSERT_GE(before.size(), 11u);
  ASSERT_GE(after.size(), 11u);
  EXPECT_EQ(before[0].find(",AN"), std::string::npos) << before[0];
  EXPECT_NE(after[0].find(",AN"), std::string::npos) << after[0];
  EXPECT_LT(before.back().substr(0, 26), after[1].substr(0, 26)) << "later frames, in order";
}

// A stream recorded to a CSV file while nine channels of a file are dropped on a new tab, fifty
// times:
// with no input at all, the program's own frame loop draws the new tab's bake once it is done,
// and the stream's newest rows in its line once the tab is shown again.
TEST_F(LiveConnectTest, WhileAStreamIsRecordedEveryBakeOnAnotherTabReachesTheScreenWithoutInput) {
  const std::filesystem::path recording = home.path() / "rec.csv";
  RecordedPmu recorded{recording};
  live::testing::FakePmu& pmu = recorded.pmu;
  ASSERT_NO_FATAL_FAILURE(connect_recording(pmu.port()));
  const auto live_tab = subplot();
  const auto live_line = plot_first_channel();
  ASSERT_TRUE(live_line);

  // Nine channels of 60,000 samples: their drop on a new tab shows its coming bake.
  const auto path = home.path() / "long.csv";
  {
    std::ofstream out(path);
    out << "time";
    for (int c = 0; c < 9; ++c) out << ",ch" << c;
    out << "\n";
    for (int i = 0; i < 60000; ++i) {
      out << i * 0.001;
      for (int c = 0; c < 9; ++c) out << "," << (i % (97 + c)) * 0.1;
      out << "\n";
    }
  }
  auto loaded = loaders::load_single_file(path);
  const auto file = sidebar::open_file_row(loaded.at(0).name, loaded.at(0).model);
  sidebar::selection().refresh();
  ui.frame(2);
  files::ChannelRefs channels;
  for (const auto& row : file->series_rows()) channels.push_back(row->channel());
  ASSERT_EQ(channels.size(), 9u);

  // The time of the newest sample a line draws.
  const auto newest_time = [](const gui::Item& line) {
    const auto draw_data = plotting::draw_data_of(line);
    const auto data = draw_data ? draw_data->normal_series() : nullptr;
    return data && !data->empty() ? data->x().back() : 0.0;
  };
  const auto& raster = plotting::raster::LineRaster::instance();
  auto& loop = ui.context().loop();
  ui.clock().run_in_real_time();
  const auto books = app::main_window().plot_book_tab_bar.lock();
  const auto plots = plotting::find_tab_bar(*books->selected());
  // Passes of the program's own loop, waiting for input as the program does, until `done`
  // holds; the minute only ends a run that would otherwise hang.
  const auto passes_until = [&](const auto& done) {
    ui.viewport().wait_for_input = true;
    const core::AtExit harness_frames([&] { ui.viewport().wait_for_input = false; });
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < give_up;) {
      if (done()) return true;
      loop.pass();
    }
    return done();
  };
  for (int run = 1; run <= 50; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const auto tab = plotting::add_subplot(*plots);
    plots->select(*tab->tab());
    ASSERT_TRUE(ui.frames_until([&] { return subplot() == tab && tab->cells_built(); }, 20));
    auto& cell = *tab->plot_list()[0];
    bool dropped = false;
    plotting::CellDropOptions options;
    options.on_done = [&](const plotting::SeriesItems&) { dropped = true; };
    plotting::drop_series_on_cell(*tab, cell, plotting::series_sources(channels), options);
    std::uint64_t frozen_at = 0;
    ASSERT_TRUE(passes_until([&] {
      if (!frozen_at && dropped && raster.is_frozen(cell)) frozen_at = ui.viewport().frame_count();
      return frozen_at && ui.viewport().frame_count() > frozen_at;
    })) << "the drop's bake, drawn: dropped "
        << dropped << ", frozen " << raster.is_frozen(cell) << ", baking "
        << raster.bake_in_progress() << ", frames " << ui.viewport().frame_count();
    // The live tab, left while the stream went on, draws its newest rows once shown again.
    plots->select(*live_tab->tab());
    const double held = newest_time(*live_line);
    ASSERT_TRUE(passes_until([&] {
      return subplot() == live_tab && newest_time(*live_line) > held;
    })) << "the live line, drawn again";
  }
  // Left for another tab, then disconnected: shown again, the live tab draws the rows that
  // came while it was left, and its picture settles on them.
  const auto other = plotting::add_subplot(*plots);
  plots->select(*other->tab());
  ASSERT_TRUE(ui.frames_until([&] { return subplot() == other; }, 20));
  const double left_at = newest_time(*live_line);
  ui.frames_for(0.5);
  const auto row = live_row();
  ui.click(*row, gui::MouseButton::right);
  ui.frame(2);
  ASSERT_TRUE(ui.find("Disconnect"));
  ui.click(*ui.find("Disconnect"));
  ASSERT_TRUE(ui.frames_until([&] { return pmu.connections_ended() == 1; }, 20));
  plots->select(*live_tab->tab());
  std::uint64_t settled_at = 0;
  ASSERT_TRUE(passes_until([&] {
    if (subplot() != live_tab || newest_time(*live_line) <= left_at) return false;
    if (!settled_at && !raster.settling(*live_tab)) settled_at = ui.viewport().frame_count();
    return settled_at && ui.viewport().frame_count() > settled_at;
  })) << "the live tab, drawn anew: its line ends at "
      << newest_time(*live_line) << ", left at " << left_at;
}

// "Record everything to a CSV file" and then "Disconnect" in the file's menu while the PMU
// sends: the recording holds every frame the file's live table holds.
TEST_F(LiveConnectTest, ARecordingHoldsEveryFrameTheLiveTableHoldsAfterDisconnect) {
  const std::filesystem::path recording = home.path() / "rec.csv";
  RecordedPmu recorded{recording};
  live::testing::FakePmu& pmu = recorded.pmu;
  ASSERT_NO_FATAL_FAILURE(connect_recording(pmu.port()));
  const auto row = live_row();
  const auto stream = row->live_stream();
  ASSERT_TRUE(stream->recorder());
  ASSERT_TRUE(ui.frames_until([&] { return stream->recorder()->rows() >= 20; }, 40));

  ui.click(*row, gui::MouseButton::right);
  ui.frame(2);
  ASSERT_TRUE(ui.find("Disconnect"));
  ui.click(*ui.find("Disconnect"));
  ASSERT_TRUE(ui.frames_until([&] { return pmu.connections_ended() == 1; }, 20));
  const auto table_rows = [&] {
    const auto table = row->model()->df.load();
    return table ? table->row_count() : 0;
  };
  const std::size_t held = stream->build_df().first->row_count();
  ASSERT_TRUE(ui.frames_until([&] { return table_rows() == held; }, 20))
      << "the file's table shows the last frames";
  std::ifstream in(recording);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, held + 1) << "the header and every frame of the live table";
}

// A PMU that gives its device a new ID code with each configuration: while the new one is held
// back, and its data left out, the row says that it waits for the configuration to hold still,
// not that it is live; once the configuration has held still the new device is live in a file
// of its own.
TEST_F(LiveConnectTest, ARowWhoseNewConfigurationIsHeldBackSaysItWaits) {
  core::ManualClock clock{core::ui_now()};
  clock.run_in_real_time();
  core::ScopedUiClock installed_clock{clock};
  live::testing::FakePmu::Options options;
  options.period_ms = 20;
  options.pmus = {live::testing::pmu_spec(1000, "ROT0")};
  live::testing::FakePmu pmu(options);
  live::ConnectionSettings settings = feeder(pmu.port());
  settings.name = "";
  const auto source = live::connect(settings, 3);
  ASSERT_TRUE(ui.frames_until(
      [&] { return live_row() && live_row()->header_text().ends_with("ROT0  [LIVE]"); }, 40));
  const auto row = live_row();

  pmu.change_layout({live::testing::pmu_spec(1001, "ROT1")});
  ASSERT_TRUE(ui.frames_until(
      [&] { return row->header_text().ends_with("ROT0  [waiting for config to settle]"); }, 40))
      << row->header_text();
  EXPECT_EQ(live_rows().size(), 1u);
  ui.frame(3);
  ui.save_screenshot("live_waits_for_configuration");

  clock.advance(live::LivePmuSource::LAYOUT_SETTLE_S);
  ASSERT_TRUE(ui.frames_until([&] { return live_rows().size() == 2; }, 40));
  const auto rows = live_rows();
  const auto next = rows[0] == row ? rows[1] : rows[0];
  ASSERT_TRUE(ui.frames_until([&] { return next->header_text().ends_with("ROT1  [LIVE]"); }, 40))
      << next->header_text();
  EXPECT_TRUE(row->header_text().ends_with("ROT0  [config changed]")) << row->header_text();
  source->close();
}

// A PMU that flips between two channel layouts every few frames: the window keeps its one file,
// and the user reads, once, why the new layout is not followed.
// Peers that change their configuration every few frames: one flips its PMU's layout, the
// other gives its PMU a new ID code each time.
class LiveConfigChurnTest : public LiveConnectTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool rotates_id() const { return GetParam(); }
  // The configuration after `change` changes, and a data frame of it.
  live::ConfigPtr config(int change) const {
    const auto n = static_cast<unsigned>(change);
    const auto pmu = rotates_id() ? live::testing::pmu_spec(1000 + n, "ROT" + std::to_string(n))
                                  : live::testing::pmu_spec(7, "BUS 7", change % 2 == 1);
    return std::make_shared<const live::c37118::StreamConfig>(
        live::c37118::parse_config(live::c37118::testing::config_frame(7, {pmu}, 50)));
  }
  static live::c37118::DataFrameValues frame(const live::ConfigPtr& cfg, double t, double value) {
    std::vector<double> row(cfg->pmus.at(0).columns().size(), 0.0);
    row[0] = value;
    return {t, 0, {row}};
  }
};

TEST_P(LiveConfigChurnTest, APmuThatKeepsChangingItsConfigurationKeepsItsFileAndIsToldWhyOnce) {
  // The UI clock runs in real time; the test moves it on past the settle time by hand.
  core::ManualClock clock{core::ui_now()};
  clock.run_in_real_time();
  core::ScopedUiClock installed_clock{clock};
  live::ConnectionSettings settings;
  settings.name = rotates_id() ? "Bay 6" : "Bay 5";
  auto source = live::LivePmuSource::create(settings, 10);  // fed here as its receiver would
  source->on_config(config(0));
  double t = 1700000000.0;
  for (int i = 0; i < 3; ++i) source->on_data(config(0), frame(config(0), t += 0.02, i));
  live::LiveUpdater::instance().tick({source});
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }));
  const auto first_row = live_row();

  int change = 0;
  for (; change < 39; ++change) {
    const auto cfg = config(change + 1);
    source->on_config(cfg);
    source->on_data(cfg, frame(cfg, t += 0.02, 2));
    live::LiveUpdater::instance().tick({source});
    ui.frame();
  }
  const std::string message =
      settings.name +
      ": the PMU changes its configuration faster than it can be followed - its data in the new "
      "layout is left out until the configuration holds still for 10 s";
  ASSERT_TRUE(ui.frames_until([&] { return toast_shown(message); }));
  std::shared_ptr<gui::Toast> toast;
  for (const auto& shown : gui::toasts().toasts())
    if (shown->message == message) toast = shown;
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->count, 1) << "told once, however often it changes";
  EXPECT_EQ(source->all_streams().size(), 1u);
  EXPECT_EQ(live_rows().size(), 1u) << "no new file per change";

  // The toast is on screen with its text, drawn as the program draws its toasts.
  gui::ToastCenter::Services services;
  services.clock = core::ui_now;
  services.accent = [](std::optional<gui::NotificationKind>) { return ImVec4(1, 0.7f, 0.2f, 1); };
  services.text_color = [] { return ImVec4(0.9f, 0.9f, 0.9f, 1); };
  gui::toasts().set_services(services);
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  struct Detach {
    ~Detach() { gui::toasts().detach(); }
  } detach;
  ASSERT_TRUE(ui.frames_until([&] {
    gui::toasts().tick();
    return toast->state == gui::ToastState::shown && toast->window;
  }));
  for (int i = 0; i < 3; ++i) {
    ui.frame();
    gui::toasts().tick();
  }
  const std::string name = rotates_id() ? "live_id_rotates" : "live_layout_flips";
  const auto shot = ui.screenshot();
  ui.save_screenshot(name + "_told_once");
  const auto box = ui_test::box_of(toast->window->state().rect);
  EXPECT_GT(box.x1 - box.x0, 100);
  const auto seen = ui_test::measure(shot, box);
  EXPECT_GT(ui_test::contrast(seen.strongest, seen.background), 3.0) << "the message is drawn";
  gui::toasts().dismiss_all();

  // The changes stop: once the configuration has held still, the newest is followed in a
  // file of its own, and the first file stops being live.
  clock.advance(live::LivePmuSource::LAYOUT_SETTLE_S);
  const auto last = config(change);
  for (int i = 0; i < 3; ++i) source->on_data(last, frame(last, t += 0.02, 4));
  live::LiveUpdater::instance().tick({source});
  ASSERT_TRUE(ui.frames_until([&] { return live_rows().size() == 2; }));
  ui.frame(3);
  const auto rows = live_rows();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), first_row), 1);
  EXPECT_EQ(first_row->status_tag(), "config changed");
  for (const auto& row : rows)
    if (row != first_row) {
      EXPECT_NE(row->status_tag(), "config changed");
    }
  ui.save_screenshot(name + "_settled");
  source->close();
}

INSTANTIATE_TEST_SUITE_P(Peers, LiveConfigChurnTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "RotatesIdCode" : "FlipsLayout";
});

}  // namespace
}  // namespace trazzo::ui_test
