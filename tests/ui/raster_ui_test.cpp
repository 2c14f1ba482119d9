// Plots in the real window at rest and in motion: a still plot freezes into one texture that
// looks exactly like its live drawing, thaws on every change of its pixels, and a grid of
// large series gets its detail after each pan and zoom.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "core/span_trace.hpp"
#include "data/downsample/pyramid.hpp"
#include "gui/containers.hpp"
#include "gui/gl.hpp"
#include "gui/window.hpp"
#include "plotting/downsampling/display_scale.hpp"
#include "plotting/downsampling/scatter_raster.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/cpu_canvas.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_downsampling/scatter_overlays.hpp"
#include "plotting/theme_refresh.hpp"
#include "support/plotted_series.hpp"
#include "ui/harness/harness.hpp"
#include "ui/scoped_bake_budget.hpp"

namespace trazzo::plotting {
namespace {

using raster::LineRaster;
using ui_test::UiTest;

// Batches as small as a slow renderer's make a few dozen lines a bake of several steps.
constexpr raster::BakeBudget slow_renderer_batches{0.01, 10000, 150000};

struct Tab {
  std::shared_ptr<gui::TabBar> books;
  std::shared_ptr<PlotTab> widget;
};

Tab plot_tab(gui::Item& root) {
  auto window = root.add<gui::Window>("Main");
  window->primary = true;
  window->no_title_bar = true;
  auto books = window->add<gui::TabBar>("##books");
  auto book = add_plot_book(*books, "Book 1");
  return {books, subplot_of(*plot_tabs_in_bar(*plot_tab_bar_of(*book)).front())};
}

// Draw data holding a noisy wave of `n` points over [0, 100] seconds and its pyramid.
SeriesDrawDataPtr wave_draw_data(std::size_t n, double phase) {
  std::vector<double> x(n);
  std::vector<float> y(n);
  std::uint64_t state = 12345 + static_cast<std::uint64_t>(phase * 1000);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 100.0 * static_cast<double>(i) / static_cast<double>(n);
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double noise = static_cast<double>(state >> 40) / static_cast<double>(1 << 24) - 0.5;
    y[i] = static_cast<float>(std::sin(x[i] * 0.3 + phase) + 0.2 * noise);
  }
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(data::downsample::make_xy(x, y));
  draw_data->set_pyramid(std::make_shared<const Pyramid>(data::downsample::build_pyramid(x, y)));
  return draw_data;
}

// The series of `draw_data` named `name`, drawn as `type`, on the secondary Y axis when `y2`.
std::shared_ptr<plot::PlotSeries> add_series(PlotCell& cell, const SeriesDrawDataPtr& draw_data,
                                             const std::string& name = "wave",
                                             SeriesType type = SeriesType::Line, bool y2 = false) {
  auto item = plot_record(cell, named_series(name, type, y2), draw_data);
  notify_content_changed(cell);
  return item;
}

bool frozen(const PlotCell& cell) { return LineRaster::instance().is_frozen(cell); }

ImVec2 centre_of(const PlotCell& cell) {
  const auto& a = cell.layout()->plot_area;
  return {static_cast<float>((a.x0 + a.x1) / 2), static_cast<float>((a.y0 + a.y1) / 2)};
}

// How two screenshots differ inside the cell's plot area: the largest difference of any channel,
// and how many channels differ by more than 1.
struct Difference {
  int largest = 0;
  std::size_t above_one = 0;
  std::size_t channels = 0;
};
Difference compare(const gui::Image& a, const gui::Image& b, const PlotCell& cell) {
  const auto& area = cell.layout()->plot_area;
  Difference d;
  for (int y = static_cast<int>(std::ceil(area.y0)); y < static_cast<int>(area.y1); ++y) {
    for (int x = static_cast<int>(std::ceil(area.x0)); x < static_cast<int>(area.x1); ++x) {
      for (int c = 0; c < 4; ++c) {
        const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4 + c;
        const int delta = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        d.largest = std::max(d.largest, delta);
        d.above_one += delta > 1 ? 1 : 0;
        ++d.channels;
      }
    }
  }
  return d;
}

// Where the legend entry of `series` is: found by hovering over the top left of the plot area.
std::optional<ImVec2> legend_entry(ui_test::Harness& ui, const PlotCell& cell,
                                   const std::shared_ptr<plot::PlotSeries>& series) {
  const auto& area = cell.layout()->plot_area;
  for (float dy = 4; dy < 60; dy += 4) {
    for (float dx = 4; dx < 160; dx += 8) {
      const ImVec2 at(static_cast<float>(area.x0) + dx, static_cast<float>(area.y0) + dy);
      ui.move_mouse(at);
      ui.frame();
      if (cell.legend_hovered() == series) return at;
    }
  }
  return std::nullopt;
}

// Through OpenGL, and in memory as on a software renderer.
TEST_F(UiTest, StillPlotFreezesIntoOneTextureEqualToItsLiveDrawing) {
  const core::AtExit as_the_renderer_says([] { raster::bake_in_memory(std::nullopt); });
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  std::vector<std::shared_ptr<plot::PlotSeries>> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(add_series(cell, wave_draw_data(20000, i * 1.3)));
  // Steps, and a series on the second Y axis.
  lines.push_back(add_series(cell, wave_draw_data(300, 0.4), "wave", SeriesType::Stairs));
  lines.push_back(add_series(cell, wave_draw_data(5000, 2.2), "wave", SeriesType::Line, true));
  ui.move_mouse({2, 2});
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "through OpenGL");
    raster::bake_in_memory(in_memory);
    LineRaster::instance().invalidate(cell);
    ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
    ui.frame(2);
    const auto& children = cell.children();
    auto texture = std::dynamic_pointer_cast<raster::RasterTexture>(children.front());
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->show());
    for (const auto& line : lines)
      EXPECT_EQ(line->data()->x.size(), 3u) << "parked lines draw a stub";

    const gui::Image still = ui.screenshot();
    ui.save_screenshot(in_memory ? "frozen_in_memory" : "frozen_through_opengl");
    LineRaster::instance().invalidate(cell, false);
    const gui::Image live = ui.screenshot();
    EXPECT_FALSE(frozen(cell));
    EXPECT_GT(lines[0]->data()->x.size(), 1000u);
    EXPECT_TRUE(cell.axis(plot::AxisSlot::Y2).enabled);
    // The bake draws over a copy of the live backdrop with the same blending, crossings included.
    const Difference d = compare(still, live, cell);
    EXPECT_LE(d.largest, 1) << d.above_one << " of " << d.channels
                            << " channels differ by more than 1";
    EXPECT_NE(still.rgba, gui::Image::filled(still.width, still.height, 0).rgba);
  }
}

