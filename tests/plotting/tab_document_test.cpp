// A plot tab captured into its document record and rebuilt from it, without a window: the
// record a rebuilt tab gives equals the one it was rebuilt from, series, markup, bands and
// analysis module included, whether the tab is rebuilt at once or when first asked for cells.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "gui/containers.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_copies.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "support/fresh_document.hpp"
#include "support/plotted_series.hpp"
#include "support/saved_series.hpp"
#include "workspace/records.hpp"

namespace trazzo::plotting {
namespace {

struct TabDocumentTest : test::FreshDocumentTest {
  std::shared_ptr<gui::TabBar> books = std::make_shared<gui::TabBar>("books");
  std::shared_ptr<gui::Tab> book = add_plot_book(*books);
  std::shared_ptr<gui::TabBar> plots = find_tab_bar(*book);
  // The records of the files the series were dropped from, which no row shows.
  const document::Id first_uid = live_document().add_file({.filename = "first.csv"});
  const document::Id second_uid = live_document().add_file({.filename = "second.csv"});

  // The ids of the open files in a save.
  FileIdOf file_ids() const {
    return [this](document::Id file) -> std::optional<std::string> {
      if (!live_document().holds_file(file)) return std::nullopt;
      if (file == first_uid) return "file_0";
      if (file == second_uid) return "file_1";
      return std::nullopt;
    };
  }
  FileUids file_uids() const { return {{"file_0", first_uid}, {"file_1", second_uid}}; }

  static std::shared_ptr<plot::PlotSeries> add_series(PlotCell& cell, const std::string& name,
                                                      document::Id file) {
    return plot_named_record(cell, name, name, test::sixty_sample_draw_data(),
                             {2.0, 1.0, 0.5, 1.0, 4.0, 0.0}, file, name);
  }

  // The source: a 2 x 1 grid, its first cell with two series of two files, a band, two lines
  // of markup and an active analysis module; its second with a title, labels, a second Y axis
  // and a legend of its own.
  std::shared_ptr<gui::Tab> source_tab() {
    const auto tab = plot_tabs_in_bar(*plots).front();
    auto& widget = *subplot_of(*tab);
    widget.change_subplot_count(2, 1);
    auto& first = *widget.plot_list()[0];
    auto volts = add_series(first, "V", first_uid);
    add_series(first, "I", second_uid);
    BandArgs band;
    band.percentage = 10.0;
    band.start_time = 2.0;
    band.end_time = 12.0;
    add_confidence_band(widget, *volts, band);
    add_vertical_line(first, 3.5);
    add_horizontal_line(first, 1.25);
    commands::bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(
        subplot_of(*tab)->record_uid(), widget.plot_list()[0]->record_uid(), "fft"));
    analysis_host(first).write_settings({{"end_time", 20.0}});
    auto& second = *widget.plot_list()[1];
    second.set_title("Currents");
    second.axis(plot::AxisSlot::Y1).label = "kA";
    second.axis(plot::AxisSlot::Y2).enabled = true;
    second.axis(plot::AxisSlot::Y2).set_range(-3.0, 3.0);
    second.axis(plot::AxisSlot::Y2).label = "p.u.";
    second.plot_state().legend.location = 2;
    second.set_legend_visible(false);
    return tab;
  }

