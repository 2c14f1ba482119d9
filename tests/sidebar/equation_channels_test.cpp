// Equation channels on eager and lazy files: the file's view, creating, editing, renaming and
// deleting channels with their dependents, the preview of lazy files and the menu items.

#include <chrono>
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "equations/error.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/equation_test_files.hpp"
#include "sidebar/preview_stream.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"

namespace trazzo::sidebar {
namespace {

using equations::Equation;
using equations::EquationError;
using test::eager_file;
using test::lazy_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

Equation make_eq(std::string name, std::string expression,
                 equations::OrderedMap<std::string> inputs,
                 equations::OrderedMap<double> constants = {}) {
  Equation eq;
  eq.name = std::move(name);
  eq.expression = std::move(expression);
  eq.inputs = std::move(inputs);
  eq.constants = std::move(constants);
  return eq;
}

std::vector<double> doubles(const data::Column& column) {
  if (column.type() == data::DataType::Float64)
    return {column.float64().begin(), column.float64().end()};
  return {column.float32().begin(), column.float32().end()};
}

std::vector<std::string> labels(const FileWidget& file) {
  std::vector<std::string> out;
  for (const auto& row : file.series_rows()) out.push_back(row->label());
  return out;
}

std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EquationError& e) {
    return e.what();
  }
  return "";
}

class EquationChannelsTest : public ::testing::Test {
 protected:
  std::shared_ptr<FileWidget> attach(std::shared_ptr<FileWidget> file) {
    area->attach(file);
    return file;
  }

  gui::ScopedUiQueue queue;
  std::shared_ptr<gui::VerticalLayout> area = std::make_shared<gui::VerticalLayout>("files");
};

TEST_F(EquationChannelsTest, FileViewOfEagerAndLazyFiles) {
  auto eager = attach(eager_file("e.csv", {{"b", {1, 2, 3}}, {"a", {4, 5, 6}}}));
  auto lazy = attach(lazy_file("l.csv", {{"V", {1, 2, 3, 4}}, {"I", {5, 6, 7, 8}}}));
  auto empty = attach(eager_file("x.csv", {}));
  EXPECT_FALSE(is_lazy(*eager));
  EXPECT_TRUE(is_lazy(*lazy));
  EXPECT_THAT(columns(*eager), ElementsAre("b", "a")) << "table order, no time column";
  EXPECT_THAT(columns(*lazy), ElementsAre("V", "I"))
      << "the lazy table's first name is its time column";
  EXPECT_TRUE(columns(*empty).empty());
  EXPECT_THAT(series_choices(*eager), ElementsAre(std::pair<std::string, std::string>{"b", "b"},
                                                  std::pair<std::string, std::string>{"a", "a"}));
  EXPECT_TRUE(supports_equations(*eager));
  EXPECT_FALSE(supports_equations(*area)) << "not a file";
  auto live = eager->model()->copy();
  live->live_stream = true;
  files::replace_file_data(eager->record_uid(), live);
  EXPECT_FALSE(supports_equations(*eager));
}

TEST_F(EquationChannelsTest, FileDataReadsColumnsOnceAndNamesMissingOnes) {
  auto file = attach(eager_file("e.csv", {{"V", {1, 2, 3}}}));
  FileData data(file->model(), file->label());
  EXPECT_THAT(std::vector<double>(data.t().begin(), data.t().end()), ElementsAre(0, 0.5, 1));
  const auto first = data.column("V");
  EXPECT_EQ(first.data(), data.column("V").data()) << "cached";
  EXPECT_THAT(std::vector<double>(data.column("__index__").begin(), data.column("__index__").end()),
              ElementsAre(0, 0.5, 1));
  EXPECT_EQ(error_of([&] { data.column("v"); }), "Series 'v' is not in 'e.csv'")
      << "letter case counts";
}