// However few points its lines draw, every shown cell is baked once its view has been still for
// the settle delay: its frozen image is its live drawing.
TEST_F(UiTest, SmallCellsAreFrozenAfterTheSettleDelay) {
  struct Case {
    const char* name;
    int columns;
    std::size_t points;  // per line, one line per cell
    SeriesType type;
  };
  const Case cases[] = {
      {"one line of fifty points", 1, 50, SeriesType::Line},
      {"three cells of steps of a hundred points", 3, 100, SeriesType::Stairs},
      {"two cells of 4,000 points", 2, 4000, SeriesType::Line},
  };
  ui.move_mouse({2, 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [books, widget] = plot_tab(ui.root());
    widget->change_subplot_count(1, c.columns);
    ui.frame(2);
    const auto cells = widget->plot_list();
    std::vector<std::shared_ptr<plot::PlotSeries>> lines;
    for (int i = 0; i < c.columns; ++i)
      lines.push_back(add_series(*cells[i], wave_draw_data(c.points, i * 0.9), "wave", c.type));
    const auto all_frozen = [&] {
      return std::all_of(cells.begin(), cells.begin() + c.columns,
                         [](const auto& cell) { return frozen(*cell); });
    };
    ASSERT_TRUE(ui.frames_until(all_frozen));
    ui.frame(2);
    for (int i = 0; i < c.columns; ++i) {
      auto texture = std::dynamic_pointer_cast<raster::RasterTexture>(cells[i]->children().front());
      ASSERT_TRUE(texture) << "cell " << i;
      EXPECT_TRUE(texture->show()) << "cell " << i;
      EXPECT_EQ(lines[i]->data()->x.size(), 3u) << "cell " << i << ": its line draws a stub";
    }
    const gui::Image still = ui.screenshot();
    for (int i = 0; i < c.columns; ++i) LineRaster::instance().invalidate(*cells[i], false);
    const gui::Image live = ui.screenshot();
    for (int i = 0; i < c.columns; ++i) {
      const Difference d = compare(still, live, *cells[i]);
      EXPECT_LE(d.largest, 1) << "cell " << i << ": " << d.above_one << " of " << d.channels
                              << " channels differ by more than 1";
    }
    books->parent()->remove();
    ui.frame(2);
  }
}

// Pixels of the cell's plot area in exactly `color`: the middle of a line drawn in it.
std::size_t pixels_in(const gui::Image& image, const PlotCell& cell, plot::Rgba color) {
  const auto& area = cell.layout()->plot_area;
  std::size_t n = 0;
  for (int y = static_cast<int>(std::ceil(area.y0)); y < static_cast<int>(area.y1); ++y) {
    for (int x = static_cast<int>(std::ceil(area.x0)); x < static_cast<int>(area.x1); ++x) {
      const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      n += p[0] == color.r && p[1] == color.g && p[2] == color.b ? 1 : 0;
    }
  }
  return n;
}

TEST_F(UiTest, CrowdedPlotShowsItsComingBakeInsteadOfDrawingItsLinesLive) {
  auto& raster = LineRaster::instance();
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  const plot::Rgba magenta{255, 0, 255, 255};
  const auto add_magenta = [&](double phase) {
    auto line = add_series(cell, wave_draw_data(20000, phase));
    line->color = magenta;
    line->line_weight = 3.0;
    line->no_legend = true;  // only the lines show the colour
    return line;
  };
  add_magenta(0.0);
  add_magenta(1.3);
  ui.move_mouse({2, 2});
  ui.frame();
  ASSERT_TRUE(raster.waits_for_bake(cell));
  EXPECT_EQ(pixels_in(ui.screenshot(), cell, magenta), 0u) << "no line drawn live";
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  EXPECT_FALSE(raster.waits_for_bake(cell));
  EXPECT_GT(pixels_in(ui.screenshot(), cell, magenta), 500u) << "the bake shows the lines";

  // New series wait for the next bake again; a mouse button held ends the wait and the lines
  // draw live.
  add_magenta(2.6);
  ui.frame();
  EXPECT_TRUE(raster.waits_for_bake(cell));
  ui.mouse_down();
  ui.frame();
  ui.frame();
  EXPECT_FALSE(raster.waits_for_bake(cell));
  EXPECT_GT(pixels_in(ui.screenshot(), cell, magenta), 500u);
  ui.mouse_up();
  ui.frame();
  EXPECT_FALSE(raster.waits_for_bake(cell)) << "the wait ended for good";
}

// On a software renderer a bake's pool takes every core while a frame of many live lines takes
// the renderer's threads: a frame that only moves the pointer over the plot while its bake runs
// shows the picture kept from the frame before, with the readout of the values under the pointer
// drawn over it, and renders none of the plot's lines again; the bake goes on to its end.
TEST_F(UiTest, PointerMovesDuringABakeShowTheKeptPictureAndTheBakeEnds) {
  raster::bake_in_memory(true);
  const core::AtExit as_the_renderer_says([] { raster::bake_in_memory(std::nullopt); });
  // A line a batch, however fast the machine draws: the bake lasts many frames.
  const ui_test::ScopedBakeBudget small_batches({0.01, 10000, 20000, 0.0});
  auto& raster = LineRaster::instance();
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  for (int i = 0; i < 40; ++i) add_series(cell, wave_draw_data(20000, i * 0.15));
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  const ImVec2 centre = centre_of(cell);
  ui.move_mouse(centre);
  // A view of its own: its lines draw live until it is baked again.
  cell.axis(plot::AxisSlot::X1).set_range(10, 90);
  ASSERT_TRUE(ui.frames_until([&] { return raster.bake_in_progress(); }, 10, "a bake started"));
  // The frame that copies the bake's backdrop, drawn whole.
  const gui::Image drawn_whole = ui.screenshot();
  ASSERT_FALSE(frozen(cell));
  ASSERT_FALSE(raster.waits_for_bake(cell)) << "its lines draw live";

  int moves = 0, kept_frames = 0, rendered_whole = 0;
  gui::Image from_kept;  // once the pointer is back where it was
  while (raster.bake_in_progress() && moves < 400) {
    core::span_trace::start();
    ui.move_mouse({centre.x + static_cast<float>(moves % 16) * 3, centre.y});  // and its frame
    const auto spans = core::span_trace::stop();
    const auto has = [&](std::string_view name) {
      return std::any_of(spans.begin(), spans.end(),
                         [&](const core::span_trace::Span& s) { return s.name == name; });
    };
    if (moves == 16) from_kept = ui.screenshot();
    if (moves++ == 0) continue;  // where the pointer was: the picture shown
    if (has("render draw data")) ++rendered_whole;
    if (has("show kept picture")) ++kept_frames;
  }
  ASSERT_GT(moves, 16) << "the bake lasted a few frames";
  EXPECT_EQ(rendered_whole, 0) << "no frame of the pointer alone drew the live lines again";
  EXPECT_EQ(kept_frames, moves - 1);
  const Difference d = compare(drawn_whole, from_kept, cell);
  EXPECT_EQ(d.largest, 0) << d.above_one << " of " << d.channels << " channels differ";
  EXPECT_TRUE(ui.frames_until([&] { return frozen(cell); })) << "the bake ended";
}

// A frame of many live lines costs a software renderer tens of milliseconds: the frame that draws
// the new view of a wheel step over a plot of hundreds of them keeps its picture at once, and the
// first move of the pointer after it, before the bake of that view starts, shows the picture with
// the readout drawn over it instead of rendering every line again, and so does the bake's first
// frame, once it has read the pixels under the lines.
TEST_F(UiTest, FirstPointerMoveAfterAWheelStepOverAHeavyPlotShowsTheKeptPicture) {
  raster::bake_in_memory(true);
  const core::AtExit as_the_renderer_says([] { raster::bake_in_memory(std::nullopt); });
  auto& raster = LineRaster::instance();
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  std::vector<std::shared_ptr<plot::PlotSeries>> lines;
  for (int i = 0; i < 600; ++i) lines.push_back(add_series(cell, wave_draw_data(20000, i * 0.01)));
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  const ImVec2 centre = centre_of(cell);
  ui.move_mouse(centre);
  // What the viewport rendered in `step`'s frames, and the last frame it presented.
  struct Rendered {
    std::vector<std::string> spans;
    gui::Image picture;
    bool has(std::string_view span) const {
      return std::find(spans.begin(), spans.end(), span) != spans.end();
    }
  };
  const auto rendered = [&](const std::function<void()>& step) {
    ui.viewport().set_retrieve_framebuffer(true);
    core::span_trace::start();
    step();
    Rendered r;
    for (const auto& span : core::span_trace::stop()) r.spans.push_back(span.name);
    ui.viewport().set_retrieve_framebuffer(false);
    r.picture = *ui.viewport().framebuffer().image;
    return r;
  };

  std::vector<raster::SeriesDataPtr> before;
  for (const auto& line : lines) before.push_back(raster.series_xy(*line));
  const Rendered step = rendered([&] {
    ui.wheel(1.0f);
    // The detail of the new view, waited for without drawing a frame (frames move the UI clock,
    // and the bake starts once a settle delay of it has passed since the step), then drawn.
    const auto delivered = [&] {
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (raster.series_xy(*lines[i]) == before[i]) return false;
      return true;
    };
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(ui_test::Harness::wait_patience_seconds);
    while (!delivered() && std::chrono::steady_clock::now() < end) {
      ui.context().queue().run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(delivered()) << "the new view's detail came";
    ui.frame();
  });
  ASSERT_FALSE(frozen(cell));
  ASSERT_FALSE(raster.waits_for_bake(cell)) << "its new view draws its lines live";
  ASSERT_FALSE(raster.bake_in_progress()) << "the first move comes before the bake";
  EXPECT_TRUE(step.has("render draw data"));
  EXPECT_TRUE(step.has("keep picture"));

  const Rendered moved = rendered([&] { ui.move_mouse({centre.x + 6, centre.y + 3}); });
  EXPECT_FALSE(moved.has("render draw data")) << "no line drawn again";
  EXPECT_TRUE(moved.has("show kept picture"));

  // The frame that reads the bake's backdrop (the pixels under the lines), with the pointer back
  // where the view was drawn whole, renders only what lies under them and shows the rest from the
  // kept picture: the picture drawn whole.
  Rendered backdrop;
  const auto read_in_frame = [&] {
    for (const auto& span : core::span_trace::stop()) backdrop.spans.push_back(span.name);
    if (backdrop.has("read pixels")) return true;
    backdrop.spans.clear();
    core::span_trace::start();
    return false;
  };
  ui.viewport().set_retrieve_framebuffer(true);
  core::span_trace::start();
  ui.move_mouse(centre);
  ASSERT_TRUE(ui.frames_until(read_in_frame, 5.0, "the backdrop read"));
  ui.viewport().set_retrieve_framebuffer(false);
  backdrop.picture = *ui.viewport().framebuffer().image;
  EXPECT_FALSE(backdrop.has("render draw data")) << "no line drawn again";
  EXPECT_TRUE(backdrop.has("render until pixel read"));
  EXPECT_TRUE(backdrop.has("show kept picture"));
  const Difference shown = compare(backdrop.picture, step.picture, cell);
  EXPECT_EQ(shown.largest, 0) << shown.above_one << " of " << shown.channels << " channels differ";
  // The bake drawn over that backdrop is the live drawing once the lines have their detail back,
  // but for the rounding of a few of the hundreds of blends a pixel takes.
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }, 5.0, "the bake's end"));
  const gui::Image still = ui.screenshot();
  raster.invalidate(cell, false);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return widget->downsampling_at_rest() && !ui.context().queue().has_ready() &&
               std::all_of(lines.begin(), lines.end(),
                           [](const auto& line) { return line->data()->x.size() > 3; });
      },
      5.0, "the lines' detail"));
  const Difference baked = compare(still, ui.screenshot(), cell);
  EXPECT_LE(baked.largest, 2);
  EXPECT_LE(baked.above_one, baked.channels / 10000)
      << baked.above_one << " of " << baked.channels << " channels differ by more than 1";
}

