#include "export/svg_writer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "svg_check.hpp"

namespace trazzo::exporting {
namespace {

std::shared_ptr<const FontMetrics> small_font(int size = 15) {
  return std::make_shared<const FontMetrics>(
      size, 16.0, 11.0,
      std::unordered_map<char32_t, double>{{U'H', 8.5}, {U'i', 3.25}, {U'?', 7.0}});
}

TEST(SvgNumbers, WriteTwoDecimalsRoundedHalfToEvenWithoutTrailingZeros) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{3, "3"},
               {2.5, "2.5"},
               {100, "100"},
               {0.125, "0.12"},
               {0.375, "0.38"},
               {1234.5678, "1234.57"},
               {-0.004, "0"},
               {-0.005, "-0.01"},
               {1e20, "100000000000000000000"},
               {std::numeric_limits<double>::quiet_NaN(), "nan"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(format_number(c.v), c.text) << c.v;
}

TEST(SvgNumbers, VerticesKeepSixSignificantDigits) {
  const struct {
    double x, y;
    const char* text;
  } cases[] = {{12.5, 10, "12.5,10"},
               {12345.67, 0.004, "12345.7,0"},
               {1234.567, -3.125, "1234.57,-3.12"},
               {1e7, 2, "1e+07,2"}};
  for (const auto& c : cases) {
    std::string out;
    append_vertex(out, c.x, c.y);
    EXPECT_EQ(out, c.text);
  }
}

TEST(SvgPaint, WritesOpacityOnlyBelowFullAlpha) {
  EXPECT_EQ(paint({76, 114, 176, 255}), "fill=\"#4c72b0\"");
  EXPECT_EQ(paint({0, 0, 0, 128}, "stroke"), "stroke=\"#000000\" stroke-opacity=\"0.502\"");
  EXPECT_EQ(paint({1, 2, 3, 1}), "fill=\"#010203\" fill-opacity=\"0.004\"");
  EXPECT_EQ(paint({1, 2, 3, 254}), "fill=\"#010203\" fill-opacity=\"0.996\"");
}

TEST(SvgWriter, ShapesSubtractTheCropOriginAndSkipWhatWouldNotShow) {
  SvgWriter svg(20, 10, small_font());
  svg.rect_filled(30, 20, 40, 35, {255, 0, 0, 255}, 2);
  svg.rect_filled(30, 20, 30, 35, {255, 0, 0, 255});  // empty
  svg.rect_filled(30, 20, 40, 35, {255, 0, 0, 0});    // transparent
  svg.rect_outline(30, 20, 40, 35, {0, 0, 255, 255}, 1.0);
  svg.rect_outline(30, 20, 30.5, 20, {0, 0, 255, 255}, 1.0);  // inverted: still written
  svg.rect_outline(30, 20, 40, 35, {0, 0, 255, 255}, 0.0);
  svg.line(20, 10, 30, 10, {0, 255, 0, 255});
  svg.line(20, 10, 30, 10, {0, 255, 0, 255}, 2.0, 0.0);
  svg.line(20, 10, 30, 10, {0, 255, 0, 255}, -1.0);
  const std::vector<Point> pts{{20, 10}, {30, 10}, {25, 20}};
  svg.polygon(pts, {1, 1, 1, 255});
  svg.path("", {1, 1, 1, 255}, 1.0);
  const Rgba fill{9, 9, 9, 255};
  svg.path("M0,0L1,1", {0, 0, 0, 0}, 1.0, &fill, " stroke-dasharray=\"2\"");
  const std::string doc = svg.document(100, 50, 1.0, false);
  const std::string expected =
      "<rect x=\"10\" y=\"10\" width=\"10\" height=\"15\" rx=\"2\" fill=\"#ff0000\"/>\n"
      "<rect x=\"10.5\" y=\"10.5\" width=\"9\" height=\"14\" fill=\"none\" stroke=\"#0000ff\" "
      "stroke-width=\"1\"/>\n"
      "<rect x=\"10.5\" y=\"10.5\" width=\"0\" height=\"0\" fill=\"none\" stroke=\"#0000ff\" "
      "stroke-width=\"1\"/>\n"
      "<line x1=\"0.5\" y1=\"0.5\" x2=\"10.5\" y2=\"0.5\" stroke=\"#00ff00\" stroke-width=\"1\"/>\n"
      "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" stroke=\"#00ff00\" stroke-width=\"2\"/>\n"
      "<polygon points=\"0,0 10,0 5,10\" fill=\"#010101\"/>\n"
      "<path d=\"M0,0L1,1\" fill=\"#090909\" stroke=\"none\" stroke-linejoin=\"round\" "
      "stroke-dasharray=\"2\"/>\n"
      "</svg>\n";
  EXPECT_NE(doc.find(expected), std::string::npos) << doc;
}

TEST(SvgWriter, ClipsAreNumberedAndDefinedWithoutInset) {
  SvgWriter svg(20, 10, small_font());
  svg.clip(30, 20, 40, 35);
  svg.clip(50, 20, 40, 35);
  svg.end();
  svg.end();
  const std::string doc = svg.document(100, 50, 1.0, false);
  EXPECT_NE(
      doc.find("<clipPath id=\"c1\"><rect x=\"10\" y=\"10\" width=\"10\" height=\"15\"/></clipPath>"
               "<clipPath id=\"c2\"><rect x=\"30\" y=\"10\" width=\"0\" "
               "height=\"15\"/></clipPath></defs>"),
      std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<g clip-path=\"url(#c1)\">\n<g clip-path=\"url(#c2)\">\n</g>\n</g>"),
            std::string::npos);
}

TEST(SvgText, PlacesEveryGlyphAtItsPenPosition) {
  SvgWriter svg(20, 10, small_font());
  svg.text(100.7, 50.2, "Hi", {0, 0, 0, 255});
  svg.text_vertical(100.7, 200.9, "Hi", {0, 0, 0, 255});
  const std::string doc = svg.document(100, 50, 1.0, false);
  EXPECT_NE(doc.find("<text x=\"80 88.5\" y=\"51\" fill=\"#000000\">Hi</text>\n"
                     "<text transform=\"translate(91 190) rotate(-90)\" x=\"0 8.5\" y=\"0\" "
                     "fill=\"#000000\">Hi</text>"),
            std::string::npos)
      << doc;
}

TEST(SvgText, SplitsLinesKeepsEmptyLineSlotsAndEscapes) {
  SvgWriter svg(0, 0, small_font());
  svg.text(-0.5, 0, "A\n\nB", {0, 0, 0, 255});
  svg.text(0, 0, "\n\n", {0, 0, 0, 255});
  svg.text(0, 0, "", {0, 0, 0, 255});
  svg.text(0, 0, "x", {0, 0, 0, 0});
  svg.text(0, 0, "a<b & c", {0, 0, 0, 255});
  const auto parsed = testing::parse_svg(svg.document(100, 50, 1.0, false));
  ASSERT_TRUE(parsed.well_formed) << parsed.error;
  const auto texts = parsed.named("text");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->attributes.at("x"), "-1");  // floored, not truncated
  EXPECT_EQ(texts[0]->attributes.at("y"), "11");
  EXPECT_EQ(texts[1]->attributes.at("y"), "43");  // two line heights lower
  EXPECT_EQ(texts[2]->text, "a<b & c");
  EXPECT_EQ(texts[2]->attributes.at("x"), "0 7 14 21 28 35 42");  // unknown characters take "?"
}

TEST(SvgDocument, HasDeclarationRootStyleAndOptionalFont) {
  SvgWriter svg(0, 0, small_font());
  const std::string plain = svg.document(800, 600, 1.25, false);
  EXPECT_EQ(plain,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"640\" "
            "height=\"480\" viewBox=\"0 0 800 "
            "600\">\n<defs><style>text{font-family:'Noto Sans','Open Sans','Segoe UI',sans-serif;"
            "font-weight:500;font-size:15px;white-space:pre}</style></defs>\n\n</svg>\n");
  EXPECT_NE(svg.document(801, 600, 1.25, false).find("width=\"640.8\""), std::string::npos);
  EXPECT_NE(svg.document(1000, 600, 1.5, false).find("width=\"666.67\""), std::string::npos);
  const std::string embedded = svg.document(800, 600, 1.25, true);
  EXPECT_NE(embedded.find("<style>@font-face{font-family:'Noto "
                          "Sans';font-weight:500;src:url(data:font/ttf;base64,AAEAAA"),
            std::string::npos);
  EXPECT_TRUE(testing::parse_svg(embedded).well_formed);
}

}  // namespace
}  // namespace trazzo::exporting