  // What differs between two records but their names, as a JSON patch ("[]": nothing).
  static std::string difference(const document::Tab& from, const document::Tab& to) {
    auto a = workspace::to_json(from), b = workspace::to_json(to);
    a.erase("name");
    b.erase("name");
    return nlohmann::json::diff(nlohmann::json(a), nlohmann::json(b)).dump();
  }
};

TEST_F(TabDocumentTest, ARebuiltTabIsCapturedAsTheRecordItWasRebuiltFrom) {
  const auto source = source_tab();
  const document::Tab record = capture_tab(*source, {file_ids(), true});
  ASSERT_TRUE(record.grid);
  ASSERT_EQ(record.grid->plots.size(), 2u) << "the cells that hold more than a new one";
  const auto& first = record.grid->plots[0];
  ASSERT_EQ(first.series.size(), 2u);
  EXPECT_EQ(first.series[0].file_id, "file_0");
  EXPECT_EQ(first.series[1].file_id, "file_1");
  EXPECT_EQ(first.bands.size(), 1u);
  EXPECT_EQ(first.markup.size(), 2u);
  ASSERT_TRUE(first.module && first.module->settings);
  EXPECT_EQ((*first.module->settings)["module_type"], "fft");
  EXPECT_TRUE(first.module->spectrum);
  ASSERT_TRUE(record.grid->plots[1].axis_limits && record.grid->plots[1].axis_limits->y2);

  struct Case {
    const char* what;
    bool lazily;
    bool close_second_file;  // after the tab was added, before its cells are made
  };
  const Case cases[] = {
      {"rebuilt at once", false, false},
      {"rebuilt when first asked for its cells", true, false},
      {"rebuilt later, after a file it names was closed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<PlotTab> rebuilt;
    if (c.lazily) {
      rebuilt =
          add_rebuilt_tab(*book, *plots, record, std::make_shared<const FileUids>(file_uids()));
      ASSERT_TRUE(rebuilt);
      EXPECT_FALSE(rebuilt->cells_built()) << "the record waits until the tab is shown";
    } else {
      rebuilt = recreate_plot_in_tab_bar(*plots, record, record.name, std::nullopt, std::nullopt,
                                         file_uids());
      ASSERT_TRUE(rebuilt && rebuilt->cells_built());
    }
    if (c.close_second_file) live_document().remove_file(second_uid);
    const auto tab = plot_tabs_in_bar(*plots).back();
    ASSERT_EQ(subplot_of(*tab), rebuilt);
    const document::Tab again = capture_tab(*tab, {file_ids(), true});
    if (c.close_second_file) {
      ASSERT_EQ(again.grid->plots[0].series.size(), 2u);
      EXPECT_FALSE(again.grid->plots[0].series[1].file_id)
          << "a series of a closed file is kept without its file";
      EXPECT_TRUE(again.grid->plots[0].series[1].cached);
      document::Tab expected = record;
      expected.grid->plots[0].series[1].file_id.reset();
      expected.grid->plots[0].series[1].orphaned = true;  // a copy of it rebuilds its data
      EXPECT_EQ(difference(expected, again), "[]");
    } else {
      EXPECT_EQ(difference(record, again), "[]");
    }
  }
}

// A capture reads the records alone: a copy of a cell's record that no item shows, its series'
// records included, is written as the shown cell is, save for the series' samples and their
// tables' metadata, which the items that draw them hold: a record no item draws gives its own.
TEST_F(TabDocumentTest, ACellRecordNoItemShowsIsCapturedAsItsRecordsHold) {
  const auto source = source_tab();
  const TabCapture how{file_ids(), true};
  const document::Tab shown = capture_tab(*source, how);
  document::Cell unshown = live_document().cell(subplot_of(*source)->plot_list()[0]->record_uid());
  unshown.uid = document::new_id();
  std::map<document::Id, document::Id> renewed;
  for (auto& series : unshown.series) series.uid = renewed[series.uid] = document::new_id();
  // Its bands go around its own series, and its module analyses its first series, as the shown
  // cell's do.
  for (auto& band : unshown.bands) band.base_series = renewed.at(band.base_series);
  (*unshown.module->settings)["selected_series"] = {{"series_record", unshown.series[0].uid}};
  ASSERT_FALSE(bound_cell(unshown.uid));
  document::SaveInputs inputs = save_inputs(how);
  for (const auto& series : unshown.series) inputs.shown[series.uid] = shown_series(series, how);
  const document::Cell captured = document::saved_cell(unshown, 0, inputs);
  document::Cell expected = shown.grid->plots[0];
  ASSERT_EQ(captured.series.size(), 2u);
  for (std::size_t i = 0; i < expected.series.size(); ++i) {
    document::Series& series = expected.series[i];
    EXPECT_TRUE(series.cached) << "the shown series carry their samples";
    // A record no item draws is copied with the data and the metadata it holds.
    EXPECT_EQ(captured.series[i].cached, unshown.series[i].cached);
    series.metadata = unshown.series[i].metadata;
  }
  EXPECT_EQ(document::to_json(captured), document::to_json(expected));
}

// What a capture writes of a series record with no item: its shown name, and the file it reads by
// the id the capture gives that file.
TEST_F(TabDocumentTest, ASeriesRecordIsCapturedWithItsShownNameAndItsFilesId) {
  struct Case {
    const char* what;
    std::string label;
    std::optional<std::string> display_name;
    bool y2;
    document::Id file;
    std::string saved_label;
    std::optional<std::string> file_id;
  };
  const std::vector<Case> cases = {
      {"its label", "V", std::nullopt, false, first_uid, "V", "file_0"},
      {"its new name after a rename", "Bus 1", "Bus 1", false, second_uid, "Bus 1", "file_1"},
      {"on the second axis", "Bus 1 on Y2", "Bus 1", true, first_uid, "Bus 1 on Y2", "file_0"},
      {"a label of its own beside its name", "only", "A", false, first_uid, "only", "file_0"},
      {"with no label, by its name", "", "Bus 1", true, first_uid, "Bus 1 on Y2", "file_0"},
      {"of a file the save does not write", "V", std::nullopt, false, document::new_id(), "V",
       std::nullopt},
      {"of no file", "V", std::nullopt, false, 0, "V", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    document::Series owned;
    owned.label = c.label;
    owned.display_name = c.display_name;
    owned.y_axis2 = c.y2;
    owned.file = c.file;
    const TabCapture how{file_ids(), true};
    document::SaveInputs inputs = save_inputs(how);
    inputs.shown[owned.uid] = shown_series(owned, how);
    const document::Series saved = document::saved_series(owned, inputs);
    EXPECT_EQ(saved.label, c.saved_label);
    EXPECT_EQ(saved.file_id, c.file_id);
    EXPECT_EQ(saved.orphaned, false) << "a record no item draws has no samples to carry";
    EXPECT_FALSE(saved.cached);
  }
}

// A capture saves every field of a series record as the record holds it: each set away from its
// default here is written, its label beside a display name of its own too.
TEST_F(TabDocumentTest, ACapturedSeriesRecordKeepsEveryFieldItHolds) {
  document::Series owned;
  owned.label = "V";
  owned.enabled = false;
  owned.column = "V";
  owned.display_name = "Bus 1";
  owned.transforms = document::TransformValues{2, 3, 4, 5, 6, 7};
  owned.transforms_as_read = document::Json{{"y_add", 7}, {"x_mult", 2}};
  owned.use_timestamp = true;
  owned.datetime_offset = 5.0;
  owned.series_type = document::SeriesType::Stairs;
  owned.y_axis2 = true;
  owned.link_x_files = true;
  owned.file = second_uid;
  const TabCapture how{file_ids(), false};
  document::SaveInputs inputs = save_inputs(how);
  inputs.shown[owned.uid] = shown_series(owned, how);
  const document::Series saved = document::saved_series(owned, inputs);
  EXPECT_EQ(document::to_json(saved), (document::Json{{"label", "V"},
                                                      {"enabled", false},
                                                      {"column", "V"},
                                                      {"display_name", "Bus 1"},
                                                      {"file_id", "file_1"},
                                                      {"transforms", {{"y_add", 7}, {"x_mult", 2}}},
                                                      {"use_timestamp", true},
                                                      {"datetime_offset", 5.0},
                                                      {"series_type", "stairs"},
                                                      {"y_axis2", true},
                                                      {"link_x_files", true}}));
  EXPECT_EQ(saved.transforms, owned.transforms);
  EXPECT_EQ(saved.file, second_uid);
  EXPECT_NE(saved.uid, owned.uid);
}

// A series is of the file its record reads wherever the program asks (its file row, its "Link
// files" group, live reloads, equations), whichever way its item was made: plotted, rebuilt for
// a type change or a move, given back by an undo, copied with its tab, or loaded. A series whose
// file was closed before its tab was rebuilt is of none.
TEST_F(TabDocumentTest, ASeriesIsOfItsRecordsFileWhicheverWayItsItemWasMade) {
  auto& services = core::app().services<TabDocumentServices>();
  const core::ScopedOverride ids(services.file_ids, [this] { return file_ids(); });
  const core::ScopedOverride uids(services.file_uids, [this] { return file_uids(); });
  auto& widget = *subplot_of(*plot_tabs_in_bar(*plots).front());
  widget.change_subplot_count(2, 1);
  const document::Id volts = series_record_uid(*add_series(*widget.plot_list()[0], "V", first_uid));
  add_series(*widget.plot_list()[1], "I", first_uid);
  add_series(*widget.plot_list()[1], "P", second_uid);

  // Each series of a tab by its label: the file it is of and the labels of its group.
  using Seen = std::map<std::string, std::pair<document::Id, std::vector<std::string>>>;
  const auto seen_on = [](PlotTab& shown) {
    Seen seen;
    for (const auto& cell : shown.plot_list())
      for (const auto& line : plot_lines(*cell)) {
        std::vector<std::string> group;
        for (const auto& member : shown.transform_manager().linked_lines(*line))
          group.push_back(member->label());
        seen[line->label()] = {series_file(*line), group};
      }
    return seen;
  };
  const Seen expected{
      {"V", {first_uid, {"I"}}}, {"I", {first_uid, {"V"}}}, {"P", {second_uid, {}}}};
  EXPECT_EQ(seen_on(widget), expected) << "as plotted";

  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"type change", [&] { set_line_series_type(*bound_series(volts), SeriesType::Stairs); }},
      {"move",
       [&] { move_series_between_plots(*bound_series(volts), *widget.plot_list()[1], true); }},
      {"delete undone",
       [&] {
         DeleteLineCommand command(live_document(), volts);
         command.do_();
         command.undo();
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(seen_on(widget), expected);
  }

  duplicate_plot(*plot_tabs_in_bar(*plots).front());
  const auto copy = subplot_of(*plot_tabs_in_bar(*plots).back());
  ASSERT_NE(copy.get(), &widget);
  EXPECT_EQ(seen_on(*copy), expected) << "a tab copy";

  const document::Tab saved = capture_tab(*plot_tabs_in_bar(*plots).front(), {file_ids(), true});
  const auto later_files = std::make_shared<const FileUids>(file_uids());
  const auto loaded = add_rebuilt_tab(*book, *plots, saved, later_files);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(seen_on(*loaded), expected) << "a loaded tab";

  const auto loaded_later = add_rebuilt_tab(*book, *plots, saved, later_files);
  ASSERT_TRUE(loaded_later);
  live_document().remove_file(second_uid);
  const auto closed = seen_on(*loaded_later)["P"];
  EXPECT_FALSE(live_document().holds_file(closed.first))
      << "a series whose file was closed before its tab was rebuilt is of no open file";
  EXPECT_TRUE(closed.second.empty());
}

// A series record read from a file goes into the live document and back out through the save
// with every field it holds, in the form the program writes (all six factors). Its metadata goes
// with its draw data, and a load restores no timestamp switch.
TEST_F(TabDocumentTest, ASeriesRecordReadFromAFileIsSavedBackWithEveryField) {
  document::Series read;
  read.label = "Bus 1 on Y2";
  read.enabled = false;
  read.column = "V";
  read.display_name = "Bus 1";
  read.file_id = "file_1";
  read.transforms = document::TransformValues{2, 1, 0, 1, 1, 7};
  read.transforms_as_read = document::Json{{"y_add", 7}, {"x_mult", 2}};
  read.datetime_offset = 5.5;
  read.series_type = document::SeriesType::Stairs;
  read.y_axis2 = true;
  read.link_x_files = true;
  const document::Series live = rebuilt_series_record(read, second_uid);
  EXPECT_EQ(live.file, second_uid);
  const TabCapture how{file_ids(), false};
  document::SaveInputs inputs = save_inputs(how);
  inputs.shown[live.uid] = shown_series(live, how);
  document::Json expected = document::to_json(read);
  expected["transforms"] = {{"x_mult", 2.0}, {"x_div", 1.0}, {"x_add", 0.0},
                            {"y_mult", 1.0}, {"y_div", 1.0}, {"y_add", 7.0}};
  EXPECT_EQ(document::to_json(document::saved_series(live, inputs)), expected);
}

// The save reads the document: a book whose record no item shows, and its tab's cells, are
// written as their records hold them, with the series' shown names (a record without a label by
// its display name) and their files' ids.
TEST_F(TabDocumentTest, ABookNoItemShowsIsSavedAsItsRecordsHold) {
  source_tab();
  document::Series series;
  series.column = "V";
  series.display_name = "Bus 1";
  series.y_axis2 = true;
  series.file = second_uid;
  document::Cell cell;
  cell.title = "Only a record";
  cell.series = {series};
  document::Tab tab;
  tab.name = "Unshown tab";
  tab.grid.emplace().plots = {cell};
  auto& model = live_document();
  const document::Id uid = model.add_book({"Unshown book", std::vector{tab}, {}});
  const core::AtExit remove([&] { model.remove_book(uid); });
  ASSERT_FALSE(bound_book(uid));

  const auto saved = capture_books({file_ids(), false});
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].name, book->label());
  EXPECT_EQ(saved[1].name, "Unshown book");
  ASSERT_EQ(saved[1].plots->size(), 1u);
  const document::Tab& written = saved[1].plots->front();
  EXPECT_EQ(written.name, "Unshown tab");
  ASSERT_EQ(written.grid->plots.size(), 1u);
  EXPECT_EQ(written.grid->plots[0].title, "Only a record");
  ASSERT_EQ(written.grid->plots[0].series.size(), 1u);
  EXPECT_EQ(written.grid->plots[0].series[0].label, "Bus 1 on Y2");
  EXPECT_EQ(written.grid->plots[0].series[0].file_id, "file_1");
}

TEST_F(TabDocumentTest, TheBooksAreCapturedWithTheirTabsAndColour) {
  source_tab();
  add_plot_book(*books, "Second");
  const auto captured = capture_books({file_ids(), false});
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].name, book->label());
  EXPECT_EQ(captured[1].name, "Second");
  ASSERT_TRUE(captured[0].plots && captured[1].plots);
  EXPECT_EQ(captured[0].plots->size(), 1u);
  EXPECT_EQ(captured[0].color.size(), 4u);
  EXPECT_FALSE(captured[0].plots->front().grid->plots[0].series[0].cached)
      << "a save carries no data in its records";
  EXPECT_EQ(file_rows_in_plots(), (std::vector<document::Id>{first_uid, second_uid}));
}

