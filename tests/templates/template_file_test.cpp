#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/yaml.hpp"
#include "support/temp_home.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::templates {
namespace {

using Json = nlohmann::ordered_json;

Template example() {
  Template t("Voltage ride-through");
  t.description = "FRT: 3 cells";
  t.created = "2026-01-02T03:04:05.123456";
  t.modified = "2026-01-02T03:04:05";
  t.grid = {2, 1};
  SubplotConfig a;
  a.position = {0, 0};
  a.title = "Voltages";
  a.series_names = {"V?", "Vrms"};
  a.x_axis.min = 0.0;
  a.x_axis.max = 10.5;
  a.x_axis.lock_min = true;
  a.y2_series = {"P*"};
  a.scatter_series = {"Vrms"};
  a.transformations = {{"V*", "multiply_y", 0.001}, {"P", "add_x", -2.0}};
  SubplotConfig b;
  b.position = {1, 0};
  b.y_axis2.auto_ = false;  // a second axis with only these settings is not written
  b.y_axis2.lock_max = true;
  t.subplots = {a, b};
  return t;
}

TEST(TemplateFile, WritesSortedBlockYaml) {
  const std::string yaml = core::yaml_dump(TemplateManager::template_to_dict(example()));
  EXPECT_EQ(
      yaml,
      "created: '2026-01-02T03:04:05.123456'\n"
      "description: 'FRT: 3 cells'\n"
      "grid:\n  cols: 1\n  rows: 2\n"
      "modified: '2026-01-02T03:04:05'\n"
      "name: Voltage ride-through\n"
      "subplots:\n"
      "- position:\n  - 0\n  - 0\n"
      "  scatter_series:\n  - Vrms\n"
      "  series_names:\n  - V?\n  - Vrms\n"
      "  title: Voltages\n"
      "  transformations:\n"
      "  - operation: multiply_y\n    series_pattern: V*\n    value: 0.001\n"
      "  - operation: add_x\n    series_pattern: P\n    value: -2.0\n"
      "  x_axis:\n    auto: true\n    label: ''\n    lock_min: true\n    max: 10.5\n    min: 0.0\n"
      "  y2_series:\n  - P*\n"
      "  y_axis:\n    auto: true\n    label: ''\n"
      "  y_axis2:\n    auto: true\n    label: ''\n"
      "- position:\n  - 1\n  - 0\n"
      "  series_names: []\n  title: ''\n"
      "  x_axis:\n    auto: true\n    label: ''\n"
      "  y_axis:\n    auto: true\n    label: ''\n"
      "version: '1.0'\n");
  // Reading it back and writing again gives the same bytes.
  const Template back = TemplateManager::dict_to_template(core::yaml_load(yaml));
  EXPECT_EQ(core::yaml_dump(TemplateManager::template_to_dict(back)), yaml);
  EXPECT_FALSE(back.subplots[1].y_axis2.lock_max);
  EXPECT_TRUE(back.subplots[1].y_axis2.auto_);
}

TEST(TemplateFile, StrictAndLenientReadingOfNonTemplates) {
  for (const char* text : {"", "- a\n- b\n", "name: x\n", "subplots: 3\n"}) {
    const Json data = core::yaml_load(text);
    EXPECT_THROW(TemplateManager::dict_to_template(data, true), TemplateError) << text;
    const Template t = TemplateManager::dict_to_template(data, false);
    EXPECT_EQ(t.name, "Error Template") << text;
    EXPECT_EQ(t.description, "Partially loaded template");
    EXPECT_TRUE(t.subplots.empty());
  }
  try {
    TemplateManager::dict_to_template(core::yaml_load("name: x\n"));
  } catch (const TemplateError& e) {
    EXPECT_STREQ(e.what(), "Not a valid trazzo template file");
  }
}

TEST(TemplateFile, DefaultsForMissingKeysAndLenientCellSkipping) {
  const Template minimal = TemplateManager::dict_to_template(core::yaml_load("subplots: []\n"));
  EXPECT_EQ(minimal.name, "Unnamed Template");
  EXPECT_EQ(minimal.version, "1.0");
  EXPECT_EQ(minimal.grid.rows, 1);
  EXPECT_EQ(minimal.grid.cols, 1);

  const char* text =
      "subplots:\n"
      "- title: ok\n  extra: ignored\n  transformations:\n  - value: '2.5'\n"
      "- transformations:\n  - value: word\n"
      "- position: [1, 0]\n";
  EXPECT_THROW(TemplateManager::dict_to_template(core::yaml_load(text), true), TemplateError);
  const Template t = TemplateManager::dict_to_template(core::yaml_load(text), false);
  ASSERT_EQ(t.subplots.size(), 2u);
  EXPECT_EQ(t.subplots[0].title, "ok");
  EXPECT_EQ(t.subplots[0].position, std::make_pair(0, 0));
  EXPECT_EQ(t.subplots[0].transformations[0].value, 2.5);
  EXPECT_EQ(t.subplots[0].transformations[0].operation, "multiply_y");
  EXPECT_EQ(t.subplots[1].position, std::make_pair(1, 0));
}

TEST(TemplateRecord, FreshRecordsShareNothingAndAreStamped) {
  Template a("a"), b("b");
  a.subplots.push_back({});
  a.subplots[0].series_names.push_back("x");
  EXPECT_TRUE(b.subplots.empty());
  EXPECT_EQ(a.version, "1.0");
  EXPECT_EQ(a.created.substr(0, 16), a.modified.substr(0, 16));
  EXPECT_EQ(a.created[10], 'T');
  EXPECT_TRUE(SubplotConfig{}.y_axis2.auto_);
}

}  // namespace
}  // namespace trazzo::templates
