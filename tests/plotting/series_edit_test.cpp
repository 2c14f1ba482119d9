// The series commands on a plot tab without a window: each edit is one undo step, and undo
// and redo bring back exactly what was there (items, slots, colours, axes, bands, names).

#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/menus/series_popup.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/series_reactions.hpp"
#include "plotting/structure_binding.hpp"
#include "support/fresh_document.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;
using commands::CommandError;

const std::vector<plot::Rgba> kPalette{{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}};

class SeriesEditTest : public test::FreshDocumentTest {
 protected:
  void SetUp() override {
    install_series_edit();
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    tab->change_subplot_count(2, 1);
  }
  core::ScopedOverride<decltype(SeriesServices::series_colors)> colors_{
      core::app().services<SeriesServices>().series_colors, [] { return kPalette; }};

  PlotCell& cell(int i) { return *tab->plot_list()[i]; }

  // A series as a drop leaves it: its record, its label, its popup and drag handlers.
  std::shared_ptr<plot::PlotSeries> add_series(int i, const std::string& name,
                                               SeriesType type = SeriesType::Line, bool y2 = false,
                                               TransformValues transform = {}) {
    auto draw_data = std::make_shared<SeriesDrawData>();
    const std::vector<double> x{0, 1, 2, 3};
    const std::vector<float> y{1, 2, 3, static_cast<float>(4 + i)};
    draw_data->set_normal_series(data::downsample::make_xy(x, y));
    document::Series shown;
    shown.display_name = name;
    shown.series_type = type;
    shown.y_axis2 = y2;
    shown.label = series_label(shown);
    shown.transforms = transform;
    auto line = plot_record(cell(i), std::move(shown), draw_data);
    maintain_line_colours(cell(i));
    return line;
  }

  // A confidence band around `line`.
  std::shared_ptr<plot::PlotSeries> add_band(plot::PlotSeries& line) {
    add_confidence_band(*tab, line, BandArgs{});
    const auto bands = confidence_bands_of(line);
    return bands.empty() ? nullptr : bands.back();
  }

  std::vector<std::string> labels(int i) {
    std::vector<std::string> out;
    for (const auto& line : plot_lines(cell(i))) out.push_back(line->label());
    return out;
  }

  std::shared_ptr<plot::PlotSeries> live(const plot::PlotSeries& line) {
    return find_series(*tab, commands::current(line.uid()));
  }

