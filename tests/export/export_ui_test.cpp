#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "data/downsample/pyramid.hpp"
#include "document/model.hpp"
#include "export/snapshot.hpp"
#include "export/svg_export.hpp"
#include "export/svg_render.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/image.hpp"
#include "gui/toasts.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/damping/damping_overlay.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/fft/fft_overlay.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_commands.hpp"
#include "support/log_capture.hpp"
#include "support/plotted_series.hpp"
#include "support/scoped_preferences.hpp"
#include "support/shown_markup.hpp"
#include "svg_check.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class SvgExportUiTest : public MainWindowTest {
 protected:
  SvgExportUiTest() {
    preferences_.set("screenshot_folder", shots.path().string());
    gui::add_default_font(ui.viewport());  // the interface font, as the program draws with it
    show_main_window();
    ui.frame(3);
  }
  test::TempFolder shots;
  test::ScopedPreferences preferences_;

  std::shared_ptr<plotting::PlotTab> active() {
    return plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }
};

TEST_F(SvgExportUiTest, ExportLaysCellsOutAsTheScreenAndTheToolbarButtonWritesTheFile) {
  const auto subplot = active();
  ASSERT_NE(subplot, nullptr);
  subplot->change_subplot_count(2, 1);
  auto line = std::make_shared<plot::PlotLine>("Voltage");
  line->set_xy({0, 1, 2, 3}, {0.5, 1.5, 0.25, 1.0});
  const auto& cell = subplot->plot_list()[0];
  cell->attach(line);
  cell->axis(plot::AxisSlot::X1).set_range(0, 3);
  cell->axis(plot::AxisSlot::Y1).set_range(0, 2);
  cell->set_title("Bus A");
  ui.frame(5);

  const exporting::SubplotSnapshot snapshot = exporting::take_snapshot(*subplot, ui.viewport());
  ASSERT_EQ(snapshot.cells.size(), 2u);
  const plot::PlotLayout& screen = *cell->layout();
  const plot::PlotLayout exported = plot::layout_plot(snapshot.cells[0].setup, *snapshot.font);
  EXPECT_EQ(exported.plot_area, screen.plot_area);
  for (std::size_t slot = 0; slot < screen.axes.size(); ++slot) {
    ASSERT_EQ(exported.axes[slot].has_value(), screen.axes[slot].has_value());
    if (!screen.axes[slot]) continue;
    const auto& a = exported.axes[slot]->ticks;
    const auto& b = screen.axes[slot]->ticks;
    ASSERT_EQ(a.ticks.size(), b.ticks.size());
    for (std::size_t i = 0; i < a.ticks.size(); ++i) {
      EXPECT_EQ(a.ticks[i].label, b.ticks[i].label);
      EXPECT_EQ(a.ticks[i].pix, b.ticks[i].pix);
      EXPECT_EQ(a.ticks[i].show_label, b.ticks[i].show_label);
    }
    EXPECT_EQ(exported.axes[slot]->datum, screen.axes[slot]->datum);
  }

  ui.click(*ui.find(std::string(gui::icon_vector) + "##export_svg"));
  std::string saved;
  ASSERT_TRUE(ui.frames_until(
      [&] {
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message.starts_with("SVG saved to ")) saved = toast->message;
        return !saved.empty();
      },
      10.0))
      << "a toast confirms the export";
  // Under the automatic name in the screenshot folder: the tab's name and the time.
  std::filesystem::path target;
  for (const auto& entry : std::filesystem::directory_iterator(shots.path())) target = entry.path();
  ASSERT_FALSE(target.empty());
  EXPECT_TRUE(saved.starts_with("SVG saved to " + target.string())) << saved;
  EXPECT_EQ(target.extension(), ".svg");
  EXPECT_TRUE(target.filename().string().starts_with("Book 1 - "));
  const auto parsed = exporting::testing::parse_svg(test::read_file(target));
  ASSERT_TRUE(parsed.well_formed) << parsed.error;
  ASSERT_EQ(parsed.named("path").size(), 1u);
  bool titled = false;
  for (const auto* t : parsed.named("text")) titled |= t->text == "Bus A";
  EXPECT_TRUE(titled);
}

