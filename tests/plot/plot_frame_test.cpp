#include "plot/plot_frame.hpp"

#include <gtest/gtest.h>

#include "plot/fake_font.hpp"
#include "plot/plot_space.hpp"

namespace trazzo::plot {
namespace {

using testing::FakeFont;

template <class T>
std::vector<T> all(const DrawList& list) {
  std::vector<T> out;
  for (const auto& p : list.items()) {
    if (const T* t = std::get_if<T>(&p)) out.push_back(*t);
  }
  return out;
}

constexpr Rect kArea{100, 50, 500, 350};

// ---- layout ----

PlotSetup setup_with(std::initializer_list<AxisSlot> enabled, Rect area = kArea) {
  PlotSetup setup;
  setup.frame = {40, 10, 560, 420};
  setup.plot_area = area;
  for (AxisSlot s : enabled) setup.axes[static_cast<std::size_t>(s)].enabled = true;
  return setup;
}

AxisSetup& axis(PlotSetup& setup, AxisSlot s) { return setup.axes[static_cast<std::size_t>(s)]; }
const LaidOutAxis& axis(const PlotLayout& l, AxisSlot s) {
  return *l.axes[static_cast<std::size_t>(s)];
}

TEST(AxisLayout, FirstAxisOfEachSideStandsOnThePlotAreaEdge) {
  const FakeFont font;
  const PlotLayout l = layout_plot(setup_with({AxisSlot::X1, AxisSlot::Y1}), font);
  EXPECT_EQ(axis(l, AxisSlot::X1).datum, 350);
  EXPECT_EQ(axis(l, AxisSlot::Y1).datum, 100);
  EXPECT_FALSE(l.axes[1].has_value());
}

TEST(AxisLayout, AxesOnOneSideStackOutward) {
  FakeFont font;
  font.set_width("w30", 30);
  font.set_width("w40", 40);
  font.set_width("w25", 25);
  struct Case {
    const char* name;
    AxisSlot first, second;
    bool opposite;
    AxisScale scale;
    const char* tick_label;
    const char* label;
    bool no_tick_labels;
    double second_datum;
  };
  const Case cases[] = {
      {"labelled X1 then X2", AxisSlot::X1, AxisSlot::X2, false, AxisScale::Linear, "w30", "Time",
       false, 402},
      {"time X1 gets a second label row", AxisSlot::X1, AxisSlot::X2, false, AxisScale::Time, "w30",
       "", false, 402},
      {"labelled Y1 then Y3", AxisSlot::Y1, AxisSlot::Y3, false, AxisScale::Linear, "w40", "Volts",
       false, 24},
      {"opposite Y2 then Y3", AxisSlot::Y2, AxisSlot::Y3, true, AxisScale::Linear, "w25", "", false,
       540},
      {"bare X1 keeps tick room", AxisSlot::X1, AxisSlot::X2, false, AxisScale::Linear, "w30", "",
       true, 360},
  };
  for (const auto& c : cases) {
    PlotSetup setup = setup_with({c.first, c.second, AxisSlot::X1, AxisSlot::Y1});
    AxisSetup& a = axis(setup, c.first);
    a.scale = c.scale;
    a.label = c.label;
    a.no_tick_labels = c.no_tick_labels;
    a.custom_ticks = {{c.tick_label}, {0.5}, false};
    a.opposite = c.opposite;
    axis(setup, c.second).opposite = c.opposite;
    const PlotLayout l = layout_plot(setup, font);
    EXPECT_EQ(axis(l, c.second).datum, c.second_datum) << c.name;
  }
}

TEST(AxisLayout, SidesAndDirectionsStackIndependently) {
  const FakeFont font;
  PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::X2, AxisSlot::Y1, AxisSlot::Y2});
  axis(setup, AxisSlot::X2).opposite = true;
  axis(setup, AxisSlot::Y2).opposite = true;
  const PlotLayout l = layout_plot(setup, font);
  EXPECT_EQ(axis(l, AxisSlot::X2).datum, 50);
  EXPECT_EQ(axis(l, AxisSlot::Y2).datum, 500);
}

TEST(AxisLayout, TagsInRangeReserveLabelRoom) {
  FakeFont font;
  font.set_width("tag", 60);
  for (const double coord : {0.5, 2.0}) {
    PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::Y1});
    axis(setup, AxisSlot::Y1).tags = {{coord, "tag", {255, 0, 0, 255}, true},
                                      {0.5, "hidden tag", {}, false}};
    const PlotLayout l = layout_plot(setup, font);
    const Size room = axis(l, AxisSlot::Y1).ticks.max_size;
    if (coord == 0.5) {
      EXPECT_GE(room.w, 64);
      EXPECT_GE(room.h, 20);
    } else {
      EXPECT_LT(room.w, 64) << "a tag outside the range reserves nothing";
    }
  }
}