TEST_F(UiTest, ComingBakeShowsNothingOfTheBakeDroppedBeforeIt) {
  // A line a batch, however fast the machine draws: the bake is seen part drawn.
  const ui_test::ScopedBakeBudget small_batches({0.01, 10000, 20000, 0.0});
  auto& raster = LineRaster::instance();
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  const plot::Rgba magenta{255, 0, 255, 255}, green{0, 255, 0, 255};
  std::vector<std::shared_ptr<plot::PlotSeries>> lines;
  for (int i = 0; i < 24; ++i) {
    auto line = add_series(cell, wave_draw_data(20000, i * 0.7));
    line->color = magenta;
    line->line_weight = 3.0;
    line->no_legend = true;  // only the lines show the colour
    lines.push_back(std::move(line));
  }
  // All of their points in view: a bake of several batches.
  cell.axis(plot::AxisSlot::X1).set_range(0, 100);
  cell.axis(plot::AxisSlot::Y1).set_range(-1.5, 1.5);
  ui.move_mouse({2, 2});
  // Part of the lines shows while the bake goes on (a bake that finished unseen is redone).
  bool partly_shown = false;
  for (int attempt = 0; attempt < 5 && !partly_shown; ++attempt) {
    ASSERT_TRUE(ui.frames_until([&] {
      partly_shown = raster.waits_for_bake(cell) && raster.bake_in_progress() &&
                     pixels_in(ui.screenshot(), cell, magenta) > 0;
      return partly_shown || frozen(cell);
    }));
    if (partly_shown) break;
    raster.invalidate(cell);
    raster.series_added(cell, 24 * 20000);
  }
  ASSERT_TRUE(partly_shown);
  // The lines change colour: that bake is dropped, and the next draws on its image. From the
  // first frame that shows part of the new drawing on, nothing of the old one shows.
  for (const auto& line : lines) line->color = green;
  raster.invalidate(cell);
  bool new_drawing = false;
  std::size_t old_pixels = 0;
  ASSERT_TRUE(ui.frames_until([&] {
    const gui::Image shown = ui.screenshot();
    new_drawing = new_drawing || pixels_in(shown, cell, green) > 0;
    if (new_drawing) old_pixels += pixels_in(shown, cell, magenta);
    return frozen(cell);
  }));
  EXPECT_EQ(old_pixels, 0u) << "a line of the dropped bake shows with the new one";
  EXPECT_GT(pixels_in(ui.screenshot(), cell, green), 500u);
}

