// The add-on API's markup calls on the live document, with no window: vertical, horizontal and
// linked lines and text labels that add-on code adds, reads, moves, edits and deletes, each edit
// one step of its tab's history, and handles that hold their record across undo and redo.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document_calls_fixture.hpp"
#include "plotting/annotations/markup_fields.hpp"

namespace trazzo::addons {
namespace {

using test::Edit;
using test::Read;

// Snippets keep the handles they make between calls on this module.
constexpr const char* kept = "import __main__ as kept\n";

class MarkupCallsTest : public test::DocumentCallsTest {
 protected:
  std::string run(const std::string& source) { return python(kept + source); }

  // The x of each linked line record of each cell of the tab "Voltages", in the cells' order.
  std::vector<std::vector<double>> linked_xs() const {
    std::vector<std::vector<double>> out;
    for (const auto uid : {cell, lower_cell}) {
      auto& xs = out.emplace_back();
      for (const auto& record : model.cell(uid).markup)
        if (record.kind == plotting::linked_vline_kind)
          xs.push_back(record.fields.value("x_position", 0.0));
    }
    return out;
  }
};

TEST_F(MarkupCallsTest, AnAddonReadsTheMarkupItAdds) {
  const Read reads[] = {
      {"a vertical line", "result = plot.vline(2.5).x", "2.5"},
      {"a horizontal line", "result = lower.hline(-0.5).y", "-0.5"},
      {"a linked line", "result = lower.linked_vline(4).x", "4.0"},
      {"a text label", "m = plot.annotate('Trip', 1, 2)\nresult = (m.text, m.x, m.y)",
       "('Trip', 1.0, 2.0)"},
      {"the labels' reprs",
       "result = [repr(m) for m in (plot.vline(1), plot.hline(2), plot.linked_vline(3),"
       " plot.annotate('Trip', 1.5, 2))]",
       "['<VLine x=1>', '<HLine y=2>', '<LinkedVLine x=3>', \"<TextAnnotation 'Trip' at (1.5, "
       "2)>\"]"},
      {"a colour of three values", "result = plot.annotate('Trip', 0, 0, color=(1, 2, 3))",
       "AddonError: color must be an RGBA tuple of four values from 0 to 255"},
      {"a handle of one kind read as another", "result = _trazzo.hline_y(plot.vline(1)._item)",
       "AddonError: The horizontal line this handle refers to no longer exists"},
      {"a text label given a blank text", "result = plot.annotate('Trip', 0, 0).set_text('  ')",
       "CommandError: Annotation text cannot be empty"},
  };
  for (const auto& read : reads) EXPECT_EQ(python(read.source), read.expected) << read.what;
}

// What a handle reads is its record as the document holds it, whoever changed it last.
TEST_F(MarkupCallsTest, AHandleReadsItsRecordAsTheDocumentHoldsIt) {
  ASSERT_EQ(run("kept.m = plot.annotate('Trip', 1, 2)\nresult = kept.m.text"), "'Trip'");
  auto& record = model.cell(cell).markup.back();
  model.set_markup_fields(record.uid, plotting::with_field(record.fields, "text", "Breaker"));
  EXPECT_EQ(run("result = kept.m.text"), "'Breaker'");
}

// Each edit is one step of its tab's history. The document gives an added or deleted record
// back under its uid, so a handle kept across an undo or a redo reaches it again; while its
// record is gone, a handle reads the record as it last saw it.
TEST_F(MarkupCallsTest, EachMarkupEditIsOneStepOfItsPlotsHistoryThatUndoesAndRedoes) {
  const Edit edits[] = {
      {"add a vertical line", "", "kept.m = plot.vline(2)", "kept.m.x", "2.0", "2.0"},
      {"add a horizontal line", "", "kept.m = lower.hline(0.5)", "kept.m.y", "0.5", "0.5"},
      {"add a text label", "", "kept.m = plot.annotate('Trip', 1, 2)", "kept.m.text", "'Trip'",
       "'Trip'"},
      {"add a linked line", "", "kept.m = lower.linked_vline(4)", "kept.m.x", "4.0", "4.0"},
      {"move a vertical line", "kept.m = plot.vline(1)", "kept.m.move(3)", "kept.m.x", "1.0",
       "3.0"},
      {"move a horizontal line", "kept.m = plot.hline(1)", "kept.m.move(-2)", "kept.m.y", "1.0",
       "-2.0"},
      {"move a text label", "kept.m = plot.annotate('Trip', 1, 2)", "kept.m.move(5, 6)",
       "(kept.m.x, kept.m.y)", "(1.0, 2.0)", "(5.0, 6.0)"},
      {"edit a text label", "kept.m = plot.annotate('Trip', 1, 2)", "kept.m.set_text(' Breaker ')",
       "kept.m.text", "'Trip'", "'Breaker'"},
      {"move a linked line", "kept.m = plot.linked_vline(1)", "kept.m.move(7)", "kept.m.x", "1.0",
       "7.0"},
      {"delete a vertical line", "kept.m = plot.vline(1)\nkept.m.move(4)", "kept.m.delete()",
       "kept.m.x", "4.0", "4.0"},
      {"delete a horizontal line", "kept.m = lower.hline(1)\nkept.m.move(-3)", "kept.m.delete()",
       "kept.m.y", "-3.0", "-3.0"},
      {"delete a text label", "kept.m = plot.annotate('Trip', 1, 2)", "kept.m.delete()",
       "(kept.m.text, kept.m.x, kept.m.y)", "('Trip', 1.0, 2.0)", "('Trip', 1.0, 2.0)"},
      {"delete a linked line", "kept.m = plot.linked_vline(1)", "kept.m.delete()", "kept.m.x",
       "1.0", "1.0"},
  };
  for (const auto& e : edits) {
    renew_document();
    const std::string read = std::string("\nresult = ") + e.read;
    EXPECT_EQ(run(std::string(e.setup) + "\n" + e.edit + read), e.after) << e.what;
    EXPECT_EQ(run("assert plot.undo()" + read), e.before) << e.what << ", undone";
    EXPECT_EQ(run("assert plot.redo()" + read), e.after) << e.what << ", redone";
  }
  // A line deleted and never brought back tells where it was, raises nothing, and shows so.
  renew_document();
  EXPECT_EQ(run("kept.v = plot.vline(2.5)\nkept.h = lower.hline(-0.25)\nkept.v.delete()\n"
                "kept.h.delete()\nresult = (kept.v.x, kept.h.y, repr(kept.v), repr(kept.h))"),
            "(2.5, -0.25, '<VLine x=2.5>', '<HLine y=-0.25>')");
}

// A linked line is a record in every cell of its tab: moving or deleting it through the handle
// of one copy acts on all of them, and undo gives every copy back.
TEST_F(MarkupCallsTest, ALinkedLineActsOnEveryCellOfItsTab) {
  using Xs = std::vector<std::vector<double>>;
  const struct {
    const char* step;
    Xs expected;
  } steps[] = {
      {"kept.m = lower.linked_vline(4)", {{4.0}, {4.0}}},
      {"kept.m.move(6)", {{6.0}, {6.0}}},
      {"plot.undo()", {{4.0}, {4.0}}},
      {"plot.redo()", {{6.0}, {6.0}}},
      {"kept.m.delete()", {{}, {}}},
      {"plot.undo()", {{6.0}, {6.0}}},
      {"kept.m.move(1)", {{1.0}, {1.0}}},
      {"plot.undo(); plot.undo(); plot.undo()", {{}, {}}},
      {"plot.redo()", {{4.0}, {4.0}}},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(run(std::string(s.step) + "\nresult = 0"), "0") << s.step;
    EXPECT_EQ(linked_xs(), s.expected) << s.step;
  }
  EXPECT_TRUE(model.cell(model.tab(other_tab).grid->plots.front().uid).markup.empty());
}

// A handle kept across the removal of its record, its cell or its tab reads the record as it
// last saw it; an edit gets the error of what is gone, and nothing changes.
TEST_F(MarkupCallsTest, AMarkupHandleWhoseRecordIsGoneReadsItAndRefusesEdits) {
  const auto markup_of = [this](document::Id uid) { return model.cell(uid).markup.front().uid; };
  const auto remove_record = [&] { model.remove_markup(markup_of(lower_cell)); };
  const auto remove_cell = [this] { model.remove_cell(lower_cell); };
  const auto remove_tab = [this] { model.remove_tab(tab); };
  const std::string no_plot = "AddonError: The plot this handle refers to no longer exists";
  const std::string no_cell = "AddonError: The plot cell this handle refers to no longer exists";
  const std::string no_vline =
      "AddonError: The vertical line this handle refers to no longer exists";
  const std::string no_hline =
      "AddonError: The horizontal line this handle refers to no longer exists";
  const std::string no_text =
      "AddonError: The text annotation this handle refers to no longer exists";
  const std::string no_linked =
      "AddonError: The linked line this handle refers to no longer exists";
  const std::string one = "1.0";
  const std::string trip = "'Trip'";
  const struct {
    const char* add;  // the one record of the lower cell, kept as kept.m
    std::function<void()> remove;
    const char* call;
    const std::string& expected;
  } cases[] = {
      {"lower.vline(1)", remove_record, "kept.m.x", one},
      {"lower.vline(1)", remove_record, "kept.m.move(2)", no_vline},
      {"lower.vline(1)", remove_record, "kept.m.delete()", no_vline},
      {"lower.hline(1)", remove_record, "kept.m.y", one},
      {"lower.hline(1)", remove_record, "kept.m.move(2)", no_hline},
      {"lower.hline(1)", remove_record, "kept.m.delete()", no_hline},
      {"lower.annotate('Trip', 1, 2)", remove_record, "kept.m.x", one},
      {"lower.annotate('Trip', 1, 2)", remove_record, "kept.m.move(2, 3)", no_text},
      {"lower.annotate('Trip', 1, 2)", remove_record, "kept.m.set_text('Breaker')", no_text},
      {"lower.annotate('Trip', 1, 2)", remove_record, "kept.m.delete()", no_text},
      {"lower.linked_vline(1)", remove_record, "kept.m.x", one},
      {"lower.linked_vline(1)", remove_record, "kept.m.move(2)", no_linked},
      {"lower.linked_vline(1)", remove_record, "kept.m.delete()", no_linked},
      {"lower.vline(1)", remove_cell, "kept.m.x", one},
      {"lower.vline(1)", remove_cell, "kept.m.delete()", no_cell},
      {"lower.vline(1)", remove_cell, "kept.lower.vline(2)", no_cell},
      {"lower.annotate('Trip', 1, 2)", remove_tab, "kept.m.text", trip},
      {"lower.annotate('Trip', 1, 2)", remove_tab, "kept.m.move(2, 3)", no_plot},
      {"lower.hline(1)", remove_tab, "kept.plot.hline(2)", no_plot},
  };
  for (const auto& c : cases) {
    renew_document();
    ASSERT_EQ(
        run(std::string("kept.lower, kept.plot = lower, plot\nkept.m = ") + c.add + "\nresult = 0"),
        "0")
        << c.add;
    c.remove();
    EXPECT_EQ(python(std::string(kept) + "result = " + c.call, false), c.expected) << c.call;
  }
}

}  // namespace
}  // namespace trazzo::addons
