#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "templates/pattern.hpp"
#include "templates/template.hpp"

namespace trazzo::templates {

// A file or mapping that is not a template, or a template field that cannot be read.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The per-user template folder with its recent list (10 newest first) and favourites
// (at most 5). The lists live only in their JSON files and are read anew each time.
class TemplateManager {
 public:
  // `user_folder` is the per-user `.trazzo` folder. Creates the template folder and
  // any missing list file, and drops list entries whose file no longer exists.
  explicit TemplateManager(const std::filesystem::path& user_folder);

  const std::filesystem::path& template_dir() const { return template_dir_; }

  void ensure_directories();
  std::vector<std::string> list_templates() const;

  std::vector<std::string> get_recent_templates() const;
  void add_to_recent(const std::string& filepath);
  void save_recent_templates(const std::vector<std::string>& recent);

  std::vector<std::string> get_favourites() const;
  void save_favourites(const std::vector<std::string>& favourites);
  bool add_favourite(const std::string& filepath);
  void remove_favourite(const std::string& filepath);

  // Writes `tmpl` (stamping its `modified`) as YAML into the template folder, under
  // the sanitised template name or `filename` (an absolute path is used as it is),
  // records it as recent and returns the written path.
  std::string save_template(Template& tmpl,
                            const std::optional<std::string>& filename = std::nullopt);
  // Reads a template file strictly and records it as recent.
  Template load_template(const std::string& filepath);
  // The template of file `<stem>.yaml` in the template folder.
  Template get_template(const std::string& stem);

  static nlohmann::ordered_json template_to_dict(const Template& tmpl);
  // Strict reading throws on any defect. Lenient reading always returns a template:
  // a bad cell is skipped, any other defect gives the placeholder "Error Template".
  static Template dict_to_template(const nlohmann::ordered_json& data, bool strict = true);
  static std::string sanitize_filename(const std::string& name);

 private:
  void prune_invalid_entries();

  std::filesystem::path template_dir_;
  std::filesystem::path recent_file_;
  std::filesystem::path favourites_file_;
};

// The one store of the program, over the per-user folder; made on first use.
TemplateManager& template_manager();

}  // namespace trazzo::templates
