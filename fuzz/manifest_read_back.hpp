#pragma once
// What the workspace manifest fuzz targets check of any text: its file records, plot books and
// UI state are read and checked, and a manifest that passes is written back, read again and must
// write the same text. Every refusal must be a WorkspaceError.
#include <optional>
#include <string>
#include <string_view>

#include "workspace/records.hpp"

namespace trazzo::fuzz {

// The manifest the text holds; none when it is refused.
inline std::optional<workspace::WorkspaceManifest> read_back(std::string_view text) {
  try {
    workspace::WorkspaceManifest manifest = workspace::parse_manifest(text);
    // What a manifest writes (every file record and plot book, each written once) reads back to
    // the same text: nothing read leniently is lost or changed by a second save.
    const std::string once = workspace::manifest_text(manifest, "2024-01-01T00:00:00");
    if (workspace::manifest_text(workspace::parse_manifest(once), "2024-01-01T00:00:00") != once)
      __builtin_trap();
    return manifest;
  } catch (const workspace::WorkspaceError&) {
    return std::nullopt;
  }
}

}  // namespace trazzo::fuzz