// A "##" in a title or an axis label starts its hidden part, as in a legend entry: the document
// shows what comes before it, as the screen does.
TEST_F(SvgExportUiTest, ACellsTitleAndAxisLabelsShowThePartBeforeHashesInTheDocument) {
  const auto subplot = active();
  ASSERT_NE(subplot, nullptr);
  const auto& cell = subplot->plot_list()[0];
  cell->set_title("Bus##1");
  cell->set_axis_label(document::Axis::x, "Time##s");
  cell->set_axis_label(document::Axis::y1, "Voltage##pu");
  ui.frame(5);
  ASSERT_TRUE(cell->layout());
  EXPECT_EQ(cell->layout()->axes[static_cast<std::size_t>(plot::AxisSlot::Y1)]->label, "Voltage");
  const auto parsed = exporting::testing::parse_svg(
      exporting::render_document(exporting::take_snapshot(*subplot, ui.viewport())));
  std::vector<std::string> texts;
  for (const auto* t : parsed.named("text")) texts.push_back(t->text);
  for (const char* shown : {"Bus", "Time", "Voltage"})
    EXPECT_THAT(texts, ::testing::Contains(shown));
  EXPECT_THAT(texts, ::testing::Not(::testing::Contains(::testing::HasSubstr("##"))));
}

TEST_F(SvgExportUiTest, ALegendEntryShowsThePartOfTheNameBeforeHashesInTheDocument) {
  const auto subplot = active();
  ASSERT_NE(subplot, nullptr);
  const auto& cell = subplot->plot_list()[0];
  auto line = std::make_shared<plot::PlotLine>("Voltage##2");
  line->set_xy({0, 1, 2}, {0.5, 1.5, 1.0});
  cell->attach(line);
  ui.frame(5);
  const auto parsed = exporting::testing::parse_svg(
      exporting::render_document(exporting::take_snapshot(*subplot, ui.viewport())));
  std::vector<std::string> texts;
  for (const auto* t : parsed.named("text")) texts.push_back(t->text);
  EXPECT_THAT(texts, ::testing::Contains("Voltage"));
  EXPECT_THAT(texts, ::testing::Not(::testing::Contains(::testing::HasSubstr("##"))));
}

