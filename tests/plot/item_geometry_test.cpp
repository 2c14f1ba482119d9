#include "plot/item_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plot/fake_font.hpp"

namespace trazzo::plot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Identity mapping: data values are pixels.
const AxisMapping kPixelsX{0, 1000, AxisScale::Linear, 0, 1000};
const AxisMapping kPixelsY{0, 1000, AxisScale::Linear, 0, 1000};

using Slice = std::pair<std::size_t, std::size_t>;

TEST(VisibleSlice, KeepsOneNeighbourOnEachSide) {
  const std::vector<double> xs{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    double lo, hi;
    Slice expected;
  };
  const Case cases[] = {
      {2.5, 5.5, {2, 7}}, {3, 5, {2, 7}},     {-5, -1, {0, 1}},
      {20, 30, {9, 10}},  {4.2, 4.8, {4, 6}}, {-10, 100, {0, 10}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(visible_slice(xs, c.lo, c.hi), c.expected) << c.lo << ".." << c.hi;
}

TEST(VisibleSlice, ShortOrUnorderedSeriesAreDrawnWhole) {
  EXPECT_EQ(visible_slice(std::vector<double>{5, 6}, 100, 200), (Slice{0, 2}));
  EXPECT_EQ(visible_slice(std::vector<double>{0, 2, 1, 3}, 2.5, 3), (Slice{0, 4}));
  EXPECT_EQ(visible_slice(std::vector<double>{kNaN, kNaN, 1, kNaN}, 0, 0.5), (Slice{0, 4}));
  // Gaps in an ascending series: every finite sample in range is covered, plus neighbours.
  const std::vector<double> gappy{0, 1, kNaN, 3, 4, kNaN, 6, 7};
  const auto [lo, hi] = visible_slice(gappy, 2.5, 4.5);
  EXPECT_LE(lo, 2u);
  EXPECT_GE(hi, 6u);
}

TEST(LineRuns, NonFiniteValuesSplitTheLine) {
  const std::vector<double> xs{10, 20, 30, 40, 50, 60};
  const std::vector<double> ys{1, kNaN, 3, 4, kInf, 6};
  const PolylineRuns runs = line_runs(kPixelsX, kPixelsY, xs, ys);
  ASSERT_EQ(runs.run_count(), 3u);
  EXPECT_EQ(runs.run(0).size(), 1u) << "a lone point is its own run";
  EXPECT_EQ(runs.run(1).size(), 2u);
  EXPECT_EQ(runs.run(2)[0], (Point{60, 6}));
}

TEST(LineRuns, StairsAddCornersWithinEachRun) {
  const std::vector<double> xs{10, 20, 30};
  const std::vector<double> ys{20, 30, 25};
  const auto post = line_runs(kPixelsX, kPixelsY, xs, ys, StairsMode::Post);
  EXPECT_EQ(post.points, (std::vector<Point>{{10, 20}, {20, 20}, {20, 30}, {30, 30}, {30, 25}}));
  const auto pre = line_runs(kPixelsX, kPixelsY, xs, ys, StairsMode::Pre);
  EXPECT_EQ(pre.points, (std::vector<Point>{{10, 20}, {10, 30}, {20, 30}, {20, 25}, {30, 25}}));
  const auto gap = line_runs(kPixelsX, kPixelsY, std::vector<double>{1, 2, 3, 4},
                             std::vector<double>{1, kNaN, 3, 4}, StairsMode::Post);
  ASSERT_EQ(gap.run_count(), 2u);
  EXPECT_EQ(gap.run(0).size(), 1u);
  EXPECT_EQ(gap.run(1).size(), 3u);
}

TEST(LineRuns, ZoomedInViewMapsOnlyTheVisibleSamples) {
  std::vector<double> xs(1000), ys(1000);
  for (int i = 0; i < 1000; ++i)
    xs[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)] = i;
  const AxisMapping x{100.5, 110.5, AxisScale::Linear, 0, 100};
  const auto runs = line_runs(x, kPixelsY, xs, ys);
  ASSERT_EQ(runs.points.size(), 12u);
  EXPECT_EQ(runs.points.front().x, -5);
  EXPECT_EQ(runs.points.back().x, 105);
  EXPECT_TRUE(line_runs(kPixelsX, kPixelsY, {}, {}).points.empty());
}

TEST(BandOutlines, YOneForwardsThenYTwoBackwards) {
  const std::vector<double> xs{10, 20, 30, 40, 50};
  const auto rings =
      band_outlines(kPixelsX, kPixelsY, std::vector<double>{10, 20, 30},
                    std::vector<double>{50, 40, 45}, std::vector<double>{60, 70, 65});
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0],
            (std::vector<Point>{{10, 50}, {20, 40}, {30, 45}, {30, 65}, {20, 70}, {10, 60}}));
  const auto split = band_outlines(kPixelsX, kPixelsY, xs, std::vector<double>{1, 1, 1, 1, 1},
                                   std::vector<double>{2, 2, kNaN, 2, 2});
  EXPECT_EQ(split.size(), 2u);
  const auto lone = band_outlines(kPixelsX, kPixelsY, xs, std::vector<double>{1, kNaN, 1, kNaN, 1},
                                  std::vector<double>{2, 2, 2, 2, 2});
  EXPECT_TRUE(lone.empty()) << "single samples between gaps make no area";
  EXPECT_EQ(band_outlines(kPixelsX, kPixelsY, std::vector<double>{1, 2, 3, 4, 5},
                          std::vector<double>{1, 1, 1, 1}, std::vector<double>{2, 2, 2, 2, 2, 2})[0]
                .size(),
            8u)
      << "cut to the shortest array";
}

