#include "core/preferences.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/app_context.hpp"
#include "core/background_work.hpp"
#include "core/file_lock.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/proxy.hpp"
#include "core/python_json.hpp"

namespace trazzo::core {
namespace {

#ifdef _WIN32
constexpr std::string_view text_line_end = "\r\n";
#else
constexpr std::string_view text_line_end = "\n";
#endif

Json make_defaults() {
  Json d = Json::object();
  d["query_decimal_places"] = 3;
  d["theme"] = "dark";
  d["screenshot_theme"] = "";
  d["screenshot_folder"] = nullptr;
  d["datetime_formats"] = nullptr;
  d["lazy_load_threshold_mb"] = 1024;
  d["file_naming_mode"] = "stem";
  d["sidebar_view"] = "tree";
  d["sidebar_split_ratio"] = 0.5;
  d["downsample_multiplier"] = 1.0;
  d["interaction_points"] = 400;
  d["raster_at_rest"] = true;
  d["frame_rate"] = 120;
  d["live_mode"] = "replace";
  d["pmu_retention_minutes"] = 10;
  d["pmu_refresh_hz"] = 5;
  d["pmu_recompute_s"] = 1.0;
  d["pmu_last_connection"] = nullptr;
  d["line_decimal_places"] = 3;
  d["vline_show_date"] = false;
  d["vline_subseconds"] = "none";
  d["hline_show_date"] = true;
  d["hline_subseconds"] = "us";
  d["proxy_url"] = "";
  d["proxy_auth"] = false;
  d["proxy_user"] = "";
  d["proxy_pass"] = "";
  d["perf_overlay"] = false;
  d["log_rotation_mb"] = 5;
  d["crash_logging_enabled"] = true;
  d["auto_update_silent"] = false;
  d["experimental_features_enabled"] = false;
  return d;
}

// Far more than any settings file holds.
constexpr std::size_t max_settings_bytes = std::size_t{4} << 20;

// What the settings file holds: its object; nothing when it is missing; or why a file that is
// there cannot be used (unreadable, not a regular file, too large, not JSON, not an object).
struct SettingsFile {
  std::optional<Json> stored;
  std::optional<std::string> unusable;
};
SettingsFile read_settings_file(const std::filesystem::path& file) {
  std::optional<std::string> text;
  try {
    text = read_small_file(file, max_settings_bytes);
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
  if (!text) return {};
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return {std::nullopt, file.string() + " is not valid JSON"};
  if (!parsed.is_object()) return {std::nullopt, file.string() + " holds no settings object"};
  return {std::move(parsed), std::nullopt};
}

// Whether the settings file holds proxy credentials, as older versions wrote them: a user part of
// the proxy address (a password or a token), or a proxy password.
bool holds_clear_proxy_secret(Json settings) {
  const auto password = settings.find(proxy_password_key);
  if (password != settings.end() && password->is_string() && !password->get<std::string>().empty())
    return true;
  return move_password_out_of_proxy_address(settings) ||
         take_user_part_out_of_proxy_address(settings).has_value();
}

// The settings as the file holds them: without the proxy password and without the user part
// of the proxy address, which the secret store keeps.
struct SplitSettings {
  Json file_form;
  std::string password;
  std::string address;
};
SplitSettings split_secrets(Json settings) {
  SplitSettings split;
  if (const auto it = settings.find(proxy_password_key); it != settings.end()) {
    if (it->is_string()) split.password = it->get<std::string>();
    settings.erase(it);
  }
  split.address = take_user_part_out_of_proxy_address(settings).value_or("");
  split.file_form = std::move(settings);
  return split;
}
bool holds_secrets(const SplitSettings& split) {
  return !split.password.empty() || !split.address.empty();
}

// Another running program may have saved the settings since this store last read or wrote
// them (`saved`): the settings this store changed since then (those that differ from `saved`)
// go over what the file holds now (`current`), the others take the file's values, so that
// both changes are kept. The proxy address stays as this store holds it, since its user part
// goes with this store's secrets.
Json merge_into_current(const Json& ours, const Json& saved, const Json& current) {
  Json merged = ours;
  for (const auto& [key, value] : current.items()) {
    if (key == proxy_password_key) continue;
    const auto mine = merged.find(key);
    if (mine == merged.end()) {
      merged[key] = value;
      continue;
    }
    if (key == proxy_address_secret_key) continue;
    const auto before = saved.find(key);
    if (before != saved.end() && *before == *mine) *mine = value;
  }
  return merged;
}

}  // namespace

const Json& builtin_defaults() {
  static const Json defaults = make_defaults();
  return defaults;
}

Preferences::Preferences(std::filesystem::path file, std::shared_ptr<SecretStore> secrets)
    : file_(std::move(file)), secrets_(std::move(secrets)), data_(builtin_defaults()) {
  remove_stale_temporaries(file_);
  SettingsFile read = read_settings_file(file_);
  if (read.stored) {
    clear_secret_read_ = holds_clear_proxy_secret(*read.stored);
    for (auto& [key, value] : read.stored->items()) data_[key] = std::move(value);
  }
  unusable_ = std::move(read.unusable);
  if (unusable_) unusable_print_ = file_print(file_);
  load_secrets();
  {
    std::lock_guard lock(mutex_);
    move_password_out_of_proxy_address(data_);
    saved_ = split_secrets(data_).file_form;
  }
  move_clear_secret_to_store();
}

void Preferences::move_clear_secret_to_store() {
  if (!clear_secret_read_) return;
  std::shared_ptr<SecretStore> secrets;
  {
    std::lock_guard lock(mutex_);
    secrets = secrets_;
  }
  // Saved now, the file would lose credentials that no store keeps for the next start; the
  // user's first save takes them out of it.
  if (!secrets->outlives_run()) return;
  try {
    write(std::chrono::seconds(10), /*only_where_secrets_kept=*/true);
  } catch (const std::exception& e) {
    error_logger().error("Could not move the proxy credentials out of {}: {}", file_.string(),
                         e.what());
  }
}

void Preferences::note_secrets_kept_for_this_run(bool for_this_run_only) {
  for_this_run_only_ = for_this_run_only;
  if (!for_this_run_only || told_for_this_run_only_.exchange(true)) return;
  debug_logger().warning(
      "No protected credential store is available, so the proxy password is kept only until the "
      "program ends");
  app().events().publish(ProxySecretsKeptForThisRun{});
}

void Preferences::load_secrets() {
  std::optional<std::string> password, address;
  try {
    std::shared_ptr<SecretStore> secrets;
    {
      std::lock_guard lock(mutex_);
      secrets = secrets_;
    }
    password = secrets->load(proxy_password_key);
    address = secrets->load(proxy_address_secret_key);
  } catch (...) {
    // An unreadable secret store counts as holding no entry.
  }
  std::lock_guard lock(mutex_);
  if (password) data_[std::string(proxy_password_key)] = *password;
  if (address) restore_proxy_address_user_part(data_, *address);
}

void Preferences::use_secret_store(std::shared_ptr<SecretStore> secrets) {
  {
    std::lock_guard lock(mutex_);
    secrets_ = std::move(secrets);
  }
  load_secrets();
  // The store the settings were read with may have been a stand-in for this one.
  move_clear_secret_to_store();
  std::shared_ptr<SecretStore> kept_by;
  Json settings;
  {
    std::lock_guard lock(mutex_);
    kept_by = secrets_;
    settings = data_;
  }
  note_secrets_kept_for_this_run(holds_secrets(split_secrets(std::move(settings))) &&
                                 !kept_by->outlives_run());
}

Json Preferences::get(std::string_view key, const Json& fallback) const {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = data_.find(key); it != data_.end()) return *it;
  }
  const auto& defaults = builtin_defaults();
  if (const auto it = defaults.find(key); it != defaults.end()) return *it;
  return fallback;
}

