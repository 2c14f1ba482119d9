// libFuzzer target: any text as a workspace manifest, read, checked and written back
// (manifest_read_back.hpp). Showing what passes, which costs far more a run, is the large
// target's (workspace_manifest_shown_fuzz.cpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifest_read_back.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trazzo::fuzz::read_back(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
