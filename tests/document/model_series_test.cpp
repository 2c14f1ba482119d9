// The live document's plotted series: their edits, the change each one tells, what they refuse,
// and the records as series come and go with their cells.

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "document/codec.hpp"
#include "document/model.hpp"

namespace trazzo::document {
namespace {

Series named(std::string label) {
  Series series;
  series.label = std::move(label);
  return series;
}

// The cell and the series a series change names; none for another change.
std::optional<std::pair<Id, Id>> named_by(const Change& change) {
  return std::visit(
      [](const auto& e) -> std::optional<std::pair<Id, Id>> {
        if constexpr (is_series_change<std::decay_t<decltype(e)>>)
          return std::pair{e.cell, e.series};
        else
          return std::nullopt;
      },
      change);
}

// Whether two changes are of one kind and name the same records.
bool same_change(const Change& a, const Change& b) {
  return a.index() == b.index() && named_by(a) == named_by(b);
}

// A model with one cell holding two series, and every change it told.
struct SeriesModelFixture : ::testing::Test {
  Model model;
  std::vector<Change> told;
  core::Subscription hearing = model.subscribe([this](const Change& c) { told.push_back(c); });
  Id tab = model.add_tab(model.add_book({}), {});
  Id cell = model.add_cell(tab, {});
  Id series = model.add_series(cell, named("V1"));
  Id other = model.add_series(cell, named("V2"));
  Id file = model.add_file({});

