// Copies and moves of plot tabs, their labels, and a tab dragged to a new place.

#include "ui/workspace_fixture.hpp"

namespace trazzo::workspace {
namespace {

TEST_F(WorkspaceUiTest, DuplicatesAndMovesKeepGridAndCells) {
  build_workspace();
  auto book1 = tabs(*books()).at(0);
  auto book2 = tabs(*books()).at(1);
  auto source = plot_tabs(*book1).at(0);
  const Json original = to_json(plotting::capture_tab(*source, {}));
  const auto same_content = [&](const gui::Tab& tab) {
    Json copy = to_json(plotting::capture_tab(tab, {}));
    copy["name"] = original["name"];
    const auto diff = nlohmann::json::diff(nlohmann::json(original), nlohmann::json(copy));
    EXPECT_EQ(diff.dump(), "[]");
    return diff.empty();
  };

  duplicate_plot(*source);
  ui.frame(2);
  auto labels = plot_tabs(*book1);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[2]->label(), "Plot 1 Copy");
  EXPECT_TRUE(same_content(*labels[2]));
  duplicate_plot(*source);
  EXPECT_EQ(plot_tabs(*book1).at(3)->label(), "Plot 1 Copy 2");

  duplicate_book(*book1);
  ui.frame(2);
  auto copy = tabs(*books()).at(2);
  EXPECT_EQ(copy->label(), "Book 1 Copy");
  ASSERT_EQ(plot_tabs(*copy).size(), 4u);
  EXPECT_EQ(plot_tabs(*copy)[0]->label(), "Plot 1");
  EXPECT_TRUE(same_content(*plot_tabs(*copy)[0]));

  move_plot_to_book(*source, *book2);
  ui.frame(2);
  EXPECT_EQ(plot_tabs(*book1).size(), 3u);
  ASSERT_EQ(plot_tabs(*book2).size(), 2u);
  auto moved = plot_tabs(*book2)[1];
  EXPECT_EQ(moved->label(), "Plot 1 2");
  EXPECT_TRUE(same_content(*moved));
  const auto* colours = moved->data<plotting::PlotTabData>();
  ASSERT_TRUE(colours && colours->color_index);
  EXPECT_EQ(*colours->color_index, book2->data<plotting::BookTabData>()->color_index);
}

TEST_F(WorkspaceUiTest, TabMenuDuplicatesAndMovesPlots) {
  build_workspace();
  auto book2 = tabs(*books()).at(1);  // the book on show
  auto tab = plot_tabs(*book2).at(0);
  ui.click(*tab, gui::MouseButton::right);
  ui.frame(3);
  ASSERT_TRUE(ui.find("Duplicate Plot"));
  ASSERT_TRUE(ui.find("Move to Book"));
  ui.click(*ui.find("Duplicate Plot"));
  ui.frame(3);
  EXPECT_EQ(plot_tabs(*book2).back()->label(), "Plot 1 Copy");
  EXPECT_TRUE(core::workspace_state().dirty());
}

// A book or plot tab dragged past its neighbour stands there on screen, in the item tree, in
// the live document and in the saved file, and the workspace opens again with that order.
TEST_F(WorkspaceUiTest, ATabDraggedPastItsNeighbourIsSavedAndReopenedInItsNewPlace) {
  struct Case {
    const char* name;
    bool book;
  };
  const Case cases[] = {{"plot tab", false}, {"book", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::new_workspace_callback();
    ui.frame(3);
    const auto bar = [&]() -> std::shared_ptr<gui::Item> {
      return c.book ? books() : plotting::find_tab_bar(*tabs(*books()).at(0));
    };
    for (int i = 0; i < 2; ++i) {
      if (c.book)
        plotting::add_plot_book(*books());
      else
        plotting::add_subplot(*plotting::find_tab_bar(*tabs(*books()).at(0)));
    }
    ui.frame(3);
    const auto labels = [&] {
      std::vector<std::string> out;
      for (const auto& tab : tabs(*bar())) out.push_back(tab->label());
      return out;
    };
    const auto drawn = [&] {
      auto shown = tabs(*bar());
      std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return a->state().rect.min.x < b->state().rect.min.x;
      });
      std::vector<std::string> out;
      for (const auto& tab : shown) out.push_back(tab->label());
      return out;
    };
    const std::string first = c.book ? "Book 1" : "Plot 1";
    const std::string second = c.book ? "Book 2" : "Plot 2";
    const std::string third = c.book ? "Book 3" : "Plot 3";
    const std::vector<std::string> moved{second, first, third};

    core::workspace_state().mark_saved(home.path() / "before.trazzo");
    const auto dragged = tabs(*bar()).at(0);
    const gui::Rect from = dragged->state().rect;
    ui.drag(from.center(), {from.center().x + from.width() * 1.2f, from.center().y});
    ui.frame(4);
    EXPECT_EQ(drawn(), moved);
    EXPECT_EQ(labels(), moved);
    EXPECT_TRUE(core::workspace_state().dirty());
    std::vector<std::string> in_document;
    const auto& records = plotting::live_document().document().plot_books;
    if (c.book)
      for (const auto& book : records) in_document.push_back(book.name);
    else
      for (const auto& tab : *records.at(0).plots) in_document.push_back(tab.name);
    EXPECT_EQ(in_document, moved);

    const auto path = home.path() / (std::string(c.name) + ".trazzo");
    save_workspace_to(path);
    settle();
    const Json saved = core::yaml_load(manifest_of(path))["workspace"]["plot_books"];
    std::vector<std::string> in_file;
    if (c.book)
      for (const auto& book : saved) in_file.push_back(book["name"]);
    else
      for (const auto& tab : saved[0]["plots"]) in_file.push_back(tab["name"]);
    EXPECT_EQ(in_file, moved);

    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(path);
    settle();
    EXPECT_EQ(labels(), moved);
    EXPECT_EQ(drawn(), moved);
    if (c.book)
      ui.save_screenshot("dragged_book_reopened");
    else
      ui.save_screenshot("dragged_plot_tab_reopened");
  }
}