// The files in use are read from the document's books: one whose record no item shows counts.
TEST_F(TabDocumentTest, TheFilesInPlotsAreThoseOfEveryBooksRecords) {
  source_tab();
  const document::Id third_uid = document::new_id();
  document::Series series;
  series.column = "V";
  series.file = third_uid;
  document::Cell cell;
  cell.series = {series};
  document::Tab tab;
  tab.grid.emplace().plots = {cell};
  auto& model = live_document();
  const document::Id uid = model.add_book({"Unshown book", std::vector{tab}, {}});
  const core::AtExit remove([&] { model.remove_book(uid); });
  ASSERT_FALSE(bound_book(uid));
  EXPECT_EQ(file_rows_in_plots(), (std::vector<document::Id>{first_uid, second_uid, third_uid}));
}

// A save writes the cells of a tab that hold more than a new cell, shown or not (a load gives a
// cell the file leaves out the same), and those the tab's file held.
TEST_F(TabDocumentTest, ATabSavesTheCellsThatHoldMoreThanANewCellAndThoseItsFileHeld) {
  const auto tab = plot_tabs_in_bar(*plots).front();
  auto& widget = *subplot_of(*tab);
  widget.change_subplot_count(2, 1);
  const auto& cells = widget.plot_list();
  add_series(*cells[4], "V", first_uid);
  cells[6]->set_title("Spare");
  cells[8]->axis(plot::AxisSlot::Y1).set_range(-2.0, 2.0);
  analysis_host(*cells[10]).write_settings({{"end_time", 20.0}});
  const auto indexes = [](const document::Tab& record) {
    std::vector<int> out;
    for (const auto& cell : record.grid->plots) out.push_back(cell.index);
    return out;
  };
  const document::Tab saved = capture_tab(*tab, {file_ids(), true});
  EXPECT_EQ(indexes(saved), (std::vector<int>{4, 6, 8, 10})) << "the shown cells 0 and 1 are new";

  // A cell its file held is written again, however little it holds, at its index.
  document::Tab read = saved;
  for (auto& cell : read.grid->plots) cell.written_before = true;
  for (const int index : {0, 12}) {
    read.grid->plots.push_back(made_cell_record(index));
    read.grid->plots.back().written_before = true;
  }
  const auto rebuilt =
      add_rebuilt_tab(*book, *plots, read, std::make_shared<const FileUids>(file_uids()));
  rebuilt->plot_list();
  ASSERT_EQ(subplot_of(*plot_tabs_in_bar(*plots).back()), rebuilt);
  EXPECT_EQ(indexes(capture_tab(*plot_tabs_in_bar(*plots).back(), {file_ids(), true})),
            (std::vector<int>{0, 4, 6, 8, 10, 12}));
}

