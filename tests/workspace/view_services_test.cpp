// A save and a load through the view the program lends the workspace, here a stand-in that
// records what it is asked: the workspace captures the view, writes and reads the archive and
// hands the loaded document back to the view, in order, without a window.

#include <algorithm>

#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/tab_document.hpp"
#include "support/temp_home.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::workspace {
namespace {

sidebar::FileModelPtr eager(float scale) {
  std::vector<double> t(50);
  std::vector<float> v(50);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = 0.1 * static_cast<double>(i);
    v[i] = scale * static_cast<float>(i);
  }
  auto model = std::make_shared<sidebar::FileModel>();
  model->df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
      {"__index__", data::make_column(std::move(t))}, {"V", data::make_column(std::move(v))}});
  return model;
}

document::Series series_of(const std::string& label, const std::string& file) {
  document::Series series;
  series.label = label;
  series.column = "V";
  series.file_id = file;
  return series;
}

// The view: what it is asked, in order, and the items it made.
struct StandInView {
  std::vector<std::string> calls;
  std::shared_ptr<gui::TabBar> file_area = std::make_shared<gui::TabBar>("files");
  std::shared_ptr<gui::TabBar> books = std::make_shared<gui::TabBar>("books");
  std::vector<std::shared_ptr<gui::Tab>> tabs;
  std::vector<std::shared_ptr<const FileRowsById>> rows_given;
  std::vector<std::vector<std::string>> series_given;  // labels, per tab added
  Json ui_state_given;
  // Each tab's cells, made when asked for.
  std::map<const gui::Item*, std::vector<std::shared_ptr<const gui::Item>>> cells;

  WorkspaceServices services() {
    WorkspaceServices s;
    s.clear_view = [this] { calls.push_back("clear"); };
    s.add_file_row = [this](const std::string& label, sidebar::FileModelPtr model,
                            const std::string& folder) -> std::shared_ptr<gui::Item> {
      calls.push_back("file " + label + " in '" + folder + "'" + (model ? "" : " without data"));
      return file_area->add<gui::Tab>(label);
    };
    s.add_book = [this](const std::string& name, bool keep_default_tab) {
      calls.push_back("book " + name + (keep_default_tab ? " with its default tab" : ""));
      return books->add<gui::Tab>(name);
    };
    s.add_tab = [this](gui::Tab& book, const document::Tab& record,
                       const std::shared_ptr<const FileRowsById>& rows) {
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
    s.tab_cells = [this](gui::Item& tab) {
      calls.push_back("cells of " + tab.label());
      auto& made = cells[&tab];
      for (int i = static_cast<int>(made.size()); i < 2; ++i)
        made.push_back(std::make_shared<gui::Tab>("cell"));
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
  void TearDown() override { carry_files({}); }

  // Two files, the second in a folder; a book of two tabs that plot them, a book without tabs,
  // and a series whose file was closed.
  ViewCapture two_files() const {
    ViewCapture view_now;
    view_now.files = {{0, "first.csv", eager(1.0f), {}}, {1, "second.csv", eager(2.0f), "Group A"}};
    document::Grid grid{1, 2, {}, {}, {}, false};
    grid.plots.resize(2);
    grid.plots[0].index = 0;
    grid.plots[0].series = {series_of("first V", "file_0")};
    grid.plots[1].index = 1;
    grid.plots[1].series = {series_of("second V", "file_1"), series_of("closed V", "")};
    grid.plots[1].series.back().file_id.reset();
    document::Grid first_only{1, 1, {}, {}, {}, false};
    first_only.plots.resize(1);
    first_only.plots[0].series = {series_of("second again", "file_1")};
    view_now.plot_books = {
        {"Book 1",
         std::vector<document::Tab>{{"Plot 1", grid, {}}, {"Plot 2", first_only, {}}},
         {}},
        {"Book 2", std::vector<document::Tab>{}, {}}};
    view_now.sidebar_state = Json{{"view", "tree"}, {"groups", {"Group A"}}};
    return view_now;
  }
};

TEST_F(ViewServicesTest, ALoadHandsTheViewItsFilesBooksTabsAndSidebarInOrder) {
  core::app().services<WorkspaceServices>().capture_view = [this](const MoreSeries&) {
    return two_files();
  };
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
  const FileRowsById& rows = *view.rows_given[0];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at("file_0").lock()->label(), "first.csv");
  EXPECT_EQ(rows.at("file_1").lock()->label(), "second.csv");
  // The series' data was read on the loading thread, before the view got the tabs.
  EXPECT_EQ(view.series_given[0], (std::vector<std::string>{"first V", "second V"}));
  EXPECT_EQ(view.series_given[1], (std::vector<std::string>{"second again"}));
  EXPECT_EQ(view.ui_state_given["sidebar"]["view"], "tree");
}

// A file the load could not restore keeps its series with the cell they were plotted in: only
// the tab holding them is asked for its cells, and the next capture gets them back for that
// cell, after the ones it shows.
TEST_F(ViewServicesTest, SeriesOfAFileTheLoadCouldNotReadGoBackIntoTheirCell) {
  core::app().services<WorkspaceServices>().capture_view = [this](const MoreSeries&) {
    return two_files();
  };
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
  EXPECT_EQ(carried_files()[0].series[0].record.label, "first V");

  const auto& cells = view.cells.at(view.tabs.at(0).get());
  std::vector<document::Series> written_back;
  core::app().services<WorkspaceServices>().capture_view = [&](const MoreSeries& more_series) {
    more_series(*cells.at(1), written_back);
    EXPECT_TRUE(written_back.empty()) << "nothing of it was plotted in the second cell";
    more_series(*cells.at(0), written_back);
    return ViewCapture{};
  };
  capture_workspace();
  ASSERT_EQ(written_back.size(), 1u);
  EXPECT_EQ(written_back[0].label, "first V");
  EXPECT_EQ(written_back[0].carried_file, 0u);
}

}  // namespace
}  // namespace trazzo::workspace
