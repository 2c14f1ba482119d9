// The live document's edits of the template a plot tab uses: the block they leave in the tab's
// record, the change each tells and the tabs they refuse.

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

using TemplateFixture = test::ModelFixture;

const Json applied = Json::parse(
    R"({"data": {"name": "Feeder", "grid": {"rows": 2, "cols": 1}},
        "state": {"name": "feeder", "path": "/t/feeder.yaml", "is_dirty": false}})");

TEST_F(TemplateFixture, EachTemplateEditLeavesItsBlockAndTellsWhatChanged) {
  struct Case {
    const char* name;
    std::optional<Json> before;  // the block the tab holds first
    bool edit_mark;              // set the mark, else set the block to `after`
    bool mark;
    std::optional<Json> after;  // the block the tab holds then
    bool from_file;
  };
  Json marked = applied;
  marked["state"]["is_dirty"] = true;
  const Json mark_alone =
      Json::parse(R"({"state": {"name": null, "path": null, "is_dirty": true}})");
  const Json no_state = Json::parse(R"({"data": {"name": "Feeder"}})");
  const Json no_state_marked = Json::parse(
      R"({"data": {"name": "Feeder"}, "state": {"name": null, "path": null, "is_dirty": true}})");
  const Case cases[] = {
      {"apply", std::nullopt, false, false, applied, false},
      {"apply, path from a file", std::nullopt, false, false, applied, true},
      {"clear", applied, false, false, std::nullopt, false},
      {"mark an applied template", applied, true, true, marked, true},
      {"clear the mark", marked, true, false, applied, true},
      {"mark a tab with no template", std::nullopt, true, true, mark_alone, true},
      {"mark a block without a state", no_state, true, true, no_state_marked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model.set_template(tab, c.before, true);
    told.clear();
    if (c.edit_mark) {
      model.set_template_modified(tab, c.mark);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_TRUE(std::holds_alternative<TemplateModifiedChanged>(told[0]));
    } else {
      model.set_template(tab, c.after, c.from_file);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_TRUE(std::holds_alternative<TemplateChanged>(told[0]));
    }
    EXPECT_EQ(model.tab(tab).template_block, c.after);
    EXPECT_EQ(model.tab(tab).template_path_from_file, c.from_file);
    EXPECT_EQ(template_modified(model.tab(tab)), c.after && c.mark && c.edit_mark);
    if (c.after) {
      EXPECT_EQ(c.after->dump(), model.tab(tab).template_block->dump());  // key order
    }
  }
}

TEST_F(TemplateFixture, ATemplateEditOfATabTheModelDoesNotHoldChangesNothing) {
  const Id gone = new_id();
  EXPECT_THROW(model.set_template(gone, applied, false), UnknownRecord);
  EXPECT_THROW(model.set_template_modified(gone, true), UnknownRecord);
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(model.tab(tab).template_block);
}

}  // namespace
}  // namespace trazzo::document