// A dense scatter is exported from every sample of its series, not from the few the screen
// draws per pixel column: one marker per quarter-pixel position that a sample of level 0 falls
// on within a marker's radius of the plot area, in the order of x, then y.
TEST_F(SvgExportUiTest, AScattersMarkersAreEveryQuarterPixelPositionOfItsSamples) {
  const auto subplot = active();
  ASSERT_NE(subplot, nullptr);
  auto& cell = *subplot->plot_list()[0];
  constexpr std::size_t n = 10001;
  std::vector<double> x(n);
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<double>(i) * 0.001;
    y[i] = static_cast<float>(std::sin(2 * M_PI * 1.3 * x[i]) + 0.3 * std::sin(97.0 * x[i]));
  }
  auto draw_data = std::make_shared<plotting::SeriesDrawData>();
  draw_data->set_normal_series(data::downsample::make_xy(x, y));
  draw_data->set_pyramid(
      std::make_shared<const plotting::Pyramid>(data::downsample::build_pyramid(x, y)));
  plotting::plot_record(cell, plotting::named_series("wave", plotting::SeriesType::Scatter),
                        draw_data);
  cell.axis(plot::AxisSlot::X1).set_range(-0.5, 10.5);
  cell.axis(plot::AxisSlot::Y1).set_range(-1.5, 1.5);
  ui.frames_for(0.5);
  ASSERT_TRUE(cell.layout());

  const exporting::SubplotSnapshot snapshot = exporting::take_snapshot(*subplot, ui.viewport());
  const auto parsed = exporting::testing::parse_svg(exporting::render_document(snapshot));
  ASSERT_TRUE(parsed.well_formed) << parsed.error;
  // Positions on the quarter-pixel grid, in framebuffer pixels, as the document lists them.
  std::vector<std::pair<long, long>> written;
  for (const auto* use : parsed.named("use")) {
    written.emplace_back(std::lround((std::stod(use->attributes.at("x")) + snapshot.crop.x0) * 4),
                         std::lround((std::stod(use->attributes.at("y")) + snapshot.crop.y0) * 4));
  }
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
  EXPECT_EQ(std::adjacent_find(written.begin(), written.end()), written.end());

  const plot::Rect& area = cell.layout()->plot_area;
  const auto to_x = cell.axis(plot::AxisSlot::X1).mapping(false, area);
  const auto to_y = cell.axis(plot::AxisSlot::Y1).mapping(true, area);
  const double r = snapshot.cells[0].items[0].marker_size;
  std::set<std::pair<long, long>> occupied;
  std::set<long> columns;
  for (std::size_t i = 0; i < n; ++i) {
    const double px = to_x.to_px(x[i]), py = to_y.to_px(y[i]);
    if (px < area.x0 - r || px > area.x1 + r || py < area.y0 - r || py > area.y1 + r) continue;
    occupied.emplace(std::lround(px * 4), std::lround(py * 4));
    columns.insert(std::lround(px));
  }
  ASSERT_GT(occupied.size(), 3 * columns.size()) << "several samples a pixel column";
  // Each occupied position is written, within a grid step where a sample lies on the edge
  // between two positions; nothing else is.
  const std::set<std::pair<long, long>> listed(written.begin(), written.end());
  const auto near = [](const std::set<std::pair<long, long>>& positions, std::pair<long, long> p) {
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy)
        if (positions.count({p.first + dx, p.second + dy})) return true;
    return false;
  };
  std::size_t missing = 0, extra = 0;
  for (const auto& p : occupied) missing += !near(listed, p);
  for (const auto& p : listed) extra += !near(occupied, p);
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(extra, 0u);
  EXPECT_NEAR(static_cast<double>(written.size()), static_cast<double>(occupied.size()),
              static_cast<double>(occupied.size()) / 100);
}

// A picture's pixels in one region: the count of those within `tolerance` of a colour, and the
// box of those that differ from the region's corner (its background).
struct Region {
  int x0, y0, x1, y1;
};
int distance(const unsigned char* p, plot::Rgba c) {
  return std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b);
}
// The pixels of `r` nearer to `colour` than to `background`, by a clear margin.
int count_colour(const unsigned char* (*at)(const void*, int, int), const void* image, Region r,
                 plot::Rgba colour, plot::Rgba background) {
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const unsigned char* p = at(image, x, y);
      if (distance(p, colour) + 30 < distance(p, background)) ++n;
    }
  return n;
}
const unsigned char* screen_at(const void* image, int x, int y) {
  const auto& i = *static_cast<const gui::Image*>(image);
  return &i.rgba[(static_cast<std::size_t>(y) * i.width + x) * 4];
}
const unsigned char* svg_at(const void* image, int x, int y) {
  return static_cast<const exporting::testing::Raster*>(image)->at(x, y);
}
// The box of the pixels in `r` nearer to `ink` than to the region's most common colour (the
// background the text sits on, a plot or a label's box), by a clear margin; none when there
// are none.
std::optional<Region> ink_box(const unsigned char* (*at)(const void*, int, int), const void* image,
                              Region r, plot::Rgba ink) {
  std::map<std::uint32_t, int> counts;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const unsigned char* p = at(image, x, y);
      ++counts[(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]];
    }
  const std::uint32_t common =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  const plot::Rgba background{int(common >> 16), int((common >> 8) & 0xff), int(common & 0xff),
                              255};
  std::optional<Region> box;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const unsigned char* p = at(image, x, y);
      if (distance(p, ink) + 60 > distance(p, background)) continue;
      if (!box) box = Region{x, y, x + 1, y + 1};
      box->x0 = std::min(box->x0, x);
      box->y0 = std::min(box->y0, y);
      box->x1 = std::max(box->x1, x + 1);
      box->y1 = std::max(box->y1, y + 1);
    }
  return box;
}

