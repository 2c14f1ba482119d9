#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

#include "platform/file_dialog.hpp"
#include "support/temp_home.hpp"

namespace trazzo::platform {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

OpenFilesRequest data_files_request() {
  return {"Select File(s) to Open",
          "~/Documents",
          true,
          {{"CSV files", {"csv"}}, {"Excel files", {"xlsx", "xls"}}, {"All Files", {"*"}}}};
}

TEST(ZenityArguments, AskForSeveralFilesInTheHomeDocumentsFolderWithEveryFilter) {
  const test::ScopedHomeFolder home("/home/the user");
  EXPECT_THAT(zenity_arguments("/usr/bin/zenity", data_files_request()),
              ElementsAre("/usr/bin/zenity", "--file-selection", "--title=Select File(s) to Open",
                          "--multiple", "--separator=//", "--filename=/home/the user/Documents/",
                          "--file-filter=CSV files | *.csv *.CSV",
                          "--file-filter=Excel files | *.xlsx *.XLSX *.xls *.XLS",
                          "--file-filter=All Files | *"));
}

TEST(ZenityArguments, SingleFileAndNoLocationLeaveTheirOptionsOut) {
  OpenFilesRequest request{"Pick \"one\"; $(true)", "", false, {}};
  EXPECT_THAT(zenity_arguments("zenity", request),
              ElementsAre("zenity", "--file-selection", "--title=Pick \"one\"; $(true)"));
}

TEST(ZenityArguments, AFolderIsAskedForInTheFolderProposedWithoutFilters) {
  const test::ScopedHomeFolder home("/home/the user");
  OpenFilesRequest request = data_files_request();
  request.title = "Screenshot Location";
  request.allow_multiple_files = false;
  request.folders = true;
  EXPECT_THAT(zenity_arguments("zenity", request),
              ElementsAre("zenity", "--file-selection", "--title=Screenshot Location",
                          "--directory", "--filename=/home/the user/Documents/"));
}

TEST(ZenityArguments, SaveProposesTheNameInItsFolderAndConfirmsOverwriting) {
  const test::ScopedHomeFolder home("/home/the user");
  const SaveFileRequest request{"Save Workspace As",
                                "~/Documents",
                                "plan 1.trazzo",
                                {{"Trazzo Workspace (*.trazzo)", {"trazzo"}}}};
  EXPECT_THAT(
      zenity_arguments("/usr/bin/zenity", request),
      ElementsAre("/usr/bin/zenity", "--file-selection", "--save", "--confirm-overwrite",
                  "--title=Save Workspace As", "--filename=/home/the user/Documents/plan 1.trazzo",
                  "--file-filter=Trazzo Workspace (*.trazzo) | *.trazzo *.TRAZZO"));
  EXPECT_THAT(
      zenity_arguments("zenity", SaveFileRequest{"Save", "", "", {}}),
      ElementsAre("zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save"));
}

TEST(ZenityOutput, SplitsOnTheSeparatorKeepingSpacesQuotesAndNewlines) {
  struct Case {
    std::string output;
    int exit_status;
    std::vector<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"/data/a b.csv///data/it's \"q\".csv\n", 0, {"/data/a b.csv", "/data/it's \"q\".csv"}},
      {"/data/line\nbreak.csv///data/tail\n\n", 0, {"/data/line\nbreak.csv", "/data/tail\n"}},
      {"/data/only|one.csv\n", 0, {"/data/only|one.csv"}},
      {"", 1, {}},                // cancelled
      {"/data/a.csv\n", 1, {}},   // cancelled whatever it printed
      {"/data/a.csv\n", -1, {}},  // killed
      {"\n", 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_zenity_output(c.output, c.exit_status), c.expected) << c.output;
}

TEST(ParentWindow, AnX11WindowIsNamedByItsHexadecimalXidAndNoWindowByNothing) {
  EXPECT_EQ(x11_parent_window(0x4a0001e), "x11:4a0001e");
  EXPECT_EQ(x11_parent_window(0), "");
  EXPECT_EQ(parent_window_id(nullptr), "");
}

// A stand-in for zenity that records its argument vector and answers as zenity would.
class FakeZenity {
 public:
  FakeZenity(const std::string& answer, int exit_status) {
    script_ = folder_.path() / "zenity";
    test::write_file(script_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_file().string() +
                                  "'\nprintf '" + answer + "'\nexit " +
                                  std::to_string(exit_status) + "\n");
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }
  const std::filesystem::path& path() const { return script_; }
  std::filesystem::path args_file() const { return folder_.path() / "args"; }

 private:
  test::TempFolder folder_;
  std::filesystem::path script_;
};

std::vector<std::filesystem::path> choose(const std::filesystem::path& zenity,
                                          const OpenFilesRequest& request) {
  std::promise<std::vector<std::filesystem::path>> chosen;
  ZenityDialog dialog(zenity);
  dialog.open_files(request, [&](std::vector<std::filesystem::path> paths) {
    chosen.set_value(std::move(paths));
  });
  auto answer = chosen.get_future();
  EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
  return answer.get();
}

TEST(ZenityDialog, ReturnsAtOnceAndDeliversTheChosenPathsFromItsWorker) {
  FakeZenity zenity("/d/a b.csv///d/c.csv\\n", 0);
  OpenFilesRequest request = data_files_request();
  request.title = "Title with $HOME and 'quotes'";
  EXPECT_THAT(choose(zenity.path(), request), ElementsAre("/d/a b.csv", "/d/c.csv"));
  const std::string args = test::read_file(zenity.args_file());
  EXPECT_NE(args.find("--title=Title with $HOME and 'quotes'\n"), std::string::npos)
      << "no shell between us and zenity";
  EXPECT_NE(args.find("--file-filter=Excel files | *.xlsx *.XLSX *.xls *.XLS\n"),
            std::string::npos);
}

TEST(ZenityDialog, SaveDeliversTheOnePathWrittenByTheSameChildHandling) {
  FakeZenity zenity("/d/new plan.trazzo\\n", 0);
  std::promise<std::vector<std::filesystem::path>> chosen;
  {
    ZenityDialog dialog(zenity.path());
    dialog.save_file(
        {"Save Workspace As", "/d", "plan.trazzo", {}},
        [&](std::vector<std::filesystem::path> paths) { chosen.set_value(std::move(paths)); });
    auto answer = chosen.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_THAT(answer.get(), ElementsAre("/d/new plan.trazzo"));
  }
  EXPECT_NE(test::read_file(zenity.args_file()).find("--save\n--confirm-overwrite\n"),
            std::string::npos);
}

TEST(ZenityDialog, CancelOrAMissingProgramGivesNoPaths) {
  FakeZenity cancelled("", 1);
  EXPECT_TRUE(choose(cancelled.path(), data_files_request()).empty());
  EXPECT_TRUE(choose("/nonexistent/zenity", data_files_request()).empty());
}

TEST(ZenityDialog, ClosingTheProgramEndsAnOpenDialog) {
  test::TempFolder folder;
  const auto script = folder.path() / "zenity";
  // Answers only if it lives through its sleep.
  test::write_file(script, "#!/bin/sh\nsleep 30\nprintf '/d/late.csv\\n'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::promise<std::size_t> chosen;
  {
    ZenityDialog dialog(script);
    dialog.open_files(data_files_request(), [&](std::vector<std::filesystem::path> paths) {
      chosen.set_value(paths.size());
    });
  }
  EXPECT_EQ(chosen.get_future().get(), 0u);
}

}  // namespace
}  // namespace trazzo::platform
