#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/paths.hpp"
#include "core/utf8_path.hpp"
#include "support/temp_home.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::templates {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

class TemplateStoreTest : public ::testing::Test {
 protected:
  test::TempFolder home;
  fs::path user = home.path() / ".trazzo";
};

TEST_F(TemplateStoreTest, ConstructionCreatesFoldersAndEmptyLists) {
  TemplateManager store(user);
  EXPECT_TRUE(fs::is_directory(user / "templates"));
  EXPECT_EQ(read(user / "recent_templates.json"), "[]");
  EXPECT_EQ(read(user / "favourites.json"), "[]");
  EXPECT_TRUE(store.get_recent_templates().empty());
}

TEST_F(TemplateStoreTest, RecentListKeepsTenNewestFirst) {
  TemplateManager store(user);
  for (int i = 0; i < 10; ++i) store.add_to_recent(std::string("t").append(std::to_string(i)));
  store.add_to_recent("t7");  // moves to the front, length unchanged
  EXPECT_EQ(store.get_recent_templates().front(), "t7");
  EXPECT_EQ(store.get_recent_templates().size(), 10u);
  store.add_to_recent("new");
  const auto recent = store.get_recent_templates();
  EXPECT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent[0], "new");
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "t0"), 0);  // the oldest went
  store.add_to_recent("C:/x/T.yaml");
  store.add_to_recent("c:\\x\\t.yaml");  // different text, different entry
  EXPECT_EQ(read(user / "recent_templates.json").substr(0, 35),
            R"(["c:\\x\\t.yaml", "C:/x/T.yaml", "n)");
}

TEST_F(TemplateStoreTest, FavouritesAcceptAtMostFive) {
  TemplateManager store(user);
  for (const char* p : {"a", "b", "c", "d"}) EXPECT_TRUE(store.add_favourite(p));
  EXPECT_TRUE(store.add_favourite("b"));  // re-adding moves it to the end
  EXPECT_EQ(store.get_favourites(), (std::vector<std::string>{"a", "c", "d", "b"}));
  EXPECT_TRUE(store.add_favourite("e"));
  const std::string before = read(user / "favourites.json");
  EXPECT_FALSE(store.add_favourite("a"));
  EXPECT_FALSE(store.add_favourite("f"));
  EXPECT_EQ(read(user / "favourites.json"), before);
  store.remove_favourite("zzz");
  EXPECT_EQ(read(user / "favourites.json"), before);
  store.remove_favourite("c");
  EXPECT_EQ(store.get_favourites(), (std::vector<std::string>{"a", "d", "b", "e"}));
}

TEST_F(TemplateStoreTest, CorruptListReadsEmptyAndIsReplacedOnChange) {
  TemplateManager store(user);
  std::ofstream(user / "recent_templates.json") << "{not json";
  EXPECT_TRUE(store.get_recent_templates().empty());
  store.add_to_recent("one");
  EXPECT_EQ(read(user / "recent_templates.json"), R"(["one"])");
}

TEST_F(TemplateStoreTest, ConstructionPrunesEntriesWhoseFileIsGone) {
  TemplateManager store(user);
  const fs::path kept = user / "templates" / "kept.yaml";
  const fs::path gone = user / "templates" / "gone.yaml";
  touch(kept);
  touch(gone);
  store.save_recent_templates({gone.string(), kept.string()});
  store.save_favourites({kept.string()});
  fs::remove(gone);
  EXPECT_EQ(store.get_recent_templates().size(), 2u);  // only a new store prunes
  TemplateManager again(user);
  EXPECT_EQ(again.get_recent_templates(), (std::vector<std::string>{kept.string()}));
  EXPECT_EQ(again.get_favourites(), (std::vector<std::string>{kept.string()}));
}

TEST_F(TemplateStoreTest, SaveLoadAndGetTemplate) {
  TemplateManager store(user);
  Template t("a/b: c");
  t.subplots.push_back({});
  const std::string path = store.save_template(t);
  const std::string saved_stamp = t.modified;
  EXPECT_EQ(path, (user / "templates" / "a_b_ c.yaml").string());
  EXPECT_EQ(store.get_recent_templates().front(), path);
  EXPECT_EQ(read(path).substr(0, 9), "created: ");

  const fs::path elsewhere = home.path() / "mine.yaml";
  EXPECT_EQ(store.save_template(t, elsewhere.string()), elsewhere.string());
  EXPECT_TRUE(fs::exists(elsewhere));

  const Template loaded = store.get_template("a_b_ c");
  EXPECT_EQ(loaded.name, "a/b: c");
  EXPECT_EQ(loaded.modified, saved_stamp);
  EXPECT_EQ(store.get_recent_templates().front(), path);

  const auto before = store.get_recent_templates();
  EXPECT_THROW(store.get_template("missing"), fs::filesystem_error);
  EXPECT_EQ(store.get_recent_templates(), before);

  std::ofstream(user / "templates" / "bad.yaml") << "a: [1, 2";
  EXPECT_ANY_THROW(store.get_template("bad"));
  EXPECT_EQ(store.get_recent_templates(), before);
}

TEST_F(TemplateStoreTest, ListsYamlFilesOfAnyCaseButNotSubfolders) {
  TemplateManager store(user);
  touch(user / "templates" / "a.yaml");
  touch(user / "templates" / "B.YAML");
  touch(user / "templates" / "c.yml");
  fs::create_directories(user / "templates" / "sub");
  touch(user / "templates" / "sub" / "d.yaml");
  auto listed = store.list_templates();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{(user / "templates" / "B.YAML").string(),
                                              (user / "templates" / "a.yaml").string()}));
}

// A template named with letters outside ASCII is listed under a path that names its file,
// whatever the system's code page.
TEST_F(TemplateStoreTest, ListsTemplatesNamedInAnyScript) {
  TemplateManager store(user);
  const fs::path file = user / "templates" / core::path_from_utf8("Подстанция 変電所.yaml");
  touch(file);
  const auto listed = store.list_templates();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(core::path_from_utf8(listed.front()), file);
  EXPECT_TRUE(fs::exists(core::path_from_utf8(listed.front())));
}

TEST(TemplateStore, SharedStoreLivesInTheUserFolder) {
  EXPECT_EQ(template_manager().template_dir(), core::user_folder() / "templates");
  EXPECT_TRUE(fs::is_directory(core::user_folder() / "templates"));
}

TEST(TemplateNames, SanitisedForFileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b:c", "a_b_c"}, {"  x  ", "x"},   {"   ", "untitled_template"}, {"", "untitled_template"},
      {"???", "___"},     {" <a> ", "_a_"}, {"CON.v2", "CON.v2"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(TemplateManager::sanitize_filename(name), expected) << name;
}

}  // namespace
}  // namespace trazzo::templates