void Preferences::set(std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  data_[std::string(key)] = std::move(value);
}

void Preferences::update(const Json& data) {
  if (!data.is_object()) return;
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : data.items()) data_[key] = value;
}

Json Preferences::as_dict() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void Preferences::save_in_background() {
  background_work().start("preferences_save", [this](std::stop_token) {
    try {
      save();
    } catch (const std::exception& e) {
      error_logger().error("Could not save the settings to {}: {}", file_.string(), e.what());
      app().events().publish(PreferencesNotSaved{file_, e.what()});
    }
  });
}

void Preferences::save(std::chrono::milliseconds wait_for_lock) { write(wait_for_lock, false); }

void Preferences::update_and_save(const Json& data, std::chrono::milliseconds wait_for_lock) {
  Json before, laid;
  {
    std::lock_guard lock(mutex_);
    before = data_;
    if (data.is_object())
      for (const auto& [key, value] : data.items()) data_[key] = value;
    // As the save would move them: the laid values are then the ones the store holds.
    move_password_out_of_proxy_address(data_);
    laid = data_;
  }
  try {
    save(wait_for_lock);
  } catch (...) {
    take_back(before, laid);
    throw;
  }
}

void Preferences::take_back(const Json& before, const Json& laid) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : laid.items()) {
    const auto was = before.find(key);
    if (was != before.end() && *was == value) continue;
    const auto now = data_.find(key);
    if (now == data_.end() || *now != value) continue;
    if (was == before.end())
      data_.erase(now);
    else
      *now = *was;
  }
}

