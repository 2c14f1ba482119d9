// A data file written over in place by another program while it is open (a patching tool,
// `rsync --inplace`, a logger that rewrites a block, a simulation run again into its result
// file, a tool writing through a mapping of its own), read whole or on demand: each read after
// the change gives the values of the file as it was opened, or is refused saying why, and a
// save writes the values held or read from the file as opened, or is refused whole. Never a
// value that no version of the file holds.

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/parquet/writer.hpp"
#include "formats/ventrix/output_set_fixture.hpp"
#include "loaders/loading_queue.hpp"
#include "support/file_changes.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "tracefold/curvo_fixture.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int rows = 60000;  // about 1 MB: pages and read blocks by the hundred and by four

std::string file_text() {
  std::string text = "t,a,b\n";
  for (int i = 0; i < rows; ++i)
    text += std::to_string(i) + "," + std::to_string(3 * i) + "," + std::to_string(-i) + "\n";
  return text;
}

std::vector<double> values_of(const data::Column& column) {
  std::vector<double> values(column.size());
  column.visit_values([&](const auto& stored) {
    using T = std::decay_t<decltype(stored)>;
    if constexpr (std::is_same_v<T, data::StringValues> || std::is_same_v<T, data::DatetimeValues>)
      ADD_FAILURE() << "not a column of numbers";
    else
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(stored[i]);
  });
  return values;
}

// The file as opened: t, a and b of each row.
std::vector<double> opened(int column) {
  std::vector<double> values(rows);
  for (int i = 0; i < rows; ++i) values[i] = column == 0 ? i : column == 1 ? 3 * i : -i;
  return values;
}

// A change in place: `length` bytes from a digit at `where` (a share of the data rows, the
// first row's start at 0 and the last row's at 1) written over, as other digits or as the same
// bytes; the size kept or one row appended; the modification time kept or moved on.
struct InPlaceChange {
  std::string name;
  double where;
  std::size_t length;
  bool same_bytes = false;
  bool size_kept = true;
  bool time_kept = true;

  void apply(const fs::path& path) const {
    const auto time = fs::last_write_time(path);
    const std::string bytes = test::file_bytes(path);
    const std::size_t first_row = bytes.find('\n') + 1;
    const std::size_t last_row = bytes.rfind('\n', bytes.size() - 2) + 1;
    std::size_t at =
        first_row + static_cast<std::size_t>(where * static_cast<double>(last_row - first_row));
    while (!std::isdigit(static_cast<unsigned char>(bytes[at]))) ++at;
    at = std::min(at, bytes.size() - length);
    const std::string old = bytes.substr(at, length);
    {
      std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(at));
      out << (same_bytes ? old : test::other_digits(old));
    }
    if (!size_kept) std::ofstream(path, std::ios::binary | std::ios::app) << "60000,1,1\n";
    fs::last_write_time(path, time_kept ? time : time + 10s);
  }
};

std::vector<InPlaceChange> in_place_changes() {
  std::vector<InPlaceChange> changes;
  for (const auto& [place, where] :
       std::vector<std::pair<const char*, double>>{{"head", 0.0}, {"middle", 0.5}, {"tail", 1.0}})
    for (const auto& [amount, length] :
         std::vector<std::pair<const char*, std::size_t>>{{"one byte", 1}, {"a block", 65536}})
      for (const bool size_kept : {true, false})
        for (const bool time_kept : {true, false})
          changes.push_back({std::string(amount) + " at the " + place +
                                 (size_kept ? ", size kept" : ", a row appended") +
                                 (time_kept ? ", time kept" : ", time changed"),
                             where, length, false, size_kept, time_kept});
  // Written over with the bytes it held: no change to a reader.
  changes.push_back(
      {"a block at the middle written with the same bytes", 0.5, 65536, true, true, false});
  return changes;
}