// A loaded tab is saved from the record the document holds, with no cell made, as it is saved
// once its cells are made; the files its series read are found the same way.
TEST_F(TabDocumentTest, ATabWaitingForItsCellsIsSavedFromItsRecordWithoutMakingThem) {
  const auto source = source_tab();
  const document::Tab record = capture_tab(*source, {file_ids(), true});
  const auto waiting =
      add_rebuilt_tab(*book, *plots, record, std::make_shared<const FileUids>(file_uids()));
  ASSERT_TRUE(waiting);
  live_document().rename_tab(waiting->record_uid(), "Renamed before shown");
  const auto saved_tab_of = [&] {
    const auto books_saved = capture_books({file_ids(), false});
    return books_saved.front().plots->back();
  };
  const document::Tab before = saved_tab_of();
  EXPECT_FALSE(waiting->cells_built()) << "the save made no cell";
  EXPECT_EQ(file_rows_in_plots(), (std::vector<document::Id>{first_uid, second_uid}));
  EXPECT_FALSE(waiting->cells_built()) << "nor did looking for the files the plots read";
  EXPECT_EQ(before.name, "Renamed before shown");

  waiting->plot_list();
  ASSERT_TRUE(waiting->cells_built());
  const document::Tab after = saved_tab_of();
  EXPECT_EQ(after.name, "Renamed before shown");
  EXPECT_EQ(difference(before, after), "[]");
}

// A template block that is no mapping costs the tab its template, never the tab.
TEST_F(TabDocumentTest, ATemplateBlockThatIsNoMappingCostsTheTemplateOnly) {
  document::Tab record;
  record.name = "Broken";
  record.template_block = workspace::Json::array();
  const auto before = plot_tabs_in_bar(*plots).size();
  const auto tab = add_rebuilt_tab(*book, *plots, record, std::make_shared<const FileUids>());
  ASSERT_TRUE(tab);
  EXPECT_EQ(plot_tabs_in_bar(*plots).size(), before + 1);
  EXPECT_NO_THROW(tab->plot_list());
  EXPECT_EQ(live_document().tab(tab->record_uid()).name, "Broken");
}

}  // namespace
}  // namespace trazzo::plotting
