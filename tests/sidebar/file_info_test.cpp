// The lines of a file header's information tooltip.

#include <chrono>
#include <ctime>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_time.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/file_info.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/test_file_rows.hpp"
#include "support/temp_home.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

std::shared_ptr<files::FileModel> three_columns() {
  auto model = std::make_shared<files::FileModel>();
  std::vector<data::Field> fields{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 1})}};
  for (const char* name : {"a", "b", "c"})
    fields.push_back({name, std::make_shared<data::Column>(std::vector<float>{1, 2})});
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

class FileInfoTest : public ::testing::Test {
 protected:
  gui::ScopedUiQueue ui_thread;
  test::TempFolder folder;
};

TEST_F(FileInfoTest, EagerFileShowsSizeColumnsStartTimeModificationAndPath) {
  const auto path = folder.path() / "data.csv";
  test::write_file(path, std::string(2621440, 'x'));
  auto model = three_columns();
  model->file_path = path;
  model->metadata.set_is_datetime(true);
  model->metadata.set_start_time(1.7e9);
  auto row = trazzo::test::open_test_file("data.csv", model);
  FileWidget& file = *row;
  const auto lines = file_info_lines(file);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "File: data.csv");
  EXPECT_EQ(lines[1], "Type: Loaded whole");
  EXPECT_EQ(lines[2], "File Size: 2.5 MB");
  EXPECT_EQ(lines[3], "Columns: 3");
  EXPECT_THAT(lines[4], StartsWith("Start Time: 20"));
  EXPECT_THAT(lines[5], StartsWith("Modified: 20"));
  EXPECT_EQ(lines[6], "Path: " + path.string());
}

// Sizes under 1 MB are shown in KB, and under 1 KB in bytes, rather than as 0.0 MB.
TEST_F(FileInfoTest, ASmallFileShowsItsSizeInKilobytesOrBytes) {
  const struct {
    std::size_t bytes;
    const char* shown;
  } cases[] = {{14029, "File Size: 13.7 KB"},
               {1023, "File Size: 1023 bytes"},
               {1048575, "File Size: 1.0 MB"},
               {1048576, "File Size: 1.0 MB"}};
  for (const auto& c : cases) {
    const auto path = folder.path() / ("small" + std::to_string(c.bytes) + ".csv");
    test::write_file(path, std::string(c.bytes, 'x'));
    auto model = three_columns();
    model->file_path = path;
    auto row = trazzo::test::open_test_file("small.csv", model);
    EXPECT_EQ(file_info_lines(*row)[2], c.shown) << c.bytes;
  }
}

// A file written on a whole second shows that second, not the one before.
TEST_F(FileInfoTest, ModifiedShowsTheSecondTheFileWasWritten) {
  const auto path = folder.path() / "whole.csv";
  test::write_file(path, "t,v\n0,1\n");
  const auto written_ns = *core::modification_time_ns(path);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                             std::chrono::nanoseconds{written_ns % 1'000'000'000});
  const auto whole = static_cast<std::time_t>(*core::modification_time_ns(path) / 1'000'000'000);
  ASSERT_EQ(*core::modification_time_ns(path) % 1'000'000'000, 0);
  std::tm local{};
  ASSERT_TRUE(core::local_time(&whole, &local));
  char expected[32];
  std::strftime(expected, sizeof expected, "Modified: %Y-%m-%d %H:%M:%S", &local);
  auto model = three_columns();
  model->file_path = path;
  auto row = trazzo::test::open_test_file("whole.csv", model);
  FileWidget& file = *row;
  EXPECT_EQ(file_info_lines(file)[4], expected);
}

TEST_F(FileInfoTest, AMissingFileReadsZeroAndUnknownAndIsNotQueriedAgain) {
  const auto path = folder.path() / "gone.csv";
  auto model = three_columns();
  model->file_path = path;
  auto row = trazzo::test::open_test_file("gone.csv", model);
  FileWidget& file = *row;
  EXPECT_THAT(file_info_lines(file),
              ElementsAre("File: gone.csv", "Type: Loaded whole", "File Size: 0.0 MB", "Columns: 3",
                          "Modified: Unknown", "Path: " + path.string()));
  test::write_file(path, "now here");
  EXPECT_THAT(file_info_lines(file)[2], "File Size: 0.0 MB") << "the status is cached per path";
}

// A file restored from a workspace reads its data from the workspace's copy: where its source
// is gone, the tooltip says where the data is instead of a size of nothing and an unknown date.
TEST_F(FileInfoTest, AFileRestoredFromAWorkspaceSaysItsDataIsHeldThereWhenItsSourceIsGone) {
  const auto present = folder.path() / "present.csv";
  test::write_file(present, std::string(1048576, 'x'));
  const auto gone = folder.path() / "gone.csv";
  const struct {
    const char* what;
    std::optional<std::filesystem::path> path;
    bool restored;
    std::vector<std::string> tail;  // the lines after "Columns: 3"
  } cases[] = {
      {"restored, source gone",
       gone,
       true,
       {"Data: held in the workspace (the source file is no longer at this path)",
        "Path: " + gone.string()}},
      {"restored, no source",
       std::nullopt,
       true,
       {"Data: held in the workspace", "Path: Not available"}},
      {"loaded, source gone", gone, false, {"Modified: Unknown", "Path: " + gone.string()}},
  };
  for (const auto& c : cases) {
    auto model = three_columns();
    model->file_path = c.path;
    model->restored_from_workspace = c.restored;
    auto row = trazzo::test::open_test_file("data.csv", model);
    auto lines = file_info_lines(*row);
    std::vector<std::string> expected{"File: data.csv", "Type: Loaded whole"};
    if (!c.restored && c.path) expected.push_back("File Size: 0.0 MB");
    expected.push_back("Columns: 3");
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(lines, expected) << c.what;
  }
  auto model = three_columns();
  model->file_path = present;
  model->restored_from_workspace = true;
  auto row = trazzo::test::open_test_file("present.csv", model);
  const auto lines = file_info_lines(*row);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "File Size: 1.0 MB") << "a source still there is shown as it is";
  EXPECT_THAT(lines[4], StartsWith("Modified: 20"));
}

TEST_F(FileInfoTest, LiveSourceAndTotalSizeReplaceTheDiskFacts) {
  auto model = three_columns();
  model->metadata.set("source", "PMU 10.0.0.5:4712");
  model->metadata.set("time_zone", "UTC+01:00");
  model->metadata.set("total_file_size_mb", 12.34);
  auto row = trazzo::test::open_test_file("live", model);
  FileWidget& file = *row;
  EXPECT_THAT(file_info_lines(file),
              ElementsAre("File: live", "Type: Loaded whole", "File Size: 12.3 MB", "Columns: 3",
                          "PMU 10.0.0.5:4712", "Times shown in UTC+01:00"));
}

}  // namespace
}  // namespace trazzo::sidebar
