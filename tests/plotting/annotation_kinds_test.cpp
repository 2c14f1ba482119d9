// Every registered kind of markup, walked as one table: a record of the kind rebuilds one item
// in its container, which (for the kinds that are written) only its own kind saves, back into
// the record it was rebuilt from; a free label at the item's place with the text the item labels
// itself with counts as the item's own, one with other text as the user's.
// Made from a record, an item takes the record's fields again and goes with all it draws. A
// kind's menu entry adds exactly one item of its own kind through one undoable command.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/bus.hpp"
#include "document/markup_kinds.hpp"
#include "document/model.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/annotations/annotation_kinds.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu_annotations.hpp"
#include "plotting/plot_tab.hpp"
#include "support/cell_records.hpp"
#include "support/fresh_document.hpp"

namespace trazzo::plotting {
namespace {

// The live document's record of a cell, which a capture reads.
const document::Cell& record_of(const PlotCell& cell) {
  return live_document().cell(cell.record_uid());
}

// Whether the items of a kind draw a label of their own (document/markup_kinds.hpp).
bool owns_label(std::string_view kind) {
  return std::ranges::any_of(document::own_label_places,
                             [kind](const auto& place) { return place.kind == kind; });
}

// A record of each kind as the program writes it, with the place its label would stand and that
// label's text.
struct OwnLabel {
  double x, y;
  std::string text;
};
struct Sample {
  Json record;
  std::optional<OwnLabel> label;
};

const std::map<std::string, Sample>& samples() {
  static const std::map<std::string, Sample> table = {
      {"DragPoint",
       {{{"type", "DragPoint"},
         {"x", 1.5},
         {"y", 4.0},
         {"text", "Peak"},
         {"color", {1, 2, 3, 255}},
         {"radius", 2.0}},
        OwnLabel{1.5, 4.0, "Peak"}}},
      {"HorizontalLineAnnotation",
       {{{"type", "HorizontalLineAnnotation"},
         {"y_position", 3.0},
         {"color", {1, 2, 3}},
         {"show_intersections", false},
         {"y_axis", "Y2"}},
        OwnLabel{1.25, 3.0, "t=1.250s"}}},
      {"VerticalLineAnnotation",
       {{{"type", "VerticalLineAnnotation"},
         {"x_position", 2.0},
         {"color", {1, 2, 3}},
         {"show_intersections", true}},
        OwnLabel{2.0, 4.5, "4.50"}}},
      {"LinkedVLine",
       {{{"type", "LinkedVLine"},
         {"x_position", 6.0},
         {"shared_line_id", "kinds_test_1"},
         {"show_intersections", true}},
        OwnLabel{6.0, -1.0, "-1.000"}}},
      {"DragHLine", {{{"type", "DragHLine"}, {"y", 2.0}, {"thickness", 1.0}}, std::nullopt}},
      {"DragVLine", {{{"type", "DragVLine"}, {"x", 2.0}, {"thickness", 1.0}}, std::nullopt}},
  };
  return table;
}

using AnnotationKinds = test::FreshDocumentTest;

TEST_F(AnnotationKinds, EachKindRebuildsOneItemThatOnlyItsOwnKindSavesBackTheSame) {
  std::set<std::string_view> types;
  for (const auto& kind : annotation_kinds()) {
    SCOPED_TRACE(std::string(kind.type));
    EXPECT_TRUE(types.insert(kind.type).second) << "a type has one entry";
    ASSERT_TRUE(kind.load);
    const auto sample = samples().find(std::string(kind.type));
    ASSERT_NE(sample, samples().end()) << "every registered kind needs a sample here";

    auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot"));
    auto& cell = *tab->plot_list()[0];
    auto container = add_markup_container(cell);
    kind.load(cell, *container, document::read_markup(sample->second.record).fields);
    ASSERT_EQ(container->children().size(), 1u);
    const gui::Item& item = *container->children().front();

    for (const auto& other : annotation_kinds()) {
      if (&other == &kind || !other.save) continue;
      EXPECT_FALSE(other.save(item)) << other.type << " saves it too";
    }
    // A free label with the text of the record's own label where it stands is the record's: a
    // save of a cell holding both leaves it out, for this kind only; the user's text there stays.
    const bool own_label = owns_label(kind.type);
    if (const auto& label = sample->second.label) {
      const document::Id other_cell = tab->plot_list()[1]->record_uid();
      live_document().add_markup(other_cell, document::read_markup(sample->second.record));
      live_document().add_markup(
          other_cell,
          {"PlotAnnotation", {{"x", label->x}, {"y", label->y}, {"text", label->text}}});
      live_document().add_markup(
          other_cell, {"PlotAnnotation", {{"x", label->x}, {"y", label->y}, {"text", "a note"}}});
      const Json saved = test::as_json(document::saved_markup(record_of(*tab->plot_list()[1])));
      ASSERT_EQ(saved.size(), own_label ? 2u : 3u);
      EXPECT_EQ(saved[own_label ? 0 : 1]["text"], "a note");
    }
    if (!kind.save) continue;  // read, never written
    // Everything comes back as saved, its colour too.
    const auto saved = kind.save(item);
    ASSERT_TRUE(saved);
    const document::Markup written{std::string(kind.type), *saved};
    EXPECT_EQ(document::to_json(written), sample->second.record);
    if (own_label) {
      const auto& label = sample->second.label;
      ASSERT_TRUE(label);
      EXPECT_TRUE(document::owns_label_at(written, label->x, label->y, label->text));
    }
  }
  // Each place of an own label names a kind of the table.
  for (const auto& place : document::own_label_places)
    EXPECT_TRUE(types.contains(place.kind)) << place.kind;
}

// What a record of each kind made in a cell takes the record's fields again as they are, and
// goes without a trace: no container, axis tag or label of it stays.
TEST_F(AnnotationKinds, EachKindsItemShowsItsFieldsAgainAndGoesWithAllItDraws) {
  for (const auto& kind : annotation_kinds()) {
    SCOPED_TRACE(std::string(kind.type));
    const auto sample = samples().find(std::string(kind.type));
    ASSERT_NE(sample, samples().end());
    const document::Markup record = document::read_markup(sample->second.record);

    auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot"));
    auto& cell = *tab->plot_list()[0];
    // The live document's record of it, through which the binder makes, shows and removes it.
    auto& model = live_document();
    const document::Id uid = model.add_markup(cell.record_uid(), record);
    model.set_markup_fields(uid, record.fields);
    if (kind.save) {
      EXPECT_EQ(test::as_json(document::saved_markup(record_of(cell))),
                Json::array({sample->second.record}));
    }
    model.remove_markup(uid);
    EXPECT_TRUE(markup_items<plot::DrawInPlot>(cell).empty());
    EXPECT_TRUE(markup_items<plot::AxisTag>(cell).empty());
    EXPECT_TRUE(markup_items<plot::PlotAnnotation>(cell).empty());
  }
}

// The menu as it has always read, top to bottom.
TEST_F(AnnotationKinds, TheMenuListsTheKindsEntriesInTheirPlaces) {
  std::vector<std::string> texts, shortcuts;
  for (const auto& entry : annotation_menu_entries()) {
    texts.emplace_back(entry.text);
    shortcuts.emplace_back(entry.shortcut);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Add horizontal line", "Add vertical line",
                                      "Add linked vertical line", "Add draggable text label"}));
  EXPECT_EQ(shortcuts, (std::vector<std::string>{"Ctrl+-", "Ctrl+I", "Ctrl+L", "Ctrl+P"}));
}