TEST(AxisLayout, PlotAreaWithoutWidthLeavesXAxesWithoutTicks) {
  const FakeFont font;
  PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::X2, AxisSlot::Y1}, {100, 50, 100, 350});
  const PlotLayout l = layout_plot(setup, font);
  EXPECT_TRUE(axis(l, AxisSlot::X1).ticks.ticks.empty());
  EXPECT_EQ(axis(l, AxisSlot::X1).ticks.max_size, (Size{0, 0}));
  EXPECT_EQ(axis(l, AxisSlot::X2).datum, 350 + 31);
  EXPECT_FALSE(axis(l, AxisSlot::Y1).ticks.ticks.empty());
}

TEST(AxisLayout, CanvasIsTheFrameInsetByPaddingHalvedInSubplots) {
  const FakeFont font;
  PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::Y1});
  setup.frame = {100, 50, 500, 350};
  setup.in_subplots = true;
  EXPECT_EQ(layout_plot(setup, font).canvas, (Rect{105, 55, 495, 345}));
  setup.style.plot_padding = Point{8, 6};
  EXPECT_EQ(layout_plot(setup, font).canvas, (Rect{108, 56, 492, 344}));
  setup.style.plot_padding.reset();
  setup.in_subplots = false;
  EXPECT_EQ(layout_plot(setup, font).canvas, (Rect{110, 60, 490, 340}));
}

TEST(AxisLayout, AxesMapAcrossThePlotAreaAndInvert) {
  const FakeFont font;
  PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::Y1, AxisSlot::Y2});
  axis(setup, AxisSlot::Y1).max = 10;
  axis(setup, AxisSlot::Y2).max = 10;
  axis(setup, AxisSlot::Y2).invert = true;
  const PlotLayout l = layout_plot(setup, font);
  EXPECT_EQ(axis(l, AxisSlot::X1).mapping.pix_min, 100);
  EXPECT_EQ(axis(l, AxisSlot::X1).mapping.pix_max, 500);
  EXPECT_EQ(plot_space(l, AxisSlot::X1, AxisSlot::Y1).to_px({0, 0}), (Point{100, 350}));
  EXPECT_EQ(plot_space(l, AxisSlot::X1, AxisSlot::Y1).to_px({1, 10}), (Point{500, 50}));
  EXPECT_EQ(plot_space(l, AxisSlot::X1, AxisSlot::Y2).to_px({0, 0}), (Point{100, 50}));
  // Disabled X2 and Y3 fall back to X1 and Y1.
  EXPECT_EQ(plot_space(l, AxisSlot::X2, AxisSlot::Y3).to_px({1, 0}), (Point{500, 350}));
  EXPECT_THROW(
      plot_space(layout_plot(setup_with({AxisSlot::X1}), font), AxisSlot::X1, AxisSlot::Y1),
      std::out_of_range);
}

// ---- hand-placed axes for the drawing steps ----

LaidOutAxis placed(AxisSlot slot, bool opposite, double datum, std::vector<Tick> ticks = {},
                   int levels = 1, Size max_size = {}) {
  LaidOutAxis a;
  a.slot = slot;
  a.vertical = is_vertical(slot);
  a.opposite = opposite;
  a.datum = datum;
  a.ticks.ticks = std::move(ticks);
  a.ticks.levels = levels;
  a.ticks.max_size = max_size;
  return a;
}

Tick tick_at(double pix, bool major = true, int level = 0, Size size = {24, 16},
             std::string label = "lbl") {
  Tick t;
  t.pix = pix;
  t.major = major;
  t.level = level;
  t.size = size;
  t.label = std::move(label);
  return t;
}

PlotLayout layout_of(std::vector<LaidOutAxis> axes, Rect area = kArea) {
  PlotLayout l;
  l.frame = {40, 10, 560, 420};
  l.plot_area = area;
  l.canvas = {50, 20, 550, 410};
  l.style.plot_padding = Point{10, 10};
  for (auto& a : axes) l.axes[static_cast<std::size_t>(a.slot)] = std::move(a);
  return l;
}

// ---- background and border ----

TEST(FrameBackground, DefaultColoursFillFrameAndPlotAreaAndOutlineTheArea) {
  PlotLayout l = layout_of({}, {160, 70, 480, 300});
  l.frame = {100, 50, 500, 350};
  DrawList out;
  draw_background(l, false, out);
  draw_border(l, out);
  const auto fills = all<FilledRectPrim>(out);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].rect, l.frame);
  EXPECT_EQ(fills[0].color, (Rgba{41, 74, 122, 138}));
  EXPECT_EQ(fills[0].rounding, 0.0);
  EXPECT_EQ(fills[1].rect, l.plot_area);
  EXPECT_EQ(fills[1].color, (Rgba{15, 15, 15, 240}));
  const auto outlines = all<OutlineRectPrim>(out);
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0].rect, l.plot_area);
  EXPECT_EQ(outlines[0].color, (Rgba{110, 110, 128, 128}));
  EXPECT_EQ(outlines[0].thickness, 1.0);
}

