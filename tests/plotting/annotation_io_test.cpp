// The saved form of a cell's markup: what each item writes, which free labels are left out,
// and the items rebuilt from the records, bad records included.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/annotations/annotation_kinds.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "support/cell_records.hpp"
#include "support/fresh_document.hpp"
#include "support/loaded_markup.hpp"

namespace trazzo::plotting {
namespace {

// The live document's record of a cell, which a capture reads.
const document::Cell& record_of(const PlotCell& cell) {
  return live_document().cell(cell.record_uid());
}

class AnnotationIoTest : public test::FreshDocumentTest {
 protected:
  // Rebuilds the markup of `records`, a list as a workspace file holds it.
  static void rebuild_records(PlotCell& cell, const Json& records) {
    test::load_markup(cell, test::read_markup_list(records));
  }
  std::shared_ptr<PlotTab> new_tab() {
    auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot"));
    tab->change_subplot_count(2, 1);
    return tab;
  }
  // A free text annotation, as a workspace file gives a cell one.
  static void add_free_label(const PlotCell& cell, const std::string& text, double x, double y) {
    live_document().add_markup(cell.record_uid(),
                               {"PlotAnnotation", {{"x", x}, {"y", y}, {"text", text}}});
  }
  template <class T>
  static std::size_t count(const plot::Plot& cell) {
    return markup_items<T>(cell).size();
  }
};

TEST_F(AnnotationIoTest, EachItemWritesItsRecordAndItsOwnLabelsStayOut) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  add_vertical_line(cell, 2.0);
  add_horizontal_line(cell, 3.0, "Y2");
  add_annotation(cell, {1.0, 4.0}, "Peak", plot::Rgba{1, 2, 3, 255});
  add_linked_vertical_line(cell, 6.0);
  add_free_label(cell, "note", 8.0, 9.0);
  // The items' own labels as older files wrote them.
  add_free_label(cell, "100.000", 2.0005, 100.0);
  add_free_label(cell, "t=5.000s", 5.0, 3.0);
  add_free_label(cell, "Peak", 1.0, 4.0);
  add_free_label(cell, "kept", 1.0, 7.0);  // the point's x, but not its y
  add_free_label(cell, "fault inception", 2.0, 0.8);

  const Json records = test::as_json(document::saved_markup(record_of(cell)));
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0],
            Json({{"type", "PlotAnnotation"}, {"x", 8.0}, {"y", 9.0}, {"text", "note"}}));
  EXPECT_EQ(records[1]["text"], "kept");
  EXPECT_EQ(records[2]["text"], "fault inception");
  EXPECT_EQ(records[3]["type"], "VerticalLineAnnotation");
  EXPECT_EQ(records[3]["x_position"], 2.0);
  EXPECT_EQ(records[3]["color"].size(), 3u);
  EXPECT_EQ(records[3]["show_intersections"], true);
  EXPECT_EQ(records[4]["type"], "HorizontalLineAnnotation");
  EXPECT_EQ(records[4]["y_axis"], "Y2");
  EXPECT_EQ(records[5], Json({{"type", "DragPoint"},
                              {"x", 1.0},
                              {"y", 4.0},
                              {"text", "Peak"},
                              {"color", {1, 2, 3, 255}},
                              {"radius", 2.0}}));
  EXPECT_EQ(records[6]["type"], "LinkedVLine");
  const auto id = records[6]["shared_line_id"].get<std::string>();
  EXPECT_EQ(
      test::as_json(document::saved_markup(record_of(*tab->plot_list()[1])))[0]["shared_line_id"],
      id);
}

// A free label is judged against the records a capture writes, not against the items: a line
// dragged away from the label, whose drag has not ended, still writes its record where the label
// stands, so the label stays out; a line whose record moved away keeps it.
TEST_F(AnnotationIoTest, AFreeLabelIsLeftOutWhereALinesRecordStandsWhateverItsItemShows) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  add_vertical_line(cell, 2.0);
  add_free_label(cell, "50.0", 2.0, 50.0);  // its value label, as older files wrote it
  auto lines = markup_items<VerticalLineAnnotation>(cell);
  ASSERT_EQ(lines.size(), 1u);
  lines.front()->set_position(5.0);  // the item alone, as while it is dragged

  Json records = test::as_json(document::saved_markup(record_of(cell)));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["x_position"], 2.0);

  const document::Id line = live_document().cell(cell.record_uid()).markup.front().uid;
  Json moved = live_document().markup(line).fields;
  moved["x_position"] = 5.0;
  live_document().set_markup_fields(line, moved);
  records = test::as_json(document::saved_markup(record_of(cell)));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["text"], "50.0");
}

