// The open files in the live document: a file's record comes first, and the binder makes its row
// below the others and removes it when the record goes; a row's channels follow its table, and a
// name, a folder and an order written into the records show on the rows.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/equation_test_files.hpp"
#include "sidebar/file_area_commands.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"
#include "sidebar/test_file_rows.hpp"
#include "support/fresh_document.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;

const document::File& record_of(const FileHeader& row) {
  return live_document().file(row.record_uid());
}

std::vector<std::string> labels(const gui::Item& area) {
  std::vector<std::string> out;
  for (const auto& child : area.children()) out.push_back(child->label());
  return out;
}

class FileRecordsTest : public trazzo::test::FreshDocumentTest {
 protected:
  FileRecordsTest() { selection().set_file_area(area); }
  ~FileRecordsTest() override { selection().set_file_area({}); }
  // The row the binder made for a file opened by a test helper, checked to be in the area.
  std::shared_ptr<FileWidget> attach(std::shared_ptr<FileWidget> file) {
    EXPECT_EQ(file->parent(), area.get());
    return file;
  }
  std::vector<std::string> bound_names() const {
    std::vector<std::string> out;
    for (const auto& row : bound_file_rows(*area)) out.push_back(record_of(*row).filename);
    return out;
  }

  gui::ScopedUiQueue queue;
  std::shared_ptr<gui::VerticalLayout> area = std::make_shared<gui::VerticalLayout>("files");
};

TEST_F(FileRecordsTest, ALoadAnEquationChannelAndACloseShowInTheLiveDocument) {
  auto file = attach(test::eager_file("feeder.csv", {{"V", {1, 2, 3}}, {"I", {4, 5, 6}}}));
  const document::Id uid = file->record_uid();
  ASSERT_TRUE(live_document().holds_file(uid));
  EXPECT_EQ(record_of(*file).filename, "feeder.csv");
  EXPECT_THAT(record_of(*file).columns, ElementsAre("V", "I"));
  EXPECT_EQ(record_of(*file).rows, 3);
  EXPECT_EQ(bound_file(uid), file.get());

  equations::Equation power;
  power.name = "P";
  power.expression = "V * I";
  power.inputs = {{"V", "V"}, {"I", "I"}};
  apply_equation(file, power);
  // In the order of the file's table, which puts a file's columns in natural order once it holds
  // an equation channel.
  EXPECT_THAT(record_of(*file).columns, ElementsAre("I", "P", "V"));
  power.name = "W";
  apply_equation(file, power, "P");
  EXPECT_THAT(record_of(*file).columns, ElementsAre("I", "V", "W"));
  for (const auto& row : file->series_rows())
    if (row->original_column_name() == "W") delete_equation(*row);
  EXPECT_THAT(record_of(*file).columns, ElementsAre("I", "V"));

  // The record goes with the close, and the row with it, though the row lives on while something
  // holds it; the row then writes no record.
  close_files({file});
  EXPECT_FALSE(live_document().holds_file(uid));
  EXPECT_EQ(files::file_store().get(uid), nullptr);
  EXPECT_EQ(bound_file(uid), nullptr);
  EXPECT_EQ(file->parent(), nullptr);
  EXPECT_FALSE(file->has_record());
  file->rename("late.csv");
  file->set_folder("Late");
  files::replace_file_data(uid, file->model());
  EXPECT_FALSE(live_document().holds_file(uid));
}