TEST(FrameBackground, FrameOutlineNeedsSizeAndColour) {
  struct Case {
    double border_size;
    Rgba border;
    bool no_frame;
    std::size_t outlines, fills;
  };
  const Case cases[] = {
      {1.0, {200, 200, 200, 255}, false, 1, 2}, {1.0, {0, 0, 0, 0}, false, 0, 2},
      {0.0, {200, 200, 200, 255}, false, 0, 2}, {-1.0, {200, 200, 200, 255}, false, 0, 2},
      {1.0, {200, 200, 200, 255}, true, 0, 1},
  };
  for (const auto& c : cases) {
    PlotLayout l = layout_of({}, {160, 70, 480, 300});
    l.style.frame_rounding = 4;
    l.style.frame_border_size = c.border_size;
    l.style.frame_border = c.border;
    DrawList out;
    draw_background(l, c.no_frame, out);
    EXPECT_EQ(all<OutlineRectPrim>(out).size(), c.outlines);
    EXPECT_EQ(all<FilledRectPrim>(out).size(), c.fills);
    if (c.outlines == 1) {
      EXPECT_EQ(all<OutlineRectPrim>(out)[0].rounding, 4.0);
    }
    if (!c.no_frame) {
      EXPECT_EQ(all<FilledRectPrim>(out)[0].rounding, 4.0);
    }
  }
}

TEST(FrameBackground, NoBorderWithoutSizeOrColour) {
  for (const auto& [size, color] :
       {std::pair{0.0, Rgba{1, 1, 1, 255}}, std::pair{1.0, Rgba{1, 1, 1, 0}}}) {
    PlotLayout l = layout_of({});
    l.style.plot_border_size = size;
    l.style.plot_border = color;
    DrawList out;
    draw_border(l, out);
    EXPECT_TRUE(out.empty());
  }
}

// ---- grid ----

std::vector<Tick> alternating_ticks(int n) {
  std::vector<Tick> ticks;
  for (int i = 0; i < n; ++i) ticks.push_back(tick_at(100 + i * 400.0 / n, i % 2 == 0));
  return ticks;
}

TEST(GridLines, MinorLinesFadeAsTicksCrowd) {
  struct Case {
    int ticks;
    int minor_alpha;  // 0: no minor line at all
  };
  for (const auto& c : {Case{20, 16}, Case{50, 12}, Case{60, 8}, Case{79, 0}, Case{80, 0}}) {
    const PlotLayout l = layout_of({placed(AxisSlot::X1, false, 350, alternating_ticks(c.ticks))});
    DrawList out;
    draw_grid(l, false, out);
    int majors = 0;
    int minors = 0;
    for (const auto& line : all<LinePrim>(out)) {
      if (line.color.a == 64) {
        ++majors;
      } else {
        ++minors;
        EXPECT_EQ(line.color.a, c.minor_alpha) << c.ticks;
      }
      EXPECT_EQ(line.a.y, 50);
      EXPECT_EQ(line.b.y, 350);
    }
    EXPECT_EQ(majors, (c.ticks + 1) / 2);
    EXPECT_EQ(minors, c.minor_alpha > 0 ? c.ticks / 2 : 0) << c.ticks;
  }
}

TEST(GridLines, EdgesLevelsAndPasses) {
  std::vector<Tick> ticks = {tick_at(100), tick_at(500), tick_at(99), tick_at(501),
                             tick_at(300, true, 1)};
  LaidOutAxis x = placed(AxisSlot::X1, false, 350, ticks);
  LaidOutAxis y = placed(AxisSlot::Y1, false, 100,
                         {tick_at(50), tick_at(350), tick_at(49), tick_at(200, true, 1)});
  y.foreground_grid = true;
  const PlotLayout l = layout_of({x, y});
  DrawList back;
  draw_grid(l, false, back);
  ASSERT_EQ(all<LinePrim>(back).size(), 2u)
      << "vertical lines at both edges, none outside, none for row 2";
  DrawList front;
  draw_grid(l, true, front);
  EXPECT_EQ(all<LinePrim>(front).size(), 3u) << "horizontal lines for every row";
  LaidOutAxis no_grid = x;
  no_grid.has_grid = false;
  DrawList none;
  draw_grid(layout_of({no_grid}), false, none);
  EXPECT_TRUE(none.empty());
}

// ---- tick marks ----

