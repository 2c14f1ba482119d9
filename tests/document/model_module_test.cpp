// The live document's edits of a cell's analysis module settings.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

struct ModuleModelFixture : test::ModelFixture {};

TEST_F(ModuleModelFixture, AConfigureEditMergesItsValuesInTheRecordsOrder) {
  struct Case {
    const char* name;
    Json before;  // null: the cell holds no module record
    Json values;
    Json after;
  };
  const Case cases[] = {
      {"a cell without a module gets one", nullptr, Json{{"module_active", true}},
       Json{{"module_active", true}}},
      {"a key keeps its place", Json{{"a", 1}, {"b", 2}, {"c", 3}}, Json{{"b", 20}},
       Json{{"a", 1}, {"b", 20}, {"c", 3}}},
      {"a new key goes at the end", Json{{"b", 2}, {"a", 1}}, Json{{"c", nullptr}, {"a", 10}},
       Json{{"b", 2}, {"a", 10}, {"c", nullptr}}},
      {"a series stays an item", Json{{"selected_series", nullptr}},
       Json{{"selected_series", {{"series_record", 7}}}},
       Json{{"selected_series", {{"series_record", 7}}}}},
      {"nothing to merge", Json{{"a", 1}}, Json::object(), Json{{"a", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Id uid = model.add_cell(tab, {});
    if (!c.before.is_null()) model.configure_module(uid, c.before);
    told.clear();
    model.configure_module(uid, c.values);
    EXPECT_EQ(module_settings(model.cell(uid)).dump(), c.after.dump());
    ASSERT_EQ(told.size(), 1u);
    const auto* change = std::get_if<ModuleConfigured>(&told[0]);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->tab, tab);
    EXPECT_EQ(change->cell, uid);
    std::vector<std::string> keys;
    for (const auto& [key, value] : c.values.items()) keys.push_back(key);
    EXPECT_EQ(change->keys, keys);
  }
  // The other cells kept their own settings.
  EXPECT_TRUE(module_settings(model.cell(other_cell)).empty());
  EXPECT_FALSE(model.cell(other_cell).module.has_value());
}

TEST_F(ModuleModelFixture, AConfigureEditOfBadSettingsOrAnUnknownCellChangesNothing) {
  model.configure_module(cell, Json{{"module_type", "fft"}});
  told.clear();
  for (const Json& bad : {Json(nullptr), Json::array({1, 2}), Json("fft"), Json(3)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(model.configure_module(cell, bad), BadModuleSettings);
  }
  EXPECT_THROW(model.configure_module(other_cell + 1000, Json{{"a", 1}}), UnknownRecord);
  EXPECT_EQ(module_settings(model.cell(cell)).dump(), R"({"module_type":"fft"})");
  EXPECT_TRUE(told.empty());
}

TEST_F(ModuleModelFixture, ACellRecordAddedWithAModuleKeepsItsSettingsAndPlaces) {
  Cell record;
  record.module.emplace().settings = Json{{"module_type", "damping"}};
  record.module->results_table = Json{{"x", 10}};
  const Id uid = model.add_cell(tab, std::move(record));
  model.configure_module(uid, Json{{"module_active", true}});
  EXPECT_EQ(module_settings(model.cell(uid)).dump(),
            R"({"module_type":"damping","module_active":true})");
  EXPECT_EQ(model.cell(uid).module->results_table->dump(), R"({"x":10})");
}

TEST_F(ModuleModelFixture, ShowingTheResultsTableSetsItsFlagAndKeepsItsPlace) {
  struct Case {
    const char* name;
    std::optional<Json> place;
    bool shown;
    const char* after;
  };
  const Case cases[] = {
      {"no place yet", std::nullopt, true, R"({"visible":true})"},
      {"a place keeps its keys", Json{{"x", 4}, {"visible", true}, {"fx", 0.5}}, false,
       R"({"x":4,"visible":false,"fx":0.5})"},
      {"a place that is no mapping", Json::array({1}), true, R"({"visible":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cell record;
    if (c.place) record.module.emplace().results_table = c.place;
    const Id uid = model.add_cell(tab, std::move(record));
    told.clear();
    model.show_results_table(uid, c.shown);
    EXPECT_EQ(model.cell(uid).module->results_table->dump(), c.after);
    EXPECT_EQ(results_table_shown(model.cell(uid)), c.shown);
    ASSERT_EQ(told.size(), 1u);
    const auto* change = std::get_if<ResultsTableShown>(&told[0]);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->cell, uid);
    EXPECT_EQ(change->tab, tab);
  }
  EXPECT_FALSE(results_table_shown(model.cell(other_cell)));
  EXPECT_THROW(model.show_results_table(other_cell + 1000, true), UnknownRecord);
}

}  // namespace
}  // namespace trazzo::document