class ChangedInPlaceTest : public ::testing::TestWithParam<bool> {
 protected:
  // The file opened as the program opens it, read whole or on demand, its time axis and column
  // a read and shown (or every column: `read_all`) before `change` is applied.
  // `aged`: opened once the file's change time lies seconds back, beyond the steps of the
  // coarsest file system clocks, so that no time of it can tell a later write.
  files::FileModelPtr open_and_change(const InPlaceChange& change, bool read_all,
                                      bool aged = false) {
    std::ofstream(data, std::ios::binary | std::ios::trunc) << file_text();
    if (aged) {
      const auto written = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - written < 3500ms)
        std::this_thread::sleep_for(100ms);
    }
    auto model = loaders::load_file_model(data);
    if (!model) {
      ADD_FAILURE() << "not opened";
      return nullptr;
    }
    EXPECT_EQ(model->is_lazy(), GetParam());
    model->time_seconds();
    model->column("a");
    if (read_all) model->column("b");
    change.apply(data);
    return model;
  }
  WorkspaceSnapshot snapshot_of(const files::FileModelPtr& model) const {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "g", model, {}});
    return snapshot;
  }

  test::TempFolder home;
  const fs::path data = home.path() / "g.csv";
  const fs::path target = home.path() / "plan.trazzo";
  const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", GetParam() ? -1 : 1000}};
};

// A read after the change: column b gives the values of the file as opened, or is refused
// saying that the file changed; those read before stay as read.
TEST_P(ChangedInPlaceTest, AReadGivesTheFileAsOpenedOrIsRefusedSayingWhy) {
  for (const InPlaceChange& change : in_place_changes()) {
    SCOPED_TRACE(change.name);
    const auto model = open_and_change(change, false);
    ASSERT_TRUE(model);
    try {
      EXPECT_EQ(values_of(*model->column("b")), opened(2));
      EXPECT_TRUE(!model->is_lazy() || change.same_bytes) << "a changed file read on";
    } catch (const std::exception& e) {
      EXPECT_TRUE(model->is_lazy() && !change.same_bytes) << e.what();
      EXPECT_EQ(e.what(), "the file " + data.string() +
                              " was changed on disk while it was open: open it again to read it");
    }
    EXPECT_EQ(values_of(*model->column("a")), opened(1));
    EXPECT_EQ(values_of(*model->time_seconds()), opened(0));
  }
}

// A save after the change writes every column as the file was opened: what was read as it was
// read, the rest read from the file as it was indexed; where the rest can no longer be read so,
// the save is refused whole and writes nothing.
TEST_P(ChangedInPlaceTest, ASaveWritesTheFileAsOpenedOrIsRefusedWhole) {
  for (const InPlaceChange& change : in_place_changes()) {
    for (const bool read_all : {false, true}) {
      SCOPED_TRACE(change.name + (read_all ? ", every column read before" : ""));
      fs::remove(target);
      const auto model = open_and_change(change, read_all);
      ASSERT_TRUE(model);
      try {
        write_workspace(snapshot_of(model), target);
        EXPECT_TRUE(!model->is_lazy() || change.same_bytes || read_all) << "a changed file saved";
      } catch (const FileNotSaved& e) {
        EXPECT_TRUE(model->is_lazy() && !change.same_bytes && !read_all) << e.what();
        EXPECT_EQ(e.why, "the file " + data.string() +
                             " was changed on disk while it was open: open it again to read it");
        EXPECT_FALSE(fs::exists(target)) << "nothing written";
        continue;
      }
      const auto loaded = read_workspace(target);
      ASSERT_EQ(loaded.files.size(), 1u);
      const auto table = loaded.files[0].model->df.load();
      EXPECT_EQ(values_of(table->column("__index__")), opened(0));
      EXPECT_EQ(values_of(table->column("a")), opened(1));
      EXPECT_EQ(values_of(table->column("b")), opened(2));
    }
  }
}