TEST_F(EquationChannelsTest, CreatingAnEagerChannelAddsAColumnARowAndTheDefinition) {
  auto file = attach(eager_file("e.csv", {{"V10", {1, 2, 3}}, {"V2", {2, 2, 2}}}));
  const auto written =
      apply_equation(file, make_eq("P", "V10 * k", {{"V10", "V10"}}, {{"k", 2.0}}));
  EXPECT_THAT(written, ElementsAre("P"));
  EXPECT_THAT(file->model()->df->names(), ElementsAre("P", "V2", "V10", "__index__"))
      << "data columns in natural order, the time column last";
  EXPECT_EQ(file->model()->df->column("P").type(), data::DataType::Float64);
  EXPECT_THAT(doubles(file->model()->df->column("P")), ElementsAre(2, 4, 6));
  EXPECT_THAT(labels(*file), ElementsAre("P", "V2", "V10"));
  for (const auto& row : file->series_rows())
    EXPECT_EQ(row->model(), file->model()) << "one table for all rows";
  const auto stored = file_equations(*file);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].expression, "V10 * k");
  EXPECT_EQ(equation_caption(*file->series_rows()[0]), "\n= V10 * k");
  EXPECT_EQ(equation_caption(*file->series_rows()[1]), "") << "a loaded column";
}

TEST_F(EquationChannelsTest, DefinitionsThatCannotBeAppliedChangeNothing) {
  auto file = attach(eager_file("e.csv", {{"V", {1, 2, 3}}, {"I", {1, 1, 1}}}));
  apply_equation(file, make_eq("P", "V * I", {{"V", "V"}, {"I", "I"}}));
  auto live = attach(eager_file("live.csv", {{"V", {1, 2, 3}}}));
  auto live_model = live->model()->copy();
  live_model->live_stream = true;
  files::replace_file_data(live->record_uid(), live_model);
  const auto before = file->model();
  struct Case {
    std::shared_ptr<FileWidget> target;
    Equation eq;
    std::optional<std::string> replace;
    std::string message;
  };
  const std::vector<Case> cases{
      {live,
       make_eq("Q", "V", {{"V", "V"}}),
       {},
       "Equation channels can't be added to a live file"},
      {file, make_eq("I", "V", {{"V", "V"}}), {}, "'e.csv' already has a series named 'I'"},
      {file, make_eq("P", "V", {{"V", "V"}}), "Q", "'e.csv' already has a series named 'P'"},
      {file,
       make_eq("Z", "Z + V", {{"Z", "Z"}, {"V", "V"}}),
       {},
       "An equation can't use itself as an input"},
      {file,
       make_eq("Z", "V + W", {{"V", "V"}}),
       {},
       "Not defined: W - add as an input or constant"},
      {file,
       make_eq("Z", "X", {{"X", "missing"}}),
       {},
       "Input X: series 'missing' is not in this file"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { apply_equation(c.target, c.eq, c.replace); }), c.message);
  EXPECT_EQ(file->model(), before);
  EXPECT_EQ(file->series_rows().size(), 3u);
  EXPECT_EQ(file_equations(*file).size(), 1u);
  EXPECT_NO_THROW(apply_equation(file, make_eq("i", "V", {{"V", "V"}})))
      << "names that differ in case are different";
}

TEST_F(EquationChannelsTest, EditingRecomputesTheChainInDependencyOrder) {
  auto file = attach(eager_file("e.csv", {{"X", {1, 2, 3}}}));
  apply_equation(file, make_eq("A", "X + 1", {{"X", "X"}}));
  apply_equation(file, make_eq("B", "A * 2", {{"A", "A"}}));
  apply_equation(file, make_eq("C", "B + A", {{"B", "B"}, {"A", "A"}}));
  const auto p_row = file->series_rows();
  std::vector<std::string> refreshed;
  const auto written = [&] {
    const core::ScopedOverride refresh(
        core::app().services<EquationServices>().refresh_plotted,
        [&](const std::shared_ptr<FileWidget>&, const std::vector<std::string>& names,
            const EquationServices::Renamed&) { refreshed = names; });
    return apply_equation(file, make_eq("A", "X * 10", {{"X", "X"}}), "A");
  }();
  EXPECT_THAT(written, ElementsAre("A", "B", "C"));
  EXPECT_EQ(refreshed, written) << "plotted lines of every written column are re-pointed";
  EXPECT_THAT(doubles(file->model()->df->column("B")), ElementsAre(20, 40, 60));
  EXPECT_THAT(doubles(file->model()->df->column("C")), ElementsAre(30, 60, 90))
      << "C reads B's new values";
  EXPECT_EQ(file->series_rows().size(), 4u) << "an edit keeps its row";
  EXPECT_EQ(file_equations(*file).back().name, "A") << "an edited definition moves to the end";
}