  // The command C on the record of `line`, in the tab's history, as the views make it.
  template <class C, class... A>
  std::shared_ptr<C> make(const plot::PlotSeries& line, A&&... args) {
    return tab_command<C>(tab->record_uid(), series_record_uid(line), std::forward<A>(args)...);
  }
  template <class C, class... A>
  std::any run(const plot::PlotSeries& line, A&&... args) {
    return bus().dispatch(make<C>(line, std::forward<A>(args)...));
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(SeriesEditTest, RenameTrimsAndUndoBringsTheOldNameBackWithTheAxisSuffix) {
  auto a = add_series(0, "V1", SeriesType::Line, true);
  run<RenameLineCommand>(*a, "  Speed  ");
  EXPECT_EQ(a->label(), "Speed on Y2");
  EXPECT_EQ(display_name_of(*a), "Speed");
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Rename Line");
  bus().undo(tab->record_uid());
  EXPECT_EQ(a->label(), "V1 on Y2");
  bus().redo(tab->record_uid());
  EXPECT_EQ(a->label(), "Speed on Y2");
  // The item rebuilt for another type shows the name its record holds.
  run<ChangeSeriesTypeCommand>(*a, "scatter");
  EXPECT_EQ(live(*a)->label(), "Speed on Y2");
  EXPECT_EQ(display_name_of(*live(*a)), "Speed");
  try {
    make<RenameLineCommand>(*live(*a), "   ");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Series name cannot be empty");
  }
}

TEST_F(SeriesEditTest, SecondaryAxisMovesLabelAndAxisAndUndoSwitchesTheAxisOff) {
  auto a = add_series(0, "V1");
  auto b = add_series(0, "V2");
  a->make_legend_popup();  // its Y-axis entry follows every switch
  run<SetLineYAxisCommand>(*a, true);
  EXPECT_EQ(a->label(), "V1 on Y2");
  EXPECT_EQ(a->y_axis, plot::AxisSlot::Y2);
  EXPECT_TRUE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  EXPECT_TRUE(cell(0).axis(plot::AxisSlot::Y2).opposite);
  EXPECT_TRUE(a->find("Move to Primary Y-Axis"));
  EXPECT_EQ(labels(0), (std::vector<std::string>{"V1 on Y2", "V2"}));  // the slot stays
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move to Secondary Y-Axis");
  bus().undo(tab->record_uid());
  EXPECT_EQ(a->label(), "V1");
  EXPECT_EQ(a->y_axis, plot::AxisSlot::Y1);
  EXPECT_FALSE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  EXPECT_TRUE(a->find("Move to Secondary Y-Axis"));
  EXPECT_THROW(make<SetLineYAxisCommand>(*b, false), CommandError);

  // Two series on Y2: the axis stays while one is left; a name ending in the suffix gets one.
  live_document().rename_series(series_record_uid(*b), "V2 on Y2");
  run<SetLineYAxisCommand>(*a, true);
  run<SetLineYAxisCommand>(*b, true);
  EXPECT_EQ(b->label(), "V2 on Y2");
  run<SetLineYAxisCommand>(*a, false);
  EXPECT_TRUE(cell(0).axis(plot::AxisSlot::Y2).enabled);
}

TEST_F(SeriesEditTest, TypeChangesRebuildInTheSameSlotAndUndoRestoresScatterLostBands) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  auto c = add_series(0, "C");
  auto band = add_band(*b);
  const auto colour = b->color;
  const struct {
    const char* type;
    plot::ItemKind kind;
    bool keeps_band;
    const char* undo_label;
  } cases[] = {{"scatter", plot::ItemKind::Scatter, false, "Change to Scatter"},
               {"stairs", plot::ItemKind::Stairs, true, "Change to Sample & Hold"}};
  for (const auto& c_ : cases) {
    SCOPED_TRACE(c_.type);
    auto rebuilt = std::any_cast<std::shared_ptr<plot::PlotSeries>>(
        run<ChangeSeriesTypeCommand>(*live(*b), c_.type));
    EXPECT_EQ(rebuilt->kind(), c_.kind);
    EXPECT_EQ(live(*b), rebuilt);  // the old id reaches the new item
    EXPECT_EQ(labels(0), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(rebuilt->color, colour);
    EXPECT_EQ(band->parent() == &cell(0), c_.keeps_band);
    EXPECT_EQ(bus().undo_label(tab->record_uid()), c_.undo_label);
    bus().undo(tab->record_uid());
    EXPECT_EQ(live(*b)->kind(), plot::ItemKind::Line);
    EXPECT_EQ(labels(0), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(band->parent(), &cell(0));  // the very same band item
    EXPECT_EQ(confidence_bands_of(*live(*b)), BandList{band});
    bus().redo(tab->record_uid());
    EXPECT_EQ(live(*b)->kind(), c_.kind);
    bus().undo(tab->record_uid());
  }
  try {
    make<ChangeSeriesTypeCommand>(*a, "bars");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Unknown series type: 'bars'");
  }
  auto s = add_series(1, "S", SeriesType::Stairs);
  try {
    make<ChangeSeriesTypeCommand>(*s, "stairs");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Series is already drawn as Sample & Hold");
  }
  (void)c;
}

// Picked in the legend popup or made from the record (as an add-on does), a change to scatter
// drops the series' bands and the cell's analysis selection, and its undo gives both back.
TEST_F(SeriesEditTest, UndoingAChangeToScatterGivesBandsAndSelectionBackHoweverItWasMade) {
  using Change = std::function<void(plot::PlotSeries&)>;
  const struct {
    const char* what;
    Change change;
  } cases[] = {
      {"from the legend popup",
       [&](plot::PlotSeries& s) {
         s.make_legend_popup();
         auto entry = s.find_as<gui::MenuItem>("Scatter");
         ASSERT_TRUE(entry);
         for (const auto& fn : entry->hooks.callback.fns()) fn(*entry);
       }},
      {"from the record",
       [&](plot::PlotSeries& s) {
         auto command = std::make_shared<ChangeSeriesTypeCommand>(live_document(),
                                                                  series_record_uid(s), "scatter");
         command->history_tab = tab->record_uid();
         bus().dispatch(command);
       }},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].what);
    add_series(i, "A");
    auto b = add_series(i, "B");
    auto band = add_band(*b);
    const AnalysisValue selected_b = SeriesRef{series_record_uid(*b)};
    analysis_host(cell(i)).write_settings(
        {{"module_type", "fft"}, {"module_active", true}, {"selected_series", selected_b}});
    const auto selection = [&] {
      return analysis_host(cell(i)).analysis_config().get("selected_series");
    };
    cases[i].change(*b);
    EXPECT_EQ(live(*b)->kind(), plot::ItemKind::Scatter);
    EXPECT_EQ(band->parent(), nullptr);
    EXPECT_EQ(selection(), AnalysisValue{}) << "a scatter is no series a module analyses";
    bus().undo(tab->record_uid());
    ASSERT_EQ(live(*b)->kind(), plot::ItemKind::Line);
    EXPECT_EQ(band->parent(), &cell(i));
    EXPECT_EQ(confidence_bands_of(*live(*b)), BandList{band});
    EXPECT_EQ(selection(), selected_b);
    EXPECT_EQ(analysis_host(cell(i)).selected_series(), live(*b));
    bus().redo(tab->record_uid());
    EXPECT_EQ(band->parent(), nullptr);
    bus().undo(tab->record_uid());
    EXPECT_EQ(band->parent(), &cell(i));
  }
}

TEST_F(SeriesEditTest, MoveTakesTheSeriesWithItsBandsAndUndoPutsItBackInItsSlot) {
  auto a = add_series(0, "A", SeriesType::Stairs, true, {2, 1, 0, 1, 1, 5});
  auto b = add_series(0, "B");
  auto c = add_series(1, "C");
  auto band = add_band(*a);
  EXPECT_THROW(make<MoveLineCommand>(*a, cell(0).record_uid()), CommandError);
  run<MoveLineCommand>(*a, cell(1).record_uid());
  auto moved = live(*a);
  ASSERT_TRUE(moved);
  EXPECT_EQ(cell_of(*moved), &cell(1));
  EXPECT_EQ(labels(1), (std::vector<std::string>{"C", "A on Y2"}));
  EXPECT_EQ(moved->kind(), plot::ItemKind::Stairs);
  EXPECT_EQ(series_transforms(*moved), (TransformValues{2, 1, 0, 1, 1, 5}));
  EXPECT_EQ(moved->color, kPalette[1]);
  EXPECT_EQ(b->color, kPalette[0]);  // the source closes up
  EXPECT_FALSE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  EXPECT_TRUE(cell(1).axis(plot::AxisSlot::Y2).enabled);
  EXPECT_EQ(band->parent(), &cell(1));
  EXPECT_EQ(band->y_axis, plot::AxisSlot::Y2);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Line");

  bus().undo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"A on Y2", "B"}));
  EXPECT_EQ(labels(1), (std::vector<std::string>{"C"}));
  EXPECT_EQ(live(*a)->color, kPalette[0]);
  EXPECT_EQ(band->parent(), &cell(0));
  EXPECT_EQ(confidence_bands_of(*live(*a)), BandList{band});
  bus().redo(tab->record_uid());
  EXPECT_EQ(cell_of(*live(*a)), &cell(1));
  (void)c;
}