TEST_F(AnnotationIoTest, RecordsRebuildTheItemsAndLinkedCopiesRejoinTheirGroup) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  add_vertical_line(cell, 2.0);
  add_horizontal_line(cell, 3.0, "Y2");
  add_annotation(cell, {1.0, 4.0}, "Peak");
  add_linked_vertical_line(cell, 6.0);
  const Json first = test::as_json(document::saved_markup(record_of(cell)));
  const Json second = test::as_json(document::saved_markup(record_of(*tab->plot_list()[1])));

  auto copy = new_tab();
  rebuild_records(*copy->plot_list()[0], first);
  rebuild_records(*copy->plot_list()[1], second);
  auto& restored = *copy->plot_list()[0];
  EXPECT_EQ(test::as_json(document::saved_markup(record_of(restored))).dump(), first.dump());
  const auto hline = markup_items<HorizontalLineAnnotation>(restored).front();
  EXPECT_EQ(static_cast<plot::DrawInPlot*>(hline->parent())->y_axis, plot::AxisSlot::Y2);
  // The copies of both tabs form one group.
  const auto linked = markup_items<LinkedVLine>(restored).front();
  linked->set_all_positions(7.0);
  EXPECT_DOUBLE_EQ(markup_items<LinkedVLine>(*copy->plot_list()[1]).front()->x(), 7.0);
  EXPECT_DOUBLE_EQ(markup_items<LinkedVLine>(cell).front()->x(), 7.0);
  // New groups never take a restored id.
  add_linked_vertical_line(*copy->plot_list()[2], 1.0);
  EXPECT_NE(markup_items<LinkedVLine>(*copy->plot_list()[2]).front()->line_id(), linked->line_id());
}

