#pragma once
// Undoable edits of a plot cell's markup: adding, moving and deleting text annotations,
// vertical and horizontal line annotations and linked vertical lines, and editing the text of
// a text annotation. Each is one step of the history of the tab that holds the cell. The
// kinds table (annotation_kinds.hpp) names the add functions below as its menu entries.
//
// Items are placed only through the placement functions of the line annotations, which
// return nothing: an add command notes which items of the kind the cell holds, places, and
// takes the one that appeared. Commands name their item by id; a redo of an add or an undo of
// a delete places a new item and forwards the old id to it, so that the commands around it
// and the add-on handles reach the live item.
//
// Move commands made by a gesture carry `prev`, the position before the gesture: their first
// `do` finds the line already in place. Made without it (the add-on path), the first `do`
// reads the position it replaces.

#include <any>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "gui/appearance.hpp"
#include "plotting/annotations/annotation_kinds.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/text_annotation.hpp"

namespace trazzo::plotting {

class PlotCell;
class PlotTab;

// The items of type T on a cell (see markup_items).
template <class T>
std::vector<std::shared_ptr<T>> annotation_items(const gui::Item& cell) {
  return markup_items<T>(cell);
}

// The last item of type T on `cell` whose id is not in `before_ids`; CommandError "Failed to
// create <class_name>" when there is none.
template <class T>
std::shared_ptr<T> new_annotation(const gui::Item& cell,
                                  const std::set<commands::ItemId>& before_ids,
                                  const char* class_name) {
  const auto items = annotation_items<T>(cell);
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (!before_ids.contains((*it)->uid())) return *it;
  throw commands::CommandError(std::string("Failed to create ") + class_name);
}

// What the annotation commands share: the tab whose history records them, the cell their
// item lives in, and the item ids a replay re-points.
class AnnotationCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 protected:
  AnnotationCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<plot::Plot>& cell);
  // The cell, or CommandError once it is gone.
  plot::Plot& cell() const;
  // The live item `id` of type T on the cell, or none.
  template <class T>
  std::shared_ptr<T> find(commands::ItemId id) const {
    auto cell = cell_.lock();
    if (!cell || id == commands::no_item) return nullptr;
    for (auto& item : annotation_items<T>(*cell))
      if (item->uid() == id) return item;
    return nullptr;
  }
  std::shared_ptr<LineAnnotation> find_line(commands::ItemId id) const {
    return find<LineAnnotation>(id);
  }

  std::weak_ptr<plot::Plot> cell_;
  commands::ItemId annotation_ = commands::no_item;
  // The item the last undo removed (adds) or the last do deleted (deletes).
  commands::ItemId replaced_ = commands::no_item;
};

class AddVLineCommand : public AnnotationCommand {
 public:
  AddVLineCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<plot::Plot>& cell,
                  double x);
  std::string label() const override { return "Add Vertical Line"; }
  // Returns the new VerticalLineAnnotation.
  std::any do_() override;
  void undo() override;
  std::shared_ptr<VerticalLineAnnotation> place();

 private:
  double x_;
};

class AddHLineCommand : public AnnotationCommand {
 public:
  AddHLineCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<plot::Plot>& cell,
                  double y, std::string y_axis = "Y1");
  std::string label() const override { return "Add Horizontal Line"; }
  // Returns the new HorizontalLineAnnotation.
  std::any do_() override;
  void undo() override;
  std::shared_ptr<HorizontalLineAnnotation> place();

 private:
  double y_;
  std::string y_axis_;
};

// Moves a vertical or horizontal line; the line's kind names the command.
class MoveLineAnnotationCommand : public AnnotationCommand {
 public:
  std::any do_() override;
  void undo() override;

 protected:
  MoveLineAnnotationCommand(const std::shared_ptr<PlotTab>& tab, const LineAnnotation& line,
                            double target, std::optional<double> prev);

 private:
  double target_;
  std::optional<double> prev_;
};

class MoveVLineCommand : public MoveLineAnnotationCommand {
 public:
  MoveVLineCommand(const std::shared_ptr<PlotTab>& tab, const VerticalLineAnnotation& line,
                   double x, std::optional<double> prev = std::nullopt)
      : MoveLineAnnotationCommand(tab, line, x, prev) {}
  std::string label() const override { return "Move Vertical Line"; }
};

class MoveHLineCommand : public MoveLineAnnotationCommand {
 public:
  MoveHLineCommand(const std::shared_ptr<PlotTab>& tab, const HorizontalLineAnnotation& line,
                   double y, std::optional<double> prev = std::nullopt)
      : MoveLineAnnotationCommand(tab, line, y, prev) {}
  std::string label() const override { return "Move Horizontal Line"; }
};