TEST_F(SeriesEditTest, MoveToAnotherTabIsUndoneInTheSourceTabOnly) {
  auto other = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 2"));
  auto a = add_series(0, "A");
  run<MoveLineCommand>(*a, other->plot_list()[0]->record_uid());
  EXPECT_TRUE(plot_lines(cell(0)).empty());
  ASSERT_EQ(plot_lines(*other->plot_list()[0]).size(), 1u);
  EXPECT_FALSE(bus().undo_label(other->record_uid()));
  // The first series of a tab brings its X range along.
  EXPECT_EQ(other->plot_list()[0]->axis(plot::AxisSlot::X1).min(), 0.0);
  EXPECT_EQ(other->plot_list()[0]->axis(plot::AxisSlot::X1).max(), 3.0);
  bus().undo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(plot_lines(*other->plot_list()[0]).empty());
}

TEST_F(SeriesEditTest, DeleteAndUndoRestoreTheSeriesWholeInItsSlot) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B", SeriesType::Scatter, true, {1, 1, 3, 1, 1, 0});
  auto c = add_series(0, "C");
  auto band = add_band(*a);
  run<DeleteLineCommand>(*a);
  EXPECT_EQ(labels(0), (std::vector<std::string>{"B on Y2", "C"}));
  EXPECT_FALSE(band->parent());
  run<DeleteLineCommand>(*b);
  EXPECT_FALSE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  bus().undo(tab->record_uid());
  bus().undo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"A", "B on Y2", "C"}));
  auto restored = live(*b);
  EXPECT_EQ(restored->kind(), plot::ItemKind::Scatter);
  EXPECT_EQ(restored->y_axis, plot::AxisSlot::Y2);
  EXPECT_TRUE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  EXPECT_EQ(series_transforms(*restored), (TransformValues{1, 1, 3, 1, 1, 0}));
  EXPECT_EQ(restored->color, kPalette[1]);
  EXPECT_EQ(band->parent(), &cell(0));
  EXPECT_EQ(bus().undo_label(tab->record_uid()), std::nullopt);
  bus().redo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"B on Y2", "C"}));
  (void)c;
}

