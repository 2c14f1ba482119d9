#pragma once
// Ventrix output sets: opened from the .inf channel list or any numbered .out file, the whole
// set loads as one dataset named after the .inf file; large sets open lazily, one .out file
// read when a channel of it is first needed.

#include <filesystem>
#include <memory>

#include "data/lazy_frame.hpp"
#include "formats/ventrix/output_set.hpp"
#include "loaders/base.hpp"

namespace trazzo::loaders {

// The whole set as a lazy table: "Time" (from the first .out file) and every channel of the
// .inf file; a query reads only the .out files that hold its columns, each once.
class VentrixLazyFrame final : public data::LazyFrameLike {
 public:
  explicit VentrixLazyFrame(std::shared_ptr<formats::ventrix::OutFileCache> files)
      : files_(std::move(files)) {}

  data::Schema collect_schema() const override;
  data::Dataset run(const data::LazyQuery& query) const override;

 private:
  std::shared_ptr<formats::ventrix::OutFileCache> files_;
};

class VentrixLoader : public BaseFileLoader {
 public:
  // Throws formats::ventrix::VentrixError when the set's .inf file cannot be told from the name.
  explicit VentrixLoader(std::filesystem::path file_path);

  const std::filesystem::path& inf_path() const { return inf_path_; }
  double total_file_size_mb() const { return total_file_size_mb_; }

  std::string display_stem() const override;
  bool supports_lazy_loading() const override { return true; }
  // Both throw std::invalid_argument "Failed to load Ventrix file <path>: <reason>".
  LoadOutcome load_normal() override;
  LoadOutcome load_lazy() override;

 private:
  std::filesystem::path inf_path_;
  double total_file_size_mb_ = 0.0;
};

}  // namespace trazzo::loaders