class DeleteVLineCommand : public AnnotationCommand {
 public:
  DeleteVLineCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<plot::Plot>& cell,
                     const VerticalLineAnnotation& line);
  std::string label() const override { return "Delete Vertical Line"; }
  std::any do_() override;
  void undo() override;

 private:
  double x_ = 0.0;
};

class DeleteHLineCommand : public AnnotationCommand {
 public:
  DeleteHLineCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<plot::Plot>& cell,
                     const HorizontalLineAnnotation& line);
  std::string label() const override { return "Delete Horizontal Line"; }
  std::any do_() override;
  void undo() override;

 private:
  double y_ = 0.0;
  std::string y_axis_ = "Y1";
};

// ---- text annotations ----

class AddTextAnnotationCommand : public AnnotationCommand {
 public:
  AddTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                           const std::shared_ptr<plot::Plot>& cell, std::string text, double x,
                           double y, std::optional<plot::Rgba> color = std::nullopt);
  std::string label() const override { return "Add Text Annotation"; }
  // Returns the new DragPoint.
  std::any do_() override;
  void undo() override;
  std::shared_ptr<DragPoint> place();

 private:
  std::string text_;
  double x_, y_;
  std::optional<plot::Rgba> color_;
};

class MoveTextAnnotationCommand : public AnnotationCommand {
 public:
  MoveTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab, const DragPoint& point, double x,
                            double y, std::optional<DragPoint::Position> prev = std::nullopt);
  std::string label() const override { return "Move Text Annotation"; }
  std::any do_() override;
  void undo() override;

 private:
  DragPoint::Position target_;
  std::optional<DragPoint::Position> prev_;
};

class EditTextAnnotationCommand : public AnnotationCommand {
 public:
  // CommandError "Annotation text cannot be empty" for a blank text.
  EditTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab, const DragPoint& point,
                            const std::string& text);
  std::string label() const override { return "Edit Text Annotation"; }
  std::any do_() override;
  void undo() override;

 private:
  std::string text_;
  std::optional<std::string> prev_;
};

class DeleteTextAnnotationCommand : public AnnotationCommand {
 public:
  DeleteTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                              const std::shared_ptr<plot::Plot>& cell, const DragPoint& point);
  std::string label() const override { return "Delete Text Annotation"; }
  std::any do_() override;
  void undo() override;

 private:
  std::string text_;
  DragPoint::Position position_{};
  plot::Rgba color_{};
};

// ---- linked vertical lines ----

class AddLinkedVLineCommand : public AnnotationCommand {
 public:
  AddLinkedVLineCommand(const std::shared_ptr<PlotTab>& tab,
                        const std::shared_ptr<plot::Plot>& cell, double x);
  std::string label() const override { return "Add Linked Vertical Line"; }
  // Returns the new LinkedVLine of the command's cell.
  std::any do_() override;
  void undo() override;
  std::shared_ptr<LinkedVLine> place();

 private:
  double x_;
};

// Moves the whole group through the copy it holds.
class MoveLinkedVLineCommand : public AnnotationCommand {
 public:
  MoveLinkedVLineCommand(const std::shared_ptr<PlotTab>& tab, const LinkedVLine& line, double x,
                         std::optional<double> prev = std::nullopt);
  std::string label() const override { return "Move Linked Vertical Line"; }
  std::any do_() override;
  void undo() override;

 private:
  double target_;
  std::optional<double> prev_;
};

class DeleteLinkedVLineCommand : public AnnotationCommand {
 public:
  DeleteLinkedVLineCommand(const std::shared_ptr<PlotTab>& tab,
                           const std::shared_ptr<plot::Plot>& cell, const LinkedVLine& line);
  std::string label() const override { return "Delete Linked Vertical Line"; }
  std::any do_() override;
  void undo() override;

 private:
  double x_ = 0.0;
};

// ---- adding at the pointer: the menu entries and Ctrl shortcuts of the kinds table ----

// Y2 when every visible series of the cell is on Y2, else Y1.
plot::AxisSlot hline_target_axis(const PlotCell& cell);
// A horizontal line at the pointer's height on the axis hline_target_axis picks.
void add_hline_at(PlotCell& cell, const AnnotationPlace& at);
void add_vline_at(PlotCell& cell, const AnnotationPlace& at);
void add_linked_vline_at(PlotCell& cell, const AnnotationPlace& at);
// Places a text label and opens its editor, centred on `at.dialog_at` or else at the pointer.
void add_text_annotation_at(PlotCell& cell, const AnnotationPlace& at);

// Gives the markup its theme colours (until then: fixed colours).
void install_annotation_colors(const gui::Appearance& appearance);

}  // namespace trazzo::plotting
