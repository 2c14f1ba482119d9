#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trazzo::core {

// A protected per-user store for secrets (the proxy password). The platform layer provides
// the operating system's store; without one, secrets live in memory for the run only.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret stored under `key`, or nothing when none is stored or the store can't be read.
  virtual std::optional<std::string> load(std::string_view key) = 0;
  // Stores `secret` under `key`; an empty secret removes the entry.
  virtual void store(std::string_view key, std::string_view secret) = 0;
  // Whether what it stores is there at the next start; a store that is not keeps secrets for
  // this run only.
  virtual bool outlives_run() = 0;
};

// A store that keeps secrets in this process's memory only (it does not outlive the run).
std::shared_ptr<SecretStore> make_memory_secret_store();

}  // namespace trazzo::core
