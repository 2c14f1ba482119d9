#include "export/svg_render.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "svg_check.hpp"

namespace trazzo::exporting {
namespace {

using plot::AxisSlot;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

std::shared_ptr<const FontMetrics> test_font() {
  std::unordered_map<char32_t, double> advances;
  for (char32_t c = 32; c < 127; ++c) advances[c] = 7.0;
  return std::make_shared<const FontMetrics>(13, 13.0, 10.0, std::move(advances));
}

plot::AxisSetup& axis(plot::PlotSetup& setup, AxisSlot s) {
  return setup.axes[static_cast<std::size_t>(s)];
}

void enable(plot::PlotSetup& setup, AxisSlot s, double min, double max, std::string label = {}) {
  plot::AxisSetup& a = axis(setup, s);
  a.enabled = true;
  a.min = min;
  a.max = max;
  a.label = std::move(label);
}

std::shared_ptr<const plot::SeriesData> data(std::vector<double> x, std::vector<double> y,
                                             std::vector<double> y2 = {}) {
  return std::make_shared<const plot::SeriesData>(
      plot::SeriesData{std::move(x), std::move(y), std::move(y2)});
}

// A cell at (100, 50) of 400 x 300 pixels with every kind of item.
CellSnapshot full_cell() {
  CellSnapshot cell;
  plot::PlotSetup& s = cell.setup;
  s.frame = {100, 50, 500, 350};
  s.plot_area = {160, 70, 490, 310};
  s.title = "Voltage##cell";
  enable(s, AxisSlot::X1, 0, 10, "Time (s)");
  enable(s, AxisSlot::Y1, -1, 1);
  axis(s, AxisSlot::Y1).tags.push_back({0.5, "0.5 V", kBlue, true});
  s.style.plot_bg = kRed;
  const auto item = [](plot::ItemKind kind, std::string label,
                       std::shared_ptr<const plot::SeriesData> d) {
    plot::PlotItem i;
    i.kind = kind;
    i.label = std::move(label);
    i.data = std::move(d);
    i.color = kBlue;
    return i;
  };
  cell.items.push_back(item(plot::ItemKind::Line, "line", data({0, 5, 10}, {0, 0, 0})));
  cell.items.push_back(
      item(plot::ItemKind::Stairs, "stairs", data({1, 2, NAN, 4}, {0.1, 0.2, 0.3, 0.4})));
  cell.items.push_back(item(plot::ItemKind::Scatter, "scatter", data({1, 2, 3}, {0.5, 0.6, 0.7})));
  cell.items.push_back(item(plot::ItemKind::ShadedLine, "band",
                            data({0, 5, 10}, {-0.5, -0.4, -0.5}, {-0.2, -0.1, -0.2})));
  cell.items.push_back(item(plot::ItemKind::InfLines, "guides", data({2.5, 7.5}, {})));
  cell.annotations.push_back({{300, 150}, "peak", {0, 0, 0, 200}, {10, -10}, true});
  return cell;
}

SubplotSnapshot tab_of(std::vector<CellSnapshot> cells) {
  SubplotSnapshot s;
  s.crop = {100, 50, 500, 350};
  s.font = test_font();
  s.background = {20, 20, 20, 255};
  s.grid_origin = {100, 50};
  s.cells = std::move(cells);
  return s;
}

TEST(SvgRender, CellIsWellFormedAndHoldsEveryPart) {
  const std::string doc = render_document(tab_of({full_cell()}), false);
  const auto parsed = testing::parse_svg(doc);
  ASSERT_TRUE(parsed.well_formed) << parsed.error << "\n" << doc;
  const auto paths = parsed.named("path");
  // Line, stairs (two runs in one path), band.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(
      std::count(paths[1]->attributes.at("d").begin(), paths[1]->attributes.at("d").end(), 'M'), 2);
  EXPECT_EQ(paths[2]->attributes.at("stroke"), "none");
  EXPECT_EQ(parsed.named("use").size(), 3u);
  EXPECT_EQ(parsed.named("use")[0]->attributes.at("href"), "#m1");
  EXPECT_EQ(parsed.named("circle")[0]->attributes.at("id"), "m1");
  std::set<std::string> texts;
  for (const auto* t : parsed.named("text")) texts.insert(t->text);
  for (const char* expected :
       {"Voltage", "Time (s)", "peak", "0.5 V", "line", "band", "guides", "5", "-1"}) {
    EXPECT_TRUE(texts.count(expected)) << expected;
  }
}

// A cell whose plot area is the whole crop, 500 x 300 pixels over X 0..10 and Y 0..6: 50
// pixels per unit each way, Y upwards.
CellSnapshot unit_cell(std::vector<plot::PlotItem> items) {
  CellSnapshot cell;
  cell.setup.frame = {0, 0, 500, 300};
  cell.setup.plot_area = {0, 0, 500, 300};
  enable(cell.setup, AxisSlot::X1, 0, 10);
  enable(cell.setup, AxisSlot::Y1, 0, 6);
  cell.items = std::move(items);
  return cell;
}

std::string unit_document(std::vector<plot::PlotItem> items) {
  SubplotSnapshot tab = tab_of({unit_cell(std::move(items))});
  tab.crop = {0, 0, 500, 300};
  tab.grid_origin = {0, 0};
  return render_document(tab, false);
}

plot::PlotItem series(plot::ItemKind kind, std::shared_ptr<const plot::SeriesData> d) {
  plot::PlotItem item;
  item.kind = kind;
  item.data = std::move(d);
  item.color = kBlue;
  return item;
}

// Marker positions keep both decimals, whatever they are, sorted by x.
TEST(SvgRender, ScatterPositionsAreWrittenWithTwoDecimals) {
  const std::string doc =
      unit_document({series(plot::ItemKind::Scatter, data({2, 1.01, 4}, {1.005, 1, 2}))});
  const auto parsed = testing::parse_svg(doc);
  ASSERT_TRUE(parsed.well_formed) << parsed.error;
  std::vector<std::pair<std::string, std::string>> positions;
  for (const auto* use : parsed.named("use"))
    positions.emplace_back(use->attributes.at("x"), use->attributes.at("y"));
  EXPECT_EQ(positions, (std::vector<std::pair<std::string, std::string>>{
                           {"50.50", "250.00"}, {"100.00", "249.75"}, {"200.00", "200.00"}}))
      << doc;
}

// A scatter's markers come from its full-resolution points where the snapshot has them, and
// from the item's data where it has none.
TEST(SvgRender, ScatterMarkersComeFromTheFullResolutionPoints) {
  const std::vector<double> full_x{1, 2, 3, 4};
  const std::vector<float> full_y{1, 2, 3, 4};
  struct Case {
    data::downsample::XYPtr full;
    std::vector<std::string> xs;
  };
  for (const Case& c :
       {Case{data::downsample::make_xy(full_x, full_y), {"50.00", "100.00", "150.00", "200.00"}},
        Case{nullptr, {"50.00", "200.00"}}}) {
    SCOPED_TRACE(c.full ? "full points" : "none");
    SubplotSnapshot tab =
        tab_of({unit_cell({series(plot::ItemKind::Scatter, data({1, 4}, {1, 4}))})});
    tab.crop = {0, 0, 500, 300};
    tab.grid_origin = {0, 0};
    tab.cells[0].full_points = {c.full};
    const auto parsed = testing::parse_svg(render_document(tab, false));
    std::vector<std::string> xs;
    for (const auto* use : parsed.named("use")) xs.push_back(use->attributes.at("x"));
    EXPECT_EQ(xs, c.xs);
  }
}

// A band is one path of closed outlines, filled by the non-zero rule and never stroked; a
// transparent fill is still a colour.
TEST(SvgRender, ABandIsOneFilledPathWithTheNonZeroRule) {
  struct Case {
    Rgba fill;
    std::string paint;
  };
  for (const Case& c : {Case{{255, 0, 0, 64}, "fill=\"#ff0000\" fill-opacity=\"0.251\""},
                        Case{{255, 0, 0, 255}, "fill=\"#ff0000\""},
                        Case{{0, 128, 0, 0}, "fill=\"#008000\" fill-opacity=\"0.000\""}}) {
    SCOPED_TRACE(c.paint);
    plot::PlotItem band =
        series(plot::ItemKind::ShadedLine, data({0.2, 0.4, 0.6}, {5, 5.2, 5.1}, {4.8, 4.6, 4.7}));
    band.fill = c.fill;
    const std::string doc = unit_document({band});
    EXPECT_NE(doc.find("<path d=\"M10,50L20,40 30,45 30,65 20,70 10,60Z\" " + c.paint +
                       " fill-rule=\"nonzero\" stroke=\"none\"/>"),
              std::string::npos)
        << doc;
  }
}

TEST(SvgRender, TickLabelsAreTheEngineLayoutOfTheSameFont) {
  CellSnapshot cell = full_cell();
  axis(cell.setup, AxisSlot::Y1).tags.clear();  // a tick label under a tag gives way to it
  const auto font = test_font();
  const plot::PlotLayout layout = plot::layout_plot(cell.setup, *font);
  const auto parsed = testing::parse_svg(render_document(tab_of({cell}), false));
  std::multiset<std::string> texts;
  for (const auto* t : parsed.named("text")) texts.insert(t->text);
  for (const auto& a : layout.axes) {
    if (!a) continue;
    for (const plot::Tick& tick : a->ticks.ticks) {
      if (tick.show_label) {
        EXPECT_TRUE(texts.count(tick.label)) << tick.label;
      }
    }
  }
}

TEST(SvgRender, FailingItemIsLoggedAndSkipped) {
  CellSnapshot cell = full_cell();
  axis(cell.setup, AxisSlot::X1).enabled = false;  // items on X1 cannot be placed
  enable(cell.setup, AxisSlot::X2, 0, 10);
  test::LogCapture errors("ERROR");
  const auto parsed = testing::parse_svg(render_document(tab_of({cell}), false));
  EXPECT_TRUE(parsed.well_formed);
  const auto lines = errors.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("error [svg] PlotLine: ");
  }));
  EXPECT_FALSE(parsed.named("text").empty());  // the frame is still drawn
}

