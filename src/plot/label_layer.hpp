#pragma once
// The labels of a plot's annotations, placed together before they draw and kept from frame to
// frame while nothing that places them changes: a plot of thousands of lines labelling their
// crossings holds tens of thousands of labels, which a frame at rest then neither places again
// nor draws where opaque labels drawn after them cover them whole.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plot/item_geometry.hpp"

namespace trazzo::plot {

class LabelLayer {
 public:
  // One annotation of the frame, in draw order, with what draws it.
  struct Input {
    const void* owner = nullptr;
    Annotation annotation;
    friend bool operator==(const Input&, const Input&) = default;
  };
  struct Shown {
    std::string text;  // fitted for display
    Rect box;
  };

  // Places this frame's annotations as draw_annotations places them one call after another;
  // again only when they, the padding, the plot area or the font changed since the last call.
  void place(std::vector<Input> inputs, Point padding, const Rect& plot_area,
             const TextMeasurer& font, std::uint64_t font_generation);
  // Whether `owner` was among the inputs placed last.
  bool holds(const void* owner) const { return index_.contains(owner); }
  // What `owner` draws: none where its label is left out or covered whole.
  const Shown* shown(const void* owner) const;

 private:
  void find_covered();

  std::vector<Input> inputs_;
  Point padding_;
  Rect plot_area_;
  std::uint64_t font_generation_ = 0;
  std::vector<std::optional<Shown>> shown_;  // by input
  std::unordered_map<const void*, std::size_t> index_;
};

}  // namespace trazzo::plot
