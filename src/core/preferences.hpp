#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "core/secret_store.hpp"

namespace trazzo::core {

using Json = nlohmann::ordered_json;

// The built-in settings and their defaults, in the order of the settings file.
const Json& builtin_defaults();

// Name of the setting that is kept in the secret store and never in the settings file.
inline constexpr std::string_view proxy_password_key = "proxy_pass";
// Name of the secret that keeps a proxy address whose user part is a token
// ("http://TOKEN@host:3128"); the settings file holds that address without the token.
inline constexpr std::string_view proxy_address_secret_key = "proxy_url";

// A settings file that could not be read at start was moved to `aside` by the first save, which
// wrote the settings anew; `why` says what was wrong with it. Published once, on the thread of
// that save.
struct PreferencesSetAside {
  std::filesystem::path aside;
  std::string why;
};

// The settings hold proxy credentials (the password, a token in the proxy address) that no
// secret store outliving the run keeps: they are kept in memory until the program ends, never
// in a file. Published once per settings store, by the save or the hand-over of the secret
// store that found it so.
struct ProxySecretsKeptForThisRun {};

// A save of the settings failed (`why`, with the platform's error text); the settings stay in
// force in memory. Published once per failed save_in_background, on its thread.
struct PreferencesNotSaved {
  std::filesystem::path file;
  std::string why;
};

// The per-user settings store: the built-in defaults with preferences.json laid over them.
// Every operation is atomic with respect to the others; get/set/update/as_dict never touch
// the disk, and nothing is saved unless save() is called, but for one case: a file that an
// older version left with the proxy credentials in clear is saved at once when read with a
// secret store that outlives the run, or once such a store is handed over, so that the secret
// store keeps the credentials and the file no longer does (a store that refuses them moves
// nothing). The proxy credentials never go into the file: without such a store they are kept
// for this run only (ProxySecretsKeptForThisRun), and credentials an older file holds leave it
// at the first save all the same.
class Preferences {
 public:
  // Loads `file` (keeping the defaults when it is missing, unreadable, not JSON or not an
  // object; such a file is moved aside by the first save) and then the proxy password from
  // `secrets`.
  Preferences(std::filesystem::path file, std::shared_ptr<SecretStore> secrets);

  // The stored value of `key`, else its built-in default, else `fallback`.
  Json get(std::string_view key, const Json& fallback = nullptr) const;
  void set(std::string_view key, Json value);
  // Lays every entry of the object `data` over the settings, in its order, as one step.
  void update(const Json& data);
  Json as_dict() const;
  // Writes every setting but the secrets to the file (through a temporary file renamed over
  // it) and the secrets (the password, a token in the proxy address) to the secret store. The
  // settings changed here since the file was last read or written go over what it holds now,
  // and the others take its values, so that what another running program saved meanwhile is
  // kept (and in force here from then on); "<file>.lock" makes the reading, merging and
  // writing of one program's save one step for the others. The first save after a start that
  // could not read the file moves that very file, when it is still there as it was, to
  // "<file>.unreadable", or "<file>.N.unreadable" (N from 2) beside the copies kept before
  // (PreferencesSetAside), or fails leaving it in place. A save never writes over a file it
  // cannot read other than that one: it fails, leaving the file as it is.
  // Waits up to `wait_for_lock` for another program's save, and for a save of this store on
  // another thread, to end. Throws std::system_error or std::filesystem::filesystem_error with
  // the platform's error text, or std::runtime_error naming the file it left as it is.
  void save(std::chrono::milliseconds wait_for_lock = std::chrono::seconds(10));
  // Lays `data` over the settings as update() does and saves them as save() does. A save that
  // fails takes every setting it laid back to what it was (unless it was changed here again
  // meanwhile), so that no later save writes what was refused, and throws its failure.
  void update_and_save(const Json& data, std::chrono::milliseconds wait_for_lock);
  // Saves on a thread of its own, for an action that only remembers a setting: the action goes
  // on whatever the save does, and the caller never waits for another program's save. A save
  // that fails is logged and published (PreferencesNotSaved).
  void save_in_background();

  // Keeps the password in `secrets` from now on, taking the password it holds, if any.
  void use_secret_store(std::shared_ptr<SecretStore> secrets);

  const std::filesystem::path& file() const { return file_; }
  // Whether the settings hold proxy credentials that are kept for this run only, for want of a
  // secret store that outlives it.
  bool keeps_secrets_for_this_run_only() const { return for_this_run_only_; }

 private:
  std::filesystem::path file_;
  std::shared_ptr<SecretStore> secrets_;
  mutable std::mutex mutex_;
  std::mutex save_mutex_;
  Json data_;
  // The settings as this store last read them from the file or wrote them there, without the
  // secrets: a save lays the settings changed since over what the file holds by then.
  Json saved_;
  std::optional<std::string> unusable_;      // why the file found at start could not be used
  std::optional<FilePrint> unusable_print_;  // and which file with which bytes that was

  void load_secrets();
  // save(); with `only_where_secrets_kept`, nothing is written to the file when the secret store
  // refuses the secrets (it no longer outlives the run once it took them).
  void write(std::chrono::milliseconds wait_for_lock, bool only_where_secrets_kept);
  void set_unusable_file_aside();
  // Sets back every setting that went from `before` to `laid` and still holds its laid value.
  void take_back(const Json& before, const Json& laid);
  // Saves when the file as read held proxy credentials in clear and the secret store outlives
  // the run and takes them; a failure, or a store that refuses them, leaves them in the file
  // until the next save. Without such a store they leave the file at the first save.
  void move_clear_secret_to_store();
  // Notes whether the settings hold proxy credentials kept for this run only, and says so once.
  void note_secrets_kept_for_this_run(bool for_this_run_only);
  bool clear_secret_read_ = false;
  std::atomic<bool> for_this_run_only_{false};
  std::atomic<bool> told_for_this_run_only_{false};
};

// The one store of the process, loaded from ~/.trazzo/preferences.json on first use. It keeps
// the password in memory until the platform's secret store is handed to use_secret_store.
Preferences& preferences();

}  // namespace trazzo::core