TEST(ScatterMarkers, CulledToTheAreaPlusRadiusSnappedAndMerged) {
  const Rect area{100, 100, 200, 200};
  const std::vector<double> xs{96, 95.9, 150.1, 150.12, 205, kNaN, 120};
  const std::vector<double> ys{150, 150, 150, 150, 150, 150, 120};
  const auto markers = scatter_markers(kPixelsX, kPixelsY, xs, ys, area, 4.0);
  EXPECT_EQ(markers, (std::vector<Point>{{96, 150}, {120, 120}, {150, 150}}));
}

TEST(InfLines, OneLineAcrossTheAreaPerFiniteValue) {
  const Rect area{100, 50, 500, 350};
  const auto v = inf_lines(kPixelsX, std::vector<double>{1, kNaN, 2, kInf, 2}, false, area);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].first, (Point{1, 50}));
  EXPECT_EQ(v[0].second, (Point{1, 350}));
  const auto h = inf_lines(kPixelsY, std::vector<double>{5000}, true, area);
  EXPECT_EQ(h[0].first, (Point{100, 5000}))
      << "out-of-range values still give a line, clipped later";
  EXPECT_EQ(h[0].second, (Point{500, 5000}));
}

TEST(Annotations, OffsetsPlaceTheBoxAroundTheAnchor) {
  const Rect area{0, 0, 1000, 1000};
  const Size text{36, 12};  // box 40 x 16 with padding 2
  const Point pad{2, 2};
  struct Case {
    Point offset;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0}, {80, 92, 120, 108}},
      {{0, 20}, {80, 120, 120, 136}},
      {{10, -10}, {110, 74, 150, 90}},
      {{-10, 0}, {50, 92, 90, 108}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(annotation_box({{100, 100}, "", {}, c.offset, false}, text, pad, area), c.expected);
  }
  const Rect clamped =
      annotation_box({{205, 5}, "", {}, {0, 0}, true}, {46, 16}, pad, {0, 0, 200, 100});
  EXPECT_EQ(clamped, (Rect{150, 0, 200, 20}));
  // A label kept inside stands inside while its anchor does, and where it is when out of view.
  const Rect area2{0, 0, 200, 100};
  const auto kept = [&](Point anchor) {
    Annotation a{anchor, "", {}, {10, -10}, false, true};
    a.keep_inside = true;
    return annotation_box(a, {36, 12}, pad, area2);
  };
  EXPECT_EQ(kept({100, 15}), (Rect{110, 0, 150, 16})) << "near the top: held under the edge";
  EXPECT_EQ(kept({180, 50}), (Rect{160, 24, 200, 40})) << "near the right edge";
  EXPECT_EQ(kept({100, 60}), (Rect{110, 34, 150, 50})) << "room enough: where it belongs";
  EXPECT_EQ(kept({100, -30}), (Rect{110, -56, 150, -40})) << "out of view: not pulled in";
}

