// The template commands and the template's other writers on a tab whose template lives in a
// live document's record: what each leaves in the record, done, undone and redone, and what
// the record shows on the tab.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../templates/fake_tab.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_binding.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::document {
namespace {

using templates::Template;
using templates::TemplateState;
using templates::test::FakeTab;

// A tab record in a model, its template side and the binder between them.
struct TemplateRecordFixture : ::testing::Test {
  // The template side builds items, which debug builds let only the UI thread touch.
  gui::ScopedUiQueue ui_thread;
  Model model;
  Id tab_uid = model.add_tab(model.add_book({}), {});
  std::shared_ptr<FakeTab> tab = [this] {
    auto fake = std::make_shared<FakeTab>();
    fake->bound = FakeTab::Record{&model, tab_uid};
    return fake;
  }();
  core::Subscription binder = model.subscribe([this](const Change& change) {
    if (std::holds_alternative<TemplateChanged>(change))
      templates::show_template(*tab, model.tab(tab_uid));
    else if (std::holds_alternative<TemplateModifiedChanged>(change))
      templates::show_template_modified(*tab, model.tab(tab_uid));
  });

  static std::shared_ptr<Template> two_rows(std::string name) {
    auto tmpl = std::make_shared<Template>(std::move(name));
    tmpl->grid = {2, 1};
    return tmpl;
  }
  // Gives the tab a template from a file, as a workspace load does.
  void use_template_from_file(const std::string& name, bool marked) {
    TemplateState state;
    state.current_template_name = name;
    state.current_template_path = "/templates/" + name + ".yaml";
    state.is_dirty = marked;
    state.path_from_workspace = true;
    templates::write_template(*tab, two_rows(name), state);
  }
  const std::optional<Json>& block() const { return model.tab(tab_uid).template_block; }
};

Json state_json(std::optional<std::string> name, std::optional<std::string> path, bool dirty) {
  const auto text = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(); };
  return Json{{"name", text(name)}, {"path", text(path)}, {"is_dirty", dirty}};
}

TEST_F(TemplateRecordFixture, EachTemplateCommandEditsTheRecordAndUndoesToWhatItHeld) {
  const auto editors = two_rows("Edited");
  struct Case {
    const char* name;
    std::function<void(TemplateRecordFixture&)> before;
    std::function<std::shared_ptr<commands::Command>()> command;
    std::optional<Json> state_after;  // none: no block
    bool from_file_after;
    std::string shown_after;
  };
  const Case cases[] = {
      {"apply the editor's template to a new tab", [](auto&) {},
       [&] {
         return std::make_shared<templates::ApplyTemplateCommand>(tab, std::nullopt, editors);
       },
       state_json(std::nullopt, std::nullopt, false), false, "New"},
      {"apply the editor's template over one from a file",
       [](auto& f) { f.use_template_from_file("feeder", true); },
       [&] {
         return std::make_shared<templates::ApplyTemplateCommand>(tab, std::nullopt, editors);
       },
       state_json("feeder", "/templates/feeder.yaml", false), true, "feeder"},
      {"clear a template from a file", [](auto& f) { f.use_template_from_file("feeder", true); },
       [&] { return std::make_shared<templates::ClearTemplateCommand>(tab); }, std::nullopt, false,
       "New"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    templates::write_template(*tab, nullptr, {});
    c.before(*this);
    const auto held = block();
    const bool held_from_file = model.tab(tab_uid).template_path_from_file;
    const std::string shown_before = tab->state.shown_text;
    const auto command = c.command();
    for (int pass = 0; pass < 2; ++pass) {  // done, then redone
      command->do_();
      if (c.state_after) {
        ASSERT_TRUE(block());
        EXPECT_EQ((*block())["state"], *c.state_after);
        EXPECT_EQ((*block())["data"], templates::TemplateManager::template_to_dict(*editors));
        EXPECT_EQ(tab->current_template, editors);
      } else {
        EXPECT_FALSE(block());
        EXPECT_EQ(tab->current_template, nullptr);
      }
      EXPECT_EQ(model.tab(tab_uid).template_path_from_file, c.from_file_after);
      EXPECT_EQ(tab->state.shown_text, c.shown_after);
      command->undo();
      EXPECT_EQ(block(), held);
      EXPECT_EQ(model.tab(tab_uid).template_path_from_file, held_from_file);
      EXPECT_EQ(tab->state.shown_text, shown_before);
    }
  }
}

TEST_F(TemplateRecordFixture, TheModifiedMarkAndASaveAreWrittenIntoTheRecord) {
  struct Case {
    const char* name;
    bool from_file;  // the tab uses a template from a file, else none
    std::function<void(templates::TemplateTab&)> write;
    Json state_after;
    bool has_data;
    std::string shown_after;
  };
  const Case cases[] = {
      {"a change marks a template from a file", true,
       [](auto& t) { templates::notify_plot_modified(&t); },
       state_json("feeder", "/templates/feeder.yaml", true), true, "feeder *"},
      {"a change marks a tab with no template", false,
       [](auto& t) { templates::notify_plot_modified(&t); },
       state_json(std::nullopt, std::nullopt, true), false, "New *"},
      {"saving as names the new file and clears the mark", true,
       [](auto& t) {
         templates::notify_plot_modified(&t);
         templates::set_template_file(t, "copy", "/templates/copy.yaml");
       },
       state_json("copy", "/templates/copy.yaml", false), true, "copy"},
      {"saving a tab with no template names its file and applies nothing", false,
       [](auto& t) { templates::set_template_file(t, "plan", "/templates/plan.yaml"); },
       state_json("plan", "/templates/plan.yaml", false), false, "plan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    templates::write_template(*tab, nullptr, {});
    EXPECT_FALSE(block());
    if (c.from_file) use_template_from_file("feeder", false);
    c.write(*tab);
    ASSERT_TRUE(block());
    EXPECT_EQ((*block())["state"], c.state_after);
    EXPECT_EQ(block()->contains("data"), c.has_data);
    EXPECT_EQ(tab->state.shown_text, c.shown_after);
    EXPECT_EQ(template_modified(model.tab(tab_uid)), c.state_after["is_dirty"].get<bool>());
  }
}

TEST_F(TemplateRecordFixture, ATemplateCommandOnATabWhoseRecordIsGoneFailsAndKeepsTheTab) {
  model.remove_tab(tab_uid);
  templates::ApplyTemplateCommand apply(tab, std::nullopt, two_rows("t"));
  EXPECT_THROW(apply.do_(), UnknownRecord);
  EXPECT_EQ(tab->current_template, nullptr);
  EXPECT_EQ(tab->written_template, nullptr);
}

}  // namespace
}  // namespace trazzo::document
