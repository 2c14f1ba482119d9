#include "workspace/records.hpp"

namespace trazzo::workspace {

std::string file_id(std::size_t n) { return "file_" + std::to_string(n); }
std::string parquet_entry(std::size_t n) { return "files/file_" + std::to_string(n) + ".parquet"; }

}  // namespace trazzo::workspace
