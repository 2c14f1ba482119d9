#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logging.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/load_with_time_column.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

class Answering : public test::LoaderTest {
 protected:
  std::filesystem::path write(const std::string& content) {
    const auto path = folder.path() / "unclear.csv";
    std::ofstream(path) << content;
    return path;
  }
  std::vector<std::string> logged() const { return lines; }
  void SetUp() override {
    test::LoaderTest::SetUp();
    observer.emplace([this](const core::LogRecord& r) {
      if (std::string_view(r.message).starts_with("Time column of")) lines.emplace_back(r.message);
    });
  }
  trazzo::test::TempFolder folder;
  std::vector<std::string> lines;
  std::optional<core::ScopedLogObserver> observer;
};

TEST_F(Answering, UnattendedLoadsTakeTheSuggestionAndLogIt) {
  // The first column is text that no format reads and nothing else looks like time.
  CSVLoader loader(write("name,v\na,5\nb,3\n"));
  const data::LoadResult result = load_with_time_column(loader);
  ASSERT_EQ(result.df_list.size(), 1u);
  EXPECT_EQ(std::get<data::EagerDataset>(result.df_list[0]).table->names(),
            (std::vector<std::string>{"__index__", "v"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0],
      "Time column of unclear.csv unclear (The first column 'name' is text, not time.); using "
      "TimeChoice(column=None, datetime_format=None, skip=False)");
}

TEST_F(Answering, QueueWideAnswerIsReadBeforeEveryAttempt) {
  CSVLoader loader(write("Index,Stamp,v\n0,2024-01-01 00:00:00,5\n1,2024-01-01 00:00:01,6\n"));
  int reads = 0;
  const data::LoadResult result = load_with_time_column(
      loader, [](const TimeColumnRequired&) -> TimeChoice { throw std::logic_error("not asked"); },
      [&]() -> std::optional<TimeChoice> {
        ++reads;
        return TimeChoice("Index");
      });
  EXPECT_EQ(reads, 1);
  // The date-time column beside the chosen time column is a channel of seconds.
  EXPECT_EQ(std::get<data::EagerDataset>(result.df_list[0]).table->names(),
            (std::vector<std::string>{"__index__", "Stamp", "v"}));
}

TEST_F(Answering, AskedAnswersThatDoNotFitAreAskedAgain) {
  CSVLoader loader(write("Index,Stamp\n0,2024-01-01 00:00:00\n1,2024-01-01 00:00:01\n"));
  std::vector<std::string> reasons;
  const data::LoadResult result = load_with_time_column(loader, [&](const TimeColumnRequired& q) {
    reasons.push_back(q.reason);
    return reasons.size() == 1 ? TimeChoice("nope") : SKIP;
  });
  EXPECT_TRUE(result.df_list.empty());
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_EQ(reasons[1], "That didn't work: there is no column named 'nope'.");
}

}  // namespace
}  // namespace trazzo::loaders