// Every property a markup record holds comes back on its item, and the next save writes the
// record unchanged: colours, sizes and switches the program would not pick itself.
TEST_F(AnnotationIoTest, EverySavedPropertyComesBackAndSavesTheSame) {
  struct Case {
    const char* name;
    Json record;
    std::function<void(const plot::Plot& cell)> check;
  };
  const std::vector<Case> cases = {
      {"text point with its own colour and size",
       {{"type", "DragPoint"},
        {"x", 1.0},
        {"y", 4.0},
        {"text", "Peak"},
        {"color", {10, 20, 30, 128}},
        {"radius", 6.5}},
       [](const plot::Plot& cell) {
         const auto point = markup_items<DragPoint>(cell).at(0);
         EXPECT_EQ(point->color(), (plot::Rgba{10, 20, 30, 128}));
         EXPECT_EQ(point->label_item()->bg(), (plot::Rgba{10, 20, 30, 128}));
         EXPECT_DOUBLE_EQ(point->radius(), 6.5);
       }},
      {"horizontal line on Y2 without labels",
       {{"type", "HorizontalLineAnnotation"},
        {"y_position", 3.0},
        {"color", {10, 200, 30}},
        {"show_intersections", false},
        {"y_axis", "Y2"}},
       [](const plot::Plot& cell) {
         const auto line = markup_items<HorizontalLineAnnotation>(cell).at(0);
         EXPECT_EQ(line->color(), (plot::Rgba{10, 200, 30, 255}));
         EXPECT_EQ(line->line().color(), line->color());
         EXPECT_EQ(line->axis_tag()->bg, line->color());
         EXPECT_FALSE(line->show_intersections());
         EXPECT_EQ(line->y_axis(), "Y2");
       }},
      {"vertical line without labels",
       {{"type", "VerticalLineAnnotation"},
        {"x_position", 2.0},
        {"color", {200, 10, 30}},
        {"show_intersections", false}},
       [](const plot::Plot& cell) {
         const auto line = markup_items<VerticalLineAnnotation>(cell).at(0);
         EXPECT_EQ(line->color(), (plot::Rgba{200, 10, 30, 255}));
         EXPECT_EQ(line->line().color(), line->color());
         EXPECT_EQ(line->axis_tag()->bg, line->color());
         EXPECT_FALSE(line->show_intersections());
       }},
      // A linked line's colour is its group's, so its record holds none.
      {"linked line without labels",
       {{"type", "LinkedVLine"},
        {"x_position", 5.0},
        {"shared_line_id", "linked_vline_4242"},
        {"show_intersections", false}},
       [](const plot::Plot& cell) {
         const auto line = markup_items<LinkedVLine>(cell).at(0);
         EXPECT_EQ(line->color(), linked_manager().get_color_for_line_id("linked_vline_4242"));
         EXPECT_FALSE(line->show_intersections());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tab = new_tab();
    auto& cell = *tab->plot_list()[0];
    rebuild_records(cell, Json::array({c.record}));
    c.check(cell);
    EXPECT_EQ(test::as_json(document::saved_markup(record_of(cell))).dump(),
              Json::array({c.record}).dump());
  }
}

// Records of earlier versions without colour or size: the items take what a new item of their
// kind takes, and the next save writes that.
TEST_F(AnnotationIoTest, RecordsWithoutColourOrSizeTakeTheNewItemDefaults) {
  auto tab = new_tab();
  auto& fresh = *tab->plot_list()[0];
  add_annotation(fresh, {1.0, 4.0}, "Peak");
  add_horizontal_line(fresh, 3.0);
  add_vertical_line(fresh, 2.0);
  const Json placed = test::as_json(document::saved_markup(record_of(fresh)));
  ASSERT_EQ(placed.size(), 3u);

  Json older = placed;
  for (auto& record : older) {
    record.erase("color");
    record.erase("radius");
  }
  auto& restored = *tab->plot_list()[1];
  rebuild_records(restored, older);
  EXPECT_EQ(test::as_json(document::saved_markup(record_of(restored))).dump(), placed.dump());
  EXPECT_EQ(markup_items<DragPoint>(restored).at(0)->color(), cycle_entry(accent_colors(), 0));
  EXPECT_EQ(markup_items<HorizontalLineAnnotation>(restored).at(0)->color(),
            cycle_entry(hline_colors(), 0));
  EXPECT_EQ(markup_items<VerticalLineAnnotation>(restored).at(0)->color(),
            cycle_entry(vline_colors(), 0));
}

// A colour that is not one (wrong length, not numbers, out of range) leaves the item its default
// or the nearest colour, and the rest of the list is still rebuilt.
TEST_F(AnnotationIoTest, ABrokenColourCostsOnlyTheColour) {
  struct Case {
    const char* name;
    Json color;
    plot::Rgba expected;
  };
  const plot::Rgba first = cycle_entry(vline_colors(), 0);
  const std::vector<Case> cases = {
      {"too short", {1, 2}, first},
      {"text", "red", first},
      {"not numbers", {"a", "b", "c"}, first},
      {"out of range", {300, -4, 7}, {255, 0, 7, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tab = new_tab();
    auto& cell = *tab->plot_list()[0];
    rebuild_records(
        cell,
        Json::array({{{"type", "VerticalLineAnnotation"}, {"x_position", 1.0}, {"color", c.color}},
                     {{"type", "VerticalLineAnnotation"}, {"x_position", 2.0}}}));
    const auto lines = markup_items<VerticalLineAnnotation>(cell);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->color(), c.expected);
  }
}

TEST_F(AnnotationIoTest, AFreeLabelReadsNumericTextAndDefaults) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  rebuild_records(cell,
                  Json::array({{{"type", "PlotAnnotation"}},
                               {{"type", "PlotAnnotation"}, {"x", "1.5"}, {"text", "a"}},
                               {{"type", "DragPoint"}},
                               {{"type", "Unknown"}},
                               {{"type", "DragHLine"}, {"y", 2.0}, {"color", {255, 0, 0, 255}}}}));
  const auto labels = markup_items<plot::PlotAnnotation>(cell);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0]->label(), "");
  EXPECT_EQ(labels[0]->offset(), (plot::Point{10, 10}));
  EXPECT_DOUBLE_EQ(labels[1]->x(), 1.5);
  const auto point = markup_items<DragPoint>(cell);
  ASSERT_EQ(point.size(), 1u);
  EXPECT_EQ(point[0]->text(), "New Annotation");
  const auto hline = markup_items<DragHLine>(cell);
  ASSERT_EQ(hline.size(), 1u);
  EXPECT_EQ(hline[0]->color(), (plot::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(hline[0]->thickness(), -2.0);
  // DragPoint, Unknown and DragHLine each got a container; the unknown one stays empty.
  EXPECT_EQ(count<plot::DrawInPlot>(cell), 3u);
}

// A record of a kind this program only reads (an earlier version's plain line) or does not know
// is kept as the file holds it and saved back so, after the records the program writes.
TEST_F(AnnotationIoTest, RecordsOfKindsTheProgramDoesNotWriteSaveBackAsRead) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  const Json kept = Json::array({{{"type", "DragHLine"}, {"y", 2.0}, {"thickness", 1.0}},
                                 {{"type", "FutureMarker"}, {"at", {1, 2}}, {"note", "x"}}});
  rebuild_records(cell, kept);
  EXPECT_EQ(test::as_json(document::saved_markup(record_of(cell))), kept);
  // A later version's record and this program's own keep their order.
  add_vertical_line(cell, 4.0);
  const Json saved = test::as_json(document::saved_markup(record_of(cell)));
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[1], kept[1]);
  EXPECT_EQ(saved[2]["type"], "VerticalLineAnnotation");
}

