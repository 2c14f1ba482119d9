#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trazzo::core {

class YamlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Key order of the mappings yaml_dump writes: sorted as PyYAML's default, or as inserted
// (sort_keys=False).
enum class YamlKeyOrder { sorted, inserted };

// One YAML document in the layout of PyYAML's safe_dump with block style, sorted
// keys (unless `order` says inserted), indent 2 and ASCII output: lists under a key are not
// indented, empty containers are [] and {}, text that would read back as another type (or that
// starts with an indicator) is single-quoted, text with characters outside
// printable ASCII is double-quoted with escapes. No document markers.
std::string yaml_dump(const nlohmann::ordered_json& value,
                      YamlKeyOrder order = YamlKeyOrder::sorted);

// The most values (mappings, lists, keys and scalars) yaml_load reads from one document.
inline constexpr std::size_t yaml_max_values = 1'000'000;

// Reads one YAML document with the standard types only, plain scalars typed by the
// YAML 1.1 rules (timestamps stay text). The values are bounded as they are read: a document
// of more values (yaml_max_values) or text than the bound is refused where it crosses it, and
// aliases count what they expand to, so a small hostile file cannot blow up into a huge tree.
// Empty input gives null.
// Throws YamlError on malformed text or a non-standard tag.
nlohmann::ordered_json yaml_load(std::string_view text);

// The values yaml_load counts in the document yaml_dump writes of `value`.
std::size_t yaml_value_count(const nlohmann::ordered_json& value);

}  // namespace trazzo::core
