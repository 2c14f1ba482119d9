// The add-on API on the open files, with no window and so no sidebar: an add-on opens files,
// lists them, adds channels and renames them, every file and channel named by its file record's
// uid; a channel's name is its record's, whoever gave it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document_calls_fixture.hpp"
#include "files/open_files.hpp"

namespace trazzo::addons {
namespace {

class FileCallsTest : public test::DocumentCallsTest {
 protected:
  ~FileCallsTest() override {
    std::vector<document::Id> open;
    for (const document::File& file : model.document().files) open.push_back(file.uid);
    files::close_files(open);
  }
  const document::File& only_file() const {
    EXPECT_EQ(model.document().files.size(), 1u);
    return model.document().files.at(0);
  }
};

constexpr const char* made_file = R"(
import numpy as np
from api import Trazzo
vexo = Trazzo()
t = np.arange(5, dtype=np.float64)
made = vexo.create_file('made.csv', {'b': t * 2, 'a': t}, t)
)";

TEST_F(FileCallsTest, AnAddonOpensListsAndExtendsFilesWithoutASidebar) {
  EXPECT_EQ(python(std::string(made_file) + R"(
added = made.add_series('c', t, t * 3)
result = ([f.name for f in vexo.files], [s.name for s in made.series], made.series_names,
          added.name, list(added.y), list(vexo.get_file('made.csv').get_series('b').y))
)",
                   false),
            "(['made.csv'], ['a', 'b', 'c'], ['a', 'b', 'c'], 'c', [0.0, 3.0, 6.0, 9.0, 12.0], "
            "[0.0, 2.0, 4.0, 6.0, 8.0])");
  const document::File& record = only_file();
  EXPECT_EQ(record.filename, "made.csv");
  EXPECT_EQ(record.columns, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FileCallsTest, AChannelsNameIsItsFileRecordsForAddonsAndTheProgramAlike) {
  ASSERT_EQ(python(std::string(made_file) + "made.series[0].rename('Voltage')\nresult = 0", false),
            "0");
  const document::File& record = only_file();
  EXPECT_EQ(record.channel_name("a"), "Voltage");
  // The sidebar renames through the record too: an add-on reads what it gave.
  model.rename_channel(record.uid, "b", "Current");
  EXPECT_EQ(
      python(R"(
from api import Trazzo
made = Trazzo().files[0]
result = ([s.name for s in made.series], made.series_names, made.get_series('Current').name,
          list(made.get_series('Voltage').y))
)",
             false),
      "(['Current', 'Voltage'], ['Current', 'Voltage'], 'Current', [0.0, 1.0, 2.0, 3.0, 4.0])");
}

TEST_F(FileCallsTest, AChannelHandleWhoseFileClosedSaysSo) {
  EXPECT_EQ(python(std::string(made_file) + R"(
kept = made.series[0]
made.close()
try:
    kept.name
    result = 'read'
except Exception as error:
    result = str(error)
)",
                   false),
            "'The series this handle refers to no longer exists'");
}

}  // namespace
}  // namespace trazzo::addons