// A bad record costs itself only: the records after it are rebuilt, one of which nothing could
// be made stays in the cell's records where it stood, for a save to write back, and each is named.
TEST_F(AnnotationIoTest, ABadRecordCostsItselfOnlyAndIsNamed) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  const Json records = Json::array({{{"type", "VerticalLineAnnotation"}, {"x_position", 1.0}},
                                    "not a mapping",
                                    {{"type", "HorizontalLineAnnotation"}, {"y_position", "abc"}},
                                    {{"type", "VerticalLineAnnotation"}, {"x_position", 2.0}}});
  const auto bad = test::load_markup(cell, test::read_markup_list(records));
  EXPECT_EQ(bad, (std::vector<std::string>{
                     "annotation 2 (an annotation record must be a mapping)",
                     "annotation 3 (could not convert y_position to float: \"abc\")"}));
  EXPECT_EQ(markup_items<VerticalLineAnnotation>(cell).size(), 2u);
  EXPECT_TRUE(markup_items<HorizontalLineAnnotation>(cell).empty());
  const Json saved = test::as_json(document::saved_markup(record_of(cell)));
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[1], records[1]);
  EXPECT_EQ(saved[2], records[2]);
  EXPECT_EQ(saved[3]["x_position"], 2.0);
  // What a bad record made before its bad value stays: a point whose size is no number keeps
  // its own size, and the record after it is made.
  EXPECT_EQ(
      test::load_markup(cell, test::read_markup_list(Json::array(
                                  {{{"type", "DragPoint"},
                                    {"x", 1.0},
                                    {"y", 2.0},
                                    {"text", "Peak"},
                                    {"radius", "wide"}},
                                   {{"type", "VerticalLineAnnotation"}, {"x_position", 4.0}}})))
          .size(),
      1u);
  ASSERT_EQ(markup_items<DragPoint>(cell).size(), 1u);
  EXPECT_EQ(markup_items<DragPoint>(cell)[0]->text(), "Peak");
  EXPECT_EQ(markup_items<VerticalLineAnnotation>(cell).size(), 3u);
}

// A record kept as read is written back as read, at its place among the cell's records: a label
// whose place is no number as much as an entry that is no record.
TEST_F(AnnotationIoTest, RecordsKeptAsReadAreWrittenBackAsReadAtTheirPlaces) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  const Json records =
      Json::array({{{"type", "VerticalLineAnnotation"}, {"x_position", 1.0}},
                   "not a mapping",
                   {{"type", "PlotAnnotation"}, {"x", "abc"}, {"y", 1}, {"text", "kept"}},
                   {{"type", "PlotAnnotation"}, {"x", 2.0}, {"y", 3.0}, {"text", "good"}}});
  const auto bad = test::load_markup(cell, test::read_markup_list(records));
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[1], "annotation 3 (could not convert x to float: \"abc\")");
  const Json saved = test::as_json(document::saved_markup(record_of(cell)));
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0]["text"], "good") << "the labels the program writes come first";
  EXPECT_EQ(saved[1], records[1]);
  EXPECT_EQ(saved[2], records[2]);
  EXPECT_EQ(saved[3]["type"], "VerticalLineAnnotation");
}

