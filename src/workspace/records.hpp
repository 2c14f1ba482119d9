#pragma once
// The records of a workspace file's manifest, as the program holds them between the item
// tree and the file: the document (document/document.hpp) and its codec (document/codec.hpp),
// with the names of the archive's entries.

#include <cstddef>
#include <string>
#include <string_view>

#include "document/codec.hpp"

namespace trazzo::workspace {

using Json = document::Json;
using WorkspaceManifest = document::Manifest;
// Every refusal of a workspace file, its manifest's included.
using WorkspaceError = document::ManifestError;

using document::created_at_now;
using document::manifest_text;
using document::parse_manifest;
using document::to_json;

inline constexpr std::string_view VERSION = document::manifest_version;
inline constexpr std::string_view manifest_entry = "workspace.yaml";

// "file_{N}" and "files/file_{N}.parquet".
std::string file_id(std::size_t n);
std::string parquet_entry(std::size_t n);

}  // namespace trazzo::workspace