// A plot area of 500 x 300 pixels at the document origin over X 0..10 and Y 0..6: 50 pixels
// per unit each way, Y upwards.
SvgWriter drawing_writer() { return SvgWriter(0, 0, test_font()); }
plot::PlotSpace drawing_space(double line_weight = 1.0, double global_scale = 1.0) {
  plot::PlotSpace space;
  space.x = plot::AxisMapping{};
  space.x.min = 0, space.x.max = 10, space.x.pix_min = 0, space.x.pix_max = 500;
  space.y = plot::AxisMapping{};
  space.y.min = 0, space.y.max = 6, space.y.pix_min = 300, space.y.pix_max = 0;
  space.size_mul = 50;
  space.line_weight = line_weight;
  space.global_scale = global_scale;
  return space;
}

std::string drawn(const Drawing& d, const plot::PlotSpace& space = drawing_space()) {
  SvgWriter svg = drawing_writer();
  draw_drawing(svg, space, d);
  const std::string doc = svg.document(500, 300, 1.0, false);
  const auto body = doc.find("</style>");
  return doc.substr(body == std::string::npos ? 0 : body);
}

Drawing shape(Drawing::Kind kind, std::vector<Point> points, Rgba color, Rgba fill = {},
              double thickness = -1.0) {
  Drawing d;
  d.kind = kind;
  d.type_name = "Draw";
  d.points = std::move(points);
  d.color = color;
  d.fill = fill;
  d.thickness = thickness;
  return d;
}

