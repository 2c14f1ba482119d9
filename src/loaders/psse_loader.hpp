#pragma once
// PSS/E binary channel output files (.out files that are no Ventrix output set): always read
// whole; a failed load is told to the user and gives no dataset.

#include <string>

#include "loaders/base.hpp"

namespace trazzo::loaders {

class PSSELoader : public BaseFileLoader {
 public:
  using BaseFileLoader::BaseFileLoader;

  bool supports_lazy_loading() const override { return false; }
  bool should_use_lazy_loading() const override { return false; }
  LoadOutcome load_normal() override;
  LoadOutcome load_lazy() override { return load_normal(); }

 private:
  // What to add to the refusal of a file that is no PSS/E output file: that a text table is a
  // Ventrix output file whose channel list is missing, or nothing.
  std::string ventrix_hint() const;
};

}  // namespace trazzo::loaders