// What the item made of a record writes back, as a save always wrote it: a free label its
// place and text, a kind the program writes its fields, any other record itself as read.
Json saved_back(const gui::Item& made, const document::Markup& record) {
  if (const auto* label = dynamic_cast<const plot::PlotAnnotation*>(&made))
    return document::to_json(document::Markup{
        record.kind, {{"x", label->x()}, {"y", label->y()}, {"text", label->label()}}});
  for (const auto& kind : annotation_kinds())
    if (kind.type == record.kind && kind.save && !made.children().empty())
      return document::to_json(document::Markup{record.kind, *kind.save(*made.children()[0])});
  return document::to_json(record);
}

// A saved record's normalised form, found from the records alone, is what making its item and
// saving it back writes: every kind, with and without its colour or size, alone in its cell and
// among other lines of both directions, and with the odd values each kind reads its own way.
TEST_F(AnnotationIoTest, ASavedRecordNormalisesToWhatItsItemSavesBack) {
  const Json vline = {{"type", "VerticalLineAnnotation"}};
  const Json hline = {{"type", "HorizontalLineAnnotation"}};
  const Json point = {{"type", "DragPoint"}};
  const Json linked = {{"type", "LinkedVLine"}};
  const Json label = {{"type", "PlotAnnotation"}};
  const auto with = [](Json record, const Json& fields) {
    for (const auto& [key, value] : fields.items()) record[key] = value;
    return record;
  };
  const std::vector<Json> cases = {
      vline,
      with(vline, {{"x_position", 2.0}}),
      with(vline, {{"x_position", 3}, {"color", {1, 2, 3}}, {"show_intersections", false}}),
      with(vline, {{"x_position", "2.5"}, {"color", "red"}}),
      with(vline, {{"x_position", nullptr}, {"color", {300, -4, 7, 9}}}),
      with(vline, {{"color", {1.5, 2, 3}}, {"extra", "dropped"}}),
      Json{{"x_position", 4.0}, {"type", "VerticalLineAnnotation"}},
      hline,
      with(hline, {{"y_position", 3.0}, {"y_axis", "Y2"}}),
      with(hline, {{"y_position", -1}, {"y_axis", "y2"}, {"color", {1, 2, 3, 4}}}),
      with(hline, {{"y_axis", 2}, {"show_intersections", nullptr}}),
      point,
      with(point, {{"x", 1}, {"y", "2"}, {"text", "Peak"}, {"color", {1, 2, 3}}}),
      with(point, {{"x", 1.5}, {"y", 4.0}, {"radius", 0}}),
      with(point, {{"radius", -3}, {"color", {1, 2, 3, 4, 5}}}),
      with(point, {{"radius", "3.5"}, {"text", 42}}),
      with(point, {{"radius", nullptr}, {"text", nullptr}, {"color", {9, 8, 7, 6}}}),
      with(linked, {{"x_position", 6}, {"shared_line_id", "io_norm_3"}}),
      with(linked, {{"x_position", "7"},
                    {"shared_line_id", "linked_vline_4"},
                    {"show_intersections", false}}),
      label,
      with(label, {{"x", "1.5"}, {"text", "a"}}),
      with(label, {{"x", 1}, {"y", 2}, {"text", 5}}),
      {{"type", "DragHLine"}, {"y", 2.0}, {"thickness", 1.0}},
      {{"type", "DragVLine"}, {"x", "3"}, {"color", {1, 2, 3}}},
      {{"type", "FutureMarker"}, {"at", {1, 2}}},
  };
  // Lines of both directions and of every kind, a point and a label already in the cell.
  const Json others = Json::array(
      {with(vline, {{"x_position", 1.0}}), with(hline, {{"y_position", 1.0}}),
       with(vline, {{"x_position", 5.0}, {"color", {4, 5, 6}}}),
       with(hline, {{"y_position", 2.0}, {"y_axis", "Y2"}}), with(vline, {{"x_position", 8.0}}),
       with(linked, {{"x_position", 3.0}, {"shared_line_id", "io_o"}}),
       with(point, {{"x", 2.0}, {"y", 2.0}}), with(label, {{"x", 9.0}, {"text", "note"}})});
  for (const bool crowded : {false, true}) {
    for (const Json& saved : cases) {
      SCOPED_TRACE(saved.dump() + (crowded ? " among others" : " alone"));
      auto tab = new_tab();
      auto& cell = *tab->plot_list()[0];
      if (crowded) rebuild_records(cell, others);
      const document::Markup record = document::read_markup(saved);
      const document::Markup normal =
          normalised_markup(record, live_document().cell(cell.record_uid()));
      const auto made = make_markup_item(cell, record);
      ASSERT_TRUE(made);
      EXPECT_EQ(document::to_json(normal).dump(), saved_back(*made, record).dump());
      EXPECT_NE(normal.uid, record.uid);
    }
  }
}