// As the renderer says: in memory on a software renderer, through OpenGL elsewhere.
TEST_F(UiTest, EachOfBakesOneAfterAnotherEqualsItsLiveDrawing) {
  const ui_test::ScopedBakeBudget small_batches(slow_renderer_batches);
  auto& raster = LineRaster::instance();
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  for (int i = 0; i < 12; ++i) {
    auto line = add_series(cell, wave_draw_data(20000, i * 0.7));
    if (i % 3 == 0) line->line_weight = 2.5;  // thick lines overlap at their joints
    if (i % 4 == 1)
      line->color = plot::Rgba{40, 200, 120, 140};  // translucent lines blend where they cross
  }
  // All of their points in view: bakes of several batches.
  cell.axis(plot::AxisSlot::X1).set_range(0, 100);
  cell.axis(plot::AxisSlot::Y1).set_range(-1.5, 1.5);
  ui.move_mouse({2, 2});
  const auto frozen_equals_live = [&](const char* bake) {
    SCOPED_TRACE(bake);
    ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
    ui.frame(2);
    const gui::Image still = ui.screenshot();
    raster.invalidate(cell, false);
    const gui::Image live = ui.screenshot();
    ASSERT_EQ(still.width, live.width);
    const Difference d = compare(still, live, cell);
    EXPECT_LE(d.largest, 1) << d.above_one << " of " << d.channels
                            << " channels differ by more than 1";
    if (std::string_view(bake) == "the first") {
      ui_test::Harness::save_image(still, "many_lines_frozen");
      ui_test::Harness::save_image(live, "many_lines_live");
    }
  };
  frozen_equals_live("the first");

  // Dropped after its first batches: the next bake draws on the same window-sized image.
  raster.schedule(*widget);
  ASSERT_TRUE(ui.frames_until([&] { return raster.bake_in_progress(); }));
  ui.frame();
  raster.invalidate(cell);
  frozen_equals_live("one after a dropped one");

  // Another window size between two bakes, smaller and then larger again.
  for (const ImVec2 size : {ImVec2(700, 480), ImVec2(800, 600)}) {
    ui.viewport().set_size(size);
    ASSERT_TRUE(ui.frames_until([&] { return !frozen(cell); }));
    frozen_equals_live(size.x < 800 ? "in a smaller window" : "in a larger window");
  }
}