TEST_F(AnnotationKinds, EachMenuEntryAddsOneItemOfItsOwnKindThatUndoRemoves) {
  // The text label's editor opens as it is placed, and reads the style.
  struct ImGuiContextScope {
    ImGuiContext* context = ImGui::CreateContext();
    ~ImGuiContextScope() { ImGui::DestroyContext(context); }
  } imgui;
  std::set<int> keys;
  std::set<std::string_view> types;
  for (const auto& entry : annotation_menu_entries()) {
    SCOPED_TRACE(std::string(entry.type));
    EXPECT_TRUE(keys.insert(entry.key).second) << "a shortcut adds one kind";
    EXPECT_TRUE(types.insert(entry.type).second) << "a kind has one entry";
    const auto kind = std::ranges::find(annotation_kinds(), entry.type, &AnnotationKind::type);
    ASSERT_NE(kind, annotation_kinds().end()) << "an entry adds a kind of the table";
    ASSERT_TRUE(entry.add);
    ASSERT_TRUE(kind->save) << "what the user adds is saved";

    auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot"));
    auto& cell = *tab->plot_list()[0];
    entry.add(cell, {1.5, 4.0, 6.0, ImVec2{100, 100}});
    const Json saved = test::as_json(document::saved_markup(record_of(cell)));
    ASSERT_EQ(saved.size(), 1u) << saved.dump();
    EXPECT_EQ(saved[0].at("type"), entry.type);
    EXPECT_TRUE(commands::bus().undo_label(tab->record_uid()));

    ASSERT_TRUE(commands::bus().undo(tab->record_uid()));
    EXPECT_EQ(test::as_json(document::saved_markup(record_of(cell))), Json::array());
  }
  EXPECT_FALSE(keys.empty());
}

}  // namespace
}  // namespace trazzo::plotting
