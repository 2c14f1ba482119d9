// A cell's analysis module in workspace records: the analysed series named by label and
// occurrence and found again, settings merged leniently, and saved window places read back
// into the window, clamped into the program window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document/model.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/analysis_module_host_io.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "support/fresh_document.hpp"
#include "support/log_capture.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

// Merges saved settings into the cell as its loaded record holds them (keys they lack keep their
// values), the saved series selected again; throws, changing nothing, for settings that are not
// a mapping of plain values.
void restore_settings(PlotCell& cell, const Json& saved) {
  analysis_host(cell).write_settings(
      saved_analysis_values(saved, live_document().cell(cell.record_uid())));
}

using ::testing::Contains;

enum class Kind { line, stairs, scatter };

struct CellFixture {
  std::shared_ptr<gui::Item> root = std::make_shared<gui::Group>("root");
  std::shared_ptr<gui::Tab> tab = root->add<gui::Tab>("Plot 1");
  std::shared_ptr<PlotTab> widget = [this] {
    auto w = std::make_shared<PlotTab>(tab);
    tab->attach(w);
    return w;
  }();
  PlotCell& cell = *widget->plot_list()[0];

  const document::Cell& record() const { return live_document().cell(cell.record_uid()); }

  // Gives every setting of the cell's record its default again.
  void reset_settings() { analysis_host(cell).write_settings(AnalysisConfig{}.values()); }

  std::vector<std::shared_ptr<plot::PlotSeries>> add(
      const std::vector<std::pair<Kind, std::string>>& series) {
    std::vector<std::shared_ptr<plot::PlotSeries>> out;
    for (const auto& [kind, label] : series) {
      if (kind == Kind::line)
        out.push_back(plot_record(cell, label));
      else if (kind == Kind::stairs)
        out.push_back(plot_record(cell, label, SeriesType::Stairs));
      else
        out.push_back(plot_record(cell, label, SeriesType::Scatter));
    }
    return out;
  }
};

using AnalysisRecords = test::FreshDocumentTest;