// A bake in memory snaps each corner of a line to the 1/256 of a pixel the screen's rasteriser
// snaps it to, which counts the window's rows from the top: at any height of the plot, the ends
// of short segments that lie a hair from a pixel's centre light the pixels the live drawing
// lights. Upright and level segments apart from each other, one unit a pixel, their ends swept
// in steps of 1/32768 of a pixel across the two places beside a centre where a snap flips, on
// rows and columns all over the plot.
TEST_F(UiTest, SegmentEndsAHairFromAPixelCentreBakeAsTheyDrawLiveAtEveryPlotHeight) {
  raster::bake_in_memory(true);
  const core::AtExit as_the_renderer_says([] { raster::bake_in_memory(std::nullopt); });
  ui.move_mouse({2, 2});
  for (const int height : {548, 561, 576, 587, 600, 613, 629, 644}) {
    SCOPED_TRACE("window height " + std::to_string(height));
    ui.viewport().set_size(ImVec2(800, static_cast<float>(height)));
    auto [books, widget] = plot_tab(ui.root());
    auto& cell = *widget->plot_list()[0];
    // One unit a pixel: a point's pixel lies x right of the plot area's left edge and y above
    // its bottom edge. Set twice, as the tick labels of the new range take their room.
    const auto one_unit_a_pixel = [&] {
      ui.frame(2);
      const plot::Rect a = cell.layout()->plot_area;
      cell.axis(plot::AxisSlot::X1).set_range(0, a.width());
      cell.axis(plot::AxisSlot::Y1).set_range(0, a.height());
      ui.frame(2);
      return cell.layout()->plot_area;
    };
    one_unit_a_pixel();
    const plot::Rect area = one_unit_a_pixel();
    const double left = std::ceil(area.x0), top = std::ceil(area.y0);
    const int rows = static_cast<int>(area.y1 - top) - 10;
    // Segment k's offset from a centre: about half a snap before or after it.
    constexpr int kSteps = 32;
    const auto hair = [](int k) {
      return (k % 2 == 0 ? 1.0 : -1.0) / 512 + (k / 2 - kSteps / 2) / 32768.0;
    };
    struct Line {
      std::vector<double> x;
      std::vector<float> y;
      void add(double px, double py, const plot::Rect& a) {
        x.push_back(px - a.x0);
        y.push_back(static_cast<float>(a.y1 - py));
      }
      void gap() {
        x.push_back(x.back());
        y.push_back(std::nanf(""));
      }
    };
    Line upright, level;
    double column = left + 2;
    for (int k = 0; k < 2 * kSteps; ++k) {
      const double row = top + 1 + (k * 37) % rows;
      const int length = 2 + k % 5;
      // 0.3 of a pixel right of a column's centre, its ends near rows' centres.
      upright.add(left + 2 + 5 * k + 0.8, row + 0.5 + hair(k), area);
      upright.add(left + 2 + 5 * k + 0.8, row + length + 0.5 + hair(k), area);
      upright.gap();
      // 0.3 of a pixel below a row's centre, its ends near columns' centres.
      level.add(column + 0.5 + hair(k), row + 0.8, area);
      level.add(column + length + 0.5 + hair(k), row + 0.8, area);
      level.gap();
      column += length + 2;
    }
    ASSERT_LT(column, area.x1);
    for (const Line* line : {&upright, &level}) {
      auto draw_data = std::make_shared<SeriesDrawData>();
      draw_data->set_normal_series(data::downsample::make_xy(line->x, line->y));
      add_series(cell, draw_data);
    }
    const plot::Rect drawn_in = one_unit_a_pixel();
    ASSERT_TRUE(drawn_in.x0 == area.x0 && drawn_in.y0 == area.y0 && drawn_in.x1 == area.x1 &&
                drawn_in.y1 == area.y1);
    ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
    ui.frame(2);
    const gui::Image still = ui.screenshot();
    LineRaster::instance().invalidate(cell, false);
    const gui::Image live = ui.screenshot();
    const Difference d = compare(still, live, cell);
    EXPECT_LE(d.largest, 1) << d.above_one << " of " << d.channels
                            << " channels differ by more than 1";
    books->parent()->remove();
    ui.frame(2);
  }
}

