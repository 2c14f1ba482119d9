// Feeds arbitrary text to the YAML readers: the generic loader, then the workspace manifest and
// template readers over what it returns. Every refusal must be an exception of the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/yaml.hpp"
#include "templates/template_manager.hpp"
#include "workspace/records.hpp"

using namespace trazzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    workspace::parse_manifest(text);
  } catch (const workspace::WorkspaceError&) {
  }
  try {
    templates::TemplateManager::dict_to_template(core::yaml_load(text), true);
  } catch (const core::YamlError&) {
  } catch (const templates::TemplateError&) {
  }
  return 0;
}