// An undone delete or move puts each band of the series back where it stood among the cell's
// items (the drawing order), wherever it had been placed: after other series too. A series moved
// back by a new move comes last, its bands right after it.
TEST_F(SeriesEditTest, UndoingADeleteOrAMoveGivesEachBandItsPlaceAmongTheCellsItems) {
  struct Band {
    const char* of;
    const char* before;  // the series it is moved in front of; null: it stays last
  };
  enum class Edit { delete_line, delete_others_of_c, move_to_other_cell };
  const struct {
    const char* what;
    std::vector<Band> bands;
    std::vector<std::string> order;            // the cell's series and bands ("~A": a band of A)
    Edit edit;                                 // of the series of the first band, but as named
    std::vector<std::string> moved_back = {};  // after a redo and a new move back
  } cases[] = {
      {"after the other series", {{"A", nullptr}}, {"A", "B", "C", "~A"}, Edit::delete_line},
      {"right after its series", {{"A", "B"}}, {"A", "~A", "B", "C"}, Edit::delete_line},
      {"two bands apart",
       {{"B", "C"}, {"B", nullptr}},
       {"A", "B", "~B", "C", "~B"},
       Edit::delete_line},
      {"bands of series deleted together",
       {{"A", nullptr}, {"B", nullptr}},
       {"A", "B", "C", "~A", "~B"},
       Edit::delete_others_of_c},
      {"moved, after the other series",
       {{"A", nullptr}},
       {"A", "B", "C", "~A"},
       Edit::move_to_other_cell,
       {"B", "C", "A", "~A"}},
      {"moved, right after its series",
       {{"A", "B"}},
       {"A", "~A", "B", "C"},
       Edit::move_to_other_cell,
       {"B", "C", "A", "~A"}},
      {"moved, two bands apart",
       {{"B", "C"}, {"B", nullptr}},
       {"A", "B", "~B", "C", "~B"},
       Edit::move_to_other_cell,
       {"A", "C", "B", "~B", "~B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));  // cells of its own
    tab->change_subplot_count(2, 1);
    std::map<std::string, std::shared_ptr<plot::PlotSeries>> series;
    for (const char* name : {"A", "B", "C"}) series[name] = add_series(0, name);
    for (const Band& band : c.bands) {
      auto item = add_band(*series[band.of]);
      ASSERT_TRUE(item);
      if (band.before) cell(0).attach_before(item, *series[band.before]);
    }
    const auto order = [&] {
      std::map<const gui::Item*, std::string> band_of;
      for (const auto& line : plot_lines(cell(0)))
        for (const auto& band : confidence_bands_of(*line))
          band_of[band.get()] = "~" + line->label();
      std::vector<std::string> shown;
      for (const auto& child : cell(0).children()) {
        if (const auto it = band_of.find(child.get()); it != band_of.end())
          shown.push_back(it->second);
        else if (const auto* line = dynamic_cast<const plot::PlotSeries*>(child.get()))
          shown.push_back(line->label());
      }
      return shown;
    };
    ASSERT_EQ(order(), c.order);
    const auto& edited = series[c.bands.front().of];
    switch (c.edit) {
      case Edit::delete_line:
        run<DeleteLineCommand>(*edited);
        break;
      case Edit::delete_others_of_c:
        run<DeleteOtherLinesCommand>(*series["C"]);
        break;
      case Edit::move_to_other_cell:
        run<MoveLineCommand>(*edited, cell(1).record_uid());
        break;
    }
    bus().undo(tab->record_uid());
    EXPECT_EQ(order(), c.order);
    bus().redo(tab->record_uid());
    bus().undo(tab->record_uid());
    EXPECT_EQ(order(), c.order) << "again after a redo";
    if (c.edit != Edit::move_to_other_cell) continue;
    bus().redo(tab->record_uid());
    run<MoveLineCommand>(*live(*edited), cell(0).record_uid());
    EXPECT_EQ(order(), c.moved_back) << "moved back by a new move";
  }
}

// An undone delete gives each series its document record back, under its uid and in its slot,
// and a hidden series comes back hidden.
TEST_F(SeriesEditTest, UndoingADeleteGivesTheSeriesRecordsBackUnderTheirUidsInTheirSlots) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  add_series(0, "C");
  const auto uids = [&] {
    std::vector<document::Id> held;
    for (const auto& series : live_document().cell(cell(0).record_uid()).series)
      held.push_back(series.uid);
    return held;
  };
  const auto items = [&] {
    std::vector<document::Id> shown;
    for (const auto& line : plot_lines(cell(0))) shown.push_back(series_record_uid(*line));
    return shown;
  };
  live_document().show_series(series_record_uid(*a), false);
  const auto before = uids();
  ASSERT_EQ(before.size(), 3u);
  struct Case {
    const char* name;
    std::function<void()> run;
    std::size_t left;
  };
  const Case cases[] = {
      {"one", [&] { run<DeleteLineCommand>(*live(*a)); }, 2},
      {"the others", [&] { run<DeleteOtherLinesCommand>(*live(*b)); }, 1},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    step.run();
    EXPECT_EQ(uids().size(), step.left);
    bus().undo(tab->record_uid());
    EXPECT_EQ(uids(), before);
    EXPECT_EQ(items(), before);
    EXPECT_FALSE(live_document().series(before[0]).enabled);
    EXPECT_FALSE(live(*a)->enabled());
    bus().redo(tab->record_uid());
    bus().undo(tab->record_uid());
    EXPECT_EQ(uids(), before) << "after a redo";
    EXPECT_EQ(bound_series(before[0]), live(*a));
  }
}

// A command that takes the series a cell's module works on away hands the module on in the same
// step: to another line or stairs series of the cell with the same legend label, else to the
// first of them, else to none. Undo gives the module its series back by uid; redo hands it on
// again.
TEST_F(SeriesEditTest, AModuleWhoseSeriesLeavesItsCellIsHandedOnInTheSameUndoStep) {
  struct Made {
    const char* name;
    SeriesType type = SeriesType::Line;
    bool y2 = false;
  };
  using Series = std::vector<std::shared_ptr<plot::PlotSeries>>;
  struct Case {
    const char* what;
    std::vector<Made> made;  // on the first cell; the module works on the first
    std::function<void(const Series&)> take;
    int next;  // the series the module takes, by its place in `made`; -1 for none
  };
  const auto delete_first = [this](const Series& s) { run<DeleteLineCommand>(*s[0]); };
  const Case cases[] = {
      {"deleted: a scatter is never taken",
       {{"A"}, {"B", SeriesType::Scatter}, {"C", SeriesType::Stairs}},
       delete_first,
       2},
      {"deleted: the one of the same label comes before the first",
       {{"A"}, {"B"}, {"A", SeriesType::Stairs}},
       delete_first,
       2},
      {"deleted: the label is the legend's, so the same name on Y2 is another",
       {{"A"}, {"B"}, {"A", SeriesType::Line, true}},
       delete_first,
       1},
      {"deleted with only a scatter left: none",
       {{"A"}, {"B", SeriesType::Scatter}},
       delete_first,
       -1},
      {"moved to another cell",
       {{"A"}, {"B"}},
       [this](const Series& s) { run<MoveLineCommand>(*s[0], cell(1).record_uid()); },
       1},
      {"deleted with the other series but one",
       {{"A"}, {"B"}, {"C"}},
       [this](const Series& s) { run<DeleteOtherLinesCommand>(*s[2]); },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    tab->change_subplot_count(2, 1);
    Series series;
    for (const Made& made : c.made) series.push_back(add_series(0, made.name, made.type, made.y2));
    const document::Id first = series_record_uid(*series[0]);
    analysis_host(cell(0)).write_settings(
        {{"module_type", "fft"}, {"module_active", true}, {"selected_series", SeriesRef{first}}});
    const auto analysed = [&] {
      return analysed_series(live_document().cell(cell(0).record_uid()));
    };
    const document::Id next = c.next < 0 ? 0 : series_record_uid(*series[c.next]);
    c.take(series);
    EXPECT_EQ(analysed(), next);
    bus().undo(tab->record_uid());
    EXPECT_EQ(analysed(), first);
    EXPECT_EQ(series_record_uid(*analysis_host(cell(0)).selected_series()), first);
    bus().redo(tab->record_uid());
    EXPECT_EQ(analysed(), next);
  }
}

// A series moved to another tab, which the target's module took there: undoing the move in the
// source tab takes it from that module too, and the redo gives it back.
TEST_F(SeriesEditTest, UndoingAMoveHandsOnTheModuleOfTheTargetThatTookTheSeries) {
  auto other = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 2"));
  PlotCell& target = *other->plot_list()[0];
  auto a = add_series(0, "A");
  const document::Id a_uid = series_record_uid(*a);
  run<MoveLineCommand>(*a, target.record_uid());
  const document::Id b_uid = series_record_uid(*plot_record(target, "B"));
  analysis_host(target).write_settings(
      {{"module_type", "fft"}, {"module_active", true}, {"selected_series", SeriesRef{a_uid}}});
  const auto analysed = [&] { return analysed_series(live_document().cell(target.record_uid())); };
  bus().undo(tab->record_uid());
  EXPECT_EQ(analysed(), b_uid);
  bus().redo(tab->record_uid());
  EXPECT_EQ(analysed(), a_uid);
  EXPECT_EQ(analysis_host(target).selected_series(), bound_series(a_uid));
}

TEST_F(SeriesEditTest, ReorderSwapsNeighboursAndTheirColoursAndRefusesAtTheEnds) {
  auto a = add_series(0, "A");
  auto band = add_band(*a);
  auto b = add_series(0, "B");
  auto c = add_series(0, "C");
  run<ReorderLineCommand>(*b, -1);
  EXPECT_EQ(labels(0), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(b->color, kPalette[0]);
  EXPECT_EQ(a->color, kPalette[1]);
  EXPECT_EQ(cell(0).children()[2], band);  // the band stays after A
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Series Up");
  bus().undo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"A", "B", "C"}));
  run<MoveLineToEndCommand>(*a, false);
  EXPECT_EQ(labels(0), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Series to Bottom");
  bus().undo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"A", "B", "C"}));
  const auto refused = [](auto make, const char* message) {
    try {
      make();
      ADD_FAILURE() << message;
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  refused([&] { make<ReorderLineCommand>(*a, -1); }, "Series is already at that end of the legend");
  refused([&] { make<ReorderLineCommand>(*c, 1); }, "Series is already at that end of the legend");
  refused([&] { make<ReorderLineCommand>(*b, 2); }, "direction must be -1 (up) or +1 (down)");
  refused([&] { make<MoveLineToEndCommand>(*a, true); },
          "Series is already at that end of the legend");
  refused([&] { make<MoveLineToEndCommand>(*c, false); },
          "Series is already at that end of the legend");
}

TEST_F(SeriesEditTest, HideOthersAndShowAllUndoToTheFlagsBefore) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  auto c = add_series(0, "C");
  live_document().show_series(series_record_uid(*c), false);
  run<HideOtherLinesCommand>(*b, false);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Hide Other Series");
  EXPECT_FALSE(a->enabled());
  EXPECT_TRUE(b->enabled());
  bus().undo(tab->record_uid());
  EXPECT_TRUE(a->enabled());
  EXPECT_FALSE(c->enabled());
  run<HideOtherLinesCommand>(*a, true);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Show All Series");
  EXPECT_TRUE(c->enabled());
  run<DeleteLineCommand>(*b);
  run<HideOtherLinesCommand>(*a, false);
  bus().undo(tab->record_uid());  // the hide
  EXPECT_TRUE(c->enabled());
}

