// A save and a load through the view the program lends the workspace, here a stand-in that
// records what it is asked: the workspace captures the view, writes and reads the archive and
// hands the loaded document back to the view, in order, without a window.

#include <algorithm>

#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/tab_document.hpp"
#include "support/temp_home.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::workspace {
namespace {

files::FileModelPtr eager(float scale) {
  std::vector<double> t(50);
  std::vector<float> v(50);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = 0.1 * static_cast<double>(i);
    v[i] = scale * static_cast<float>(i);
  }
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
      {"__index__", data::make_column(std::move(t))}, {"V", data::make_column(std::move(v))}});
  return model;
}

document::Series series_of(const std::string& label, document::Id file) {
  document::Series series;
  series.label = label;
  series.column = "V";
  series.file = file;
  return series;
}

// The view: what it is asked, in order, and the items it made.
struct StandInView {
  std::vector<std::string> calls;
  std::shared_ptr<gui::TabBar> books = std::make_shared<gui::TabBar>("books");
  std::vector<std::shared_ptr<gui::Tab>> tabs;
  std::vector<std::shared_ptr<const FileUidsById>> rows_given;
  std::map<document::Id, std::string> rows_made;       // labels by record uid
  std::vector<std::vector<std::string>> series_given;  // labels, per tab added
  Json ui_state_given;
  // Each tab's cells, made when asked for.
  std::map<const void*, std::vector<document::Id>> cells;

  WorkspaceServices services() {
    WorkspaceServices s;
    s.clear_view = [this] { calls.push_back("clear"); };
    s.open_file = [this](document::Id file, files::FileModelPtr model, const std::string& label,
                         const std::string& folder) {
      calls.push_back("file " + label + " in '" + folder + "'" + (model ? "" : " without data"));
      files::file_store().put(file, std::move(model));
      rows_made[file] = label;
      return true;
    };
    s.add_book = [this](const std::string& name, bool keep_default_tab) -> ViewItem {
      calls.push_back("book " + name + (keep_default_tab ? " with its default tab" : ""));
      return books->add<gui::Tab>(name);
    };
    s.add_tab = [this](const ViewItem& item, const document::Tab& record,
                       const std::shared_ptr<const FileUidsById>& rows) -> ViewItem {
      auto& book = *static_cast<gui::Tab*>(item.get());
      calls.push_back("tab " + record.name + " of " + book.label());
      rows_given.push_back(rows);
      auto& labels = series_given.emplace_back();
      for (const auto& cell : record.grid->plots)
        for (const auto& series : cell.series)
          if (series.cached) labels.push_back(series.label);
      auto tab = book.add<gui::Tab>(record.name);
      tabs.push_back(tab);
      return tab;
    };
    s.tab_cells = [this](const ViewItem& tab) {
      calls.push_back("cells of " + static_cast<gui::Tab*>(tab.get())->label());
      auto& made = cells[tab.get()];
      for (int i = static_cast<int>(made.size()); i < 2; ++i) made.push_back(document::new_id());
      return made;
    };
    s.restore_sidebar_state = [this](const Json& ui_state) {
      calls.push_back("sidebar");
      ui_state_given = ui_state;
    };
    s.read_series_data = plotting::read_series_data;
    return s;
  }
};

struct ViewServicesTest : ::testing::Test {
  gui::ScopedUiQueue ui_thread;  // the stand-in's items belong to the thread that runs the test
  StandInView view;
  core::ScopedOverride<WorkspaceServices> services{core::app().services<WorkspaceServices>(),
                                                   view.services()};
  test::TempFolder folder;
  std::filesystem::path target() const { return folder.path() / "plan.trazzo"; }
  std::vector<document::Id> opened;
  std::vector<document::Id> books_added;
  void TearDown() override {
    carry_files({});
    auto& live = document::live_document();
    for (const document::Id uid : books_added) live.remove_book(uid);
    for (const document::Id uid : opened)
      if (live.holds_file(uid)) live.remove_file(uid);
    files::file_store().erase(opened);
    for (const auto& [uid, label] : view.rows_made) files::file_store().erase(uid);
  }

  // An open file: its record in the live document, its model in the file store.
  document::Id open_file(const std::string& label, files::FileModelPtr model,
                         std::optional<std::string> folder = std::nullopt) {
    document::File record;
    record.filename = label;
    record.folder = std::move(folder);
    const document::Id uid = document::live_document().add_file(std::move(record));
    files::file_store().put(uid, std::move(model));
    opened.push_back(uid);
    return uid;
  }

  void add_book(document::Book book) {
    books_added.push_back(document::live_document().add_book(std::move(book)));
  }

  // Two files, the second in a folder; in the live document, a book of two tabs that plot them,
  // a book without tabs, and a series whose file was closed.
  ViewCapture two_files() {
    ViewCapture view_now;
    view_now.files = {open_file("first.csv", eager(1.0f)),
                      open_file("second.csv", eager(2.0f), "Group A")};
    const document::Id first = view_now.files[0], second = view_now.files[1];
    document::Grid grid{1, 2, {}, {}, {}, false, {}};
    grid.plots.resize(2);
    grid.plots[0].index = 0;
    grid.plots[0].series = {series_of("first V", first)};
    grid.plots[1].index = 1;
    grid.plots[1].series = {series_of("second V", second), series_of("closed V", 0)};
    document::Grid first_only{1, 1, {}, {}, {}, false, {}};
    first_only.plots.resize(1);
    first_only.plots[0].series = {series_of("second again", second)};
    add_book({"Book 1",
              std::vector<document::Tab>{{"Plot 1", grid, {}}, {"Plot 2", first_only, {}}},
              {}});
    add_book({"Book 2", std::vector<document::Tab>{}, {}});
    view_now.sidebar_state = Json{{"view", "tree"}, {"groups", {"Group A"}}};
    return view_now;
  }
};

