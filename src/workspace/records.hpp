#pragma once
// The records of a workspace file's manifest, as the program holds them between the item
// tree and the file: the document (document/document.hpp) and its codec (document/codec.hpp),
// with the names of the archive's entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/yaml.hpp"
#include "document/codec.hpp"

namespace trazzo::workspace {

using Json = document::Json;
using WorkspaceManifest = document::Manifest;
// Every refusal of a workspace file, its manifest's included.
using WorkspaceError = document::ManifestError;

using document::created_at_now;
using document::manifest_from_tree;
using document::manifest_text;
using document::parse_manifest;
using document::read_back_manifest;
using document::to_json;

inline constexpr std::string_view VERSION = document::manifest_version;
inline constexpr std::string_view manifest_entry = "workspace.yaml";

// What a workspace file may hold for a load to open it: a load refuses a file past one of these
// bounds, and a save refuses to write one, before the file it would replace is touched.
struct ManifestLimits {
  std::uint64_t bytes;  // of the manifest's text
  // A plot tab not shown yet costs some tens of kilobytes (its cells are made when it is first
  // shown), and a book about as much: a small file of more tabs than this would still take
  // gigabytes. A book without a tab counts as one.
  std::size_t plot_tabs;
};
inline constexpr ManifestLimits manifest_limits{64ull << 20, 20000};

// "file_{N}" and "files/file_{N}.parquet".
std::string file_id(std::size_t n);
std::string parquet_entry(std::size_t n);

}  // namespace trazzo::workspace
