#include "platform/mapped_file.hpp"

// The half of the mapped file that both systems share: how a later look at the file is read.

namespace trazzo::platform {

std::optional<std::string> MappedFile::why_not_intact() const {
  if (!mapped_) return std::nullopt;  // bytes held in memory stay what was read
  if (pages_missing()) return changed_message("cut short");
  const std::optional<Stamp> now = open_file_stamp();
  if (!now || now->size < opened_.size) return changed_message("cut short");
  if (*now != opened_) return changed_message("changed");
  // Another file moved in under its path leaves the mapped one whole, but the data read from
  // it are no longer those on disk.
  const std::optional<Stamp> named = path_stamp();
  if (named && (named->device != opened_.device || named->file != opened_.file))
    return changed_message("changed");
  return std::nullopt;
}

std::string MappedFile::changed_message(const char* how) const {
  return "the file " + path_.string() + " was " + how +
         " on disk while it was open: open it again to read it";
}

}  // namespace trazzo::platform