TEST_F(EquationChannelsTest, RenamingRebindsDependentsAndKeepsAUserLabel) {
  auto file = attach(eager_file("e.csv", {{"X", {1, 2, 3}}}));
  apply_equation(file, make_eq("A", "X + 1", {{"X", "X"}}));
  apply_equation(file, make_eq("B", "v * 2", {{"v", "A"}}));
  std::shared_ptr<SeriesWidget> a_row;
  for (const auto& row : file->series_rows())
    if (row->original_column_name() == "A") a_row = row;
  const auto written = apply_equation(file, make_eq("A2", "X + 2", {{"X", "X"}}), "A");
  EXPECT_THAT(written, ElementsAre("A2", "B"));
  EXPECT_EQ(a_row->original_column_name(), "A2");
  EXPECT_EQ(a_row->label(), "A2") << "the label followed the column it showed";
  EXPECT_FALSE(file->model()->df->contains("A"));
  EXPECT_THAT(doubles(file->model()->df->column("B")), ElementsAre(6, 8, 10));
  for (const auto& eq : file_equations(*file)) {
    if (eq.name == "B") {
      EXPECT_EQ(*eq.inputs.find("v"), "A2");
    }
  }

  a_row->rename("Mine");
  apply_equation(file, make_eq("A3", "X", {{"X", "X"}}), "A2");
  EXPECT_EQ(a_row->label(), "Mine") << "a label given by the user stays";
  EXPECT_EQ(a_row->original_column_name(), "A3");
}

TEST_F(EquationChannelsTest, ADependentThatNoLongerValidatesIsSkippedAndLogged) {
  auto file = attach(eager_file("e.csv", {{"X", {1, 2, 3}}, {"Y", {1, 1, 1}}}));
  apply_equation(file, make_eq("A", "X", {{"X", "X"}}));
  apply_equation(file, make_eq("B", "a + y", {{"a", "A"}, {"y", "Y"}}));
  const auto b_before = file->model()->df->column_ptr("B");
  for (const auto& row : file->series_rows())
    if (row->original_column_name() == "Y") {
      // A loaded column the dependent needs goes away behind the definitions' back.
      auto model = file->model()->copy();
      model->df = std::make_shared<data::Dataset>(model->df->drop("Y"));
      files::replace_file_data(file->record_uid(), model);
    }
  trazzo::test::LogCapture errors("ERROR");
  const auto written = apply_equation(file, make_eq("A", "X * 3", {{"X", "X"}}), "A");
  EXPECT_THAT(written, ElementsAre("A"));
  EXPECT_THAT(errors.lines(),
              ElementsAre(HasSubstr("Equation 'B' not recomputed: Input y: series 'Y'")));
  EXPECT_EQ(file->model()->df->column_ptr("B"), b_before) << "the dependent keeps its values";
}

TEST_F(EquationChannelsTest, DeletingAnEagerChannelLeavesItsDependentsAlone) {
  auto file = attach(eager_file("e.csv", {{"X", {1, 2, 3}}}));
  apply_equation(file, make_eq("A", "X + 1", {{"X", "X"}}));
  apply_equation(file, make_eq("B", "a * 2", {{"a", "A"}}));
  for (const auto& row : file->series_rows())
    if (row->original_column_name() == "A") delete_equation(*row);
  EXPECT_THAT(file->model()->df->names(), ElementsAre("B", "X", "__index__"));
  EXPECT_THAT(labels(*file), ElementsAre("B", "X"));
  ASSERT_EQ(file_equations(*file).size(), 1u);
  EXPECT_EQ(*file_equations(*file)[0].inputs.find("a"), "A")
      << "the dependent's definition still names A";
  EXPECT_THAT(doubles(file->model()->df->column("B")), ElementsAre(4, 6, 8));
}