// The checks that drive a bake and watch a frozen plot read its series once, and again only when
// they or the view change: a cell of many series costs its checks no walk of them, frame after
// frame, while nothing changes.
TEST_F(UiTest, ChecksOfACellOfManySeriesWalkItsSeriesOnlyWhenTheyOrTheViewChange) {
  auto& raster = LineRaster::instance();
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  const auto draw_data = wave_draw_data(2000, 0.5);
  for (int i = 0; i < 400; ++i) add_series(cell, draw_data);
  cell.axis(plot::AxisSlot::X1).set_range(0, 100);
  cell.axis(plot::AxisSlot::Y1).set_range(-1.5, 1.5);
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return raster.bake_in_progress(); }));
  // While the bake draws its batches, frame after frame.
  std::size_t frames = 0;
  const std::size_t walks_at_start = raster.plot_walks();
  ASSERT_TRUE(ui.frames_until([&] {
    ++frames;
    return frozen(cell);
  }));
  const std::size_t bake_walks = raster.plot_walks() - walks_at_start;
  EXPECT_LE(bake_walks, 8u) << "in " << frames << " frames";
  // At rest: thirty checks in a row walk no series. A settle pass may still land once the bake
  // is done (new data is a change, and is walked); then the next thirty are watched.
  std::size_t walks_at_rest = 0;
  bool rested = false;
  for (int attempt = 0; attempt < 10 && !rested; ++attempt) {
    ASSERT_TRUE(ui.frames_until(
        [&] {
          return widget->downsampling_at_rest() && !ui.context().queue().has_ready() &&
                 frozen(cell);
        },
        20, "the cell to come to rest"));
    walks_at_rest = raster.plot_walks();
    for (int i = 0; i < 30; ++i) {
      raster.check_frozen();
      ui.frame();
    }
    rested = raster.plot_walks() == walks_at_rest;
  }
  EXPECT_TRUE(rested) << "checks at rest walk the series";
  EXPECT_TRUE(frozen(cell));
  // A change of one series is seen.
  plot_lines(cell)[7]->set_show(false);
  ui.frame(2);
  EXPECT_FALSE(frozen(cell));
  EXPECT_GT(raster.plot_walks(), walks_at_rest);
}

// Without glClipControl a bake draws into its target top row first all the same (the shaders
// turn the rows): the still image is the live drawing, not its mirror or nothing at all. Turned
// in the shaders, a line's edge pixel that lies exactly between two rows can fall to the other
// row; no more than a few such pixels differ.
TEST_F(UiTest, WithoutClipControlABakeThroughOpenGlStillEqualsItsLiveDrawing) {
  gui::ignore_clip_control(true);
  const core::AtExit clip_control_back([] { gui::ignore_clip_control(false); });
  raster::bake_in_memory(false);  // a bake in memory turns no rows
  const core::AtExit as_the_renderer_says([] { raster::bake_in_memory(std::nullopt); });
  auto& raster = LineRaster::instance();
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  for (int i = 0; i < 3; ++i) add_series(cell, wave_draw_data(20000, i * 0.7));
  cell.axis(plot::AxisSlot::X1).set_range(0, 100);
  cell.axis(plot::AxisSlot::Y1).set_range(-1.5, 1.5);
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  ui.frame(2);
  const gui::Image still = ui.screenshot();
  raster.invalidate(cell, false);
  const gui::Image live = ui.screenshot();
  ASSERT_EQ(still.width, live.width);
  const Difference d = compare(still, live, cell);
  EXPECT_LE(d.above_one, d.channels / 10000)
      << d.above_one << " of " << d.channels << " channels differ by more than 1";
}