TEST(TickMarks, PrimaryAxesUseMajorLengthsAuxiliaryAxesMinorOnes) {
  const Rect area{60, 100, 400, 500};
  const PlotLayout l =
      layout_of({placed(AxisSlot::X1, false, 500, {tick_at(120, true), tick_at(130, false)}),
                 placed(AxisSlot::X2, false, 540, {tick_at(120, true)}),
                 placed(AxisSlot::Y1, false, 60, {tick_at(200, true)})},
                area);
  DrawList out;
  draw_tick_marks(l, out);
  const auto lines = all<LinePrim>(out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].a, (Point{120, 500}));
  EXPECT_EQ(lines[0].b, (Point{120, 490}));
  EXPECT_EQ(lines[1].b, (Point{130, 495}));
  EXPECT_EQ(lines[2].a, (Point{120, 540}));
  EXPECT_EQ(lines[2].b, (Point{120, 535}));
  EXPECT_EQ(lines[3].a, (Point{60, 540})) << "auxiliary axis draws its axis line";
  EXPECT_EQ(lines[3].b, (Point{400, 540}));
  EXPECT_EQ(lines[4].a, (Point{60, 200}));
  EXPECT_EQ(lines[4].b, (Point{70, 200}));
  for (const auto& line : lines) EXPECT_EQ(line.thickness, 1.0);
}

TEST(TickMarks, AxisLinesWithoutBorderAndMarksPointInward) {
  PlotLayout l = layout_of({placed(AxisSlot::X1, true, 50, {tick_at(200)}),
                            placed(AxisSlot::Y1, true, 500, {tick_at(200), tick_at(210, true, 1)}),
                            placed(AxisSlot::Y2, false, 100, {tick_at(49)})});
  l.style.plot_border_size = 0;
  DrawList out;
  draw_tick_marks(l, out);
  const auto lines = all<LinePrim>(out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].b, (Point{200, 60})) << "top axis marks point down";
  EXPECT_EQ(lines[1].a, (Point{100, 50}));  // axis line, border not drawn
  EXPECT_EQ(lines[2].b, (Point{490, 200})) << "right axis marks point left";
  EXPECT_EQ(lines[3].a, (Point{500, 50}));
  EXPECT_EQ(lines[4].a, (Point{100, 50})) << "tick outside the area: only the axis line";
}

TEST(TickMarks, AxisWithoutMarksStillMakesTheNextAuxiliary) {
  LaidOutAxis x1 = placed(AxisSlot::X1, false, 350, {tick_at(200)});
  x1.has_tick_marks = false;
  const PlotLayout l = layout_of({x1, placed(AxisSlot::X2, false, 400, {tick_at(200, true)})});
  DrawList out;
  draw_tick_marks(l, out);
  const auto lines = all<LinePrim>(out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].b, (Point{200, 395}));
}

// ---- tick labels and axis labels ----

TEST(AxisLabels, TickLabelRowsOnEachSide) {
  const FakeFont font;
  struct Case {
    AxisSlot slot;
    bool opposite;
    double datum;
    int level;
    Point expected;
  };
  const Case cases[] = {
      {AxisSlot::X1, false, 350, 0, {288, 355}},
      {AxisSlot::X1, false, 350, 1, {288, 376}},
      {AxisSlot::X2, true, 50, 0, {288, 29}},
      {AxisSlot::X2, true, 50, 1, {288, 8}},
  };
  for (const auto& c : cases) {
    const PlotLayout l =
        layout_of({placed(c.slot, c.opposite, c.datum, {tick_at(300, true, c.level)})});
    DrawList out;
    draw_axis_labels(l, font, out);
    const auto texts = all<TextPrim>(out);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].pos, c.expected);
  }
  const PlotLayout y = layout_of({placed(AxisSlot::Y1, false, 100, {tick_at(200)}),
                                  placed(AxisSlot::Y2, true, 500, {tick_at(200, true, 1)})});
  DrawList out;
  draw_axis_labels(y, font, out);
  const auto texts = all<TextPrim>(out);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].pos, (Point{71, 192}));
  EXPECT_EQ(texts[1].pos, (Point{505, 192})) << "every row of a Y axis in one column";
}

TEST(AxisLabels, AxisLabelsClearTheTickLabelRows) {
  FakeFont font;
  font.set_width("Time", 28);
  font.set_width("Volts", 36);
  struct Case {
    AxisSlot slot;
    bool opposite;
    double datum;
    int levels;
    Size max_size;
    bool tick_labels;
    Point expected;
  };
  const Case cases[] = {
      {AxisSlot::X1, false, 350, 1, {0, 16}, true, {286, 376}},
      {AxisSlot::X1, false, 350, 2, {0, 16}, true, {286, 397}},
      {AxisSlot::X2, true, 50, 1, {0, 16}, true, {286, 8}},
      {AxisSlot::X1, false, 350, 1, {0, 16}, false, {286, 355}},
      {AxisSlot::X1, false, 350, 2, {0, 16}, false, {286, 376}},
      {AxisSlot::Y1, false, 100, 1, {40, 16}, true, {34, 218}},
      {AxisSlot::Y2, true, 500, 1, {25, 16}, true, {535, 218}},
  };
  for (const auto& c : cases) {
    LaidOutAxis a = placed(c.slot, c.opposite, c.datum, {}, c.levels, c.max_size);
    a.label = is_vertical(c.slot) ? "Volts" : "Time";
    a.has_label = true;
    a.has_tick_labels = c.tick_labels;
    DrawList out;
    draw_axis_labels(layout_of({a}), font, out);
    const auto texts = all<TextPrim>(out);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].pos, c.expected) << static_cast<int>(c.slot) << " levels " << c.levels;
    EXPECT_EQ(texts[0].vertical, is_vertical(c.slot));
  }
}