// A file opened seconds after it was written, then rewritten in place, its size and time
// kept: a read of it, and a save, find the change as well, whatever its times say.
TEST_P(ChangedInPlaceTest, AFileWrittenLongBeforeItWasOpenedIsCheckedOnceWrittenTo) {
  const InPlaceChange change{"one byte at the middle, size and time kept", 0.5, 1};
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "read");
    const auto model = open_and_change(change, false, true);
    ASSERT_TRUE(model);
    try {
      if (save) {
        write_workspace(snapshot_of(model), target);
        EXPECT_EQ(values_of(read_workspace(target).files.at(0).model->df.load()->column("b")),
                  opened(2));
      } else {
        EXPECT_EQ(values_of(*model->column("b")), opened(2));
      }
      EXPECT_FALSE(model->is_lazy()) << "a changed file read on";
    } catch (const std::exception& e) {
      EXPECT_TRUE(model->is_lazy()) << e.what();
      EXPECT_NE(std::string(e.what()).find(" was changed on disk while it was open"),
                std::string::npos)
          << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WholeOrOnDemand, ChangedInPlaceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnDemand" : "Whole"; });

// Every reader that reads a file again after its open, each on a file of its own with a time
// axis, a column `a` read before the change and a column `b` read after it: `write` writes the
// file as opened (false) or as another run writes it (true), of the same size and layout with
// other values; `changed` is the file a run writes anew (for an output set, the table that
// holds `b`).
struct Reader {
  const char* name;
  std::string opened;   // the file that is opened, in the reader's folder
  std::string changed;  // the file that is written over
  std::string a, b;
  std::function<void(const fs::path& folder, bool other_run)> write;
};

namespace pq = formats::parquet;

constexpr int other_rows = 20000;

void write_parquet_run(const fs::path& path, bool other_run) {
  std::vector<double> t(other_rows), a(other_rows), b(other_rows);
  for (int i = 0; i < other_rows; ++i) {
    t[i] = i;
    a[i] = other_run ? -i : 3 * i;
    b[i] = other_run ? 3 * i : -i;
  }
  pq::Table table;
  table.num_rows = other_rows;
  for (auto& [name, values] : {std::pair{"t", t}, std::pair{"a", a}, std::pair{"b", b}})
    table.columns.push_back({name, pq::PhysicalType::Double, {}, 0, values, {}});
  pq::WriteOptions options;
  options.codec = pq::Codec::Uncompressed;
  options.row_group_rows = 5000;
  pq::write_parquet_file(path, table, options);
}

std::vector<Reader> readers() {
  return {
      {"CSV", "g.csv", "g.csv", "a", "b",
       [](const fs::path& folder, bool other_run) {
         const std::string text = file_text();
         std::ofstream(folder / "g.csv", std::ios::binary | std::ios::trunc)
             << (other_run ? test::other_digits(text) : text);
       }},
      {"Parquet", "g.parquet", "g.parquet", "a", "b",
       [](const fs::path& folder, bool other_run) {
         write_parquet_run(folder / "g.parquet", other_run);
       }},
      // Run again with the signals' descriptions swapped: a and b take each other's values.
      {"result file", "g.curvo", "g.curvo", "a", "b",
       [](const fs::path& folder, bool other_run) {
         fs::remove(folder / "g.curvo");
         tracefold::fixtures::write_curvo(
             folder / "g.curvo", other_rows,
             other_run ? std::vector<std::string>{"b", "a"} : std::vector<std::string>{"a", "b"});
       }},
      // Ch2 lies in run_1.out with the time, Ch11 in run_2.out.
      {"output set", "run.inf", "run_2.out", "Ch2", "Ch11",
       [](const fs::path& folder, bool other_run) {
         formats::ventrix::fixtures::write_output_set(folder, 11, other_rows);
         if (other_run)
           test::write_in_place(folder / "run_2.out",
                                test::other_digits(test::file_bytes(folder / "run_2.out")));
       }},
  };
}

// The time axis and the columns a and b, as a model of the file reads them.
struct Values {
  std::vector<double> time, a, b;
  bool operator==(const Values&) const = default;
};

Values read_values(const files::FileModel& model, const Reader& reader) {
  return {values_of(*model.time_seconds()), values_of(*model.column(reader.a)),
          values_of(*model.column(reader.b))};
}

bool tells_the_change(const std::string& what, const Reader& reader, const fs::path& folder) {
  return what.find("the file " + (folder / reader.changed).string() +
                   " was changed on disk while it was open: open it again to read it") !=
         std::string::npos;
}

class ReadersOfChangedFiles : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Reader reader = readers().at(GetParam());
  test::TempFolder home;
  const fs::path folder = home.path() / "files";
  const fs::path target = home.path() / "plan.trazzo";
  const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", -1}};

  void SetUp() override { fs::create_directories(folder); }

  files::FileModelPtr open() const {
    auto model = loaders::load_file_model(folder / reader.opened);
    EXPECT_TRUE(!model || model->is_lazy()) << "read on demand";
    return model;
  }
  // The file as each run writes it, and what a reader reads of it.
  std::pair<std::string, Values> run(bool other_run) const {
    reader.write(folder, other_run);
    const auto model = open();
    if (!model) {
      ADD_FAILURE() << "not opened";
      return {};
    }
    return {test::file_bytes(folder / reader.changed), read_values(*model, reader)};
  }
};