// A live stream writes its newest table into its file's own model: the change is told as any
// replacement of the file's data is, the row reads the new table and the record's row count
// follows; a model the store no longer holds for the file takes nothing.
TEST_F(FileRecordsTest, ALiveStreamsNewTableIsToldAsTheFilesDataReplaced) {
  auto file = attach(test::eager_file("Feeder", {{"V", {1, 2}}}));
  const document::Id uid = file->record_uid();
  const auto model = std::const_pointer_cast<files::FileModel>(files::file_store().get(uid));
  int told = 0;
  const auto heard = live_document().subscribe([&](const document::Change& change) {
    told += std::holds_alternative<document::FileDataReplaced>(change) ? 1 : 0;
  });
  const data::DatasetPtr table = test::eager_data({{"V", {1, 2, 3, 4}}})->df.load();
  files::replace_live_table(uid, model, table);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(live_document().file(uid).rows, 4);
  EXPECT_EQ(file->model()->df.load(), table);

  const auto reloaded = test::eager_data({{"V", {5}}});
  files::replace_file_data(uid, reloaded);
  files::replace_live_table(uid, model, test::eager_data({{"V", {6, 7, 8}}})->df.load());
  EXPECT_EQ(told, 2) << "only the reload is told";
  EXPECT_EQ(file->model(), reloaded);
  EXPECT_EQ(model->df.load(), table);
}