TEST_F(UiTest, FrozenPlotThawsOnPanLegendClickSeriesChangeAndThemeSwitch) {
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  auto first = add_series(cell, wave_draw_data(5000, 0.0));
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));

  // Pan: the lines come back live, beside the image moved with the data; at rest the plot is
  // baked again for its new view, and the picture is the live drawing.
  const double x_min = cell.axis(plot::AxisSlot::X1).min();
  ui.drag(centre_of(cell), {centre_of(cell).x - 60, centre_of(cell).y});
  EXPECT_FALSE(frozen(cell));
  EXPECT_TRUE(LineRaster::instance().is_sliding(cell));
  EXPECT_NE(cell.axis(plot::AxisSlot::X1).min(), x_min);
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  EXPECT_FALSE(LineRaster::instance().is_sliding(cell));
  ui.frame(2);
  const gui::Image still = ui.screenshot();
  LineRaster::instance().invalidate(cell);
  const gui::Image live = ui.screenshot();
  const Difference d = compare(still, live, cell);
  EXPECT_LE(d.largest, 1) << d.above_one << " of " << d.channels
                          << " channels differ by more than 1";
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));

  // Legend click.
  const auto entry = legend_entry(ui, cell, first);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  ui.click(*entry);
  ui.frame();
  EXPECT_FALSE(frozen(cell));
  EXPECT_FALSE(first->enabled());
  ui.click(*entry);
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  EXPECT_TRUE(first->enabled());

  // Series change.
  auto second = add_series(cell, wave_draw_data(5000, 2.0));
  EXPECT_FALSE(frozen(cell));
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  EXPECT_EQ(second->data()->x.size(), 3u);

  // Theme switch.
  refresh_all_plot_colors(books.get());
  EXPECT_FALSE(frozen(cell));
  EXPECT_TRUE(ui.frames_until([&] { return frozen(cell); }));
}

// A content change alone, the series and the view as they were (a transform, a reorder), thaws
// the cell at once; it freezes again once still.
TEST_F(UiTest, FrozenPlotThawsOnAContentChangeAlone) {
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  add_series(cell, wave_draw_data(5000, 0.0));
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return frozen(cell); }));
  notify_content_changed(cell);
  EXPECT_FALSE(frozen(cell));
  EXPECT_TRUE(ui.frames_until([&] { return frozen(cell); }));
}

TEST_F(UiTest, GridOfLargeSeriesGetsDetailAfterEachPanAndZoom) {
  auto [books, widget] = plot_tab(ui.root());
  widget->change_subplot_count(3, 2);
  const auto shared = wave_draw_data(10'000'000, 0.5);
  std::vector<std::shared_ptr<plot::PlotSeries>> lines;
  for (int i = 0; i < 6; ++i) {
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_normal_series(shared->normal_series());
    draw_data->set_pyramid(shared->pyramid());
    lines.push_back(add_series(*widget->plot_list()[i], draw_data, "big " + std::to_string(i)));
  }
  ui.move_mouse({2, 2});
  ui.frame(3);
  widget->force_downsample();
  auto& cell = *widget->plot_list()[0];
  // Points a series draws inside its cell's view, parked or live.
  const auto in_view = [&](int i) {
    const auto data = LineRaster::instance().series_xy(*lines[i]);
    const auto& x = widget->plot_list()[i]->axis(plot::AxisSlot::X1);
    std::size_t n = 0;
    for (double v : data->x) n += v >= x.min() && v <= x.max() ? 1 : 0;
    return n;
  };
  const auto detailed = [&] {
    const double width = cell.layout()->plot_area.width();
    for (int i = 0; i < 6; ++i) {
      if (static_cast<double>(in_view(i)) < 1.5 * width) return false;
    }
    return true;
  };
  ASSERT_TRUE(ui.frames_until(detailed, 10.0));

  // Zoom in tenfold with the wheel over the first cell.
  ui.move_mouse(centre_of(cell));
  ui.frame();
  for (int i = 0;
       i < 40 && cell.axis(plot::AxisSlot::X1).max() - cell.axis(plot::AxisSlot::X1).min() > 2.0;
       ++i)
    ui.wheel(1.0f);
  // The coarsest level alone now shows few points in view: what shows must be new detail.
  const double span = cell.axis(plot::AxisSlot::X1).max() - cell.axis(plot::AxisSlot::X1).min();
  ASSERT_LT(span, 2.0);
  ASSERT_LT(static_cast<double>(shared->pyramid()->coarsest()->size()) * span / 100.0,
            cell.layout()->plot_area.width());
  EXPECT_TRUE(ui.frames_until(detailed, 10.0));

  // Pan.
  const double left_before = cell.axis(plot::AxisSlot::X1).min();
  ui.drag(centre_of(cell), {centre_of(cell).x + 80, centre_of(cell).y});
  ui.move_mouse({2, 2});
  EXPECT_LT(cell.axis(plot::AxisSlot::X1).min(), left_before) << "the view moved left";
  EXPECT_TRUE(ui.frames_until(detailed, 10.0));
  EXPECT_TRUE(ui.frames_until([&] { return frozen(cell); }));
}