// A file read on demand, its time and column a read, then written over by another run in each
// way another program writes: the read of column b and a save either give the file as opened
// or are refused saying that the file changed. Never a value no version of the file holds.
TEST_P(ReadersOfChangedFiles, AReadAndASaveGiveTheFileAsOpenedOrAreRefused) {
  const auto [other_bytes, other] = run(true);
  const auto [bytes, opened] = run(false);
  ASSERT_EQ(other_bytes.size(), bytes.size()) << "another run of the same size";
  ASSERT_NE(other, opened);
  for (const test::Rewrite& writer : test::rewrites()) {
    for (const bool save : {false, true}) {
      SCOPED_TRACE(std::string(writer.name) + (save ? ", saved" : ", read"));
      const auto mount = test::reported_as_on_a_mount(writer.mount);
      reader.write(folder, false);
      // Copied with its times kept, as an unzip or `cp -p` leaves it: an hour old.
      fs::last_write_time(folder / reader.changed, fs::file_time_type::clock::now() - 1h);
      fs::remove(target);
      const auto model = open();
      ASSERT_TRUE(model);
      const std::vector<double> time = values_of(*model->time_seconds());
      const std::vector<double> a = values_of(*model->column(reader.a));
      writer.write(folder / reader.changed, other_bytes);
      try {
        Values read;
        if (save) {
          write_workspace({.files = {{0, "g", model, {}}}}, target);
          const auto table = read_workspace(target).files.at(0).model->df.load();
          read = {values_of(table->column("__index__")), values_of(table->column(reader.a)),
                  values_of(table->column(reader.b))};
        } else {
          read = {time, a, values_of(*model->column(reader.b))};
        }
        EXPECT_EQ(read, opened);
        EXPECT_TRUE(writer.same_bytes) << "a changed file read on";
      } catch (const FileNotSaved& e) {
        EXPECT_TRUE(save && !writer.same_bytes) << e.why;
        EXPECT_TRUE(tells_the_change(e.why, reader, folder)) << e.why;
        EXPECT_FALSE(fs::exists(target)) << "nothing written";
      } catch (const std::exception& e) {
        EXPECT_TRUE(!save && !writer.same_bytes) << e.what();
        EXPECT_TRUE(tells_the_change(e.what(), reader, folder)) << e.what();
      }
    }
  }
}

// Another run written over the file once, in place with its time put back, at moments from
// the open's start to after its end, while the open makes what it reads from (a row index, a
// layout, a preview): the file's values, read whole afterwards, are those of one run, or the
// open or the read is refused saying why.
TEST_P(ReadersOfChangedFiles, AFileWrittenOverDuringItsOpenGivesTheValuesOfOneRun) {
  const auto [other_bytes, other] = run(true);
  const auto [bytes, opened] = run(false);
  for (int delay_us = 0; delay_us <= 24000; delay_us += 1500) {
    SCOPED_TRACE("written over " + std::to_string(delay_us) + " µs after the open began");
    reader.write(folder, false);
    std::jthread writer([&, delay_us] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      test::write_keeping_time(folder / reader.changed, other_bytes);
    });
    const auto model = open();
    writer.join();
    if (!model) continue;  // refused at the open, which said why
    try {
      const Values read = read_values(*model, reader);
      EXPECT_TRUE(read == opened || read == other) << "values of no run";
    } catch (const std::exception& e) {
      EXPECT_TRUE(tells_the_change(e.what(), reader, folder)) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReadersOfChangedFiles,
                         ::testing::Range<std::size_t>(0, readers().size()), [](const auto& info) {
                           std::string name = readers().at(info.param).name;
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace
}  // namespace trazzo::workspace
