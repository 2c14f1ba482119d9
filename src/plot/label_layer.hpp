#pragma once
// The labels of a plot's annotations, placed together before they draw and kept from frame to
// frame while nothing that places them changes: a plot of thousands of lines labelling their
// crossings holds tens of thousands of labels, which a frame at rest then neither places again
// nor draws where opaque labels drawn after them cover them whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plot/item_geometry.hpp"

namespace trazzo::plot {

class LabelLayer {
 public:
  struct Shown {
    std::string text;  // fitted for display
    Rect box;
  };

  // Adds the next of this frame's annotations, in draw order, with what draws it (`owner`), and
  // returns its index. An annotation equal to the one at its index in the last frame is only
  // compared, not copied.
  std::size_t add(const void* owner, const Annotation& annotation);
  // Takes the next annotation, unread, as the one at its index in the last frame (for an owner
  // known to show the same), and returns its index; the rest of them at once with keep_all.
  std::size_t keep() { return added_++; }
  void keep_all() { added_ = inputs_.size(); }
  // Whether the last frame placed an annotation at the next index, which keep takes.
  bool can_keep() const { return added_ < inputs_.size(); }
  // Places the annotations added since the last call as draw_annotations places them one call
  // after another; again only when they, their owners, the padding, the plot area or the font
  // changed since the annotations last placed.
  void place(Point padding, const Rect& plot_area, const TextMeasurer& font,
             std::uint64_t font_generation);
  // Whether the last place found all as the one before it: the same owners show the same.
  bool unchanged() const { return unchanged_; }
  // How many annotations were placed last, and each by its index.
  std::size_t size() const { return inputs_.size(); }
  const Annotation& annotation(std::size_t index) const { return inputs_[index]; }
  // What annotation `index` draws: none where its label is left out or covered whole.
  const Shown* shown(std::size_t index) const {
    return index < shown_.size() && shown_[index] ? &*shown_[index] : nullptr;
  }

 private:
  void find_covered();

  std::vector<Annotation> inputs_;
  std::vector<const void*> owners_;  // by input
  std::size_t added_ = 0;            // of this frame's annotations so far
  bool inputs_changed_ = false;
  bool unchanged_ = false;
  Point padding_;
  Rect plot_area_;
  std::uint64_t font_generation_ = 0;
  std::vector<std::optional<Shown>> shown_;  // by input
};

}  // namespace trazzo::plot