TEST_F(EquationChannelsTest, LazyChannelLivesInMemoryBehindTheLazyTableAndItsPreview) {
  auto file = attach(lazy_file("l.csv", {{"V", {1, 2, 3, 4, 5}}}, 2));
  const auto written = apply_equation(file, make_eq("W", "V * 2", {{"V", "V"}}));
  EXPECT_THAT(written, ElementsAre("W"));
  const auto& model = *file->model();
  EXPECT_THAT(model.lazy->collect_schema().names(), ElementsAre("time", "V", "W"));
  EXPECT_TRUE(model.in_memory("W")) << "the row never reads the channel from disk";
  EXPECT_EQ(model.column("W")->type(), data::DataType::Float32);
  EXPECT_THAT(doubles(*model.lazy->select(data::col("W")).collect().column_ptr("W")),
              ElementsAre(2, 4, 6, 8, 10));
  EXPECT_THAT(doubles(model.df->column("W")), ElementsAre(2, 6, 10))
      << "at the preview's sample times";
  const auto frame = line_frame(*file, "W");
  ASSERT_TRUE(frame);
  EXPECT_THAT(frame->names(), ElementsAre("__index__", "W"));
  EXPECT_EQ(line_frame(*file, "V"), nullptr) << "a lazy column not read yet has no table ready";
  EXPECT_THAT(labels(*file), ElementsAre("V", "W"));

  apply_equation(file, make_eq("W", "V * 3", {{"V", "V"}}), "W");
  EXPECT_THAT(doubles(*file->model()->column("W")), ElementsAre(3, 6, 9, 12, 15));
  EXPECT_THAT(doubles(file->model()->df->column("W")), ElementsAre(3, 9, 15));

  apply_equation(file, make_eq("W2", "V * 4", {{"V", "V"}}), "W");
  EXPECT_THAT(file->model()->lazy->collect_schema().names(), ElementsAre("time", "V", "W2"))
      << "renamed in place";
  EXPECT_FALSE(file->model()->in_memory("W"));
  EXPECT_THAT(doubles(*file->model()->column("W2")), ElementsAre(4, 8, 12, 16, 20));
  EXPECT_THAT(doubles(file->model()->df->column("W2")), ElementsAre(4, 12, 20));
  EXPECT_THAT(labels(*file), ElementsAre("V", "W2"));

  for (const auto& row : file->series_rows())
    if (row->original_column_name() == "W2") delete_equation(*row);
  EXPECT_THAT(file->model()->lazy->collect_schema().names(), ElementsAre("time", "V"));
  EXPECT_FALSE(file->model()->df->contains("W2"));
  EXPECT_TRUE(file_equations(*file).empty());
  EXPECT_THAT(labels(*file), ElementsAre("V"));
}

TEST_F(EquationChannelsTest, RebuiltPreviewGetsTheChannelsBackInterpolated) {
  auto file = attach(lazy_file("l.csv", {{"V", {0, 1, 2, 3, 4, 5}}}, 1));
  // NaN before the first and inside a run, as a division by zero would give.
  apply_equation(file,
                 make_eq("R", "where(V == 0, 0 / 0, where(V == 3, 0 / 0, V * 10))", {{"V", "V"}}));
  const auto& model = *file->model();
  std::vector<data::Field> fields{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 1.25, 1.5, 2.5})},
      {"V", std::make_shared<data::Column>(std::vector<float>{0, 2, 3, 5})}};
  auto sample = std::make_shared<data::Dataset>(std::move(fields));
  const auto out = with_equation_columns(model, sample, nlohmann::json::object());
  ASSERT_TRUE(out.table->contains("R"));
  // Times 0, 0.5, ... : finite values 10 (0.5), 20 (1.0), 40 (2.0), 50 (2.5).
  EXPECT_THAT(doubles(out.table->column("R")), ElementsAre(10, 25, 30, 50));
  EXPECT_DOUBLE_EQ(out.column_stats["R"]["mean"].get<double>(), 30.0);
  EXPECT_DOUBLE_EQ(out.column_stats["R"]["min"].get<double>(), 10.0);
}

TEST_F(EquationChannelsTest, StreamedPreviewOfALazyFileKeepsItsChannels) {
  auto file = attach(lazy_file("l.csv", {{"V", {0, 1, 2, 3, 4, 5}}}, 1));
  // The loader's sampled preview knows only the file's own columns.
  auto model = file->model()->copy();
  model->metadata.set_preview_builder([](std::size_t) {
    std::vector<data::Field> fields{
        {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 1.25, 2.5})},
        {"V", std::make_shared<data::Column>(std::vector<float>{0, 2.5, 5})}};
    data::PreviewSample sample;
    sample.table = std::make_shared<data::Dataset>(std::move(fields));
    sample.metadata.set(data::DatasetMetadata::column_stats_key,
                        {{"V", {{"min", 0}, {"max", 5}, {"mean", 2.5}}}});
    return sample;
  });
  files::replace_file_data(file->record_uid(), model);
  apply_equation(file, make_eq("W", "V * 2", {{"V", "V"}}));
  stream_preview_update(file);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (file->model()->tooltip_preview().table == file->model()->df.load() &&
         std::chrono::steady_clock::now() < deadline)
    queue.queue().wait_and_run_until(std::chrono::steady_clock::now() +
                                     std::chrono::milliseconds(10));
  const auto shown = file->model()->tooltip_preview();
  ASSERT_NE(shown.table, file->model()->df.load()) << "the sampled preview was installed";
  EXPECT_THAT(doubles(shown.table->column("W")), ElementsAre(0, 5, 10));
  EXPECT_DOUBLE_EQ(shown.column_stats["W"]["max"].get<double>(), 10.0);
  EXPECT_TRUE(shown.column_stats.contains("V"));
}