// Whoever replaces a file's data replaces it in the store by uid: the row and its series rows
// read the new data, the rows of the channels that stay are kept as they were (a label of the
// user's, the selection, shown in the opened file), and the channels gained or lost come and go.
TEST_F(FileRecordsTest, AFilesDataReplacedByUidReachesItsRowAndItsSeriesRows) {
  auto file = attach(test::eager_file("feeder.csv", {{"V", {1, 2, 3}}, {"I", {4, 5, 6}}}));
  const document::Id uid = file->record_uid();
  file->set_open(true);
  const auto volts = file->series_rows().at(0), amps = file->series_rows().at(1);
  volts->rename("Volts");  // which sorts it after I
  selection().select_series({volts, amps});
  const auto replace = [uid](const test::Columns& columns) {
    return [uid, columns] { files::replace_file_data(uid, test::eager_data(columns)); };
  };
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::vector<std::string> rows;  // the series rows' labels
    Rows selected;
  };
  const Case cases[] = {
      {"new values of the same channels",
       replace({{"V", {7, 8, 9}}, {"I", {1, 1, 1}}}),
       {"I", "Volts"},
       {volts, amps}},
      {"a channel gained",
       replace({{"V", {7, 8, 9}}, {"I", {1, 1, 1}}, {"Q", {0, 0, 0}}}),
       {"I", "Volts", "Q"},
       {volts, amps}},
      {"a channel lost, its row with it",
       replace({{"V", {7, 8, 9}}, {"Q", {0, 0, 0}}}),
       {"Volts", "Q"},
       {volts}},
      {"an equation's channel",
       [&] {
         equations::Equation power;
         power.name = "P";
         power.expression = "V * 2";
         power.inputs = {{"V", "V"}};
         apply_equation(file, power);
       },
       {"P", "Q", "Volts"},
       {volts}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    EXPECT_EQ(file->model(), files::file_store().get(uid));
    std::vector<std::string> rows;
    for (const auto& row : file->series_rows()) {
      rows.push_back(row->label());
      EXPECT_EQ(row->model(), file->model()) << row->label();
      EXPECT_TRUE(row->show()) << row->label();
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(volts->parent(), file.get());
    EXPECT_THAT(selection().selected_series(), ::testing::UnorderedElementsAreArray(c.selected));
  }
  EXPECT_THAT(record_of(*file).columns, ElementsAre("P", "Q", "V"));
  EXPECT_THAT(file->model()->df->column("P").float64(), ElementsAre(14, 16, 18));
}

TEST_F(FileRecordsTest, APurgeTakesOutTheRecordsOfTheFilesItClosesAndKeepsTheOthers) {
  auto used = attach(test::eager_file("used.csv", {{"V", {1, 2}}}));
  auto unused = attach(test::eager_file("unused.csv", {{"V", {1, 2}}}));
  const document::Id unused_uid = unused->record_uid();
  EXPECT_EQ(purge_unused_files(
                *area, [&] { return std::vector{used}; }, [](float, const std::string&) {}),
            1u);
  EXPECT_FALSE(live_document().holds_file(unused_uid));
  EXPECT_TRUE(used->has_record());
  EXPECT_THAT(bound_names(), ElementsAre("used.csv"));
}

TEST_F(FileRecordsTest, ANameAFolderAndAnOrderOfTheRecordsShowOnTheRows) {
  auto first = attach(test::eager_file("first.csv", {{"V", {1, 2}}}));
  area->add<gui::Text>("between");
  auto second = attach(test::eager_file("second.csv", {{"V", {1, 2}}}));
  auto third = attach(test::eager_file("third.csv", {{"V", {1, 2}}}));
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::vector<std::string> rows;  // the area's children
  };
  const Case cases[] = {
      {"a file renamed",
       [&] { second->rename("feeder.csv"); },
       {"first.csv", "between", "feeder.csv", "third.csv"}},
      {"the files ordered",
       [&] {
         order_file_rows({third, first});
       },
       {"third.csv", "between", "first.csv", "feeder.csv"}},
      {"the records ordered",
       [&] {
         live_document().order_files({second->record_uid(), first->record_uid()});
       },
       {"feeder.csv", "between", "first.csv", "third.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    EXPECT_EQ(labels(*area), c.rows);
    std::vector<std::string> files = c.rows;
    std::erase(files, "between");
    EXPECT_EQ(bound_names(), files);
  }

  first->set_folder("Feeders");
  EXPECT_EQ(record_of(*first).folder, "Feeders");
  EXPECT_EQ(first->folder, "Feeders");
  first->set_folder("");
  EXPECT_FALSE(record_of(*first).folder);
  EXPECT_EQ(first->folder, "");

  // A row taken off the area is no file of it; its record stays until the file is closed, even
  // when the row goes.
  const document::Id third_uid = third->record_uid();
  third->remove();
  EXPECT_THAT(bound_names(), ElementsAre("feeder.csv", "first.csv"));
  third.reset();
  EXPECT_TRUE(live_document().holds_file(third_uid));
  EXPECT_EQ(bound_file(third_uid), nullptr);
}

// Whatever opens or closes a file edits its record; the rows follow. A record without data in
// the store has no row of the binder's, and a live stream's row is made by the hook the program
// lends.
TEST_F(FileRecordsTest, RowsComeAndGoWithTheirRecords) {
  core::ScopedOverride<SidebarServices> services{core::app().services<SidebarServices>()};
  auto& model = live_document();
  area->add<gui::Text>("overlay");
  auto first = test::eager_file("first.csv", {{"V", {1, 2}}});
  std::shared_ptr<FileWidget> special;
  core::app().services<SidebarServices>().make_file_row = [&](document::Id uid) {
    return model.file(uid).filename == "special.csv" ? special = std::make_shared<FileWidget>(uid)
                                                     : nullptr;
  };
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::vector<std::string> rows;  // the area's children
  };
  document::Id bare = 0, second = 0;
  const Case cases[] = {
      {"a file opened goes below the others",
       [&] { second = files::open_file("second.csv", std::make_shared<files::FileModel>()); },
       {"overlay", "first.csv", "second.csv"}},
      {"a record without data has no row",
       [&] { bare = trazzo::test::file_record_named("bare.csv"); },
       {"overlay", "first.csv", "second.csv"}},
      {"the program's hook makes its own rows",
       [&] { files::open_file("special.csv", first->model()); },
       {"overlay", "first.csv", "second.csv", "special.csv"}},
      {"closing records removes their rows, in one go",
       [&] {
         files::close_files({second, bare, second, first->record_uid()});
       },
       {"overlay", "special.csv"}},
      {"closing rows closes their records", [&] { close_files({special}); }, {"overlay"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    EXPECT_EQ(labels(*area), c.rows);
  }
  EXPECT_FALSE(model.holds_file(bare));
  EXPECT_FALSE(model.holds_file(special->record_uid()));
  EXPECT_FALSE(special->has_record());
  EXPECT_EQ(special->parent(), nullptr);
  EXPECT_THROW(FileWidget{bare}, document::UnknownRecord);
}

}  // namespace
}  // namespace trazzo::sidebar
