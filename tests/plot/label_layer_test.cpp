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

std::vector<LabelLayer::Input> inputs(const std::vector<Annotation>& labels) {
  std::vector<LabelLayer::Input> out;
  for (std::size_t i = 0; i < labels.size(); ++i) out.push_back({&owners[i], labels[i]});
  return out;
}

const Rect area{0, 0, 1000, 1000};
const Point pad{2, 2};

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
  layer.place(inputs(labels), pad, area, font, 1);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i].text);
    ASSERT_TRUE(layer.holds(&owners[i]));
    const auto* shown = layer.shown(&owners[i]);
    ASSERT_EQ(shown != nullptr, expected[i].has_value());
    if (shown) {
      EXPECT_EQ(shown->box, *expected[i]);
    }
  }
  EXPECT_FALSE(layer.holds(&owners[7]));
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
    layer.place(inputs(c.labels), pad, area, font, 1);
    EXPECT_EQ(layer.shown(&owners[0]) != nullptr, c.first_shown);
    EXPECT_NE(layer.shown(&owners[1]), nullptr) << "the last label always shows";
  }
}

TEST(LabelLayer, TheSameLabelsInTheSameAreaAreNotPlacedAgain) {
  const CountingFont font;
  const std::vector<Annotation> labels = {crossing(100, 500, "a"), crossing(300, 500, "b")};
  LabelLayer layer;
  layer.place(inputs(labels), pad, area, font, 1);
  const int first = font.measured;
  EXPECT_GT(first, 0);
  layer.place(inputs(labels), pad, area, font, 1);
  EXPECT_EQ(font.measured, first) << "nothing changed";
  struct Change {
    const char* what;
    std::vector<Annotation> labels;
    Rect area;
    std::uint64_t font;
  };
  const Change changes[] = {
      {"a label moved", {crossing(100, 510, "a"), crossing(300, 500, "b")}, area, 1},
      {"the plot area", labels, {0, 0, 900, 1000}, 1},
      {"the font", labels, area, 2},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const int before = font.measured;
    layer.place(inputs(change.labels), pad, change.area, font, change.font);
    EXPECT_GT(font.measured, before);
  }
}

}  // namespace
}  // namespace trazzo::plot