TEST_F(EquationChannelsTest, OrderedPutsDataColumnsInNaturalOrderAndTimeLast) {
  std::vector<data::Field> fields;
  for (const char* name : {"__index__", "b10", "b2", "a"})
    fields.push_back({name, std::make_shared<data::Column>(std::vector<double>{1})});
  EXPECT_THAT(ordered(data::Dataset(std::move(fields))).names(),
              ElementsAre("a", "b2", "b10", "__index__"));
}

class EquationMenuTest : public EquationChannelsTest {
 protected:
  trazzo::test::ScopedPreferences preferences{{"experimental_features_enabled", true}};

  static std::vector<std::string> labels_of(const std::vector<gui::ContextMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
      out.push_back(item.label);
      for (const auto& child : item.children) out.push_back("  " + child.label);
    }
    return out;
  }
  static std::vector<std::shared_ptr<gui::Item>> items(
      const std::vector<std::shared_ptr<SeriesWidget>>& rows) {
    return {rows.begin(), rows.end()};
  }
};

TEST_F(EquationMenuTest, SectionFollowsTheGateTheClickedRowAndTheSelection) {
  auto a = attach(eager_file("a.csv", {{"Va", {1, 2}}, {"Vb", {3, 4}}, {"Vc", {5, 6}}}));
  auto b = attach(eager_file("b.csv", {{"Va", {1, 2}}}));
  const auto rows = a->series_rows();
  EXPECT_THAT(labels_of(series_menu_items(*rows[0], items({rows[0]}))),
              ElementsAre("Equation", "New Equation Channel..."));
  EXPECT_THAT(
      labels_of(series_menu_items(*rows[0], items({rows[0], rows[1]}))),
      ElementsAre("Equation", "New Equation from 2 Series...", "Quick Equation", "  Average of 2",
                  "  Sum of 2", "  Product of 2", "  Va - Vb", "  Va / Vb"));
  EXPECT_THAT(labels_of(series_menu_items(*rows[1],
                                          items({rows[0], rows[1], rows[2], b->series_rows()[0]}))),
              ElementsAre("Equation", "New Equation from 3 Series...", "Quick Equation",
                          "  Average of 3", "  Sum of 3", "  Product of 3"))
      << "only the clicked file's series count";
  EXPECT_THAT(labels_of(series_menu_items(*rows[2], items({rows[0], rows[1]}))),
              ElementsAre("Equation", "New Equation Channel..."))
      << "an unselected row acts alone";
  EXPECT_THAT(labels_of(file_menu_item(*a)), ElementsAre("New Equation Channel..."));

  apply_equation(a, make_eq("P", "A", {{"A", "Va"}}));
  const auto channel = a->series_rows()[0];
  ASSERT_EQ(channel->label(), "P");
  EXPECT_THAT(labels_of(series_menu_items(*channel, items({channel}))),
              ElementsAre("Equation", "Edit Equation...", "Delete Equation Channel",
                          "New Equation Channel..."));

  preferences.set("experimental_features_enabled", false);
  EXPECT_TRUE(series_menu_items(*rows[0], items({rows[0]})).empty());
  EXPECT_TRUE(file_menu_item(*a).empty());
}

TEST_F(EquationMenuTest, LiveFilesGetNoEquationItems) {
  auto file = attach(eager_file("live.csv", {{"V", {1, 2}}}));
  auto model = file->model()->copy();
  model->live_stream = true;
  files::replace_file_data(file->record_uid(), model);
  EXPECT_TRUE(series_menu_items(*file->series_rows()[0], items(file->series_rows())).empty());
  EXPECT_TRUE(file_menu_item(*file).empty());
}

}  // namespace
}  // namespace trazzo::sidebar