TEST_F(SeriesEditTest, DeleteOthersUndoRebuildsTheLegendOrderAndForwardsTheOldItems) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  auto c = add_series(0, "C");
  auto d = add_series(0, "D");
  run<DeleteOtherLinesCommand>(*c);
  EXPECT_EQ(labels(0), (std::vector<std::string>{"C"}));
  EXPECT_EQ(c->color, kPalette[0]);
  bus().undo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(plot_lines(cell(0))[2], c);
  EXPECT_EQ(live(*a), plot_lines(cell(0))[0]);
  EXPECT_EQ(c->color, kPalette[2]);
  bus().redo(tab->record_uid());
  EXPECT_EQ(labels(0), (std::vector<std::string>{"C"}));
  try {
    make<DeleteOtherLinesCommand>(*c);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "No other series on this plot");
  }
  (void)b;
  (void)d;
}

TEST_F(SeriesEditTest, LaterCommandsFollowTheSeriesThroughRebuilds) {
  auto a = add_series(0, "A");
  run<RenameLineCommand>(*a, "Speed");
  run<MoveLineCommand>(*a, cell(1).record_uid());
  run<ChangeSeriesTypeCommand>(*live(*a), "scatter");
  bus().undo(tab->record_uid());
  bus().undo(tab->record_uid());
  bus().undo(tab->record_uid());  // the rename acts on the item rebuilt twice since
  EXPECT_EQ(labels(0), (std::vector<std::string>{"A"}));
  bus().redo(tab->record_uid());
  bus().redo(tab->record_uid());
  bus().redo(tab->record_uid());
  EXPECT_EQ(labels(1), (std::vector<std::string>{"Speed"}));
  EXPECT_EQ(live(*a)->kind(), plot::ItemKind::Scatter);
}