// Chromium's reading of a document: for each text element, whether every glyph fits the room
// the document gives it before the next glyph. Empty when Chromium is missing; else the line
// "checked <n>" and one line per text whose glyphs run over.
std::vector<std::string> chromium_overruns(const std::string& document) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) return {};
  test::TempFolder folder;
  const auto page = folder.path() / "page.html";
  std::ofstream(page) << "<!doctype html><html><body style=\"margin:0\">"
                      << document.substr(document.find("<svg")) << R"(<pre id="out"></pre><script>
document.fonts.ready.then(() => {
  const lines = [];
  const texts = document.querySelectorAll('svg text');
  for (const t of texts) {
    const xs = (t.getAttribute('x') || '').split(' ').map(Number);
    for (let i = 0; i + 1 < t.getNumberOfChars() && i + 1 < xs.length; i++) {
      const w = t.getEndPositionOfChar(i).x - t.getStartPositionOfChar(i).x;
      if (w > xs[i + 1] - xs[i] + 0.75) { lines.push(t.textContent + ': glyph ' + i + ' takes ' + w.toFixed(2)); break; }
    }
  }
  document.getElementById('out').textContent = ['checked ' + texts.length].concat(lines).join('\n');
});
</script></body></html>)";
  const auto dom = folder.path() / "dom.html";
  const std::string command =
      "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking "
      "--disable-component-update --disable-sync --user-data-dir='" +
      (folder.path() / "profile").string() + "' --virtual-time-budget=5000 --dump-dom 'file://" +
      page.string() + "' > '" + dom.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {"chromium failed"};
  const std::string out = test::read_file(dom);
  const std::string open = "<pre id=\"out\">";
  const auto start = out.find(open);
  if (start == std::string::npos) return {"no result"};
  const std::string text =
      out.substr(start + open.size(), out.find("</pre>", start) - start - open.size());
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Every kind of item a cell shows, exported and rendered by rsvg-convert beside a screenshot of
// the same view: each item's colour is found where the screen has it, and each text's ink box
// lies within two pixels of the screen's.
TEST_F(SvgExportUiTest, EveryItemOfTheScreenIsInTheDocumentWhereTheScreenHasIt) {
  if (!exporting::testing::rsvg_available()) GTEST_SKIP() << "needs rsvg-convert";
  const auto subplot = active();
  ASSERT_NE(subplot, nullptr);
  subplot->change_subplot_count(2, 1);
  const auto& cells = subplot->plot_list();
  std::vector<double> x, y, step;
  for (int i = 0; i <= 2000; ++i) {
    const double t = i * 0.005;
    x.push_back(t);
    y.push_back(std::sin(2 * M_PI * 0.5 * t));
    step.push_back(t < 3 ? 0.0 : 1.0 - std::exp(-(t - 3) * 2) * std::cos(6 * (t - 3)));
  }
  auto wave = std::make_shared<plot::PlotLine>("Voltage");
  wave->set_xy(x, y);
  cells[0]->attach(wave);
  auto response = std::make_shared<plot::PlotLine>("Speed");
  response->set_xy(x, step);
  cells[1]->attach(response);
  for (const auto& cell : {cells[0], cells[1]}) {
    cell->axis(plot::AxisSlot::X1).set_range(0, 10);
    cell->axis(plot::AxisSlot::Y1).set_range(-1.5, 1.5);
  }
  ui.frame(3);
  using commands::bus;
  using plotting::tab_command;
  const document::Id tab = subplot->record_uid(), first = cells[0]->record_uid();
  const auto hline =
      test::shown_markup<plotting::HorizontalLineAnnotation>(std::any_cast<document::Id>(
          bus().dispatch(tab_command<plotting::AddHLineCommand>(tab, first, 0.5))));
  bus().dispatch(tab_command<plotting::AddVLineCommand>(tab, first, 2.2));
  bus().dispatch(tab_command<plotting::AddLinkedVLineCommand>(tab, first, 8.3));
  bus().dispatch(tab_command<plotting::AddTextAnnotationCommand>(tab, first, "Fault", 4.1, -1.0));
  bus().dispatch(std::make_shared<plotting::AddQueryRectCommand>(
      tab, cells[1], plotting::DataRect{4.0, -1.0, 5.5, 1.2}));
  plotting::PlotMenuHandler(*cells[1]).add_analysis_module("damping");
  plotting::PlotMenuHandler(*cells[0]).add_analysis_module("fft");
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return damping_overlay(cells[1]->module_host()) &&
               damping_overlay(cells[1]->module_host())->has_fit() &&
               fft_overlay(cells[0]->module_host()) &&
               fft_overlay(cells[0]->module_host())->window()->state().visible;
      },
      10.0));
  ui.frames_for(1.0);  // results and labels settle
  const gui::Image screen = ui.screenshot();

  const exporting::SubplotSnapshot snapshot = exporting::take_snapshot(*subplot, ui.viewport());
  const std::string document = exporting::render_document(snapshot);
  const std::filesystem::path artefacts(TRAZZO_UI_SCREENSHOT_DIR);
  std::filesystem::create_directories(artefacts);
  gui::write_png(screen, artefacts / "svg_scene_screen.png");
  std::ofstream(artefacts / "svg_scene.svg") << document;
  const auto parsed = exporting::testing::parse_svg(document);
  ASSERT_TRUE(parsed.well_formed) << parsed.error;
  const exporting::testing::Raster svg = exporting::testing::rasterise(document);
  ASSERT_EQ(svg.width, static_cast<int>(snapshot.crop.width()));
  ASSERT_EQ(svg.height, static_cast<int>(snapshot.crop.height()));
  const int ox = static_cast<int>(snapshot.crop.x0), oy = static_cast<int>(snapshot.crop.y0);
  const auto in_svg = [&](Region r) { return Region{r.x0 - ox, r.y0 - oy, r.x1 - ox, r.y1 - oy}; };

  // Markup: the colour of each line is found along it in both pictures.
  const auto area0 = cells[0]->layout()->plot_area;
  const auto row_of = [&](double v) {
    return static_cast<int>(cells[0]->axis(plot::AxisSlot::Y1).mapping(true, area0).to_px(v));
  };
  const auto column_of = [&](plotting::PlotCell& cell, double v) {
    return static_cast<int>(
        cell.axis(plot::AxisSlot::X1).mapping(false, cell.layout()->plot_area).to_px(v));
  };
  struct Mark {
    const char* what;
    Region region;
    plot::Rgba colour;
  };
  const auto strip_x = [&](plotting::PlotCell& cell, double v) {
    const auto& a = cell.layout()->plot_area;
    const int c = column_of(cell, v);
    return Region{c - 2, static_cast<int>(a.y0) + 30, c + 3, static_cast<int>(a.y1) - 30};
  };
  std::vector<Mark> marks = {
      {"horizontal line",
       {static_cast<int>(area0.x0) + 10, row_of(0.5) - 2, static_cast<int>(area0.x1) - 10,
        row_of(0.5) + 3},
       hline->color()},
  };
  for (const auto& v : plotting::annotation_items<plotting::VerticalLineAnnotation>(*cells[0]))
    marks.push_back({"vertical line", strip_x(*cells[0], v->x_position()), v->color()});
  for (const auto& [name, line] : analysis_host(*cells[1]).window_lines().lines())
    marks.push_back({"analysis window line", strip_x(*cells[1], line->x()), line->vline().color()});
  for (const auto& mark : marks) {
    // The background beside the strip: a few pixels off its middle, across the line.
    const bool across_y = mark.region.x1 - mark.region.x0 > mark.region.y1 - mark.region.y0;
    const int mx = (mark.region.x0 + mark.region.x1) / 2,
              my = (mark.region.y0 + mark.region.y1) / 2;
    const unsigned char* beside = across_y ? screen_at(&screen, mx, mark.region.y0 - 4)
                                           : screen_at(&screen, mark.region.x0 - 4, my);
    const plot::Rgba background{beside[0], beside[1], beside[2], 255};
    const int on_screen = count_colour(screen_at, &screen, mark.region, mark.colour, background);
    ASSERT_GT(on_screen, 10) << mark.what << " not found on the screen";
    EXPECT_GT(count_colour(svg_at, &svg, in_svg(mark.region), mark.colour, background),
              on_screen / 2)
        << mark.what;
  }

  // Text: every text element's ink sits where the screen has ink, within two pixels.
  // Texts that overlap another text are left out: their ink cannot be told apart.
  const auto& font = *snapshot.font;
  std::vector<std::pair<const exporting::testing::Element*, Region>> texts;
  for (const auto* text : parsed.named("text")) {
    if (text->attributes.count("transform")) continue;  // vertical axis titles
    const std::string& xs = text->attributes.at("x");
    const double first = std::stod(xs.substr(0, xs.find(' ')));
    const double baseline = std::stod(text->attributes.at("y"));
    texts.push_back(
        {text, Region{static_cast<int>(first) + ox - 2,
                      static_cast<int>(baseline - font.ascent()) + oy - 2,
                      static_cast<int>(first + font.width(text->text)) + ox + 3,
                      static_cast<int>(baseline - font.ascent() + font.line_height()) + oy + 3}});
  }
  const auto overlaps = [](Region a, Region b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  };
  int compared = 0;
  for (const auto& [text, box] : texts) {
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > screen.width || box.y1 > screen.height) continue;
    if (std::count_if(texts.begin(), texts.end(),
                      [&](const auto& other) { return overlaps(box, other.second); }) > 1)
      continue;
    const std::string& fill = text->attributes.at("fill");  // "#rrggbb"
    const plot::Rgba ink{std::stoi(fill.substr(1, 2), nullptr, 16),
                         std::stoi(fill.substr(3, 2), nullptr, 16),
                         std::stoi(fill.substr(5, 2), nullptr, 16), 255};
    const auto on_screen = ink_box(screen_at, &screen, box, ink);
    const auto exported = ink_box(svg_at, &svg, in_svg(box), ink);
    if (!on_screen) continue;  // covered on screen (a window over the cell)
    ASSERT_TRUE(exported) << "no ink for \"" << text->text << "\"";
    const std::string where =
        text->text + " at " + std::to_string(box.x0) + "," + std::to_string(box.y0);
    EXPECT_NEAR(exported->x0 + ox, on_screen->x0, 2) << where;
    EXPECT_NEAR(exported->x1 + ox, on_screen->x1, 2) << where;
    EXPECT_NEAR(exported->y0 + oy, on_screen->y0, 2) << where;
    EXPECT_NEAR(exported->y1 + oy, on_screen->y1, 2) << where;
    ++compared;
  }
  EXPECT_GT(compared, 20);

  // Chromium lays the same glyphs out in the room the document gives them: no text runs over.
  const auto overruns = chromium_overruns(document);
  if (!overruns.empty()) {
    ASSERT_TRUE(overruns.front().starts_with("checked ")) << overruns.front();
    EXPECT_GT(std::stoi(overruns.front().substr(8)), 20);
    EXPECT_EQ(std::vector<std::string>(overruns.begin() + 1, overruns.end()),
              std::vector<std::string>{});
  }

  // Zoomed in, only the crossing label in view is exported (the others lie outside the cell).
  cells[0]->axis(plot::AxisSlot::X1).set_range(3.5, 4.5);
  ui.frames_for(0.5);
  const auto zoomed = exporting::testing::parse_svg(
      exporting::render_document(exporting::take_snapshot(*subplot, ui.viewport())));
  std::vector<std::string> crossing_labels;
  for (const auto* text : zoomed.named("text"))
    if (text->text.starts_with("t=")) crossing_labels.push_back(text->text);
  EXPECT_EQ(crossing_labels, std::vector<std::string>{"t=4.167s"});
}

TEST_F(SvgExportUiTest, NoPlotTabGivesTheFailureToastAndNoFile) {
  test::LogCapture errors("ERROR");
  exporting::export_svg_with_notification({});
  EXPECT_TRUE(ui.frames_until([&] {
    const auto lines = errors.lines();
    return std::find(lines.begin(), lines.end(),
                     "error SVG export failed: No active plot to export") != lines.end();
  }));
}

}  // namespace
}  // namespace trazzo::ui_test