TEST_F(ViewServicesTest, ALoadHandsTheViewItsFilesBooksTabsAndSidebarInOrder) {
  core::app().services<WorkspaceServices>().capture_view = [this] { return two_files(); };
  const auto snapshot = capture_workspace();
  EXPECT_EQ(snapshot.series_without_file, std::vector<std::string>{"closed V"});
  EXPECT_EQ(snapshot.ui_state["sidebar"]["groups"], Json::array({"Group A"}));
  write_workspace(snapshot, target());

  const auto loaded = read_workspace(target());
  apply_workspace(loaded);
  EXPECT_EQ(view.calls, (std::vector<std::string>{
                            "clear",
                            "file first.csv in ''",
                            "file second.csv in 'Group A'",
                            "book Book 1",
                            "tab Plot 1 of Book 1",
                            "tab Plot 2 of Book 1",
                            "book Book 2",
                            "sidebar",
                        }));
  // Every tab of a load shares one table of rows, by the ids the save gave the files.
  ASSERT_EQ(view.rows_given.size(), 2u);
  EXPECT_EQ(view.rows_given[0], view.rows_given[1]);
  const FileUidsById& rows = *view.rows_given[0];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(view.rows_made.at(rows.at("file_0")), "first.csv");
  EXPECT_EQ(view.rows_made.at(rows.at("file_1")), "second.csv");
  // Each file is opened under its uid with the loaded data.
  const auto second = files::file_store().get(rows.at("file_1"))->df->column_ptr("V");
  EXPECT_EQ(second->float32()[1], 2.0f);
  // The series' data was read on the loading thread, before the view got the tabs.
  EXPECT_EQ(view.series_given[0], (std::vector<std::string>{"first V", "second V"}));
  EXPECT_EQ(view.series_given[1], (std::vector<std::string>{"second again"}));
  EXPECT_EQ(view.ui_state_given["sidebar"]["view"], "tree");
}

// A file whose record the view names but whose data the file store does not hold is left out of
// the save, and the others keep their ids.
TEST_F(ViewServicesTest, AFileWithoutDataInTheStoreIsLeftOutOfTheSave) {
  core::app().services<WorkspaceServices>().capture_view = [this] {
    ViewCapture view_now;
    view_now.files = {open_file("gone.csv", nullptr), open_file("kept.csv", eager(1.0f))};
    return view_now;
  };
  write_workspace(capture_workspace(), target());
  const auto loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), 1u);
  EXPECT_EQ(loaded.files[0].record.filename, "kept.csv");
  EXPECT_EQ(loaded.files[0].record.id, "file_1");
}

// A file the load could not restore keeps its series with the cell they were plotted in: only
// the tab holding them is asked for its cells, and the next save writes them back into that
// cell's record, at their places among its series.
TEST_F(ViewServicesTest, SeriesOfAFileTheLoadCouldNotReadGoBackIntoTheirCell) {
  core::app().services<WorkspaceServices>().capture_view = [this] { return two_files(); };
  write_workspace(capture_workspace(), target());
  // Damages the first file's entry, the first stored table: its checksum no longer holds.
  std::string bytes = test::read_file(target());
  const auto at = bytes.find("PAR1");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 40] = static_cast<char>(bytes[at + 40] ^ 0x5a);
  test::write_file(target(), bytes);

  const auto loaded = read_workspace(target());
  ASSERT_EQ(loaded.unrestored.size(), 1u);
  EXPECT_EQ(loaded.unrestored[0].file.label, "first.csv");
  apply_workspace(loaded);
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "cells of Plot 1"), 1);
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "cells of Plot 2"), 0);
  ASSERT_EQ(carried_files().size(), 1u);
  ASSERT_EQ(carried_files()[0].series.size(), 1u);
  EXPECT_EQ(carried_files()[0].series[0].kept.record.label, "first V");

  // Kept by the uid of the first cell's record, which the view gave.
  const auto& cells = view.cells.at(view.tabs.at(0).get());
  EXPECT_EQ(carried_files()[0].series[0].cell, cells.at(0));

  // The document holds that cell again, and a cell it was not plotted in.
  for (const document::Id uid : books_added) document::live_document().remove_book(uid);
  books_added.clear();
  document::Grid grid{1, 2, {}, {}, {}, false, {}};
  grid.plots.resize(2);
  grid.plots[0].uid = cells.at(0);
  grid.plots[0].series = {series_of("shown", 0)};
  grid.plots[1].index = 1;
  grid.plots[1].uid = cells.at(1);
  add_book({"Book 1", std::vector<document::Tab>{{"Plot 1", grid, {}}}, {}});
  core::app().services<WorkspaceServices>().capture_view = [] { return ViewCapture{}; };
  const auto snapshot = capture_workspace();
  const auto& saved = snapshot.plot_books.at(0).plots->at(0).grid->plots;
  ASSERT_EQ(saved.at(0).series.size(), 2u);
  EXPECT_EQ(saved[0].series[0].label, "first V");
  EXPECT_EQ(saved[0].series[0].carried_file, 0u);
  EXPECT_EQ(saved[0].series[1].label, "shown");
  EXPECT_TRUE(saved.at(1).series.empty()) << "nothing of it was plotted in the second cell";
}

}  // namespace
}  // namespace trazzo::workspace
