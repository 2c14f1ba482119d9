#pragma once
// What the workspace manifest fuzz targets check of any text: its file records, plot books and
// UI state are read and checked, and a manifest that passes is written back, must pass the save's
// read-back check and must write the same text. Every refusal must be a WorkspaceError.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/records.hpp"

namespace trazzo::fuzz {

// The written texts already read back and found to write themselves again, each in the place its
// hash gives (a later one takes the place). Many inputs that pass are a few bytes from one that
// passed before and write the same text (a third of them, fuzzing from the quick seeds), which
// reads back as it did: it is not read again. The
// places are made once, each as long as a quick target's texts, so that remembering a text
// allocates nothing (libFuzzer runs again each input after which more memory is held, to look
// for a leak); a longer text is checked each time.
class CheckedTexts {
 public:
  CheckedTexts() : places_(kPlaces) {
    for (std::string& place : places_) place.reserve(kLongest);
  }

  bool contains(const std::string& text) const { return places_[place(text)] == text; }
  void add(const std::string& text) {
    if (text.size() <= kLongest) places_[place(text)].assign(text);
  }

 private:
  static constexpr std::size_t kPlaces = 4096;
  static constexpr std::size_t kLongest = 8192;

  static std::size_t place(const std::string& text) {
    return std::hash<std::string>{}(text) % kPlaces;
  }

  std::vector<std::string> places_;
};

// The manifest the text holds; none when it is refused.
inline std::optional<workspace::WorkspaceManifest> read_back(std::string_view text) {
  static CheckedTexts checked;
  try {
    workspace::WorkspaceManifest manifest = workspace::parse_manifest(text);
    // What a manifest writes (every file record and plot book, each written once) reads back to
    // the same text: nothing read leniently is lost or changed by a second save.
    const workspace::Json tree = document::manifest_json(manifest, "2024-01-01T00:00:00");
    const std::string once = core::yaml_dump(tree, core::YamlKeyOrder::inserted);
    if (!checked.contains(once)) {
      // Our own text refused, or read back as other values, would be a save that the program's
      // save refuses (its read-back check, the same as here): a fault, not a refusal.
      std::optional<workspace::WorkspaceManifest> again;
      try {
        again = workspace::read_back_manifest(once, tree);
      } catch (const workspace::WorkspaceError&) {
        __builtin_trap();
      }
      if (workspace::manifest_text(*again, "2024-01-01T00:00:00") != once) __builtin_trap();
      checked.add(once);
    }
    return manifest;
  } catch (const workspace::WorkspaceError&) {
    return std::nullopt;
  }
}

}  // namespace trazzo::fuzz
