#pragma once
// A cell's markup records as a workspace load or a tab copy gives them, put on a cell whose item
// is made: for tests of what the records show and write back without a whole loaded tab.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "document/model.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::test {

// Adds the records as a load holds them (plotting::loaded_markup) to the cell's record, whose
// binder shows each; gives those kept as read that their kind cannot use, each as "annotation N
// (why)", N counted from 1, as the load's warning names them.
inline std::vector<std::string> load_markup(plotting::PlotCell& cell,
                                            const std::vector<document::Markup>& records) {
  auto& model = document::live_document();
  std::vector<std::string> bad;
  const auto held = plotting::loaded_markup(records, model.cell(cell.record_uid()));
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (const auto why = plotting::unusable_markup(held[i], model.cell(cell.record_uid())))
      bad.push_back(fmt::format("annotation {} ({})", i + 1, *why));
    model.add_markup(cell.record_uid(), held[i]);
  }
  return bad;
}

}  // namespace trazzo::test