TEST_F(SeriesEditTest, ALegendDropOnAnotherCellMovesAsOneStepAndOnItsOwnCellDoesNothing) {
  auto a = add_series(0, "A");
  show_drag_tooltip(*tab, a->label());
  handle_legend_drop(*tab, cell(0), a);
  EXPECT_FALSE(drag_tooltip(*tab));
  EXPECT_FALSE(bus().undo_label(tab->record_uid()));
  handle_legend_drop(*tab, cell(1), a);
  EXPECT_EQ(labels(1), (std::vector<std::string>{"A"}));
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Line");
}

// The entries are made when the popup is first opened: a series whose popup never opens holds
// none.
TEST_F(SeriesEditTest, NewSeriesGetTheCommandEntriesInTheirLegendPopup) {
  auto a = add_series(0, "A", SeriesType::Scatter);
  EXPECT_TRUE(a->children().empty());
  a->make_legend_popup();
  for (const char* entry :
       {"Rename", "Change Series Type", "Move to Secondary Y-Axis", "Move Series", "To Plot",
        "Hide Others", "Show All", "Delete Others", "Delete"})
    EXPECT_TRUE(a->find(entry)) << entry;
  auto scatter = a->find_as<gui::MenuItem>("Scatter");
  ASSERT_TRUE(scatter);
  EXPECT_TRUE(scatter->checked);
  EXPECT_FALSE(scatter->enabled());
  ASSERT_TRUE(a->legend_drag_source);
  EXPECT_FALSE(a->legend_drag_source->enabled);  // a drag begins only off the entry
}