TEST(SvgDrawings, LinesRunBetweenTheirPointsWithoutTheHalfPixelShift) {
  const std::string out = drawn(shape(Drawing::Kind::line, {{1, 1}, {3, 2}}, kRed, {}, -2.0));
  EXPECT_NE(out.find("<line x1=\"50\" y1=\"250\" x2=\"150\" y2=\"200\" stroke=\"#ff0000\" "
                     "stroke-width=\"2\"/>"),
            std::string::npos)
      << out;
  EXPECT_EQ(drawn(shape(Drawing::Kind::line, {{1, 1}, {3, 2}}, {255, 0, 0, 0})).find("<line"),
            std::string::npos);
  EXPECT_EQ(drawn(shape(Drawing::Kind::line, {{1, 1}, {3, 2}}, kRed, {}, 0.0)).find("<line"),
            std::string::npos);
}

TEST(SvgDrawings, SizesCarryTheirUnitInTheirSign) {
  // Positive sizes are X data units (50 pixels each, times the line weight for thickness);
  // negative ones pixels (radii at the global scale).
  Drawing circle = shape(Drawing::Kind::circle, {{2, 2}}, kRed, {}, 2.0);
  circle.radius = 3;
  EXPECT_NE(drawn(circle, drawing_space(1.0))
                .find("r=\"150\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"100\""),
            std::string::npos);
  circle.radius = -3;
  circle.thickness = -2;
  EXPECT_NE(drawn(circle, drawing_space(1.5, 1.5))
                .find("r=\"4.5\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"3\""),
            std::string::npos)
      << drawn(circle, drawing_space(1.5, 1.5));
  // A circle with no visible colour is still one element.
  circle.color = {0, 0, 0, 0};
  EXPECT_NE(drawn(circle).find("<circle cx=\"100\" cy=\"200\" r=\"3\" fill=\"none\"/>"),
            std::string::npos);
}