// The canvas of layout_of runs from x 50 to 550.
TEST(AxisLabels, DateRowLabelsAtTheEndsStayWholeInsideTheCanvas) {
  const FakeFont font;
  struct Case {
    double pix;
    int level;
    double want_x;
  };
  const Case cases[] = {
      {100, 1, 50},   // would start at 40, left of the canvas
      {500, 1, 430},  // would end at 560, right of it
      {300, 1, 240},  // room enough: centred on its tick
      {100, 0, 40},   // a first-row label stays centred
  };
  for (const auto& c : cases) {
    const PlotLayout l = layout_of(
        {placed(AxisSlot::X1, false, 350, {tick_at(c.pix, true, c.level, {120, 16})}, 2)});
    DrawList out;
    draw_axis_labels(l, font, out);
    const auto texts = all<TextPrim>(out);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].pos.x, c.want_x) << c.pix << " level " << c.level;
  }
}

TEST(AxisLabels, TickLabelsWithinOnePixelOfTheAreaAndShownOnly) {
  const FakeFont font;
  Tick hidden = tick_at(300);
  hidden.show_label = false;
  const PlotLayout l = layout_of(
      {placed(AxisSlot::X1, false, 350,
              {tick_at(99), tick_at(501), tick_at(98), tick_at(502), hidden}),
       placed(AxisSlot::Y1, false, 100, {tick_at(49), tick_at(351), tick_at(48), tick_at(352)})});
  DrawList out;
  draw_axis_labels(l, font, out);
  EXPECT_EQ(all<TextPrim>(out).size(), 4u);
  LaidOutAxis bare = placed(AxisSlot::X1, false, 350, {tick_at(200)});
  bare.has_tick_labels = false;
  DrawList none;
  draw_axis_labels(layout_of({bare}), font, none);
  EXPECT_TRUE(none.empty());
}

TEST(AxisLabels, OnlyTheVisiblePartOfALabelIsShown) {
  const FakeFont font;
  PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::Y1});
  axis(setup, AxisSlot::X1).label = "Time##x1";
  axis(setup, AxisSlot::Y1).label = "##hidden";
  const PlotLayout l = layout_plot(setup, font);
  EXPECT_EQ(axis(l, AxisSlot::X1).label, "Time");
  EXPECT_TRUE(axis(l, AxisSlot::X1).has_label);
  EXPECT_FALSE(axis(l, AxisSlot::Y1).has_label);
  axis(setup, AxisSlot::X1).no_label = true;
  EXPECT_FALSE(axis(layout_plot(setup, font), AxisSlot::X1).has_label);
}

// ---- title ----

TEST(PlotTitle, EachLineCentredOverThePlotAreaFromTheCanvasTop) {
  FakeFont font;
  font.set_width("Title", 40);
  font.set_width("Second line", 90);
  PlotLayout l = layout_of({}, {100, 50, 301, 350});
  DrawList out;
  draw_title(l, "Title\nSecond line##id", font, out);
  const auto texts = all<TextPrim>(out);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].pos, (Point{180.5, 20}));
  EXPECT_EQ(texts[1].pos, (Point{155.5, 36}));
  EXPECT_EQ(texts[1].text, "Second line");
  DrawList none;
  draw_title(l, "##only id", font, none);
  EXPECT_TRUE(none.empty());
}

// ---- legend ----

struct LegendFixture {
  FakeFont font;
  std::vector<LegendEntry> entries;
  LegendFixture() {
    font.set_width("a", 30);
    font.set_width("bbbbb", 50);
    font.set_width("cc", 20);
    entries = {{"a", {255, 0, 0, 255}, true},
               {"bbbbb", {0, 255, 0, 255}, true},
               {"cc", {0, 0, 255, 255}, true}};
  }
  DrawList draw(LegendConfig config, Rect area = kArea) const {
    DrawList out;
    draw_legend(layout_of({}, area), config, entries, font, out);
    return out;
  }
};