// Each entry of the legend popup edits its series' record as one undo step of the tab, and the
// undo gives the legend back as it was.
TEST_F(SeriesEditTest, EachLegendPopupEntryIsOneUndoStepOfItsTab) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  add_series(0, "C");
  using Labels = std::vector<std::string>;
  const Labels before{"A", "B", "C"};
  const struct {
    const char* entry;
    const char* undo_label;
    Labels after;
    int shown;  // series of the cell drawn after the edit
  } cases[] = {
      {"Rename", "Rename Line", {"A", "Speed", "C"}, 3},
      {"Scatter", "Change to Scatter", before, 3},
      {"Move to Secondary Y-Axis", "Move to Secondary Y-Axis", {"A", "B on Y2", "C"}, 3},
      {"Up", "Move Series Up", {"B", "A", "C"}, 3},
      {"Down", "Move Series Down", {"A", "C", "B"}, 3},
      {"To Top", "Move Series to Top", {"B", "A", "C"}, 3},
      {"To Bottom", "Move Series to Bottom", {"A", "C", "B"}, 3},
      {"Hide Others", "Hide Other Series", before, 1},
      {"Show All", "Show All Series", before, 3},
      {"Delete Others", "Delete Other Series", {"B"}, 1},
      {"Delete", "Delete Line", {"A", "C"}, 2},
  };
  const auto shown = [&] {
    int count = 0;
    for (const auto& line : plot_lines(cell(0))) count += line->enabled() ? 1 : 0;
    return count;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto line = live(*b);
    line->make_legend_popup();
    if (std::string_view(c.entry) == "Rename") {
      auto field = line->find_as<gui::InputText>("##rename");
      ASSERT_TRUE(field);
      field->value = "Speed";
      for (const auto& fn : field->hooks.callback.fns()) fn(*field);
    } else {
      auto entry = line->find(c.entry);
      ASSERT_TRUE(entry);
      for (const auto& fn : entry->hooks.callback.fns()) fn(*entry);
    }
    EXPECT_EQ(labels(0), c.after);
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(bus().undo_label(tab->record_uid()), c.undo_label);
    bus().undo(tab->record_uid());
    EXPECT_EQ(labels(0), before);
    EXPECT_EQ(shown(), 3);
    EXPECT_EQ(live(*b)->kind(), plot::ItemKind::Line);
  }
  (void)a;
}

