// Feeds arbitrary text to the YAML readers: the generic loader, then the workspace manifest and
// template readers over the tree it returns (read once for both, as a manifest's reader reads
// its text). Every refusal must be an exception of the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/yaml.hpp"
#include "templates/template_manager.hpp"
#include "workspace/records.hpp"

using namespace trazzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json tree;
  try {
    tree = core::yaml_load(text);
  } catch (const core::YamlError&) {
    return 0;
  }
  try {
    workspace::manifest_from_tree(tree);
  } catch (const workspace::WorkspaceError&) {
  }
  try {
    templates::TemplateManager::dict_to_template(tree, true);
  } catch (const core::YamlError&) {
  } catch (const templates::TemplateError&) {
  }
  return 0;
}
