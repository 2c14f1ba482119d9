#include "platform/secret_store.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/logging.hpp"
#include "core/preferences.hpp"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>
#else
#include <libsecret/secret.h>
#endif

namespace trazzo::platform {
namespace {

#ifndef _WIN32
const SecretSchema* trazzo_schema() {
  static const SecretSchema schema = {
      "app.trazzo.Secret",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct PasswordDeleter {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordDeleter>;

// Runs `call` with a cancellable that is cancelled once `limit` has passed, so that a Secret
// Service (or a session bus) that never answers can't hold up the caller. Says whether the call
// ran out of time.
template <class Call>
bool run_within(std::chrono::milliseconds limit, Call&& call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false, expired = false;
  std::thread deadline([&] {
    std::unique_lock lock(mutex);
    if (!returned.wait_for(lock, limit, [&] { return done; })) {
      expired = true;
      g_cancellable_cancel(cancellable);
    }
  });
  call(cancellable);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  returned.notify_one();
  deadline.join();
  g_object_unref(cancellable);
  return expired;
}
#endif

class PlatformSecretStore final : public core::SecretStore {
 public:
  explicit PlatformSecretStore(std::chrono::milliseconds answer_within)
      : answer_within_(answer_within) {}

  std::optional<std::string> load(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (service_usable_) {
      std::string error;
      if (auto secret = service_load(std::string(key), error); error.empty()) return secret;
      fall_back_to_memory(error);
    }
    return fallback_->load(key);
  }

  void store(std::string_view key, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (service_usable_) {
      std::string error = service_store(std::string(key), std::string(secret));
      if (error.empty()) return;
      fall_back_to_memory(error);
    }
    fallback_->store(key, secret);
  }

  // Until the service fails, it is taken to be there.
  bool outlives_run() override {
    std::lock_guard lock(mutex_);
    return service_usable_;
  }

 private:
  void fall_back_to_memory(const std::string& error) {
    service_usable_ = false;
    core::get_logger("PLATFORM")
        .warning(
            "No secret service available; the proxy password is kept in memory for this run only: "
            "{}",
            error);
  }

#ifdef _WIN32
  static std::wstring target(const std::string& key) {
    const std::string name = "Trazzo/" + key;
    return std::wstring(name.begin(), name.end());
  }
  std::optional<std::string> service_load(const std::string& key, std::string& error) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target(key).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      if (GetLastError() != ERROR_NOT_FOUND)
        error = "CredRead failed with error " + std::to_string(GetLastError());
      return std::nullopt;
    }
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                       credential->CredentialBlobSize);
    CredFree(credential);
    return secret;
  }
  std::string service_store(const std::string& key, const std::string& secret) {
    const auto name = target(key);
    if (secret.empty()) {
      if (!CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
        return "CredDelete failed with error " + std::to_string(GetLastError());
      return {};
    }
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<LPWSTR>(name.c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0))
      return "CredWrite failed with error " + std::to_string(GetLastError());
    return {};
  }
#else
  std::optional<std::string> service_load(const std::string& key, std::string& error) {
    GError* raw_error = nullptr;
    PasswordPtr password;
    const bool expired = run_within(answer_within_, [&](GCancellable* cancellable) {
      password.reset(secret_password_lookup_sync(trazzo_schema(), cancellable, &raw_error, "key",
                                                 key.c_str(), nullptr));
    });
    ErrorPtr failure(raw_error);
    if (expired || failure) {
      error = expired ? no_answer() : failure->message;
      return std::nullopt;
    }
    if (!password) return std::nullopt;
    return std::string(password.get());
  }
  std::string service_store(const std::string& key, const std::string& secret) {
    GError* raw_error = nullptr;
    const bool expired = run_within(answer_within_, [&](GCancellable* cancellable) {
      if (secret.empty())
        secret_password_clear_sync(trazzo_schema(), cancellable, &raw_error, "key", key.c_str(),
                                   nullptr);
      else
        secret_password_store_sync(trazzo_schema(), SECRET_COLLECTION_DEFAULT,
                                   ("Trazzo " + key).c_str(), secret.c_str(), cancellable,
                                   &raw_error, "key", key.c_str(), nullptr);
    });
    ErrorPtr failure(raw_error);
    if (expired) return no_answer();
    return failure ? std::string(failure->message) : std::string();
  }
  std::string no_answer() const {
    return "the secret service did not answer within " + std::to_string(answer_within_.count()) +
           " ms";
  }
#endif

  const std::chrono::milliseconds answer_within_;
  std::mutex mutex_;
  bool service_usable_ = true;
  std::shared_ptr<core::SecretStore> fallback_ = core::make_memory_secret_store();
};

}  // namespace

std::shared_ptr<core::SecretStore> make_platform_secret_store(
    std::chrono::milliseconds answer_within) {
  return std::make_shared<PlatformSecretStore>(answer_within);
}

void install_platform_secret_store() {
  core::preferences().use_secret_store(make_platform_secret_store());
}

}  // namespace trazzo::platform