// Move targets: every other shown cell of every tab and book, in the grid's placement.
TEST(MoveTargetsTest, ListsOtherCellsPerBookAndTab) {
  install_series_edit();
  gui::TabBar books;
  auto book = add_plot_book(books, "Book 1");
  auto bar = find_tab_bar(*book);
  auto first = subplot_of(*bar->children().front());
  ASSERT_TRUE(first);
  auto second = add_subplot(*bar, "Grid");
  second->change_subplot_count(2, 2);
  second->plot_list()[3]->set_title("Voltage");
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{0, 1}, std::vector<float>{0, 1}));
  auto line = plot_record(*first->plot_list()[0], "A", draw_data, {});

  gui::Menu menu("To Plot");
  fill_move_targets(menu, *line, *first, {});
  std::vector<std::string> entries;
  for (const auto& child : menu.children()) entries.push_back(child->label());
  EXPECT_EQ(entries, (std::vector<std::string>{"Book 1", "Grid"}));
  std::vector<std::string> cells;
  for (const auto& child : menu.children().back()->children()) cells.push_back(child->label());
  // Cells are placed column by column: cell 1 is row 1 of column 0.
  EXPECT_EQ(cells, (std::vector<std::string>{"Subplot (0, 0)", "Subplot (1, 0)", "Subplot (0, 1)",
                                             "Subplot (1, 1) - Voltage"}));

  second->change_subplot_count(1, 1);
  auto own = plot_record(*second->plot_list()[0], "B", draw_data->shallow_copy(), {});
  gui::Menu alone("To Plot");
  first->tab()->remove();
  fill_move_targets(alone, *own, *second, {});
  ASSERT_EQ(alone.children().size(), 1u);
  EXPECT_EQ(alone.children().front()->label(), "No other plots");
  EXPECT_FALSE(alone.children().front()->enabled());
}

// A series drawn anew (another type, another cell, an undone delete) gets a downsampling pass of
// each tab it left or joined, once however many of its changes came together; a change that
// draws nothing anew gets none.
TEST_F(SeriesEditTest, ASeriesDrawnAnewGetsOnePassOfEachTabItLeftOrJoined) {
  auto other = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 2"));
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  auto c = add_series(0, "C");
  std::map<const CellGrid*, int> passes;
  const core::ScopedOverride<decltype(SeriesServices::force_downsample)> counting{
      core::app().services<SeriesServices>().force_downsample,
      [&](CellGrid& grid) { ++passes[&grid]; }};
  struct Step {
    const char* what;
    std::function<void()> make;
    int here, there;  // the passes of `tab` and of `other`
  };
  const Step steps[] = {
      {"a type change", [&] { run<ChangeSeriesTypeCommand>(*live(*a), "stairs"); }, 1, 0},
      {"its undo", [&] { bus().undo(tab->record_uid()); }, 1, 0},
      {"a move to the tab's other cell",
       [&] { run<MoveLineCommand>(*live(*a), cell(1).record_uid()); }, 1, 0},
      {"a move to another tab",
       [&] { run<MoveLineCommand>(*live(*b), other->plot_list()[0]->record_uid()); }, 1, 1},
      {"its undo", [&] { bus().undo(tab->record_uid()); }, 1, 1},
      {"a delete", [&] { run<DeleteLineCommand>(*live(*b)); }, 0, 0},
      {"its undo", [&] { bus().undo(tab->record_uid()); }, 1, 0},
      {"a rename", [&] { run<RenameLineCommand>(*live(*b), "Bee"); }, 0, 0},
      {"a move up the legend", [&] { run<ReorderLineCommand>(*live(*c), -1); }, 0, 0},
      {"an axis change", [&] { run<SetLineYAxisCommand>(*live(*b), true); }, 0, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    passes.clear();
    step.make();
    EXPECT_EQ(passes[tab.get()], step.here);
    EXPECT_EQ(passes[other.get()], step.there);
  }
}

// The start-up runs again for each main window a test builds: a second install of the series
// edit or of the tabs' LIVE controls adds no second decoration to the new series items.
TEST(ItemDecorationTest, EachInstallAddsItsDecorationOnce) {
  auto& decorations = core::app().services<SeriesServices>().decorate_item;
  const core::ScopedOverride none(decorations, std::decay_t<decltype(decorations)>{});
  const core::ScopedOverride moves(core::app().services<SeriesServices>().move_series);
  const core::ScopedOverride parts(core::app().services<PlotTabParts>());
  for (int round = 1; round <= 2; ++round) {
    install_series_edit();
    live::install_tab_controls();
    EXPECT_EQ(decorations.size(), 2u) << "after install " << round;
  }
}

}  // namespace
}  // namespace trazzo::plotting
