// The live document's records of the open files: the edits of what the user can change of a
// file, the change each one tells, and the order of the files.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

struct FilesFixture : test::ModelFixture {
  Id first = model.add_file(file_named("first.csv"));
  Id second = model.add_file(file_named("second.csv"));

  static File file_named(std::string name) {
    File file;
    file.filename = std::move(name);
    file.columns = {"V", "I"};
    return file;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const File& f : model.document().files) out.push_back(f.filename);
    return out;
  }
  void SetUp() override { told.clear(); }
};

// A change of a file's record as the kind of change and the file it names; 0 for none.
std::pair<std::size_t, Id> file_change(const Change& change) {
  return {change.index(), std::visit(
                              [](const auto& e) -> Id {
                                if constexpr (requires { e.file; }) return e.file;
                                return 0;
                              },
                              change)};
}
std::vector<std::pair<std::size_t, Id>> file_changes(const std::vector<Change>& changes) {
  std::vector<std::pair<std::size_t, Id>> out;
  for (const Change& c : changes) out.push_back(file_change(c));
  return out;
}

TEST_F(FilesFixture, EachFileEditChangesItsRecordAloneAndTellsWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(Model&, Id)> edit;
    std::function<bool(const File&)> holds;
    std::vector<Change> changes;
  };
  const Case cases[] = {
      {"its data replaced with the same channels",
       [](Model& m, Id f) {
         m.replace_file_data(f, {"V", "I"});
       },
       [](const File& f) {
         return f.columns == std::vector<std::string>{"V", "I"};
       },
       {FileDataReplaced{first}}},
      {"an equation channel added",
       [](Model& m, Id f) {
         m.replace_file_data(f, {"V", "I", "P"});
       },
       [](const File& f) {
         return f.columns == std::vector<std::string>{"V", "I", "P"};
       },
       {FileDataReplaced{first}, FileChannelsChanged{first}}},
      {"a channel renamed",
       [](Model& m, Id f) {
         m.replace_file_data(f, {"V", "Ia"});
       },
       [](const File& f) {
         return f.columns == std::vector<std::string>{"V", "Ia"};
       },
       {FileDataReplaced{first}, FileChannelsChanged{first}}},
      {"a channel removed",
       [](Model& m, Id f) { m.replace_file_data(f, {"V"}); },
       [](const File& f) { return f.columns == std::vector<std::string>{"V"}; },
       {FileDataReplaced{first}, FileChannelsChanged{first}}},
      {"renamed",
       [](Model& m, Id f) { m.rename_file(f, "feeder.csv"); },
       [](const File& f) { return f.filename == "feeder.csv"; },
       {FileRenamed{first}}},
      {"filed under a folder",
       [](Model& m, Id f) { m.set_file_folder(f, "Feeders"); },
       [](const File& f) { return f.folder == "Feeders"; },
       {FileFolderChanged{first}}},
      {"taken out of its folder",
       [](Model& m, Id f) { m.set_file_folder(f, std::nullopt); },
       [](const File& f) { return !f.folder; },
       {FileFolderChanged{first}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    c.edit(model, first);
    EXPECT_TRUE(c.holds(model.file(first)));
    EXPECT_EQ(file_changes(told), file_changes(c.changes));
  }
  // The other file kept its own record.
  EXPECT_EQ(model.file(second).filename, "second.csv");
  EXPECT_EQ(model.file(second).columns, (std::vector<std::string>{"V", "I"}));
  EXPECT_FALSE(model.file(second).folder);
}

TEST_F(FilesFixture, FilesComeAndGoInTheOrderTheyWereAdded) {
  const Id third = model.add_file(file_named("third.csv"));
  EXPECT_EQ(names(), (std::vector<std::string>{"first.csv", "second.csv", "third.csv"}));
  model.remove_file(second);
  EXPECT_FALSE(model.holds_file(second));
  EXPECT_EQ(names(), (std::vector<std::string>{"first.csv", "third.csv"}));
  EXPECT_EQ(file_changes(told), file_changes({FileAdded{third}, FileRemoved{second}}));
  // The files are no part of the books.
  EXPECT_EQ(model.document().plot_books.size(), 1u);
}

TEST_F(FilesFixture, AnOrderPutsTheFilesItNamesFirstAndKeepsTheOthersInTheirs) {
  const Id third = model.add_file(file_named("third.csv"));
  const Id fourth = model.add_file(file_named("fourth.csv"));
  struct Case {
    const char* name;
    std::vector<Id> order;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"every file",
       {fourth, third, second, first},
       {"fourth.csv", "third.csv", "second.csv", "first.csv"}},
      {"some files", {third, first}, {"third.csv", "first.csv", "fourth.csv", "second.csv"}},
      {"a file named twice",
       {second, second, fourth},
       {"second.csv", "fourth.csv", "third.csv", "first.csv"}},
      {"none", {}, {"second.csv", "fourth.csv", "third.csv", "first.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    model.order_files(c.order);
    EXPECT_EQ(names(), c.files);
    EXPECT_EQ(file_changes(told), file_changes({FilesReordered{}}));
  }
}

TEST_F(FilesFixture, FilesRemovedInOneGoLeaveTheOthersInTheirOrder) {
  const Id third = model.add_file(file_named("third.csv"));
  const Id fourth = model.add_file(file_named("fourth.csv"));
  told.clear();
  model.remove_files({third, first, third});
  EXPECT_EQ(names(), (std::vector<std::string>{"second.csv", "fourth.csv"}));
  EXPECT_EQ(file_changes(told), file_changes({FileRemoved{third}, FileRemoved{first}}));
  // The index follows the records that moved.
  model.rename_file(fourth, "last.csv");
  EXPECT_EQ(names(), (std::vector<std::string>{"second.csv", "last.csv"}));

  // One uid it does not hold, and none goes.
  told.clear();
  EXPECT_THROW(model.remove_files({second, new_id()}), UnknownRecord);
  EXPECT_TRUE(model.holds_file(second));
  EXPECT_EQ(names(), (std::vector<std::string>{"second.csv", "last.csv"}));
  EXPECT_TRUE(told.empty());
}

TEST_F(FilesFixture, AFileAddedTwiceIsRefused) {
  File again = model.file(first);
  EXPECT_THROW(model.add_file(again), std::invalid_argument);
  EXPECT_EQ(model.document().files.size(), 2u);
  EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace trazzo::document