  void SetUp() override { told.clear(); }
};

TEST_F(SeriesModelFixture, EachSeriesEditChangesItsValueAndTellsWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(Model&, Id)> edit;
    std::function<bool(const Series&)> holds;
    Change change;
  };
  const Case cases[] = {
      {"name", [](Model& m, Id s) { m.rename_series(s, "Bus 1"); },
       [](const Series& s) { return display_name_of(s) == "Bus 1"; }, SeriesRenamed{cell, series}},
      {"y axis", [](Model& m, Id s) { m.set_series_y_axis(s, true); },
       [](const Series& s) { return s.y_axis2; }, SeriesAxisChanged{cell, series}},
      {"type", [](Model& m, Id s) { m.set_series_type(s, SeriesType::Stairs); },
       [](const Series& s) { return s.series_type == SeriesType::Stairs; },
       SeriesTypeChanged{cell, series}},
      {"transform", [](Model& m, Id s) { m.set_series_transform(s, {.y_mult = 2.5}); },
       [](const Series& s) {
         return s.transforms && s.transforms->y_mult == 2.5 && s.transforms->x_add == 0.0;
       },
       SeriesTransformed{cell, series}},
      {"hidden", [](Model& m, Id s) { m.show_series(s, false); },
       [](const Series& s) { return !s.enabled; }, SeriesShown{cell, series}},
      {"linked files", [](Model& m, Id s) { m.link_series_files(s, true); },
       [](const Series& s) { return s.link_x_files; }, SeriesFilesLinked{cell, series}},
      {"column", [](Model& m, Id s) { m.set_series_column(s, "Bus 1 [pu]"); },
       [](const Series& s) { return s.column == "Bus 1 [pu]"; }, SeriesColumnChanged{cell, series}},
      {"file", [this](Model& m, Id s) { m.set_series_file(s, file); },
       [this](const Series& s) { return s.file == file; }, SeriesFileChanged{cell, series}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    c.edit(model, series);
    EXPECT_TRUE(c.holds(model.series(series)));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(same_change(told[0], c.change));
    // The same edit again tells again, so that what shows the record shows it afresh.
    c.edit(model, series);
    EXPECT_EQ(told.size(), 2u);
  }
  // The other series kept its own values.
  const Series& untouched = model.series(other);
  EXPECT_EQ(display_name_of(untouched), "V2");
  EXPECT_FALSE(untouched.y_axis2);
  EXPECT_EQ(untouched.series_type, SeriesType::Line);
  EXPECT_FALSE(untouched.transforms);
  EXPECT_TRUE(untouched.enabled);
  EXPECT_FALSE(untouched.link_x_files);
  EXPECT_FALSE(untouched.column);
  EXPECT_EQ(untouched.file, Id{0});
}

// A record read with some factors left out writes them back as read until its transform
// changes; then it writes all six in their order.
TEST_F(SeriesModelFixture, AChangedTransformWritesAllSixFactorsInTheirOrder) {
  Series partial = named("s");
  partial.transforms = TransformValues{.y_add = 2.0};
  partial.transforms_as_read = Json{{"y_add", 2}};
  const Id read = model.add_series(cell, partial);
  EXPECT_EQ(to_json(model.series(read))["transforms"].dump(), R"({"y_add":2})");
  model.set_series_transform(read, {.x_div = 4.0, .y_add = -1.0});
  EXPECT_EQ(to_json(model.series(read))["transforms"].dump(),
            R"({"x_mult":1.0,"x_div":4.0,"x_add":0.0,"y_mult":1.0,"y_div":1.0,"y_add":-1.0})");
}

TEST_F(SeriesModelFixture, AValueTheRecordCannotHoldIsRefusedAndKeepsTheRecord) {
  model.rename_series(series, "Bus 1");
  model.set_series_transform(series, {.y_mult = 3.0});
  told.clear();
  struct Case {
    const char* name;
    std::function<void(Model&, Id)> edit;
  };
  const Case cases[] = {
      {"empty name", [](Model& m, Id s) { m.rename_series(s, ""); }},
      {"blank name", [](Model& m, Id s) { m.rename_series(s, "  \t"); }},
      {"empty column", [](Model& m, Id s) { m.set_series_column(s, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.edit(model, series), BadSeriesValue);
  }
  // A file the document does not hold.
  EXPECT_THROW(model.set_series_file(series, new_id()), UnknownRecord);
  const Series& kept = model.series(series);
  EXPECT_EQ(display_name_of(kept), "Bus 1");
  EXPECT_EQ(kept.transforms->y_mult, 3.0);
  EXPECT_EQ(kept.file, Id{0});
  EXPECT_TRUE(told.empty());
}

TEST_F(SeriesModelFixture, AnEditOfASeriesTheModelDoesNotHoldIsRefused) {
  const Id gone = series;
  model.remove_series(gone);
  told.clear();
  const std::function<void()> edits[] = {
      [&] { model.rename_series(gone, "A"); },
      [&] { model.set_series_y_axis(gone, true); },
      [&] { model.set_series_type(gone, SeriesType::Scatter); },
      [&] { model.set_series_transform(gone, {}); },
      [&] { model.show_series(gone, false); },
      [&] { model.link_series_files(gone, true); },
      [&] { model.set_series_column(gone, "V"); },
      [&] { model.remove_series(gone); },
      [&] { model.add_series(gone, named("on no cell")); },
      [&] { model.move_series(gone, cell, 0); },
      [&] { model.move_series(other, gone, 0); },
  };
  for (const auto& edit : edits) EXPECT_THROW(edit(), UnknownRecord);
  EXPECT_THROW(model.series(gone), UnknownRecord);
  EXPECT_TRUE(told.empty());
}

TEST_F(SeriesModelFixture, SeriesComeAndGoInTheirSlotsAndTellTheirCell) {
  const Id first = model.add_series(cell, named("V0"), 0);
  const Id last = model.add_series(cell, named("V3"), 99);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(same_change(told[0], SeriesAdded{cell, first}));
  std::vector<std::string> labels;
  for (const Series& s : model.cell(cell).series) labels.push_back(s.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"V0", "V1", "V2", "V3"}));

  model.remove_series(series);
  EXPECT_TRUE(same_change(told.back(), SeriesRemoved{cell, series}));
  EXPECT_FALSE(model.holds_series(series));
  // The records after it moved: edits still land on their own.
  model.rename_series(last, "last");
  model.rename_series(other, "other");
  EXPECT_EQ(display_name_of(model.series(last)), "last");
  EXPECT_EQ(display_name_of(model.series(other)), "other");
  EXPECT_EQ(model.cell_of_series(last), cell);
  EXPECT_THROW(model.add_series(cell, model.series(last)), std::invalid_argument);
}

TEST_F(SeriesModelFixture, AMovedSeriesKeepsItsRecordInItsNewPlace) {
  const Id second_cell = model.add_cell(tab, {});
  const Id third = model.add_series(cell, named("V3"));
  model.rename_series(series, "Bus 1");
  const auto labels_in = [&](Id c) {
    std::vector<std::string> labels;
    for (const Series& s : model.cell(c).series) labels.push_back(s.label);
    return labels;
  };
  using Labels = std::vector<std::string>;
  struct Case {
    const char* name;
    Id moved, to;
    std::size_t at;
    Labels first, second;
  };
  const Case cases[] = {
      {"down its cell", series, cell, 2, {"V2", "V3", "Bus 1"}, {}},
      {"up its cell", third, cell, 0, {"V3", "V2", "Bus 1"}, {}},
      {"in its place", other, cell, 1, {"V3", "V2", "Bus 1"}, {}},
      {"to another cell", series, second_cell, 0, {"V3", "V2"}, {"Bus 1"}},
      {"past the end of another cell", third, second_cell, 99, {"V2"}, {"Bus 1", "V3"}},
      {"back before another", third, cell, 0, {"V3", "V2"}, {"Bus 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    model.move_series(c.moved, c.to, c.at);
    EXPECT_EQ(labels_in(cell), c.first);
    EXPECT_EQ(labels_in(second_cell), c.second);
    EXPECT_EQ(model.cell_of_series(c.moved), c.to);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(same_change(told[0], SeriesMoved{c.to, c.moved, 0}));
  }
  // The moved record is the one it was, and every record still takes its own edits.
  EXPECT_EQ(display_name_of(model.series(series)), "Bus 1");
  for (const Id uid : {series, other, third}) model.set_series_y_axis(uid, uid == other);
  EXPECT_TRUE(model.series(other).y_axis2);
  EXPECT_FALSE(model.series(third).y_axis2);
}

TEST_F(SeriesModelFixture, RemovingACellOrItsTabTakesItsSeries) {
  const Id second_cell = model.add_cell(tab, {});
  const Id kept = model.add_series(second_cell, named("I1"));
  model.remove_cell(cell);
  EXPECT_FALSE(model.holds_series(series));
  EXPECT_FALSE(model.holds_series(other));
  EXPECT_TRUE(model.holds_series(kept));
  model.remove_tab(tab);
  EXPECT_FALSE(model.holds_series(kept));
  EXPECT_THROW(model.rename_series(kept, "A"), UnknownRecord);
}

TEST(SeriesModelRecords, SeriesAddedWithTheirCellsAreHeldAndFoundAfterTheCellsMove) {
  Model model;
  const Id book = model.add_book({});
  Tab tab;
  tab.grid.emplace();
  std::vector<Id> uids;
  for (int c = 0; c < 3; ++c) {
    Cell cell;
    for (int s = 0; s < 4; ++s) uids.push_back(cell.series.emplace_back(named("s")).uid);
    tab.grid->plots.push_back(std::move(cell));
  }
  const Id tab_uid = model.add_tab(book, tab);
  // More cells make the cells' vector grow into new memory.
  for (int c = 0; c < 20; ++c) model.add_cell(tab_uid, {});
  for (Id uid : uids) model.rename_series(uid, std::to_string(uid));
  for (Id uid : uids) EXPECT_EQ(display_name_of(model.series(uid)), std::to_string(uid));
  // A series uid already held is refused with the whole tab.
  Tab again;
  again.grid.emplace().plots.emplace_back().series.push_back(model.series(uids[5]));
  EXPECT_THROW(model.add_tab(book, again), std::invalid_argument);
}

}  // namespace
}  // namespace trazzo::document
