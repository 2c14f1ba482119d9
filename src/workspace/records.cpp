#include "workspace/records.hpp"

#include "plot/subplots.hpp"

namespace trazzo::workspace {

static_assert(document::max_grid_rows == plot::kMaxSubplotRows &&
                  document::max_grid_cols == plot::kMaxSubplotCols,
              "a workspace file holds the grids a plot tab can show");

std::string file_id(std::size_t n) { return "file_" + std::to_string(n); }
std::string parquet_entry(std::size_t n) { return "files/file_" + std::to_string(n) + ".parquet"; }

}  // namespace trazzo::workspace