TEST(Annotations, LeaderLineGoesToTheNearestCornerFirstOnATie) {
  const testing::FakeFont font(8.0, 16.0);
  const std::vector<Annotation> list = {{{100, 100}, "abcd", {20, 20, 60, 255}, {0, 20}, false},
                                        {{100, 100}, "abcd", {250, 250, 200, 10}, {10, -10}, false},
                                        {{100, 100}, "x", {}, {0, 0}, false}};
  DrawList out;
  draw_annotations(list, {2, 2}, {9, 9, 9, 255}, {0, 0, 1000, 1000}, font, out);
  const auto& items = out.items();
  ASSERT_EQ(items.size(), 2u + 3u + 3u + 1u);
  EXPECT_EQ(std::get<LinePrim>(items[1]).b, (Point{82, 120})) << "top-left wins the tie";
  EXPECT_EQ(std::get<TextPrim>(items[3]).color, (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(std::get<LinePrim>(items[4]).b, (Point{110, 90})) << "bottom-left corner";
  EXPECT_EQ(std::get<TextPrim>(items[6]).color, (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(std::get<TextPrim>(items[7]).color, (Rgba{9, 9, 9, 255}))
      << "no background: inlay text colour";
  DrawList none;
  draw_annotations({}, {2, 2}, {}, {}, font, none);
  EXPECT_TRUE(none.empty());
}

// Crossing labels along one line at the same height: one whose box runs into an earlier one's
// is left out, so that no label reads as two ("t=t=1.097s"); elsewhere each is drawn, also
// across several calls that share what was placed.
TEST(Annotations, ALabelThatGivesWayIsLeftOutWhereItRunsIntoAnEarlierOne) {
  const testing::FakeFont font(8.0, 16.0);
  const auto label = [](double x, double y, std::string text, bool gives_way = true) {
    return Annotation{{x, y}, std::move(text), {200, 40, 40, 255}, {10, -10}, false, gives_way};
  };
  const auto texts = [](const DrawList& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items())
      if (const auto* text = std::get_if<TextPrim>(&item)) out.push_back(text->text);
    return out;
  };
  const Rect area{0, 0, 1000, 1000};
  struct Case {
    const char* what;
    std::vector<Annotation> labels;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {"close on one line",
       {label(100, 500, "t=1.091s"), label(108, 500, "t=1.097s")},
       {"t=1.091s"}},
      {"apart on one line",
       {label(100, 500, "t=1.091s"), label(300, 500, "t=1.197s")},
       {"t=1.091s", "t=1.197s"}},
      {"close, at two heights",
       {label(100, 500, "t=1.091s"), label(108, 510, "t=1.097s")},
       {"t=1.091s", "t=1.097s"}},
      {"close, not giving way",
       {label(100, 500, "a", false), label(104, 500, "b", false)},
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    DrawList out;
    draw_annotations(c.labels, {2, 2}, {}, area, font, out);
    EXPECT_EQ(texts(out), c.drawn) << c.what;
  }
  PlacedLabels placed;
  DrawList first, second;
  const Annotation a = label(100, 500, "t=1.091s"), b = label(108, 500, "t=1.097s");
  draw_annotations({&a, 1}, {2, 2}, {}, area, font, first, &placed);
  draw_annotations({&b, 1}, {2, 2}, {}, area, font, second, &placed);
  EXPECT_EQ(texts(first), std::vector<std::string>{"t=1.091s"});
  EXPECT_TRUE(texts(second).empty()) << "what one call placed holds for the next";
}

// The labels of several series that a vertical line meets at nearly one height stack instead of
// covering each other: each later one moves just above those it would run into, or below them
// where above leaves the plot area; each keeps its leader line to its own point.
TEST(Annotations, LabelsAtNearlyOneHeightStackClearOfEachOther) {
  const testing::FakeFont font(8.0, 16.0);
  const auto label = [](double y, std::string text) {
    return Annotation{{100, y}, std::move(text), {200, 40, 40, 255}, {10, -10}, false, true};
  };
  const auto boxes = [](const DrawList& list) {
    std::vector<Rect> out;
    for (const auto& item : list.items())
      if (const auto* box = std::get_if<FilledRectPrim>(&item)) out.push_back(box->rect);
    return out;
  };
  struct Case {
    const char* what;
    double first, second;
    bool second_above;
  };
  const Case cases[] = {
      {"room above", 500, 503, true},
      {"at the top edge: below", 40, 43, false},
  };
  const Rect area{0, 0, 1000, 1000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Annotation> labels{label(c.first, "0.446"), label(c.second, "0.447")};
    DrawList out;
    draw_annotations(labels, {2, 2}, {}, area, font, out);
    const auto drawn = boxes(out);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FALSE(drawn[0].x0 < drawn[1].x1 && drawn[1].x0 < drawn[0].x1 &&
                 drawn[0].y0 < drawn[1].y1 && drawn[1].y0 < drawn[0].y1)
        << "the two boxes do not overlap";
    if (c.second_above)
      EXPECT_EQ(drawn[1].y1, drawn[0].y0);
    else
      EXPECT_EQ(drawn[1].y0, drawn[0].y1);
    EXPECT_GE(drawn[1].y0, area.y0);
  }
}

}  // namespace
}  // namespace trazzo::plot