TEST(Legend, ColumnBoxInTheTopLeftCorner) {
  const LegendFixture f;
  const DrawList out = f.draw({});
  ASSERT_TRUE(std::holds_alternative<ClipPushPrim>(out.items().front()));
  EXPECT_EQ(std::get<ClipPushPrim>(out.items().front()).rect, (Rect{110, 60, 186, 118}));
  const auto fills = all<FilledRectPrim>(out);
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(fills[0].rect, (Rect{110, 60, 186, 118}));
  EXPECT_EQ(fills[0].color, (Rgba{20, 20, 20, 240}));
  EXPECT_EQ(fills[1].rect, (Rect{117, 67, 129, 79}));
  const auto texts = all<TextPrim>(out);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].pos, (Point{131, 65}));
  EXPECT_EQ(texts[1].pos, (Point{131, 81}));
  EXPECT_EQ(texts[2].pos, (Point{131, 97}));
  const auto outline = all<OutlineRectPrim>(out);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0].color, (Rgba{110, 110, 128, 128}));
  EXPECT_TRUE(std::holds_alternative<ClipPopPrim>(out.items().back()));
}

TEST(Legend, RowBoxPlacesEntriesAfterThePreviousLabels) {
  const LegendFixture f;
  const DrawList out = f.draw({kNorthWest, false, true, false});
  EXPECT_EQ(all<FilledRectPrim>(out)[0].rect, (Rect{110, 60, 278, 86}));
  const auto texts = all<TextPrim>(out);
  EXPECT_EQ(texts[0].pos.x - 16, 110 + 5);
  EXPECT_EQ(texts[1].pos.x - 16, 110 + 56);
  EXPECT_EQ(texts[2].pos.x - 16, 110 + 127);
}

TEST(Legend, LocationsRoundTheCornerHalfToEven) {
  const LegendFixture f;
  struct Case {
    int location;
    Rect area;
    Point corner;
  };
  const Case cases[] = {
      {0, {100, 50, 401, 350}, {166, 187}},  // centred: 166.5 -> 166
      {0, {100, 50, 403, 350}, {168, 187}},  // 167.5 -> 168
      {kNorth | kEast, kArea, {322, 60}},         {kSouth | kWest, kArea, {110, 314}},
      {kSouth | kEast, kArea, {322, 314}},        {kNorth | kSouth | kWest, kArea, {110, 187}},
      {kWest | kEast | kNorth, kArea, {216, 60}},
  };
  for (const auto& c : cases) {
    const DrawList out = f.draw({c.location, false, true, false}, c.area);
    const Rect box = all<FilledRectPrim>(out)[0].rect;
    EXPECT_EQ((Point{box.x0, box.y0}), c.corner) << c.location;
  }
}

TEST(Legend, TooSmallAreaClampsTheBoxWithoutMovingEntries) {
  const LegendFixture f;
  const DrawList out = f.draw({}, {100, 50, 300, 100});
  EXPECT_EQ(std::get<ClipPushPrim>(out.items().front()).rect, (Rect{110, 60, 186, 90}));
  EXPECT_EQ(all<TextPrim>(out)[2].pos, (Point{131, 97}));
}

TEST(Legend, OutsideUsesTheFrameAndPlotPadding) {
  const LegendFixture f;
  DrawList out;
  PlotLayout l = layout_of({});
  l.style.plot_padding = Point{4, 3};
  draw_legend(l, {kNorthWest, true, false, false}, f.entries, f.font, out);
  EXPECT_EQ(all<FilledRectPrim>(out)[0].rect.x0, 44);
  EXPECT_EQ(all<FilledRectPrim>(out)[0].rect.y0, 13);
}

TEST(Legend, SortedByCodePointAndHiddenEntriesDimmed) {
  FakeFont font;
  std::vector<LegendEntry> entries = {
      {"b", {1, 1, 1, 255}, true}, {"B", {2, 2, 2, 255}, false}, {"a", {3, 3, 3, 255}, true}};
  DrawList out;
  PlotLayout l = layout_of({});
  draw_legend(l, {kNorthWest, false, false, true}, entries, font, out);
  const auto texts = all<TextPrim>(out);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "B");
  EXPECT_EQ(texts[1].text, "a");
  EXPECT_EQ(texts[2].text, "b");
  EXPECT_EQ(texts[0].color.a, 64);
  EXPECT_EQ(all<FilledRectPrim>(out)[1].color, (Rgba{255, 255, 255, 64}));
  l.style.legend_text = {255, 255, 255, 250};
  DrawList out250;
  draw_legend(l, {kNorthWest, false, false, true}, entries, font, out250);
  EXPECT_EQ(all<TextPrim>(out250)[0].color.a, 62);
  DrawList none;
  draw_legend(l, {}, {}, font, none);
  EXPECT_TRUE(none.empty());
}

