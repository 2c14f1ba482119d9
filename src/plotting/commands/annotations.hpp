#pragma once
// Undoable edits of a plot cell's markup: adding, moving and deleting text annotations,
// vertical and horizontal line annotations and linked vertical lines, and editing the text of
// a text annotation. Each is one step of the history of the tab that holds the cell. The
// cell's "Add Annotations" menu (plotting/plot_menu_annotations) adds through them.
//
// Each command is made from a document and uids: it names its markup record, and the cell that
// holds it, by uid and edits that document; in the live document the binder makes, moves and
// removes the items. An add gives the uid of its record, which a redo of it, and the undo of a
// delete, give back, so that the commands around it and the add-on handles reach the record.
// The items make their commands from the record they show (markup_command).
//
// Move commands made by a gesture carry `prev`, the position before the gesture: their first
// `do` finds the line already in place. Made without it (the add-on path), the first `do`
// reads the position it replaces.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.hpp"
#include "document/fwd.hpp"
#include "gui/appearance.hpp"
#include "plotting/annotations/annotation_kinds.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup_records.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/commands/tab_command.hpp"

namespace trazzo::plotting {

class PlotCell;

// The items of type T on a cell (see markup_items).
template <class T>
std::vector<std::shared_ptr<T>> annotation_items(const gui::Item& cell) {
  return markup_items<T>(cell);
}

// What the annotation commands share: the document whose records they edit, and the cell and
// the record by uid.
class AnnotationCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  AnnotationCommand(document::Model& model, document::Id cell, document::Id markup = 0);
  document::Model& model() const { return *model_; }
  // Runs an edit of the records: a cell the document no longer holds is CommandError "The plot
  // no longer exists", a record it no longer holds CommandError `gone`.
  template <class Edit>
  auto on_record(const char* gone, Edit&& edit) const -> decltype(edit());
  // The record's fields; none when the document no longer holds it.
  const document::Json* fields() const;
  // The fields an edit changes. A record gone before the edit first ran is CommandError `gone`,
  // whoever removed it, so that no step is recorded; one gone at a later replay (deleted
  // through its menu, which leaves no step) gives none, and the step passes.
  const document::Json* edited_fields(const char* gone);
  // Adds `record` under the command's record uid; gives that uid.
  std::any add(document::Markup record);
  // Removes the command's record.
  void remove();
  // A linked line: a new group, the command's record in its cell and `copies` in the other
  // cells of its tab; and the group taken out again.
  std::any add_group(double x, std::vector<document::Id>& copies);
  void remove_group(const std::vector<document::Id>& copies);

  document::Model* model_;
  document::Id cell_ = 0;
  document::Id markup_ = 0;

 private:
  bool ran_ = false;
};

class AddVLineCommand : public AnnotationCommand {
 public:
  AddVLineCommand(document::Model& model, document::Id cell, double x);
  std::string label() const override { return "Add Vertical Line"; }
  // The uid of the new record.
  std::any do_() override;
  void undo() override;

 private:
  double x_;
};

class AddHLineCommand : public AnnotationCommand {
 public:
  AddHLineCommand(document::Model& model, document::Id cell, double y, std::string y_axis = "Y1");
  std::string label() const override { return "Add Horizontal Line"; }
  // The uid of the new record.
  std::any do_() override;
  void undo() override;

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
  MoveLineAnnotationCommand(document::Model& model, document::Id markup, const char* key,
                            const char* gone, double target, std::optional<double> prev);

 private:
  void place(double at);
  const char* key_;
  const char* gone_;
  double target_;
  std::optional<double> prev_;
};

class MoveVLineCommand : public MoveLineAnnotationCommand {
 public:
  MoveVLineCommand(document::Model& model, document::Id markup, double x,
                   std::optional<double> prev = std::nullopt)
      : MoveLineAnnotationCommand(model, markup, "x_position", "The vertical line no longer exists",
                                  x, prev) {}
  std::string label() const override { return "Move Vertical Line"; }
};

class MoveHLineCommand : public MoveLineAnnotationCommand {
 public:
  MoveHLineCommand(document::Model& model, document::Id markup, double y,
                   std::optional<double> prev = std::nullopt)
      : MoveLineAnnotationCommand(model, markup, "y_position",
                                  "The horizontal line no longer exists", y, prev) {}
  std::string label() const override { return "Move Horizontal Line"; }
};

