#pragma once
// .curvo result files of the simulation tool: one dataset per file, the first run with its time
// domain as the time column and one column per signal trace. Large files open lazily: only the
// call tree and the time domain are read at open, each signal on its first request.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "data/lazy_frame.hpp"
#include "loaders/base.hpp"
#include "tracefold/reader/curvo_lazy_frame.hpp"

namespace trazzo::loaders {

class CURVOLoader : public BaseFileLoader {
 public:
  // The most rows of the lazy preview table.
  static constexpr std::size_t PREVIEW_ROWS = 200;

  explicit CURVOLoader(std::filesystem::path file_path) : BaseFileLoader(std::move(file_path)) {}

  bool supports_lazy_loading() const override { return true; }
  // Both return a complete result or throw std::invalid_argument "Failed to load CURVO file
  // <path>: <reason>", with the reason's exception nested.
  LoadOutcome load_normal() override;
  LoadOutcome load_lazy() override;

 private:
  [[noreturn]] void fail(const std::exception& reason) const;
};

// The program's lazy table over a result file: "Time" (Float64) first, then the signals
// (Float32). Each query reads the signals it names that were never read before, in one open of
// the file, and keeps them.
class CurvoFrame final : public data::LazyFrameLike {
 public:
  explicit CurvoFrame(std::shared_ptr<tracefold::reader::CurvoLazyFrame> frame)
      : frame_(std::move(frame)) {}

  data::Schema collect_schema() const override;
  data::Dataset run(const data::LazyQuery& query) const override;

 private:
  std::shared_ptr<tracefold::reader::CurvoLazyFrame> frame_;
};

}  // namespace trazzo::loaders
