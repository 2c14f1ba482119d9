#pragma once
// The Preferences dialog's working copy: every setting of the store as it was when the dialog
// opened, edited by the panels and handed to the store as a whole on Apply. The date and time
// format list is never edited in place: each edit stores a complete new list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preferences/setting_rules.hpp"

namespace trazzo::preferences {

class WorkingCopy {
 public:
  explicit WorkingCopy(Json snapshot = Json::object());

  const Json& values() const { return working_; }
  // The value of `key`, or `fallback` when the copy lacks the key.
  Json get(std::string_view key, const Json& fallback = nullptr) const;
  void set(std::string_view key, Json value);

  // The format list as shown: a copy of `datetime_formats`, or the built-in list for no value.
  std::vector<std::string> formats() const;
  // Each returns whether the list changed (and was stored as a complete list).
  bool move_format(std::size_t index, int direction);
  bool remove_format(std::size_t index);  // never the last one
  // No value again: the built-in list from now on.
  void restore_formats();

  enum class AddOutcome { added, blank, duplicate, invalid };
  struct AddResult {
    AddOutcome outcome;
    std::string message;  // why it was not added; empty when added or blank
  };
  // Appends `format` trimmed, unless it is blank, listed already or not a usable format.
  AddResult add_format(std::string_view format);

  // The keys whose value differs from the one taken at open, in the copy's order.
  std::vector<std::string> changed_keys() const;
  // The first changed setting that breaks its rule. Values the user did not touch are handed
  // back as they were, whatever they hold.
  std::optional<FieldError> validate(const std::vector<std::string>& themes) const;

 private:
  Json opened_;
  Json working_;
};

}  // namespace trazzo::preferences