// Whatever the user does to a frozen cell, it thaws and, once the view is still again, is baked
// anew for the view it was left in: a cell of many series, one of a few large series, and two
// cells whose X ranges follow each other.
TEST_F(UiTest, EveryGestureOnAFrozenCellLeavesItFrozenAgainOnceStill) {
  struct Layout {
    const char* name;
    int cells;
    int series_per_cell;
    std::size_t points;
  };
  const Layout layouts[] = {
      {"a cell of many series", 1, 100, 2000},
      {"a cell of a few large series", 1, 4, 2'000'000},
      {"two linked cells", 2, 20, 2000},
  };
  struct Gesture {
    const char* name;
    std::function<void(PlotCell&, const std::shared_ptr<plot::PlotSeries>&)> act;
  };
  const auto at = [](const PlotCell& cell, float dx, float dy) {
    const ImVec2 c = centre_of(cell);
    return ImVec2(c.x + dx, c.y + dy);
  };
  const Gesture gestures[] = {
      {"pan", [&](PlotCell& c, const auto&) { ui.drag(at(c, 0, 0), at(c, -60, 10)); }},
      {"wheel",
       [&](PlotCell& c, const auto&) {
         ui.move_mouse(at(c, 20, 0));
         ui.wheel(1.0f);
       }},
      {"box zoom",
       [&](PlotCell& c, const auto&) {
         ui.drag(at(c, -80, -40), at(c, 60, 40), gui::MouseButton::right);
       }},
      {"axis drag",
       [&](PlotCell& c, const auto&) {
         const auto below = static_cast<float>(c.layout()->plot_area.y1 + 8);
         ui.drag({centre_of(c).x, below}, {centre_of(c).x - 50, below});
       }},
      {"legend click",
       [&](PlotCell& c, const std::shared_ptr<plot::PlotSeries>& first) {
         const auto entry = legend_entry(ui, c, first);
         ASSERT_TRUE(entry);
         ASSERT_TRUE(ui.frames_until([&] { return frozen(c); }));
         // Hidden and shown again: the cell keeps a line to bake.
         ui.click(*entry);
         ui.frames_for(0.5);  // two clicks, not a double-click
         ui.click(*entry);
       }},
      {"fit",
       [&](PlotCell& c, const auto&) {
         ui.click(at(c, 0, 0));
         ui.click(at(c, 0, 0));
       }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    auto [books, widget] = plot_tab(ui.root());
    widget->change_subplot_count(layout.cells, 1);
    const auto cells = LineRaster::grid_plots(*widget);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(layout.cells));
    std::vector<std::shared_ptr<plot::PlotSeries>> firsts;
    for (const auto& c : cells) {
      for (int i = 0; i < layout.series_per_cell; ++i) {
        auto line = add_series(*c, wave_draw_data(layout.points, i * 0.3));
        if (i == 0) firsts.push_back(std::move(line));
      }
      c->axis(plot::AxisSlot::X1).set_range(0, 100);
      c->axis(plot::AxisSlot::Y1).set_range(-1.5, 1.5);
    }
    const auto all_frozen = [&] {
      return std::all_of(cells.begin(), cells.end(), [](const auto& c) { return frozen(*c); });
    };
    auto& cell = *cells[0];
    ui.move_mouse({2, 2});
    ASSERT_TRUE(ui.frames_until(all_frozen, 30.0, "the first freeze"));
    for (const Gesture& gesture : gestures) {
      SCOPED_TRACE(gesture.name);
      gesture.act(cell, firsts[0]);
      EXPECT_FALSE(all_frozen()) << "thawed by the gesture";
      ui.move_mouse({2, 2});
      EXPECT_TRUE(ui.frames_until(all_frozen, 30.0, "the cells to freeze again"));
      for (const auto& c : cells)
        EXPECT_FALSE(LineRaster::instance().is_sliding(*c)) << "baked for its new view";
    }
    books->parent()->remove();
    ui.frame(2);
  }
}

TEST_F(UiTest, ScatterDrawsAllItsPointsAsOneOverlayBeneathItsMarkers) {
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  auto scatter = add_series(cell, wave_draw_data(200000, 0.7), "wave", SeriesType::Scatter);
  ui.move_mouse({2, 2});
  ui.frame(3);
  widget->force_downsample();
  std::shared_ptr<downsampling::ScatterOverlay> overlay;
  const auto placed = [&] {
    const auto& children = cell.children();
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
      if (children[i + 1] == scatter)
        overlay = std::dynamic_pointer_cast<downsampling::ScatterOverlay>(children[i]);
    }
    return overlay != nullptr;
  };
  ASSERT_TRUE(ui.frames_until(placed));
  EXPECT_TRUE(overlay->show());
  const auto& area = cell.layout()->plot_area;
  EXPECT_GE(overlay->image->texture->image().width, static_cast<int>(area.width()));
  // Hidden with its series.
  scatter->set_enabled(false);
  ui.frame();
  EXPECT_FALSE(overlay->show());
  scatter->set_enabled(true);
  ui.frame();
  EXPECT_TRUE(overlay->show());
}

// On a display at twice the scale a scatter's markers and the discs of its overlay are twice
// as large, so that they keep their size on screen.
TEST_F(UiTest, ScatterMarkersAndDiscsFollowTheDisplayScale) {
  core::ScopedOverride<downsampling::DisplayScale> display{
      core::app().services<downsampling::DisplayScale>()};
  core::app().services<downsampling::DisplayScale>() = {[this] { return ui.viewport().dpi(); },
                                                        [this] { return ui.viewport().scale(); }};
  auto [books, widget] = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  struct Case {
    float scale;
    double radius;
  };
  for (const Case c : {Case{1.0f, 2.0}, Case{2.0f, 4.0}}) {
    SCOPED_TRACE(c.scale);
    ui.viewport().set_scale(c.scale);
    ui.frame(2);
    auto scatter = add_series(cell, wave_draw_data(2000, 0.7), "wave", SeriesType::Scatter);
    ASSERT_TRUE(scatter->marker_size);
    EXPECT_DOUBLE_EQ(*scatter->marker_size, c.radius * ui.viewport().dpi());
    const auto snapshot = downsampling::snapshot_scatters(cell);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->scatters.back().radius,
              downsampling::marker_radius(c.radius * ui.viewport().dpi()));
  }
  ui.viewport().set_scale(1.0f);
}

}  // namespace
}  // namespace trazzo::plotting
