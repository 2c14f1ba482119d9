// A plot's labels placed together: where they go is where draw_annotations puts them one call
// after another, those that opaque labels drawn after them cover whole are not drawn, and the
// same labels in the same plot area are not placed again.

#include "plot/label_layer.hpp"

#include <gtest/gtest.h>

#include "fake_font.hpp"

namespace trazzo::plot {
namespace {

// A font that counts the texts it measures.
class CountingFont : public testing::FakeFont {
 public:
  double width(std::string_view line) const override {
    ++measured;
    return FakeFont::width(line);
  }
  mutable int measured = 0;
};

Annotation crossing(double x, double y, std::string text, Rgba bg = {200, 40, 40, 255}) {
  return {{x, y}, std::move(text), bg, {10, -10}, false, true, true};
}

// Owners stand for the plot's annotation items.
const int owners[8] = {};

const Rect area{0, 0, 1000, 1000};
const Point pad{2, 2};

// One frame's labels, each of the owner at its place.
void place(LabelLayer& layer, const std::vector<Annotation>& labels, const TextMeasurer& font,
           const Rect& plot_area = area, std::uint64_t font_generation = 1) {
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(layer.add(&owners[i], labels[i]), i);
  layer.place(pad, plot_area, font, font_generation);
}

TEST(LabelLayer, PlacesLabelsAsOneCallAfterAnotherPlacesThem) {
  const testing::FakeFont font;
  // Two on one line close together (the second left out), two at nearly one height (stacked),
  // one apart.
  const std::vector<Annotation> labels = {
      crossing(100, 500, "t=1.091s"), crossing(108, 500, "t=1.097s"), crossing(400, 300, "0.446"),
      crossing(400, 303, "0.447"), crossing(700, 800, "far")};
  PlacedLabels placed;
  std::vector<std::optional<Rect>> expected;
  for (const Annotation& a : labels) {
    DrawList one;
    draw_annotations({&a, 1}, pad, {}, area, font, one, &placed);
    std::optional<Rect> box;
    for (const auto& item : one.items())
      if (const auto* rect = std::get_if<FilledRectPrim>(&item)) box = rect->rect;
    expected.push_back(box);
  }
  ASSERT_FALSE(expected[1]) << "the second gives way to the first";
  LabelLayer layer;
  place(layer, labels, font);
  ASSERT_EQ(layer.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i].text);
    EXPECT_EQ(layer.annotation(i), labels[i]);
    const auto* shown = layer.shown(i);
    ASSERT_EQ(shown != nullptr, expected[i].has_value());
    if (shown) {
      EXPECT_EQ(shown->box, *expected[i]);
    }
  }
  EXPECT_EQ(layer.shown(labels.size()), nullptr);
}

// A label is left out where opaque labels drawn after it cover all it paints (its box, its leader
// line and a margin for their edges); a translucent label covers nothing, nor does one that
// leaves a strip of it in view.
TEST(LabelLayer, ALabelCoveredWholeByOpaqueLabelsDrawnAfterItIsNotDrawn) {
  const testing::FakeFont font;
  const auto plain = [](double x, double y, std::string text, Rgba bg) {
    return Annotation{{x, y}, std::move(text), bg, {0, 0}, false, false, false};
  };
  const Rgba opaque{20, 20, 20, 255}, translucent{20, 20, 20, 200};
  struct Case {
    const char* what;
    std::vector<Annotation> labels;
    bool first_shown;
  };
  const std::string tall = "abcdef\nabcdef";
  const Case cases[] = {
      {"covered by a larger opaque one",
       {plain(500, 500, "ab", opaque), plain(500, 500, tall, opaque)},
       false},
      {"covered by a translucent one",
       {plain(500, 500, "ab", opaque), plain(500, 500, tall, translucent)},
       true},
      {"a strip left in view",
       {plain(500, 500, "abcd", opaque), plain(502, 500, "abcd", opaque)},
       true},
      {"covered by one drawn before it",
       {plain(500, 500, tall, opaque), plain(500, 500, "ab", opaque)},
       true},
      {"its box covered, its leader line in view",
       {crossing(500, 500, "ab", opaque), plain(520, 480, tall, opaque)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LabelLayer layer;
    place(layer, c.labels, font);
    EXPECT_EQ(layer.shown(0) != nullptr, c.first_shown);
    EXPECT_NE(layer.shown(1), nullptr) << "the last label always shows";
  }
}

TEST(LabelLayer, TheSameLabelsInTheSameAreaAreNotPlacedAgain) {
  const CountingFont font;
  const std::vector<Annotation> labels = {crossing(100, 500, "a"), crossing(300, 500, "b")};
  LabelLayer layer;
  place(layer, labels, font);
  const int first = font.measured;
  EXPECT_GT(first, 0);
  EXPECT_FALSE(layer.unchanged());
  place(layer, labels, font);
  EXPECT_EQ(font.measured, first) << "nothing changed";
  EXPECT_TRUE(layer.unchanged());
  struct Change {
    const char* what;
    std::vector<Annotation> labels;
    Rect area;
    std::uint64_t font;
  };
  const Change changes[] = {
      {"a label moved", {crossing(100, 510, "a"), crossing(300, 500, "b")}, area, 1},
      {"a label's text", {crossing(100, 500, "c"), crossing(300, 500, "b")}, area, 1},
      {"a label fewer", {crossing(100, 500, "a")}, area, 1},
      {"a label more",
       {crossing(100, 500, "a"), crossing(300, 500, "b"), crossing(500, 500, "d")},
       area,
       1},
      {"the plot area", labels, {0, 0, 900, 1000}, 1},
      {"the font", labels, area, 2},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const int before = font.measured;
    place(layer, change.labels, font, change.area, change.font);
    EXPECT_GT(font.measured, before);
    EXPECT_FALSE(layer.unchanged());
    ASSERT_EQ(layer.size(), change.labels.size());
    for (std::size_t i = 0; i < change.labels.size(); ++i)
      EXPECT_EQ(layer.annotation(i), change.labels[i]);
  }
}

// The same labels drawn by other items, as when two labels trade places, are placed again.
TEST(LabelLayer, LabelsOfOtherOwnersArePlacedAgain) {
  const CountingFont font;
  const std::vector<Annotation> labels = {crossing(100, 500, "a"), crossing(300, 500, "a")};
  LabelLayer layer;
  place(layer, labels, font);
  const int first = font.measured;
  layer.add(&owners[1], labels[0]);
  layer.add(&owners[0], labels[1]);
  layer.place(pad, area, font, 1);
  EXPECT_GT(font.measured, first);
  EXPECT_FALSE(layer.unchanged());
}

}  // namespace
}  // namespace trazzo::plot
