#include <cfloat>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/live_stream_wiring.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "gui/fonts.hpp"
#include "live/c37118/stream.hpp"
#include "live/frame_builder.hpp"
#include "live/live_source.hpp"
#include "live/live_updater.hpp"
#include "live/ui/services.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/test_file_rows.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

namespace c = live::c37118;

class LiveFileWidgetTest : public MainWindowTest {
 protected:
  // install_live_services fills the live rows' and the live lines' services; they end with
  // the test.
  core::ScopedOverride<live::LiveUiServices> live_ui_{core::app().services<live::LiveUiServices>()};
  core::ScopedOverride<plotting::live::LiveLinesServices> lines_{
      core::app().services<plotting::live::LiveLinesServices>()};

  LiveFileWidgetTest() {
    // The program's font, whose icons the live rows show.
    gui::add_default_font(ui.viewport());
    show_main_window();
    app::install_live_services();
    live::ConnectionSettings settings;
    settings.name = "North";
    settings.local_time = false;
    source = live::LivePmuSource::create(settings, 10);
    c::testing::PmuSpec pmu;
    pmu.station = "BUS 7";
    pmu.idcode = 1;
    pmu.phasors = {{"VA", 100000}};
    cfg = std::make_shared<const c::StreamConfig>(
        c::parse_config(c::testing::config_frame(1, {pmu}, 50)));
    source->on_config(cfg);
  }
  ~LiveFileWidgetTest() override {
    live::shutdown_live();
    live::set_live_services({});
  }

  void push(double t, double value) { source->on_data(cfg, {t, 0, {{value, 0, 0, 0, 0, 0}}}); }
  void tick() { live::LiveUpdater::instance().tick({source}); }
  std::shared_ptr<app::LivePmuFileWidget> live_row() {
    auto area = sidebar::selection().file_area();
    for (const auto& child : area->children())
      if (auto row = std::dynamic_pointer_cast<app::LivePmuFileWidget>(child)) return row;
    return nullptr;
  }

  std::shared_ptr<live::LivePmuSource> source;
  live::ConfigPtr cfg;
};

TEST_F(LiveFileWidgetTest, AStreamShowsAsAFileRowWhoseHeaderEndsWithTheLiveTag) {
  push(1700000000.0, 1);
  push(1700000000.02, 2);
  tick();
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }));
  const auto row = live_row();
  EXPECT_TRUE(files::file_store().get(row->record_uid())->live_stream) << "a stream feeds it";
  EXPECT_EQ(row->label(), "North");
  EXPECT_TRUE(row->header_text().ends_with(" North  [disconnected]")) << row->header_text();
  ui.frame(2);
  ui.save_screenshot("live_file_row");
  // The header's icons are the font's own glyphs, never its "?" for a missing one.
  const std::string header_text = row->header_text();
  const ImFont& font = *ImGui::GetIO().Fonts->Fonts[0];
  for (const char* at = header_text.c_str(); *at;) {
    unsigned int code = 0;
    at += ImTextCharFromUtf8(&code, at, nullptr);
    EXPECT_NE(font.FindGlyphNoFallback(static_cast<ImWchar>(code)), nullptr) << std::hex << code;
  }
  // Before the name: the blank spacer and the closed file's arrow, one small shape taller than
  // wide, where "??" would be wider than tall.
  const gui::Image shot = ui.screenshot();
  const gui::Rect r = row->state().rect;
  const std::string icons = header_text.substr(0, header_text.find(" North"));
  const int x0 = static_cast<int>(r.min.x),
            x1 = x0 +
                 static_cast<int>(sidebar::header_padding_x * ui.viewport().dpi() +
                                  font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, icons.c_str()).x) +
                 1;
  const ui_test::Pixel ground = ui_test::pixel_at(shot, x0 + 1, static_cast<int>(r.min.y) + 1);
  int left = x1, right = -1, top = static_cast<int>(r.max.y), bottom = -1;
  for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
    for (int x = x0; x < x1; ++x)
      if (ui_test::contrast(ui_test::pixel_at(shot, x, y), ground) > 3.0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, left) << "an icon is drawn before the name";
  EXPECT_GT(bottom - top, right - left) << "one arrow pointing right";
  EXPECT_EQ(row->model()->df->row_count(), 2u);
  EXPECT_EQ(row->series_rows().size(), 6u);

  row->rename("South");
  EXPECT_TRUE(row->header_text().ends_with(" South  [disconnected]"));
  EXPECT_EQ(row->label(), "South");
  ui.frame();
  EXPECT_EQ(source->all_streams().at(0)->label(), "South");

  test::TempFolder dir;
  source->all_streams().at(0)->start_recording((dir.path() / "r.csv").string());
  EXPECT_TRUE(row->header_text().ends_with("[disconnected, REC]"));
  source->all_streams().at(0)->stop_recording();

  push(1700000000.04, 3);
  tick();
  ASSERT_TRUE(ui.frames_until([&] { return row->model()->df->row_count() == 3; }));
}