TEST_F(AnalysisRecords, TheAnalysedSeriesIsNamedByLabelAndOccurrenceAndFoundAgain) {
  using S = std::vector<std::pair<Kind, std::string>>;
  struct Case {
    const char* what;
    S series;
    std::optional<std::size_t> selected;
    std::optional<std::string> label;
    int occurrence;
    std::optional<std::size_t> found;  // in the rebuilt cell
  };
  const std::vector<Case> cases = {
      {"second of two lines", {{Kind::line, "V"}, {Kind::line, "V"}}, 1, "V", 1, 1},
      {"a scatter between two",
       {{Kind::line, "V"}, {Kind::scatter, "V"}, {Kind::stairs, "V"}},
       2,
       "V",
       1,
       2},
      {"a selected scatter", {{Kind::scatter, "V"}, {Kind::line, "W"}}, 0, "V", 0, std::nullopt},
      {"a series without label", {{Kind::line, ""}}, 0, std::nullopt, 0, std::nullopt},
      {"nothing selected", {{Kind::line, "V"}}, std::nullopt, std::nullopt, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CellFixture saved;
    const auto items = saved.add(c.series);
    if (c.selected)
      analysis_host(saved.cell)
          .write_settings({{"selected_series", SeriesRef{series_record_uid(*items[*c.selected])}}});
    analysis_host(saved.cell).write_settings({{"end_time", 42.5}});
    const Json record = *document::saved_module(saved.record()).settings;
    EXPECT_EQ(record.size(),
              analysis_host(saved.cell).analysis_config().values().size() + (c.label ? 2 : 0));
    EXPECT_EQ(record["selected_series"], nullptr);
    EXPECT_EQ(record.contains("selected_series_label"), c.label.has_value());
    if (c.label) {
      EXPECT_EQ(record["selected_series_label"], *c.label);
      EXPECT_EQ(record["selected_series_occurrence"], c.occurrence);
    }

    CellFixture rebuilt;
    const auto again = rebuilt.add(c.series);
    test::LogCapture log("WORKSPACE_IO");
    restore_settings(rebuilt.cell, record);
    EXPECT_EQ(analysis_host(rebuilt.cell).analysis_config().get("end_time"), AnalysisValue{42.5});
    const auto chosen = analysis_host(rebuilt.cell).analysis_config().get("selected_series");
    if (c.found) {
      EXPECT_EQ(chosen, AnalysisValue{SeriesRef{series_record_uid(*again[*c.found])}});
    } else {
      EXPECT_EQ(chosen, AnalysisValue{});
      EXPECT_EQ(log.lines().empty(), !c.label) << "only a label that is not found is reported";
    }
  }
}

// A capture names the analysed series from the cell's record alone, with no item drawn: by the
// name it shows and its place among the cell's line and stairs series of that name.
TEST_F(AnalysisRecords, ACaptureNamesTheAnalysedSeriesFromTheCellRecordAlone) {
  const auto series = [](std::string label, std::string type = "line",
                         std::optional<std::string> name = std::nullopt, bool y2 = false) {
    document::Series made;
    made.label = std::move(label);
    made.series_type = *document::parse_series_type(type);
    made.display_name = std::move(name);
    made.y_axis2 = y2;
    return made;
  };
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  struct Case {
    const char* what;
    std::vector<document::Series> series;
    std::size_t selected;  // `none`: a uid the cell does not hold
    std::optional<std::string> label;
    std::size_t occurrence;
  };
  const std::vector<Case> cases = {
      {"a series by its label", {series("V")}, 0, "V", 0},
      {"a renamed series by its new name", {series("Bus 1", "line", "Bus 1")}, 0, "Bus 1", 0},
      {"a series on the second axis",
       {series("Bus 1 on Y2", "line", "Bus 1", true)},
       0,
       "Bus 1 on Y2",
       0},
      {"a label made on the second axis", {series("V on Y2", "line", {}, true)}, 0, "V on Y2", 0},
      {"a label of its own beside its name", {series("only", "line", "A")}, 0, "only", 0},
      {"no label: by its name", {series("", "line", "Bus 1", true)}, 0, "Bus 1 on Y2", 0},
      {"the second of two", {series("V"), series("V", "stairs")}, 1, "V", 1},
      {"a scatter of the name is not counted", {series("V", "scatter"), series("V")}, 1, "V", 0},
      {"a selected scatter", {series("V"), series("V", "scatter")}, 1, "V", 0},
      {"a renamed twin is not counted",
       {series("W", "line", "W"), series("V", "line", "V")},
       1,
       "V",
       0},
      {"a series without a name", {series("")}, 0, std::nullopt, 0},
      {"a series of another cell", {series("V")}, none, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    document::Cell record;
    record.series = c.series;
    const document::Id selected =
        c.selected == none ? document::new_id() : c.series[c.selected].uid;
    record.module.emplace().settings =
        Json{{"end_time", 3.0}, {"selected_series", {{"series_record", selected}}}};
    const Json saved = *document::saved_module(record).settings;
    EXPECT_EQ(saved["end_time"], 3.0);
    EXPECT_EQ(saved["selected_series"], nullptr);
    EXPECT_EQ(saved.contains("selected_series_label"), c.label.has_value());
    if (c.label) {
      EXPECT_EQ(saved["selected_series_label"], *c.label);
      EXPECT_EQ(saved["selected_series_occurrence"], c.occurrence);
    }
  }
}

TEST_F(AnalysisRecords, SavedSettingsMergeIntoTheCell) {
  CellFixture fixture;
  const auto twins = fixture.add({{Kind::line, "V"}, {Kind::line, "V"}});
  struct Case {
    const char* what;
    Json saved;
    std::string key;
    AnalysisValue expected;
  };
  const std::vector<Case> cases = {
      {"an occurrence beyond the matches takes the last",
       {{"selected_series_label", "V"}, {"selected_series_occurrence", 3}},
       "selected_series",
       SeriesRef{series_record_uid(*twins[1])}},
      {"a negative occurrence takes the first",
       {{"selected_series_label", "V"}, {"selected_series_occurrence", -2}},
       "selected_series",
       SeriesRef{series_record_uid(*twins[0])}},
      {"a file from before the mean window analysed without it",
       {{"end_time", 3.0}},
       "use_mean_window",
       false},
      {"the saved mean window flag stands", {{"use_mean_window", true}}, "use_mean_window", true},
      {"a key the cell does not know is kept",
       {{"future_setting", "on"}},
       "future_setting",
       std::string("on")},
      {"keys left out keep their values", {{"end_time", 3.0}}, "num_modes", std::int64_t{6}},
      {"a saved selection never comes from the file",
       {{"selected_series", 7}},
       "selected_series",
       AnalysisValue{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture.reset_settings();
    restore_settings(fixture.cell, c.saved);
    EXPECT_EQ(analysis_host(fixture.cell).analysis_config().get(c.key), c.expected);
  }
  for (const Json& broken :
       {Json({{"end_time", 5.0}, {"num_modes", Json::array({1, 2})}}), Json::array({1})}) {
    fixture.reset_settings();
    EXPECT_THROW(restore_settings(fixture.cell, broken), std::invalid_argument);
    EXPECT_EQ(analysis_host(fixture.cell).analysis_config().get("end_time"), AnalysisValue{10.0})
        << "nothing changes";
  }
}

// A saved value the module cannot use takes the key's default and is named; every value the
// program writes, and a plain value of a key no module has, stands.
TEST_F(AnalysisRecords, ASavedSettingTheModuleCannotUseTakesItsDefault) {
  const struct {
    std::string key;
    Json saved;
    std::optional<std::string> problem;
    Json read;
  } cases[] = {
      {"start_time", "soon", "must be a number", 0.0},
      {"start_time", 2, std::nullopt, 2},
      {"end_time", nullptr, "must be a number", 10.0},
      {"mean_start_time", nullptr, std::nullopt, nullptr},
      {"mean_start_time", true, "must be a number", nullptr},
      {"damping_min_freq", "low", "must be a number", 0.1},
      {"num_modes", 2.5, "must be a whole number", 6},
      {"damping_mode_index", 1, std::nullopt, 1},
      {"show_rise_time", "yes", "must be true or false", true},
      {"module_active", 1, "must be true or false", false},
      {"ner_method", 42, "must be \"NER 234+\" or \"NER 233\"", "NER 234+"},
      {"ner_method", "NER 233", std::nullopt, "NER 233"},
      {"module_type", "fit", "must be \"rise_settling\", \"fft\" or \"damping\"", "rise_settling"},
      {"module_type", "damping", std::nullopt, "damping"},
      {"selected_series", 7, std::nullopt, 7},
      {"selected_series_label", 3, "must be text", nullptr},
      {"selected_series_occurrence", "first", "must be a whole number", nullptr},
      {"future_setting", "on", std::nullopt, "on"},
      {"future_setting", Json::array({1}), "must be a plain value", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + ": " + c.saved.dump());
    Json value = c.saved;
    EXPECT_EQ(read_saved_setting(c.key, value), c.problem);
    EXPECT_EQ(value, c.read);
  }
  // What a new cell saves reads as it stands.
  const AnalysisConfig fresh;
  for (const auto& [key, value] : fresh.values()) {
    Json read = encode_analysis_value(value);
    EXPECT_EQ(read_saved_setting(key, read), std::nullopt) << key;
  }
}

TEST_F(AnalysisRecords, AHiddenWindowIsSavedAtTheLogicalPlaceItWasLeft) {
  const gui::Window window("##stats");  // never drawn: its place is the one kept when hidden
  struct Case {
    const char* what;
    FloatingWindowState state;
    float dpi;
    Json expected;
  };
  FloatingWindowState docked_at_station;
  docked_at_station.anchor = ImVec2(0.25f, 0.5f);
  docked_at_station.saved_pos = ImVec2(301.5f, 151.0f);
  FloatingWindowState moved;
  moved.docked = false;
  moved.saved_pos = ImVec2(-1.5f, -0.5f);
  FloatingWindowState never_placed;
  never_placed.docked = false;
  const std::vector<Case> cases = {
      {"docked, with a station",
       docked_at_station,
       1.5f,
       {{"docked", true}, {"fx", 0.25}, {"fy", 0.5}, {"x", 201}, {"y", 100}}},
      {"cut toward zero", moved, 1.0f, {{"x", -1}, {"y", 0}}},
      {"never placed", never_placed, 1.0f, Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(overlay_logical_pos(window, c.state, c.dpi).dump(), c.expected.dump());
  }
}

TEST_F(AnalysisRecords, ASavedPlaceIsClampedIntoTheProgramWindow) {
  struct Case {
    const char* what;
    Json saved;
    float dpi;
    ImVec2 viewport;  // logical pixels
    bool docked;
    std::optional<ImVec2> anchor;
    std::optional<ImVec2> pos;  // display pixels
  };
  const std::vector<Case> cases = {
      {"an empty record changes nothing",
       Json::object(),
       1,
       {1000, 600},
       false,
       std::nullopt,
       std::nullopt},
      {"docked: placed by docking",
       {{"docked", true}, {"x", 5}, {"y", 5}},
       1,
       {1000, 600},
       true,
       std::nullopt,
       std::nullopt},
      {"a station without a place",
       {{"fx", 0.5}, {"fy", 1.0}, {"logical", true}},
       1,
       {1000, 600},
       false,
       ImVec2(0.5f, 1.0f),
       std::nullopt},
      {"past the right edge and above the top",
       {{"x", 900}, {"y", -20}, {"logical", true}},
       1,
       {1000, 600},
       false,
       std::nullopt,
       ImVec2(780, 0)},
      {"far right in a wide window",
       {{"x", 5000}, {"y", 10}, {"logical", true}},
       1,
       {1600, 900},
       false,
       std::nullopt,
       ImVec2(1380, 10)},
      {"far beyond what an int holds",
       {{"x", 1e12}, {"y", 1e12}, {"logical", true}},
       1,
       {1600, 900},
       false,
       std::nullopt,
       ImVec2(1380, 800)},
      {"far left beyond what an int holds",
       {{"x", -1e12}, {"y", 10}, {"logical", true}},
       1,
       {1600, 900},
       false,
       std::nullopt,
       ImVec2(0, 10)},
      {"left of the window",
       {{"x", -40}, {"y", 10}, {"logical", true}},
       1,
       {1600, 900},
       false,
       std::nullopt,
       ImVec2(0, 10)},
      {"physical pixels of an earlier file",
       {{"x", 300}, {"y", 150}},
       1.5f,
       {1000, 600},
       false,
       std::nullopt,
       ImVec2(300, 150)},
      {"no y: 100",
       {{"x", 40}, {"logical", true}},
       1,
       {1000, 600},
       false,
       std::nullopt,
       ImVec2(40, 100)},
      {"a window narrower than the margin",
       {{"x", 40}, {"y", 10}, {"logical", true}},
       1,
       {150, 600},
       false,
       std::nullopt,
       ImVec2(0, 10)},
      {"logical pixels on a scaled screen",
       {{"x", 100}, {"y", 50}, {"logical", true}},
       2,
       {1000, 600},
       false,
       std::nullopt,
       ImVec2(200, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gui::Window window("##stats");
    FloatingWindowState state;
    state.docked = false;
    apply_overlay_pos(window, state, c.saved, c.dpi, c.viewport);
    EXPECT_EQ(state.docked, c.docked);
    EXPECT_EQ(state.anchor.has_value(), c.anchor.has_value());
    if (c.anchor && state.anchor) {
      EXPECT_EQ(state.anchor->x, c.anchor->x);
    }
    ASSERT_EQ(state.saved_pos.has_value(), c.pos.has_value());
    if (c.pos) {
      EXPECT_EQ(state.saved_pos->x, c.pos->x);
      EXPECT_EQ(state.saved_pos->y, c.pos->y);
    }
  }
  gui::Window window("##stats");
  FloatingWindowState state;
  EXPECT_ANY_THROW(apply_overlay_pos(window, state, {{"fx", 0.5}}, 1, {1000, 600}))
      << "a station needs fy";
}

}  // namespace
}  // namespace trazzo::plotting
