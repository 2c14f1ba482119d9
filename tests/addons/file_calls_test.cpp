// The add-on API on the open files, with no window and so no sidebar: an add-on opens files,
// lists them, adds channels and renames them, every file and channel named by its file record's
// uid; a channel's name is its record's, whoever gave it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document_calls_fixture.hpp"
#include "files/open_files.hpp"
#include "support/log_capture.hpp"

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

// A file whose name holds bytes that are no UTF-8 (a Latin-1 letter, Shift-JIS, a surrogate as
// WTF-8 writes it) has a name add-ons can print: its text keeps each such byte as Python keeps
// such bytes of a file name (surrogateescape), so that it equals os.fsdecode of the name, finds
// the file, prints, says itself in an error and goes back as the same bytes in a rename.
TEST_F(FileCallsTest, ANameOfBytesThatAreNoUtf8ReachesAddonsAsPythonKeepsFileNames) {
  const struct {
    std::string name, python_bytes;
  } cases[] = {
      {"caf\xE9 run.csv", R"(b'caf\xe9 run.csv')"},
      {"\x83\x65\x83\x58\x83\x67.csv", R"(b'\x83e\x83X\x83g.csv')"},
      {"\xED\xA0\x80 half.csv", R"(b'\xed\xa0\x80 half.csv')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.python_bytes);
    auto data = std::make_shared<files::FileModel>();
    data->df = std::make_shared<const data::Dataset>(
        std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 1})},
                                 {"V", data::make_column(std::vector<float>{1, 2})}});
    const document::Id uid = files::open_file(c.name, data);
    const trazzo::test::LogCapture log("DEBUG");
    EXPECT_EQ(python(R"(
import os
import _trazzo
from api import Trazzo
vexo = Trazzo()
f = vexo.files[0]
_trazzo.log('info', 'DEBUG', f'printed: {f.name}')
try:
    f.get_series('missing')
    said = None
except Exception as error:
    said = (type(error).__name__, str(error).startswith(f"File '{f.name}' has no series"))
found = vexo.get_file(os.fsdecode()" +
                         c.python_bytes + R"()) is not None
bytes_of = f.name.encode('utf-8', 'surrogateescape')
f.rename(f.name[:-4] + ' (2).csv')
result = (bytes_of, found, said)
)",
                     false),
              "(" + c.python_bytes + ", True, ('AddonError', True))");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info printed: " + c.name});
    EXPECT_EQ(model.file(uid).filename, c.name.substr(0, c.name.size() - 4) + " (2).csv");
    files::close_files({uid});
  }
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
