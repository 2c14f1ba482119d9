// The template commands and the template's other writers on a tab whose template lives in a
// live document's record: what each leaves in the record, done, undone and redone, and what
// the record shows on the tab.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../templates/fake_tab.hpp"
#include "commands/command.hpp"
#include "document/codec.hpp"
#include "document/model.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "templates/record_tab.hpp"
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
         return templates::tab_command<templates::ApplyTemplateCommand>(tab, std::nullopt, editors);
       },
       state_json(std::nullopt, std::nullopt, false), false, "New"},
      {"apply the editor's template over one from a file",
       [](auto& f) { f.use_template_from_file("feeder", true); },
       [&] {
         return templates::tab_command<templates::ApplyTemplateCommand>(tab, std::nullopt, editors);
       },
       state_json("feeder", "/templates/feeder.yaml", false), true, "feeder"},
      {"clear a template from a file", [](auto& f) { f.use_template_from_file("feeder", true); },
       [&] { return templates::tab_command<templates::ClearTemplateCommand>(tab); }, std::nullopt,
       false, "New"},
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
       [](auto& t) { templates::mark_template_dirty(t); },
       state_json("feeder", "/templates/feeder.yaml", true), true, "feeder *"},
      {"a change marks a tab with no template", false,
       [](auto& t) { templates::mark_template_dirty(t); },
       state_json(std::nullopt, std::nullopt, true), false, "New *"},
      {"saving as names the new file and clears the mark", true,
       [](auto& t) {
         templates::mark_template_dirty(t);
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
  auto apply =
      templates::tab_command<templates::ApplyTemplateCommand>(tab, std::nullopt, two_rows("t"));
  EXPECT_THROW(apply->do_(), commands::CommandError);
  EXPECT_EQ(tab->current_template, nullptr);
}

// A tab record of four cells with two series in its first, in a model with no window: what the
// template commands change of the records, done, undone and redone.
// (The commands' stand-ins of the cells are plot items, which debug builds let only the UI
// thread touch: each test makes its own.)
struct TabRecords {
  Model model;
  Id tab = model.add_tab(model.add_book({}), [] {
    Tab record;
    record.grid.emplace().row_ratios = {1};
    record.grid->col_ratios = {1};
    return record;
  }());
  std::vector<Id> cells = [this] {
    std::vector<Id> uids;
    for (int index = 0; index < 4; ++index) {
      Cell cell;
      cell.index = index;
      cell.title = "Cell " + std::to_string(index);
      cell.x_axis_label = "x " + std::to_string(index);
      cell.y_axis_label = "y";
      cell.y_axis2_label = "";  // as a cell item's record holds every label
      uids.push_back(model.add_cell(tab, std::move(cell)));
    }
    return uids;
  }();
  Id va = model.add_series(cells[0], series("f - Va", "Va"));
  Id ib = model.add_series(cells[0], series("f - Ib", "Ib"));
  std::shared_ptr<Template> applied = feeder();

  static Series series(std::string label, std::string column) {
    Series s;
    s.label = std::move(label);
    s.column = std::move(column);
    s.transforms = TransformValues{};
    return s;
  }
  // Two rows, two columns: a titled cell at each place, Va drawn as scatter on Y2 and doubled.
  static std::shared_ptr<Template> feeder() {
    auto tmpl = std::make_shared<Template>("Feeder");
    tmpl->grid = {2, 2};
    const std::pair<int, int> places[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& place : places) {
      templates::SubplotConfig entry;
      entry.position = place;
      entry.title = "Feeder " + std::to_string(place.first) + std::to_string(place.second);
      entry.x_axis.label = "Time (s)";
      entry.y_axis.label = "kV";
      tmpl->subplots.push_back(entry);
    }
    tmpl->subplots[0].series_names = {"V*"};
    tmpl->subplots[0].scatter_series = {"Va"};
    tmpl->subplots[0].y2_series = {"Va"};
    tmpl->subplots[0].transformations = {{"Va", "multiply_y", 2.0}};
    return tmpl;
  }
  // What a save writes of the tab, with what the records hold beyond it.
  Json records() const {
    const Tab& record = model.tab(tab);
    Json all = to_json(record);
    for (const Cell& cell : record.grid->plots)
      all["x_labels"].push_back(axis_label(cell, Axis::x));
    all["path_from_file"] = record.template_path_from_file;
    return all;
  }
  const Cell& cell(int index) const { return model.cell(cells[static_cast<std::size_t>(index)]); }
};

TEST(TemplateCommands, EachCommandChangesTheRecordsByUidAndUndoesToWhatTheyHeld) {
  gui::ScopedUiQueue ui_thread;
  struct Case {
    const char* name;
    std::function<void(TabRecords&)> before;
    std::function<std::shared_ptr<commands::Command>(TabRecords&)> command;
    std::function<void(TabRecords&)> check;
  };
  const auto from_file = [](TabRecords& f) {
    TemplateState state;
    state.current_template_name = "feeder";
    state.current_template_path = "/templates/feeder.yaml";
    state.is_dirty = true;
    state.path_from_workspace = true;
    templates::write_template(f.model, f.tab, f.feeder(), state);
  };
  const auto in_memory = [](TabRecords& f) {
    return std::make_shared<templates::ApplyTemplateCommand>(f.model, f.tab, std::nullopt,
                                                             f.applied);
  };
  const Case cases[] = {
      {"a template held in memory makes a 1 x 1 tab 2 x 2 with titles, labels and series shapes",
       [](auto&) {}, in_memory,
       [](TabRecords& f) {
         const Grid& grid = *f.model.tab(f.tab).grid;
         EXPECT_EQ(std::pair(grid.rows, grid.cols), std::pair(2, 2));
         EXPECT_EQ(grid.row_ratios, (std::vector<double>{1, 1}));
         // Cell i of two rows sits at row i mod 2, column i div 2.
         const char* titles[] = {"Feeder 00", "Feeder 10", "Feeder 01", "Feeder 11"};
         // Only the bottom row takes the template's X label.
         const char* x_labels[] = {"x 0", "Time (s)", "x 2", "Time (s)"};
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(title_of(f.cell(i)), titles[i]);
           EXPECT_EQ(axis_label(f.cell(i), Axis::x), x_labels[i]);
           EXPECT_EQ(axis_label(f.cell(i), Axis::y1), "kV");
         }
         const Series& va = f.model.series(f.va);
         EXPECT_EQ(va.series_type, SeriesType::Scatter);
         EXPECT_TRUE(va.y_axis2);
         EXPECT_EQ(va.transforms->y_mult, 2.0);
         const Series& ib = f.model.series(f.ib);
         EXPECT_EQ(ib.series_type, SeriesType::Line);
         EXPECT_FALSE(ib.y_axis2);
         const Json& block = *f.model.tab(f.tab).template_block;
         EXPECT_EQ(block["data"], templates::TemplateManager::template_to_dict(*f.applied));
         EXPECT_EQ(block["state"], state_json(std::nullopt, std::nullopt, false));
       }},
      {"a template held in memory over one from a file keeps the file's name and path", from_file,
       in_memory,
       [](TabRecords& f) {
         EXPECT_EQ((*f.model.tab(f.tab).template_block)["state"],
                   state_json("feeder", "/templates/feeder.yaml", false));
         EXPECT_TRUE(f.model.tab(f.tab).template_path_from_file);
       }},
      {"clearing a template from a file leaves the grid, the titles and the series", from_file,
       [](TabRecords& f) {
         return std::make_shared<templates::ClearTemplateCommand>(f.model, f.tab);
       },
       [](TabRecords& f) {
         EXPECT_FALSE(f.model.tab(f.tab).template_block);
         EXPECT_FALSE(f.model.tab(f.tab).template_path_from_file);
         EXPECT_EQ(title_of(f.cell(0)), "Cell 0");
         EXPECT_EQ(f.model.series(f.va).series_type, SeriesType::Line);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TabRecords f;
    c.before(f);
    const Json held = f.records();
    const auto command = c.command(f);
    command->do_();
    c.check(f);
    const Json done = f.records();
    command->undo();
    EXPECT_EQ(f.records(), held);
    command->do_();
    EXPECT_EQ(f.records(), done);
    command->undo();
    EXPECT_EQ(f.records(), held);
  }
}

TEST(TemplateCommands, ACommandWhoseTabIsGoneFailsAndTheDocumentKeepsTheRest) {
  gui::ScopedUiQueue ui_thread;
  const std::function<std::shared_ptr<commands::Command>(TabRecords&)> commands[] = {
      [](auto& f) {
        return std::make_shared<templates::ApplyTemplateCommand>(f.model, f.tab, std::nullopt,
                                                                 f.feeder());
      },
      [](auto& f) { return std::make_shared<templates::ClearTemplateCommand>(f.model, f.tab); },
  };
  for (const auto& make : commands) {
    for (const bool ran_first : {false, true}) {
      SCOPED_TRACE(ran_first ? "gone after it ran" : "gone before it ran");
      TabRecords f;
      const Id other = f.model.add_tab(f.model.book_of_tab(f.tab), {});
      const auto command = make(f);
      if (ran_first) command->do_();
      f.model.remove_tab(f.tab);
      const Json kept = to_json(f.model.tab(other));
      EXPECT_THROW(ran_first ? command->undo() : (void)command->do_(), commands::CommandError);
      EXPECT_EQ(to_json(f.model.tab(other)), kept);
    }
  }
}

TEST(TemplateCommands, ATemplateFileIsReadWhenTheCommandRunsAndOneThatFailsChangesNothing) {
  gui::ScopedUiQueue ui_thread;
  const auto folder = templates::template_manager().template_dir();
  std::filesystem::create_directories(folder);
  const std::string saved =
      templates::template_manager().save_template(*TabRecords::feeder(), "feeder.yaml");
  std::ofstream(folder / "broken.yaml") << "grid: [unclosed\n";
  std::ofstream(folder / "not_template.yaml") << "- just\n- a list\n";
  struct Case {
    std::string file;
    std::string toast_start;  // empty: the file applies
  };
  const Case cases[] = {
      {"feeder.yaml", ""},
      {"missing.yaml", "Failed to load template: missing.yaml \u2014 "},
      {"broken.yaml", "Failed to load template: broken.yaml \u2014 "},
      {"not_template.yaml",
       "Failed to load template: not_template.yaml \u2014 Not a valid trazzo template file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TabRecords f;
    const std::string path = (folder / c.file).string();
    templates::ApplyTemplateCommand apply(f.model, f.tab, path);
    EXPECT_EQ(apply.label(),
              "Apply Template '" + std::filesystem::path(c.file).stem().string() + "'");
    const Json held = f.records();
    const auto recent = templates::template_manager().get_recent_templates();
    if (c.toast_start.empty()) {
      apply.do_();
      EXPECT_EQ(f.model.tab(f.tab).grid->rows, 2);
      EXPECT_EQ((*f.model.tab(f.tab).template_block)["state"], state_json("feeder", saved, false));
      EXPECT_EQ(templates::template_manager().get_recent_templates().front(), saved);
      const Json done = f.records();
      apply.undo();
      EXPECT_EQ(f.records(), held);
      // A redo applies what the first run read, though the file has changed since.
      std::ofstream(path) << "grid: [unclosed\n";
      apply.do_();
      EXPECT_EQ(f.records(), done);
      apply.undo();
    } else {
      EXPECT_THROW(apply.do_(), std::exception);
      const auto toasts = gui::toasts().toasts();
      ASSERT_FALSE(toasts.empty());
      EXPECT_EQ(toasts.back()->message.rfind(c.toast_start, 0), 0u) << toasts.back()->message;
      EXPECT_EQ(templates::template_manager().get_recent_templates(), recent);
    }
    EXPECT_EQ(f.records(), held);
  }
}

}  // namespace
}  // namespace trazzo::document