TEST(Legend, MouseFindsTheEntryUnderIt) {
  const LegendFixture f;
  const PlotLayout l = layout_of({});
  const LegendGeometry g = legend_geometry(l, {}, f.entries, f.font);
  EXPECT_EQ(legend_entry_at(g, {120, 70}), 0u);
  EXPECT_EQ(legend_entry_at(g, {180, 85}), 1u) << "over the label";
  EXPECT_FALSE(legend_entry_at(g, {180, 70}).has_value()) << "right of a short label";
  EXPECT_FALSE(legend_entry_at(g, {300, 300}).has_value());
  const LegendGeometry clamped =
      legend_geometry(layout_of({}, {100, 50, 300, 100}), {}, f.entries, f.font);
  EXPECT_FALSE(legend_entry_at(clamped, {120, 100}).has_value()) << "cut off by the clamped box";
  std::vector<LegendEntry> unsorted = {{"b", {}, true}, {"a", {}, true}};
  const LegendGeometry sorted =
      legend_geometry(l, {kNorthWest, false, false, true}, unsorted, f.font);
  EXPECT_EQ(legend_entry_at(sorted, {120, 70}), 1u) << "first row shows the list's second entry";
}

TEST(Legend, EntriesNeedAVisibleLabel) {
  EXPECT_EQ(legend_entry("Voltage##2", false, true, {})->label, "Voltage");
  EXPECT_FALSE(legend_entry("##2", false, true, {}).has_value());
  EXPECT_FALSE(legend_entry("", false, true, {}).has_value());
  EXPECT_FALSE(legend_entry("V", true, true, {}).has_value());
  EXPECT_FALSE(legend_entry("V", false, false, {})->shown);
}

// ---- axis tags ----

TEST(AxisTags, BoxesStandOffTheAxisLineWithAPointer) {
  const FakeFont font(8.0, 16.0);  // "tag" is 24 x 16: box 28 x 20
  struct Case {
    AxisSlot slot;
    bool opposite;
    double datum;
    Point box_tl;
    std::vector<Point> pointer;
  };
  // Value 0.5 lies at x 300 on X axes, y 200 on Y axes.
  const Case cases[] = {
      {AxisSlot::Y1, false, 100, {67, 190}, {{95, 190}, {100, 200}, {95, 210}}},
      {AxisSlot::Y2, true, 500, {505, 190}, {{500, 200}, {505, 190}, {505, 210}}},
      {AxisSlot::X1, false, 350, {286, 355}, {{286, 355}, {300, 350}, {314, 355}}},
      {AxisSlot::X2, true, 50, {286, 25}, {{286, 45}, {314, 45}, {300, 50}}},
  };
  for (const auto& c : cases) {
    LaidOutAxis a = placed(c.slot, c.opposite, c.datum);
    a.mapping = make_axis_mapping(0, 1, AxisScale::Linear, a.vertical, false, kArea);
    a.tags = {{0.5, "tag", {255, 255, 0, 255}, true}};
    DrawList out;
    draw_axis_tags(layout_of({a}), font, out);
    ASSERT_EQ(out.items().size(), 3u);
    EXPECT_EQ(std::get<PolygonPrim>(out.items()[0]).points, c.pointer) << static_cast<int>(c.slot);
    const Rect box = std::get<FilledRectPrim>(out.items()[1]).rect;
    EXPECT_EQ((Point{box.x0, box.y0}), c.box_tl) << static_cast<int>(c.slot);
    EXPECT_EQ(box.width(), 28);
    EXPECT_EQ(box.height(), 20);
    const auto& text = std::get<TextPrim>(out.items()[2]);
    EXPECT_EQ(text.pos, (Point{c.box_tl.x + 2, c.box_tl.y + 2}));
    EXPECT_EQ(text.color, (Rgba{0, 0, 0, 255}));
  }
}

TEST(AxisTags, TextColourContrastsWithTheBackground) {
  struct Case {
    Rgba bg;
    Rgba fg;
  };
  const Rgba black{0, 0, 0, 255};
  const Rgba white{255, 255, 255, 255};
  for (const auto& c : {Case{{128, 128, 128, 255}, black}, Case{{127, 127, 127, 255}, white},
                        Case{{255, 255, 0, 255}, black}, Case{{0, 0, 128, 255}, white}}) {
    EXPECT_EQ(contrast_text_color(c.bg), c.fg);
  }
}

TEST(AxisTags, OnlyTagsInRangeAreDrawnCentredOnWholePixels) {
  const FakeFont font(8.0, 16.0);
  LaidOutAxis a = placed(AxisSlot::X1, false, 350);
  a.mapping = make_axis_mapping(0, 400, AxisScale::Linear, false, false, kArea);
  a.tags = {{150.5, "a", {}, true},
            {151.5, "b\nlonger", {9, 9, 9, 255}, true},
            {400, "", {9, 9, 9, 255}, true},
            {400.001, "out", {9, 9, 9, 255}, true}};
  DrawList out;
  draw_axis_tags(layout_of({a}), font, out);
  const auto texts = all<TextPrim>(out);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].pos.x, 250 - 6 + 2) << "250.5 centres on 250, text only on a transparent box";
  EXPECT_EQ(texts[0].color, (Rgba{255, 255, 255, 255}));
  const auto boxes = all<FilledRectPrim>(out);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].rect, (Rect{252 - 26, 355, 252 + 26, 355 + 36}))
      << "two lines, the second wider";
  EXPECT_EQ(boxes[1].rect.width(), 4) << "an empty text keeps its box";
}