void Preferences::write(std::chrono::milliseconds wait_for_lock, bool only_where_secrets_kept) {
  // A save of this store on another thread may itself be waiting for another program's: this
  // one waits for it no longer than it would wait for that program.
  std::unique_lock saving(save_mutex_, std::try_to_lock);
  const auto deadline = std::chrono::steady_clock::now() + wait_for_lock;
  while (!saving.owns_lock()) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw std::system_error(std::make_error_code(std::errc::timed_out),
                              "another save of " + file_.string() + " is still running");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    saving.try_lock();
  }
  Json snapshot, saved;
  std::shared_ptr<SecretStore> secrets;
  {
    std::lock_guard lock(mutex_);
    move_password_out_of_proxy_address(data_);
    snapshot = data_;
    saved = saved_;
    secrets = secrets_;
  }
  const SplitSettings split = split_secrets(snapshot);
  // Another running program may save these settings at the same moment: its read, merge and
  // write and these go one after the other, so that neither writes over what the other saved.
  // A save refused for the lock leaves the secret store as it was, as it leaves the file.
  std::filesystem::path lock_file = file_;
  lock_file += ".lock";
  const FileLock one_save_at_a_time(lock_file, wait_for_lock);
  secrets->store(proxy_password_key, split.password);
  secrets->store(proxy_address_secret_key, split.address);
  if (only_where_secrets_kept && !secrets->outlives_run()) {
    // The store refused them: the file keeps its copy until the user's own save.
    note_secrets_kept_for_this_run(true);
    return;
  }
  if (unusable_) set_unusable_file_aside();
  const SettingsFile current = read_settings_file(file_);
  // What is there now was never read here (another program put it there, or it was changed by
  // hand since): the settings it holds are not to be lost by writing over it.
  if (current.unusable) throw std::runtime_error(*current.unusable + "; it is left as it is");
  const Json merged = current.stored ? merge_into_current(split.file_form, saved, *current.stored)
                                     : split.file_form;
  write_file_atomically(file_, dump_python_json(merged, 2, text_line_end));
  // Asked after the store took them: a service that fails meanwhile keeps them in memory.
  note_secrets_kept_for_this_run(holds_secrets(split) && !secrets->outlives_run());
  // What another program saved is in force here too, unless it was changed here meanwhile.
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : merged.items()) {
    const auto mine = data_.find(key);
    if (mine == data_.end())
      data_[key] = value;
    else if (key != proxy_address_secret_key && *mine == snapshot[key])
      *mine = value;
  }
  saved_ = merged;
}

void Preferences::set_unusable_file_aside() {
  // Only the very file found unusable at the start: another program may have set that one aside
  // and saved anew since, or another file may have taken its place.
  if (unusable_print_ && file_print(file_) == unusable_print_) {
    // Beside copies kept earlier, never over them: "<file>.unreadable", then "<file>.2.unreadable"
    // and on.
    std::filesystem::path aside;
    for (int n = 1;; ++n) {
      aside = file_;
      aside += n == 1 ? std::string(".unreadable") : fmt::format(".{}.unreadable", n);
      try {
        if (rename_without_replacing(file_, aside)) break;
      } catch (const std::filesystem::filesystem_error& e) {
        throw std::filesystem::filesystem_error(
            "cannot keep the settings file that could not be read", file_, aside, e.code());
      }
    }
    debug_logger().warning("{}; kept as {}, and the settings saved anew", *unusable_,
                           aside.string());
    app().events().publish(PreferencesSetAside{aside, *unusable_});
  }
  unusable_.reset();
}

Preferences& preferences() {
  static Preferences store(preferences_path(), make_memory_secret_store());
  return store;
}

}  // namespace trazzo::core