class DeleteVLineCommand : public AnnotationCommand {
 public:
  DeleteVLineCommand(document::Model& model, document::Id markup);
  std::string label() const override { return "Delete Vertical Line"; }
  std::any do_() override;
  void undo() override;

 private:
  double x_ = 0.0;
};

class DeleteHLineCommand : public AnnotationCommand {
 public:
  DeleteHLineCommand(document::Model& model, document::Id markup);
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
  AddTextAnnotationCommand(document::Model& model, document::Id cell, std::string text, double x,
                           double y, std::optional<plot::Rgba> color = std::nullopt);
  std::string label() const override { return "Add Text Annotation"; }
  // The uid of the new record.
  std::any do_() override;
  void undo() override;

 private:
  std::string text_;
  double x_, y_;
  std::optional<plot::Rgba> color_;
};

class MoveTextAnnotationCommand : public AnnotationCommand {
 public:
  MoveTextAnnotationCommand(document::Model& model, document::Id markup, double x, double y,
                            std::optional<DragPoint::Position> prev = std::nullopt);
  std::string label() const override { return "Move Text Annotation"; }
  std::any do_() override;
  void undo() override;

 private:
  void place(DragPoint::Position at);
  DragPoint::Position target_;
  std::optional<DragPoint::Position> prev_;
};

class EditTextAnnotationCommand : public AnnotationCommand {
 public:
  // CommandError "Annotation text cannot be empty" for a blank text.
  EditTextAnnotationCommand(document::Model& model, document::Id markup, const std::string& text);
  std::string label() const override { return "Edit Text Annotation"; }
  std::any do_() override;
  void undo() override;

 private:
  void write(const std::string& text);
  std::string text_;
  std::optional<std::string> prev_;
};

class DeleteTextAnnotationCommand : public AnnotationCommand {
 public:
  DeleteTextAnnotationCommand(document::Model& model, document::Id markup);
  std::string label() const override { return "Delete Text Annotation"; }
  std::any do_() override;
  void undo() override;

 private:
  std::string text_;
  DragPoint::Position position_{};
  plot::Rgba color_{};
};

// ---- linked vertical lines ----

// A linked line is one record in each cell of the tab that holds the command's cell, under one
// new group id; the command's record is the copy in its cell.
class AddLinkedVLineCommand : public AnnotationCommand {
 public:
  AddLinkedVLineCommand(document::Model& model, document::Id cell, double x);
  std::string label() const override { return "Add Linked Vertical Line"; }
  // The uid of the new record of the command's cell.
  std::any do_() override;
  void undo() override;

 private:
  double x_;
  std::vector<document::Id> copies_;  // the records of the other cells, kept for a redo
};

// Moves the whole group through the copy it names: every record of its group id.
class MoveLinkedVLineCommand : public AnnotationCommand {
 public:
  MoveLinkedVLineCommand(document::Model& model, document::Id markup, double x,
                         std::optional<double> prev = std::nullopt);
  std::string label() const override { return "Move Linked Vertical Line"; }
  std::any do_() override;
  void undo() override;

 private:
  void place(double at);
  double target_;
  std::optional<double> prev_;
};

// Deletes every record of the group; its undo adds a new group in the cells of the tab.
class DeleteLinkedVLineCommand : public AnnotationCommand {
 public:
  DeleteLinkedVLineCommand(document::Model& model, document::Id markup);
  std::string label() const override { return "Delete Linked Vertical Line"; }
  std::any do_() override;
  void undo() override;

 private:
  double x_ = 0.0;
  std::vector<document::Id> copies_;
};

// ---- the commands of the items ----

// The uid of the tab record that holds the cell of the markup record `markup`.
document::Id tab_of_markup(document::Id markup);

// The command C on the record `item` shows (markup_record_of), one step of the history of the
// tab that holds it; null when the item shows no record.
template <class C, class... Args>
std::shared_ptr<C> markup_command(const gui::Item& item, Args&&... args) {
  const document::Id markup = markup_record_of(item);
  if (!markup) return nullptr;
  return tab_command<C>(tab_of_markup(markup), markup, std::forward<Args>(args)...);
}

// Gives the markup its theme colours (until then: fixed colours).
void install_annotation_colors(const gui::Appearance& appearance);

}  // namespace trazzo::plotting
