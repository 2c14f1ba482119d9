// The query that the Advanced Search rows build, and the row editing of its sections.

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/advanced_search.hpp"

namespace trazzo::sidebar {
namespace {

std::shared_ptr<NameRow> name_row(std::string text, std::string mode = "contains") {
  return std::make_shared<NameRow>(NameRow{std::move(mode), std::move(text)});
}
std::shared_ptr<ContentRow> condition(std::string channel, std::string op, std::string value,
                                      std::string idx = "any value", std::string start = "",
                                      std::string end = "") {
  return std::make_shared<ContentRow>(ContentRow{std::move(channel), std::move(op),
                                                 std::move(value), std::move(idx), std::move(start),
                                                 std::move(end)});
}
// Runs an item's own action as a press would.
void fire(const std::shared_ptr<gui::Item>& item) {
  const auto fns = item->hooks.callback.fns();
  for (const auto& fn : fns) fn(*item);
}

std::shared_ptr<FileRow> file_rule(std::string text) {
  return std::make_shared<FileRow>(FileRow{std::move(text)});
}

TEST(AdvancedSearchQuery, RowsBuildTheQueriesOfTheWorkedExamples) {
  auto dialog = std::make_shared<AdvancedSearchDialog>();
  EXPECT_EQ(dialog->build_query(), "");

  dialog->name_rows = {name_row("  Voltage*  ")};
  EXPECT_EQ(dialog->build_query(), "Voltage*");
  dialog->name_rows = {name_row("Voltage*"), name_row("Bus 1", "exact")};
  EXPECT_EQ(dialog->build_query(), "Voltage* \"Bus 1\"");
  dialog->match_mode = "OR";
  EXPECT_EQ(dialog->build_query(), "Voltage* | \"Bus 1\"");
  dialog->name_rows = {name_row("\"Bus 1\"", "exact"), name_row("   ")};
  EXPECT_EQ(dialog->build_query(), "\"Bus 1\"");

  dialog->match_mode = "AND";
  dialog->name_rows = {name_row("")};
  const std::vector<std::pair<std::shared_ptr<ContentRow>, std::string>> conditions = {
      {condition("P", ">", "5"), "P:>5"},
      {condition(" P ", ">", " 5 ", "at index", "2"), "P:>5@2"},
      {condition("P", ">", "5", "between", "2", "7.5"), "P:>5@2-7.5"},
      {condition("P", ">", "5", "between", "2", ""), "P:>5"},
      {condition("P", ">", "5", "at index", ""), "P:>5"},
      {condition("P", ">", "5", "any value", "2", "3"), "P:>5"},
      {condition("Bus 1 V", "<=", "0.9"), "\"Bus 1 V\":<=0.9"},
      {condition("a\"b", "=", "5"), "\"ab\":=5"},
      {condition("a\tb", "=", "5"), "a\tb:=5"},
      {condition("P", ">", ""), ""},
      {condition("", ">", "5"), ""},
  };
  for (const auto& [row, expected] : conditions) {
    dialog->content_rows = {row};
    EXPECT_EQ(dialog->build_query(), expected) << row->channel;
  }

  dialog->content_rows = {condition("", ">", "")};
  dialog->file_rows = {file_rule("2025*.csv"), file_rule(" *_run2* ")};
  for (const char* mode : {"AND", "OR"}) {
    dialog->match_mode = mode;
    EXPECT_EQ(dialog->build_query(), "file:2025*.csv file:*_run2*");
  }
  dialog->name_rows = {name_row("Volt*")};
  dialog->content_rows = {condition("P", ">", "5")};
  dialog->file_rows = {file_rule("2025*.csv")};
  dialog->match_mode = "OR";
  EXPECT_EQ(dialog->build_query(), "Volt* | P:>5 file:2025*.csv");
  dialog->match_mode = "AND";
  EXPECT_EQ(dialog->build_query(), "Volt* P:>5 file:2025*.csv");
}

TEST(AdvancedSearchRows, IndexModesShowOnlyTheFieldsTheyUse) {
  gui::ScopedUiQueue queue;
  gui::Text start, dash, end;
  const std::vector<std::tuple<std::string, bool, bool>> cases = {{"any value", false, false},
                                                                  {"at index", true, false},
                                                                  {"between", true, true},
                                                                  {"Between", false, false}};
  for (const auto& [mode, start_shown, rest_shown] : cases) {
    AdvancedSearchDialog::apply_idx_visibility(mode, start, dash, end);
    EXPECT_EQ(start.show(), start_shown) << mode;
    EXPECT_EQ(dash.show(), rest_shown) << mode;
    EXPECT_EQ(end.show(), rest_shown) << mode;
  }
}

TEST(AdvancedSearchRows, SectionsRebuildFromTheirRecordsAndKeepOneRow) {
  gui::ScopedUiQueue queue;
  auto dialog = std::make_shared<AdvancedSearchDialog>();
  dialog->content_container = std::make_shared<gui::VerticalLayout>();
  dialog->file_container = std::make_shared<gui::VerticalLayout>();
  dialog->rebuild_content_rows();
  EXPECT_EQ(dialog->content_container->children().size(), 2u)
      << "a row block and a spacer per record";
  dialog->add_content_row();
  dialog->add_content_row();
  EXPECT_EQ(dialog->content_container->children().size(), 6u);

  dialog->file_rows = {file_rule("a"), file_rule("b"), file_rule("c")};
  dialog->rebuild_file_rows();
  auto delete_button = [&](std::size_t row) {
    return dialog->file_container->children()[row]->children()[1];
  };
  fire(delete_button(1));
  ASSERT_EQ(dialog->file_rows.size(), 2u);
  EXPECT_EQ(dialog->file_rows[0]->text, "a");
  EXPECT_EQ(dialog->file_rows[1]->text, "c");
  EXPECT_EQ(dialog->file_container->children().size(), 2u);
  dialog->file_rows = {file_rule("only")};
  dialog->rebuild_file_rows();
  fire(delete_button(0));
  ASSERT_EQ(dialog->file_rows.size(), 1u) << "the last row stays";
  EXPECT_EQ(dialog->file_rows[0]->text, "only");
}

}  // namespace
}  // namespace trazzo::sidebar