TEST(SvgDrawings, RectanglesFillThenOutlineWhateverTheCornerOrder) {
  const Drawing a = shape(Drawing::Kind::rect, {{1, 1}, {3, 2}}, kRed, kBlue);
  const Drawing b = shape(Drawing::Kind::rect, {{3, 2}, {1, 1}}, kRed, kBlue);
  const std::string out = drawn(a);
  EXPECT_EQ(out, drawn(b));
  const auto fill = out.find("fill=\"#0000ff\""), outline = out.find("stroke=\"#ff0000\"");
  ASSERT_NE(fill, std::string::npos);
  ASSERT_NE(outline, std::string::npos);
  EXPECT_LT(fill, outline);
  // Corners sharing an x: no area to fill, the outline stays.
  const std::string flat = drawn(shape(Drawing::Kind::rect, {{1, 1}, {1, 2}}, kRed, kBlue));
  EXPECT_EQ(flat.find("#0000ff"), std::string::npos);
  EXPECT_NE(flat.find("#ff0000"), std::string::npos);
}

TEST(SvgDrawings, PolylinesAndPolygonsArePathsPolygonsClosedAndFilled) {
  EXPECT_EQ(drawn(shape(Drawing::Kind::polyline, {{1, 1}}, kRed)).find("<path"), std::string::npos);
  const std::string open =
      drawn(shape(Drawing::Kind::polyline, {{0.2, 6}, {0.6, 5.19}}, kRed, kBlue));
  EXPECT_NE(open.find("d=\"M10,0L30,40.5\" fill=\"none\""), std::string::npos) << open;
  Drawing closed =
      shape(Drawing::Kind::polyline, {{0.2, 6}, {0.6, 5.19}, {0.245, 5.86}}, kRed, kBlue);
  closed.closed = true;
  EXPECT_NE(drawn(closed).find("d=\"M10,0L30,40.5L12.25,7Z\" fill=\"none\""), std::string::npos)
      << drawn(closed);
  const std::string polygon =
      drawn(shape(Drawing::Kind::polygon, {{0, 0}, {1, 0}, {1, 1}}, {0, 0, 0, 0}, kBlue));
  EXPECT_NE(polygon.find("Z\" fill=\"#0000ff\" stroke=\"none\""), std::string::npos) << polygon;
  // A point a hair left of the origin is written 0, not -0.
  EXPECT_NE(drawn(shape(Drawing::Kind::polyline, {{-0.00002, 6}, {1, 6}}, kRed)).find("M0,0L50,0"),
            std::string::npos);
}

TEST(SvgDrawings, GroupsDrawInChildOrderOnTheirAxesAndAFailingDrawingCostsOnlyItself) {
  CellSnapshot cell = full_cell();
  DrawingGroup group;
  group.after_items = 1;  // between the line and the stairs
  group.drawings.push_back(shape(Drawing::Kind::line, {{1, 0}}, kRed));  // one point: fails
  group.drawings.back().type_name = "DrawLine";
  Drawing text = shape(Drawing::Kind::text, {{5, 0}}, kRed);
  text.text = "marker";
  group.drawings.push_back(text);
  cell.drawings.push_back(group);
  test::LogCapture errors("ERROR");
  const std::string doc = render_document(tab_of({cell}), false);
  ASSERT_TRUE(testing::parse_svg(doc).well_formed);
  const auto lines = errors.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error [svg] DrawLine: ")) << lines[0];
  const auto line_path = doc.find("<path"), marker = doc.find(">marker<");
  ASSERT_NE(marker, std::string::npos);
  EXPECT_LT(line_path, marker);
  EXPECT_LT(marker, doc.find("<path", line_path + 1));  // before the stairs
}