// A stream's file name is its file record's: a rename that no row draws (an add-on's, or one
// while the file's row is out of view) is what the stream says at once.
TEST_F(LiveFileWidgetTest, AStreamsFileNameIsItsRecordsWhetherItsRowIsDrawnOrNot) {
  push(1700000000.0, 1);
  push(1700000000.02, 2);
  tick();
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }));
  const auto row = live_row();
  const auto stream = source->all_streams().at(0);
  EXPECT_EQ(stream->label(), "North");
  row->set_show(false);
  ui.frame(2);
  document::live_document().rename_file(row->record_uid(), "West");
  EXPECT_EQ(stream->label(), "West");
  ui.frame(2);
  EXPECT_EQ(stream->label(), "West");
  EXPECT_EQ(row->label(), "West");
}

TEST_F(LiveFileWidgetTest, ClosingTheFileDetachesTheStreamForGood) {
  push(1700000000.0, 1);
  push(1700000000.02, 2);
  tick();
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }));
  live_row()->close();
  ui.frame(2);
  push(1700000000.04, 3);
  tick();
  const auto stream = source->all_streams().at(0);
  EXPECT_FALSE(stream->file());
  tick();
  ui.frame(2);
  EXPECT_EQ(live_row(), nullptr);
}

TEST_F(LiveFileWidgetTest, SeriesTooltipsShowTheBufferedSpanAndLatestValueAsOfEachHover) {
  push(1700000000.0, 1);
  push(1700000090.0, 2.5);
  tick();
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }));
  const auto row = live_row();
  ui.click({row->state().rect.min.x + 80, row->state().rect.center().y});  // opens the file
  ui.frame(2);
  std::shared_ptr<sidebar::SeriesWidget> magnitude;
  for (const auto& series : row->series_rows())
    if (series->label().find("VA") != std::string::npos &&
        series->label().find("ang") == std::string::npos &&
        series->label().find("Ang") == std::string::npos)
      magnitude = series;
  ASSERT_TRUE(magnitude) << "no magnitude row";
  const auto title = [&] {
    const auto& body = magnitude->tooltip()->children().front();
    return body->children().empty() ? std::string()
                                    : std::string(body->children().front()->label());
  };
  const auto hover = [&] {
    ui.move_mouse({10, 10});
    ui.frame(2);
    ui.move_mouse(magnitude->state().rect.center());
    ui.frame(2);
  };
  hover();
  ASSERT_TRUE(ui.frames_until([&] { return title().find("LIVE, last 90 s") != std::string::npos; }))
      << title();
  EXPECT_NE(title().find(", latest "), std::string::npos) << title();

  push(1700000150.0, 7);  // 150 s buffered now
  tick();
  ASSERT_TRUE(ui.frames_until([&] { return row->model()->df->row_count() == 3; }));
  hover();
  ASSERT_TRUE(ui.frames_until([&] {
    return title().find("LIVE, last 2.5 min") != std::string::npos;
  })) << title();
}