TEST(TabCopyLabels, NumbersStartAtTwoAndSkipTakenOnes) {
  EXPECT_EQ(copy_label({"A"}, "A"), "A Copy");
  EXPECT_EQ(copy_label({"A", "A Copy", "A Copy 3"}, "A"), "A Copy 2");
  EXPECT_EQ(copy_label({"Plot 1 Copy"}, "Plot 1 Copy"), "Plot 1 Copy Copy");
  EXPECT_EQ(moved_label({"Plot 2"}, "Plot 3"), "Plot 3");
  EXPECT_EQ(moved_label({"Plot 1", "Plot 1 2"}, "Plot 1"), "Plot 1 3");
  EXPECT_EQ(moved_label({"plot 1"}, "Plot 1"), "Plot 1");
}

// A linked line copied with its tab is one group in two tabs. Saved and opened again: a drag of
// it in the tab on show moves the copies of the tab not shown yet, its undo and redo move them
// all, and the saved file holds one x for the group; opened again, "Delete All Linked Lines" in
// the tab on show takes the other tab's copies too. The other tab, shown afterwards, shows each.
TEST_F(WorkspaceUiTest, ALinkedLineOfTwoTabsMovesAndGoesWholeAfterAReopen) {
  const auto tab_at = [&](std::size_t i) -> plotting::PlotTab& {
    return *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(i));
  };
  {
    auto& first = tab_at(0);
    commands::bus().dispatch(plotting::tab_command<plotting::AddLinkedVLineCommand>(
        first.record_uid(), first.plot_list()[0]->record_uid(), 2.0));
    plotting::duplicate_plot(*plot_tabs(*tabs(*books()).at(0)).at(0));
  }
  ASSERT_EQ(plot_tabs(*tabs(*books()).at(0)).size(), 2u);
  const auto path = home.path() / "linked.trazzo";
  save_and_reopen(path);

  // The group's x in a tab's records, on the items of a tab, and in the saved file.
  const auto held_xs = [&](const plotting::PlotTab& widget) {
    std::vector<double> xs;
    for (const document::Cell& cell :
         document::live_document().tab(widget.record_uid()).grid->plots)
      for (const document::Markup& record : cell.markup)
        if (record.kind == "LinkedVLine")
          xs.push_back(record.fields.at("x_position").get<double>());
    return xs;
  };
  const auto shown_xs = [&](plotting::PlotTab& widget) {
    std::vector<double> xs;
    for (const auto& cell : widget.plot_list())
      for (const auto& line : plotting::annotation_items<plotting::LinkedVLine>(*cell))
        xs.push_back(line->x());
    return xs;
  };
  const auto saved_xs = [&] {
    std::set<double> xs;
    const Json read = core::yaml_load(manifest_of(path));
    for (const auto& plot : read["workspace"]["plot_books"][0]["plots"])
      for (const auto& cell : plot["subplots"][0]["plots"])
        for (const auto& record : cell["annotations"])
          if (record["type"] == "LinkedVLine") xs.insert(record["x_position"].get<double>());
    return xs;
  };
  const auto at = [](double x) { return std::vector<double>(plotting::kCellCount, x); };
  // Where data X `x` stands on the screen, halfway up the first cell of `widget`.
  const auto screen = [](plotting::PlotTab& widget, double x) {
    auto& cell = *widget.plot_list()[0];
    const auto& area = cell.layout()->plot_area;
    const auto mx = cell.axis(plot::AxisSlot::X1).mapping(false, area);
    return ImVec2{static_cast<float>(mx.to_px(x)), static_cast<float>(0.5 * (area.y0 + area.y1))};
  };
  const auto show = [&](plotting::PlotTab& widget) {
    plotting::find_tab_bar(*tabs(*books()).at(0))->select(*widget.tab());
    ASSERT_TRUE(ui.frames_until([&] { return widget.cells_built() && !widget.restoring(); }));
    ui.frame(3);
  };

  {
    auto& shown = tab_at(1);
    auto& other = tab_at(0);
    ASSERT_TRUE(shown.cells_built());
    ASSERT_FALSE(other.cells_built());
    ASSERT_EQ(held_xs(other), at(2.0));
    shown.plot_list()[0]->axis(plot::AxisSlot::X1).set_range(0.0, 4.0);
    ui.frame(3);
    ui.drag(screen(shown, 2.0), screen(shown, 3.0));
    ui.frame(3);
    ASSERT_EQ(commands::bus().undo_label(shown.record_uid()), "Move Linked Vertical Line");
    const double moved = held_xs(shown).at(0);
    EXPECT_NEAR(moved, 3.0, 0.2);
    EXPECT_EQ(held_xs(shown), at(moved));
    EXPECT_EQ(held_xs(other), at(moved)) << "the copies of the tab not shown moved with it";
    commands::bus().undo(shown.record_uid());
    EXPECT_EQ(held_xs(other), at(2.0));
    EXPECT_EQ(shown_xs(shown), at(2.0));
    commands::bus().redo(shown.record_uid());
    EXPECT_EQ(held_xs(other), at(moved));
    save_workspace_to(path);
    settle();
    EXPECT_EQ(saved_xs(), std::set<double>{moved}) << "one x for the group in the file";
    ASSERT_FALSE(other.cells_built());
    show(other);
    EXPECT_EQ(shown_xs(other), at(moved));
    // Drawn where it moved, in its group's colour, from the top of the plot to its foot.
    auto& cell = *other.plot_list()[0];
    cell.axis(plot::AxisSlot::X1).set_range(0.0, 4.0);
    ui.frame(3);
    const auto line = plotting::annotation_items<plotting::LinkedVLine>(cell).front();
    const ui_test::Pixel colour{line->color().r, line->color().g, line->color().b};
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot("linked_line_moved_in_the_tab_shown_afterwards");
    const auto& area = cell.layout()->plot_area;
    const int column = static_cast<int>(screen(other, moved).x);
    int on_line = 0;
    for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
      for (int x = column - 2; x <= column + 2; ++x)
        if (ui_test::near(ui_test::pixel_at(shot, x, y), colour, 12)) {
          ++on_line;
          break;
        }
    EXPECT_GT(on_line, static_cast<int>(0.8f * (area.y1 - area.y0)));
  }

  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  auto& shown = tab_at(1);
  auto& other = tab_at(0);
  ASSERT_FALSE(other.cells_built());
  const double moved = held_xs(shown).at(0);
  ui.click(screen(shown, moved), gui::MouseButton::right);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Delete All Linked Lines") != nullptr; }));
  ui.click(*ui.find("Delete All Linked Lines"));
  ASSERT_TRUE(ui.frames_until([&] { return shown_xs(shown).empty(); }));
  EXPECT_TRUE(held_xs(other).empty()) << "the group went from the tab not shown too";
  ASSERT_FALSE(other.cells_built());
  show(other);
  EXPECT_TRUE(shown_xs(other).empty());
  ui.save_screenshot("linked_line_gone_from_the_tab_shown_after_the_delete");
  save_workspace_to(path);
  settle();
  EXPECT_TRUE(saved_xs().empty());
}

}  // namespace
}  // namespace trazzo::workspace