TEST(SvgRender, TableColumnsRowsAndBorders) {
  TableSnapshot t;
  t.pos = {100, 200};
  t.width = 120;
  t.headers = {"A", "B"};
  t.rows = {{"1", "22"}, {"333", "4"}, {"5", "6"}};
  t.header_bg = {1, 1, 1, 255};
  t.row_bg = {2, 2, 2, 255};
  t.row_bg_alt = {3, 3, 3, 255};
  t.border_strong = {4, 4, 4, 255};
  t.border_light = {5, 5, 5, 255};
  auto font = std::make_shared<const FontMetrics>(16, 16.0, 12.0,
                                                  std::unordered_map<char32_t, double>{}, 10.0);
  SvgWriter svg(0, 0, font);
  draw_table(svg, t);
  const auto parsed = testing::parse_svg(svg.document(600, 600, 1.0, false));
  ASSERT_TRUE(parsed.well_formed);
  const auto rects = parsed.named("rect");
  ASSERT_EQ(rects.size(), 5u);  // header, three rows, outer border
  EXPECT_EQ(rects[1]->attributes.at("fill"), "#020202");
  EXPECT_EQ(rects[2]->attributes.at("fill"), "#030303");
  EXPECT_EQ(rects[4]->attributes.at("height"), "79");  // 4 rows of 20, inset
  const auto lines = parsed.named("line");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]->attributes.at("y1"), "219.5");
  EXPECT_EQ(lines[0]->attributes.at("stroke"), "#040404");
  EXPECT_EQ(lines[1]->attributes.at("stroke"), "#050505");
  // Column widths 30 (three glyphs) and 20, padding 4: the second column starts at 139.
  EXPECT_EQ(lines[3]->attributes.at("x1"), "138.5");
  const auto texts = parsed.named("text");
  EXPECT_EQ(texts[0]->attributes.at("x"), "104");
  EXPECT_EQ(texts[4]->attributes.at("x"), "143");
}

TEST(SvgRender, EmptyTableDrawsNothing) {
  SvgWriter svg(0, 0, test_font());
  draw_table(svg, TableSnapshot{});
  EXPECT_EQ(svg.document(10, 10, 1.0, false).find("<rect"), std::string::npos);
}

TEST(SvgRender, RendersWithAnSvgToolWhereTheScreenDrewIt) {
  if (!testing::rsvg_available()) GTEST_SKIP() << "rsvg-convert is not installed";
  CellSnapshot cell = full_cell();
  cell.items.resize(1);  // the line along y = 0, in blue
  cell.items[0].line_weight = 3;
  cell.annotations.clear();
  cell.setup.style.frame_bg = {0, 0, 0, 0};  // let the tab background show around the plot area
  const auto raster = testing::rasterise(render_document(tab_of({cell}), false));
  ASSERT_EQ(raster.width, 400);
  ASSERT_EQ(raster.height, 300);
  const plot::PlotLayout layout = plot::layout_plot(cell.setup, *test_font());
  const auto& y1 = *layout.axes[static_cast<std::size_t>(AxisSlot::Y1)];
  const int line_y = static_cast<int>(std::lround(y1.mapping.to_px(0.0))) - 50;
  const unsigned char* on_line = raster.at(250, line_y);
  EXPECT_LT(on_line[0], 60);
  EXPECT_GT(on_line[2], 200);
  const unsigned char* background = raster.at(250, line_y - 40);  // plot area: red
  EXPECT_GT(background[0], 200);
  EXPECT_LT(background[2], 60);
  const unsigned char* outside = raster.at(2, 2);  // tab background
  EXPECT_EQ(outside[0], 20);
}

}  // namespace
}  // namespace trazzo::exporting
