#include "gui/theme_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::gui {
namespace {

using ::testing::HasSubstr;

const Json palette = Json::parse(R"({"blue": "#1e66f5", "x": "$blue@80", "none": "transparent",
                                     "a": "$b", "b": "$a"})");

TEST(ColorGrammar, ReadsEveryFormAgainstThePalette) {
  struct Case {
    Json value;
    Rgba expected;
  };
  const Case cases[] = {
      {"#1E66F5", {30, 102, 245, 255}},
      {"#1e66f5", {30, 102, 245, 255}},
      {"#1e66f540", {30, 102, 245, 64}},
      {"transparent", {0, 0, 0, 0}},
      {"$blue", {30, 102, 245, 255}},
      {"$blue@40", {30, 102, 245, 64}},
      {"$blue@", {30, 102, 245, 255}},
      {"$x", {30, 102, 245, 128}},
      {"$x@ff", {30, 102, 245, 255}},
      {"$none@80", {0, 0, 0, 128}},
      {Json::array({10, 20, 30}), {10, 20, 30, 255}},
      {Json::array({10.9, 20, 30, 40}), {10, 20, 30, 40}},
      {Json::array({0.2, 0.4, 0.6}), {0, 0, 0, 255}},
      {Json::array({300, 20, 30}), {300, 20, 30, 255}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_color(c.value, palette), c.expected) << c.value.dump();
}

TEST(ColorGrammar, ErrorsQuoteTheWholeColourText) {
  struct Case {
    Json value;
    std::string message;
  };
  const Case cases[] = {
      {"#1e66f", "Bad hex color '#1e66f'"},
      {"#1e66f5f", "Bad hex color '#1e66f5f'"},
      {"#abc", "Bad hex color '#abc'"},
      {"#1e66f5@40", "Bad hex color '#1e66f5@40'"},
      {"$Blue", "Unknown palette color '$Blue'"},
      {"$", "Unknown palette color '$'"},
      {"$red@40", "Unknown palette color '$red@40'"},
      {"Transparent", "Bad color 'Transparent'"},
      {"red", "Bad color 'red'"},
      {" #1e66f5", "Bad color ' #1e66f5'"},
      {Json::array({1, 2}), "Bad color '[1, 2]'"},
      {5, "Bad color '5'"},
  };
  for (const Case& c : cases) {
    try {
      parse_color(c.value, palette);
      ADD_FAILURE() << c.value.dump() << " was accepted";
    } catch (const ThemeError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(ColorGrammar, RejectsAReferenceLoopAndBadDigits) {
  EXPECT_THROW(parse_color("$a", palette), ThemeError);
  EXPECT_THROW(parse_color("#1e66zz", palette), ThemeError);
  EXPECT_THROW(parse_color("$blue@zz", palette), ThemeError);
}

TEST(ColorArithmetic, FloatsMixAndLineCycles) {
  EXPECT_EQ(to_float({255, 0, 51, 255}), (FloatRgba{1.0, 0.0, 0.2, 1.0}));
  EXPECT_EQ(mix("#7287fd", "#eff1f5", 0.35), "#c3ccf8");
  EXPECT_EQ(mix("#dc8a78", "#eff1f5", 0.35), "#e8cdc9");
  EXPECT_EQ(mix("#123456", "#abcdef", 0), "#abcdef");
  EXPECT_EQ(mix("#123456", "#abcdef", 1), "#123456");
  EXPECT_EQ(mix("#050000", "#000000", 0.5), "#020000");  // 2.5 rounds to the even 2
  EXPECT_EQ(mix("#070000", "#000000", 0.5), "#040000");  // 3.5 rounds to the even 4
  EXPECT_THROW(mix("$blue", "#000000", 0.5), ThemeError);

  const Json ten = Json::array({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"});
  const Json cycles = line_cycles(ten);
  EXPECT_EQ(cycles["accent_colors"], ten);
  EXPECT_EQ(cycles["vline_colors"], ten);
  EXPECT_EQ(cycles["hline_colors"], Json::parse(R"(["D","E","F","G","H","I","J","A","B","C"])"));
  EXPECT_EQ(cycles["linked_vline_colors"],
            Json::parse(R"(["G","H","I","J","A","B","C","D","E","F"])"));
  const Json two = Json::array({"A", "B"});
  EXPECT_EQ(line_cycles(two)["hline_colors"], two);
  EXPECT_EQ(line_cycles(two)["linked_vline_colors"], two);
}

const Rgba& imgui_slot(const ResolvedTheme& theme, std::string_view slot) {
  for (const auto& [name, color] : theme.imgui)
    if (name == slot) return color;
  throw std::out_of_range(std::string(slot));
}

TEST(BuiltinThemes, ResolveWithEveryRoleAndTheDocumentedColours) {
  for (const std::string& id : builtin_theme_ids()) {
    const ResolvedTheme theme = resolve_definition(builtin_definition(id));
    EXPECT_EQ(theme.imgui.size(), 56u) << id;
    EXPECT_EQ(theme.implot.size(), 9u) << id;
    EXPECT_EQ(theme.app.size(), 52u) << id;
    EXPECT_EQ(theme.book_colors.size(), 8u) << id;
    EXPECT_EQ(theme.cycle("series_colors").size(), 20u) << id;
  }
  const ResolvedTheme light = resolve_definition(builtin_definition("light"));
  EXPECT_EQ(light.label, "Light (Catppuccin Latte)");
  EXPECT_EQ(light.variant, "light");
  EXPECT_EQ(light.role("text"), (Rgba{76, 79, 105, 255}));
  EXPECT_EQ(imgui_slot(light, "text"), (Rgba{76, 79, 105, 255}));
  EXPECT_EQ(light.role("sidebar_file_selected"), (Rgba{30, 102, 245, 64}));
  EXPECT_EQ(light.role("sidebar_file_selected_hovered"), (Rgba{30, 102, 245, 102}));
  EXPECT_EQ(imgui_slot(light, "modal_window_dim_bg"), (Rgba{204, 208, 218, 204}));
  EXPECT_EQ(light.role("query_tooltip_bg"), (Rgba{195, 204, 248, 255}));
  EXPECT_EQ(light.role("zoom_tooltip_bg"), (Rgba{232, 205, 201, 255}));
  EXPECT_EQ(light.role("analysis_start"), (Rgba{64, 160, 43, 90}));
  EXPECT_EQ(light.role("overlay_marker_rise"), (Rgba{254, 100, 11, 80}));
  EXPECT_EQ(light.role("plot_tab_border"), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(light.role("default_series"), (Rgba{76, 114, 176, 255}));
  EXPECT_EQ(light.cycle("hline_colors").front(), (Rgba{23, 146, 153, 255}));
  EXPECT_EQ(light.cycle("linked_vline_colors").front(), (Rgba{210, 15, 57, 255}));
  EXPECT_EQ(light.book_colors.front(), std::make_pair(Rgba{210, 15, 57, 255}, std::string("Red")));
  EXPECT_EQ(builtin_definition("light"), builtin_definition("light"));

  const ResolvedTheme dark = resolve_definition(builtin_definition("dark"));
  EXPECT_EQ(dark.label, "Dark (Catppuccin Frapp\u00e9)");
  EXPECT_EQ(imgui_slot(dark, "window_bg"), (Rgba{29, 31, 42, 255}));
  EXPECT_EQ(resolve_definition(builtin_definition("paper")).label, "Paper White");
}

TEST(ThemeResolution, EmptyDefinitionHasDefaults) {
  const ResolvedTheme theme = resolve_definition(Json::object());
  EXPECT_EQ(theme.label, "Unnamed");
  EXPECT_EQ(theme.variant, "dark");
  EXPECT_TRUE(theme.imgui.empty() && theme.implot.empty() && theme.app.empty() &&
              theme.book_colors.empty());
  ASSERT_EQ(theme.cycles.size(), 6u);
  for (const auto& [key, colors] : theme.cycles) EXPECT_TRUE(colors.empty()) << key;
}

TEST(ThemeMerge, FollowsTheOverrideRules) {
  const Json base = Json::parse(R"({
    "label": "Base", "variant": "dark",
    "palette": {"text": "#000000", "blue": "#0000ff"},
    "imgui": {"text": "$text", "button": "$blue"},
    "app": {"text": "$text", "info": "$blue"},
    "series_colors": ["#111111", "#222222", "#333333"],
    "accent_colors": ["$blue"], "vline_colors": ["$blue"], "hline_colors": ["$blue"],
    "linked_vline_colors": ["$blue"]})");
  const Json override_definition = Json::parse(R"({
    "name": "Mine", "label": "ignored",
    "palette": {"text": "#ffffff"},
    "imgui": {"child_bg": "#010203"},
    "series_colors": ["#aaaaaa", "#bbbbbb"],
    "accent_colors": ["#cccccc"],
    "comment": "not carried"})");
  const Json merged = merge_definition(base, override_definition);
  EXPECT_FALSE(merged.contains("comment"));
  EXPECT_EQ(base["label"], "Base");  // the base is left alone
  const ResolvedTheme theme = resolve_definition(merged);
  EXPECT_EQ(theme.label, "Mine");
  EXPECT_EQ(imgui_slot(theme, "text"), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(theme.role("text"), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(theme.role("info"), (Rgba{0, 0, 255, 255}));
  ASSERT_EQ(theme.imgui.size(), 3u);
  EXPECT_EQ(theme.imgui[2].first, "child_bg");  // new keys after the base's
  EXPECT_EQ(theme.cycle("series_colors").size(), 2u);
  EXPECT_EQ(theme.cycle("accent_colors").front(), (Rgba{204, 204, 204, 255}));
  EXPECT_EQ(theme.cycle("vline_colors").front(), (Rgba{0, 0, 255, 255}));

  EXPECT_EQ(merge_definition(base, Json::parse(R"({"label": "L"})"))["label"], "L");
  EXPECT_EQ(merge_definition(base, Json::object())["label"], "Base");
}

TEST(ThemeRegistry, AddsUserThemesInNameOrderAndSkipsBrokenOnes) {
  test::TempFolder folder;
  test::write_file(folder.path() / "b_theme.json",
                   R"({"base": "light", "palette": {"text": "#ff0000"}})");
  test::write_file(folder.path() / "A_named.JSON", R"({"name": "Named one"})");
  test::write_file(folder.path() / "broken.json", R"({"imgui": {"text": "$nothing"}})");
  test::write_file(folder.path() / "notjson.json", "{");
  test::write_file(folder.path() / "light.json", R"({"base": "paper"})");
  test::LogCapture log("ERROR");
  const ThemeRegistry registry(folder.path());
  const auto themes = registry.available();
  ASSERT_EQ(themes.size(), 5u);
  EXPECT_EQ(themes[0].first, "dark");
  EXPECT_EQ(themes[1],
            std::make_pair(std::string("light"), std::string("light")));  // replaced in place
  EXPECT_EQ(themes[2].first, "paper");
  EXPECT_EQ(themes[3], std::make_pair(std::string("A_named"), std::string("Named one")));
  EXPECT_EQ(themes[4], std::make_pair(std::string("b_theme"), std::string("b_theme")));
  EXPECT_EQ(registry.get("b_theme").variant, "light");
  EXPECT_EQ(registry.get("b_theme").role("text"), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(registry.get("no such theme").label, registry.get("dark").label);
  std::string logged;
  for (const std::string& line : log.lines()) logged += line + "\n";
  EXPECT_THAT(logged, HasSubstr("Failed to load theme file"));
  EXPECT_THAT(logged, HasSubstr("Unknown palette color '$nothing'"));
}

}  // namespace
}  // namespace trazzo::gui