// A tick label that a line's own tag would cover in part gives way to the tag; the others stay.
TEST(AxisTags, ATickLabelThatRunsIntoATagGivesWay) {
  const FakeFont font(8.0, 16.0);  // "tag" is 24 x 16: box 28 x 20
  for (const AxisSlot slot : {AxisSlot::Y1, AxisSlot::X1}) {
    const bool vertical = is_vertical(slot);
    // Value v lies at y 350 - 300 v on Y axes and at x 100 + 400 v on X axes.
    const auto pix = [vertical](double v) { return vertical ? 350 - 300 * v : 100 + 400 * v; };
    LaidOutAxis a = placed(
        slot, false, vertical ? 100 : 350,
        {tick_at(pix(0.4), true, 0, {24, 16}, "0.4"), tick_at(pix(0.8), true, 0, {24, 16}, "0.8")});
    a.mapping = make_axis_mapping(0, 1, AxisScale::Linear, vertical, false, kArea);
    a.tags = {{0.446, "tag", {255, 255, 0, 255}, true}};
    DrawList out;
    draw_axis_labels(layout_of({a}), font, out);
    std::vector<std::string> shown;
    for (const auto& text : all<TextPrim>(out)) shown.push_back(text.text);
    EXPECT_EQ(shown, std::vector<std::string>{"0.8"}) << static_cast<int>(slot);
    a.tags.clear();
    DrawList untagged;
    draw_axis_labels(layout_of({a}), font, untagged);
    EXPECT_EQ(all<TextPrim>(untagged).size(), 2u);
  }
}

// ---- whole cell ----

TEST(PlotDecorations, LayersAreDrawnInStackingOrderWithBalancedClips) {
  const FakeFont font;
  PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::Y1});
  setup.title = "Title";
  axis(setup, AxisSlot::X1).tags = {{0.5, "t", {255, 0, 0, 255}, true}};
  const PlotLayout l = layout_plot(setup, font);
  const std::vector<LegendEntry> legend = {{"series", {255, 0, 0, 255}, true}};
  const PlotDecorations d = draw_decorations(setup, l, legend, font);
  for (const DrawList* list : {&d.under_items, &d.over_items, &d.on_top}) {
    int depth = 0;
    for (const auto& p : list->items()) {
      if (std::holds_alternative<ClipPushPrim>(p)) ++depth;
      if (std::holds_alternative<ClipPopPrim>(p)) --depth;
      EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
  }
  EXPECT_EQ(std::get<FilledRectPrim>(d.under_items.items()[0]).rect, setup.frame);
  EXPECT_EQ(all<TextPrim>(d.over_items).front().text, "Title");
  EXPECT_TRUE(std::holds_alternative<PolygonPrim>(d.on_top.items()[d.on_top.items().size() - 3]));
  setup.no_legend = true;
  setup.no_title = true;
  const PlotDecorations bare = draw_decorations(setup, l, legend, font);
  EXPECT_TRUE(all<TextPrim>(bare.over_items).empty());
  EXPECT_EQ(all<ClipPushPrim>(bare.on_top).size(), 0u);
}

class CountingFont : public FakeFont {
 public:
  double width(std::string_view line) const override {
    ++calls;
    return FakeFont::width(line);
  }
  mutable int calls = 0;
};

TEST(CellFrameCache, RecomputesOnlyWhenTheCellTheLegendOrTheFontChanged) {
  CountingFont font;
  CellFrameCache cache;
  PlotSetup setup = setup_with({AxisSlot::X1, AxisSlot::Y1});
  std::vector<LegendEntry> legend = {{"a", {255, 0, 0, 255}, true}};
  cache.get(setup, legend, font, 1);
  const int first = font.calls;
  ASSERT_GT(first, 0);
  cache.get(setup, legend, font, 1);
  EXPECT_EQ(font.calls, first) << "unchanged: nothing measured";
  legend[0].shown = false;
  cache.get(setup, legend, font, 1);
  EXPECT_GT(font.calls, first);
  int before = font.calls;
  axis(setup, AxisSlot::X1).max = 2;
  EXPECT_EQ(cache.get(setup, legend, font, 1).layout.axes[0]->mapping.max, 2);
  EXPECT_GT(font.calls, before);
  before = font.calls;
  cache.get(setup, legend, font, 2);
  EXPECT_GT(font.calls, before) << "new font metrics";
}

}  // namespace
}  // namespace trazzo::plot
