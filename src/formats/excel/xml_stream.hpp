#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/excel/zip_archive.hpp"

namespace trazzo::formats::excel {

// Receives the elements of an XML part as it streams by. Names are local names:
// namespace prefixes are dropped, so <x:row> and <row> are the same element.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attributes` is expat's list of alternating names and values, ending in null.
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  // True once the handler has all it wants; the rest of the part is not read.
  virtual bool done() const { return false; }
};

// The name without its namespace prefix: namespaces are not resolved (which costs expat much of
// its time), so <x:row> is <row>.
std::string_view local_name(const char* name);

// The value of the first attribute with the given local name.
std::optional<std::string_view> attribute(const char** attributes, std::string_view name);

// Streams one part of the archive through `handler`. Document type declarations are
// refused, so entity tricks never get a chance.
void parse_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                    XmlHandler& handler);

// Resolves the _xHHHH_ escapes that OOXML uses for characters XML cannot carry.
std::string decode_ooxml_escapes(std::string text);

}  // namespace trazzo::formats::excel
