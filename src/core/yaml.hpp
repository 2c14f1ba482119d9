#pragma once

#include <cstddef>
#include <optional>
#include <span>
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
// The lines yaml_dump writes of the items of a non-empty list under a key of a mapping whose keys
// stand at `indent` spaces: each item's "- " at that indentation.
std::string yaml_dump_items(std::span<const nlohmann::ordered_json> items, int indent,
                            YamlKeyOrder order = YamlKeyOrder::sorted);

// Reads one YAML document as a safe YAML 1.1 loader does (libyaml, the parser of PyYAML's C
// loader): the standard types only, plain scalars typed by the YAML 1.1 rules (timestamps stay
// text). What aliases copy is bounded (a million values, 64 MB of text) and so is the nesting,
// so that a small hostile file cannot blow up into a huge tree; the document's own values are
// bounded by its text alone. Empty input gives null.
// Throws YamlError on malformed text, a non-standard tag or a document past those bounds.
nlohmann::ordered_json yaml_load(std::string_view text);

// Whether `text` reads as `value`, as yaml_load reads it, value by value in their order (floats to
// the bit), without building what it reads: none when it does, else the line (from 1) of the
// first value that differs. Throws YamlError where yaml_load would.
std::optional<std::size_t> yaml_first_difference(std::string_view text,
                                                 const nlohmann::ordered_json& value);
// The same of a text that is a list, held against its items.
std::optional<std::size_t> yaml_first_difference(std::string_view text,
                                                 std::span<const nlohmann::ordered_json> items);
// The same of a text given in pieces, read as their concatenation, held against `value` with
// one list within it, `read_empty`, held as an empty list: a part of a document read on its own
// against the values it was written of, without a copy of either.
std::optional<std::size_t> yaml_first_difference(std::span<const std::string_view> pieces,
                                                 const nlohmann::ordered_json& value,
                                                 const nlohmann::ordered_json* read_empty);

}  // namespace trazzo::core