// What a bad record made before its bad value shows, its record stays as read, and the rest of
// the list is rebuilt: kinds that raise before their item is made leave an empty container, a
// read-only line keeps its place and colour, a point and a label what they made of the values
// before the bad one, an entry that is no mapping makes nothing.
TEST_F(AnnotationIoTest, ABadRecordLeavesWhatItsLoadMadeOfIt) {
  struct Case {
    Json bad;  // what the cell's records hold of it after the rebuild, as a save writes it
    std::size_t containers;
  };
  const std::vector<Case> cases = {
      {{{"type", "HorizontalLineAnnotation"}, {"y_position", "abc"}}, 1},
      {{{"type", "DragHLine"}, {"y", 1.0}, {"color", {1, 2, 3}}, {"thickness", "thick"}}, 1},
      {{{"type", "DragPoint"}, {"x", 1.0}, {"y", 2.0}, {"radius", "wide"}}, 1},
      {{{"type", "PlotAnnotation"}, {"x", 4.0}, {"y", "abc"}, {"text", "t"}}, 0},
      {"not a mapping", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad.dump());
    auto tab = new_tab();
    auto& cell = *tab->plot_list()[0];
    rebuild_records(cell, Json::array({c.bad, {{"type", "VerticalLineAnnotation"}}}));
    const Json records = test::as_json(live_document().cell(cell.record_uid()).markup);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dump(), c.bad.dump());
    EXPECT_EQ(records[1]["type"], "VerticalLineAnnotation");
    EXPECT_EQ(count<plot::DrawInPlot>(cell), c.containers + 1);
    EXPECT_EQ(count<VerticalLineAnnotation>(cell), 1u);
  }
}

// A linked line of no group is a group of its own, a new one for each record.
TEST_F(AnnotationIoTest, ALinkedLineRecordOfNoGroupNormalisesIntoANewGroup) {
  auto tab = new_tab();
  const document::Markup saved =
      document::read_markup({{"type", "LinkedVLine"}, {"x_position", 2.0}});
  const auto& cell = live_document().cell(tab->plot_list()[0]->record_uid());
  const Json first = normalised_markup(saved, cell).fields;
  const Json second = normalised_markup(saved, cell).fields;
  EXPECT_TRUE(first.at("shared_line_id").get<std::string>().starts_with("linked_vline_"));
  EXPECT_NE(first.at("shared_line_id"), second.at("shared_line_id"));
  EXPECT_EQ(first.at("x_position"), 2.0);
}

// A record its kind cannot use is refused by the normaliser exactly where making its item fails.
TEST_F(AnnotationIoTest, ARecordTheNormaliserRefusesIsOneItsItemCannotBeMadeOf) {
  const std::vector<Json> bad = {
      "not a mapping",
      {{"type", "VerticalLineAnnotation"}, {"x_position", "abc"}},
      {{"type", "VerticalLineAnnotation"}, {"show_intersections", "yes"}},
      {{"type", "HorizontalLineAnnotation"}, {"y_position", {1}}},
      {{"type", "HorizontalLineAnnotation"}, {"show_intersections", 1}},
      {{"type", "DragPoint"}, {"x", "a"}},
      {{"type", "DragPoint"}, {"radius", "wide"}},
      {{"type", "LinkedVLine"}, {"x_position", "?"}, {"shared_line_id", "io_bad"}},
      {{"type", "PlotAnnotation"}, {"y", "abc"}},
      {{"type", "DragHLine"}, {"y", 1.0}, {"thickness", "thick"}},
      {{"type", "DragVLine"}, {"x", "?"}},
  };
  for (const Json& saved : bad) {
    SCOPED_TRACE(saved.dump());
    auto tab = new_tab();
    auto& cell = *tab->plot_list()[0];
    const document::Markup record = document::read_markup(saved);
    EXPECT_THROW(normalised_markup(record, live_document().cell(cell.record_uid())),
                 std::invalid_argument);
    EXPECT_THROW(make_markup_item(cell, record), std::invalid_argument);
    EXPECT_TRUE(markup_items<plot::DrawInPlot>(cell).empty());
  }
}

}  // namespace
}  // namespace trazzo::plotting
