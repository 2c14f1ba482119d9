// Opening files below any window: the datasets of a read file become records of the live
// document with their data in the store, and a refusal is told apart by its type.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app_context.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/registry.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class LoadingQueueTest : public LoaderTest {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    trazzo::test::write_file(folder.path() / name, content);
    return folder.path() / name;
  }
  trazzo::test::TempFolder folder;
};

// With no sidebar to show it (an add-on's window-less use), a read file is still opened.
TEST_F(LoadingQueueTest, AFileOpenedWithoutAWindowIsRecordedInTheDocumentAndTheStore) {
  std::vector<document::Id> told;
  const auto heard = core::app().events().subscribe<FilesOpened>(
      [&](const FilesOpened& opened) { told = opened.files; });
  const auto datasets = load_single_file(write("bay.csv", "time,V\n0,1\n1,2\n"));
  ASSERT_EQ(datasets.size(), 1u);

  const std::vector<document::Id> opened = open_datasets(datasets);

  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(told, opened);
  const document::Model& model = document::live_document();
  ASSERT_TRUE(model.holds_file(opened.front()));
  EXPECT_EQ(model.file(opened.front()).filename, datasets.front().name);
  EXPECT_THAT(model.file(opened.front()).columns, ElementsAre("V"));
  EXPECT_EQ(files::file_store().get(opened.front()), datasets.front().model);
  files::close_files(opened);
}

// Only the loaders' own refusal of an unknown type names the type; a reader's error that reads
// the same is reported as it stands.
TEST_F(LoadingQueueTest, AnUnsupportedTypeIsToldByItsTypeNotByItsText) {
  const fs::path notes = write("notes.txt", "Time\tV\n0\t1\n1\t2\n");
  try {
    get_loader(notes);
    ADD_FAILURE() << "a .txt file has no loader";
  } catch (const UnsupportedFileType& refusal) {
    EXPECT_FALSE(refusal.text_table_step.empty());
  }
  EXPECT_TRUE(load_single_file(notes).empty());
  EXPECT_TRUE(load_single_file(write("blob.xyz", std::string("\x01\x00\x02", 3))).empty());

  const fs::path csv = write("odd.csv", "time,V\n0,1\n");
  const core::ScopedOverride reader(
      core::app().services<OpenServices>().load_file,
      [&](const fs::path& path, const AskTimeColumn&, const TimeFallback&) -> data::LoadResult {
        throw std::invalid_argument("Unsupported file type in " + path.string());
      });
  EXPECT_TRUE(load_single_file(csv).empty());

  EXPECT_THAT(
      errors,
      ElementsAre("\".txt\" is not a supported file type: it looks like a text table "
                  "separated by tabs; rename it as .csv and add a first line sep= followed by a "
                  "tab to open it",
                  "\".xyz\" is not a supported file type", "Unsupported file type in odd.csv"));
}

}  // namespace
}  // namespace trazzo::loaders::test
