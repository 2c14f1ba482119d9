#pragma once
// Reads exported documents back as an XML peer does: expat, with namespaces.

#include <map>
#include <string>
#include <vector>

namespace trazzo::exporting::testing {

struct Element {
  std::string name;  // with its namespace: "http://www.w3.org/2000/svg|rect"
  std::map<std::string, std::string> attributes;
  std::string text;
};

struct ParsedSvg {
  bool well_formed = false;
  std::string error;
  std::vector<Element> elements;  // in document order

  std::vector<const Element*> named(const std::string& local_name) const;
};

ParsedSvg parse_svg(const std::string& document);

// Renders a document with rsvg-convert to RGBA pixels; empty when the tool is missing.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};
bool rsvg_available();
Raster rasterise(const std::string& document);

}  // namespace trazzo::exporting::testing