// Refreshes ten times a second come faster than a moving view's detail pass waits for: every
// refresh still redraws its plot at full detail, so that a plotted line holds the detail of
// its view and a scatter series (which only full-detail passes draw) shows the newest samples.
TEST_F(LiveFileWidgetTest, EachRefreshAtTenPerSecondDrawsTheNewDataAtFullDetail) {
  // Enough lines that the cell draws coarse lines while its view moves, and no frozen image
  // to show the detail instead.
  test::ScopedPreferences preferences{{"pmu_refresh_hz", 10},
                                      {"interaction_points", 100},
                                      {"downsample_multiplier", 4.0},
                                      {"raster_at_rest", false}};
  constexpr double start = 1700000000.0;
  constexpr double rate = 50.0;
  int pushed = 0;
  const auto push_for = [&](double seconds) {
    for (const int end = pushed + static_cast<int>(seconds * rate); pushed < end; ++pushed)
      push(start + pushed / rate, std::sin(pushed * 0.37) + 0.01 * pushed);
  };
  push_for(60.0);
  tick();
  ASSERT_TRUE(ui.frames_until([&] { return live_row() != nullptr; }));
  std::shared_ptr<plotting::PlotTab> tab;
  ASSERT_TRUE(ui.frames_until([&] {
    tab = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
    return tab != nullptr;
  }));
  auto& cell = *tab->plot_list()[0];
  const auto rows = live_row()->series_rows();
  for (std::size_t i = 0; i < 40; ++i) {
    plotting::simulate_series_drop(*tab, rows.at(i % rows.size())->channel(), cell, {});
    ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == i + 1; }));
  }
  const auto line = plotting::plot_lines(cell).at(0);
  const auto scatter = plotting::set_line_series_type(*plotting::plot_lines(cell).at(1),
                                                      plotting::SeriesType::Scatter);
  ASSERT_TRUE(scatter);
  ui.frames_for(0.5);
  ASSERT_TRUE(ui.frames_until([&] { return tab->downsampling_at_rest(); }));

  auto& raster = plotting::raster::LineRaster::instance();
  const auto drawn = [&](const plot::PlotSeries& series) { return raster.series_xy(series); };
  // What the passes of one refresh deliver, waited for without drawing a frame: frames move
  // the UI clock, and a refresh comes every 0.1 s of it.
  const auto delivered = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
      ui.context().queue().run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  for (int refresh = 0; refresh < 15; ++refresh) {
    SCOPED_TRACE(refresh);
    push_for(0.1);
    tick();
    const double newest = start + (pushed - 1) / rate;
    // The scatter's newest drawn sample is at most the glide's lag behind the newest one.
    ASSERT_TRUE(delivered([&] {
      const auto points = drawn(*scatter);
      return points && !points->x.empty() && points->x.back() >= newest - 0.5;
    })) << "the scatter shows the newest samples";
    const auto& x = cell.axis(plot::AxisSlot::X1);
    const double width = cell.layout()->plot_area.width();
    const double in_view = (x.max() - x.min()) * rate;
    ASSERT_TRUE(delivered([&] {
      const auto points = drawn(*line);
      return points && static_cast<double>(points->x.size()) >= std::min(in_view, 2.0 * width);
    })) << "the line holds full detail: "
        << drawn(*line)->x.size() << " points for " << in_view << " samples in " << width << " px";
    ui.frames_for(0.1);
  }
}

TEST_F(LiveFileWidgetTest, OrdinaryRowsAreNoLiveFiles) {
  auto model = std::make_shared<files::FileModel>();
  auto plain_row = trazzo::test::open_test_file("plain", model);
  EXPECT_FALSE(files::file_store().get(plain_row->record_uid())->live_stream);
}

}  // namespace
}  // namespace trazzo::ui_test
