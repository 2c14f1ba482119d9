#pragma once
// A stand-in for the desktop's secret store in tests: it keeps secrets in memory, and says that
// they are there at the next start, as the desktop's store does.

#include <memory>

#include "core/secret_store.hpp"

namespace trazzo::test {

class DesktopSecretStore final : public core::SecretStore {
 public:
  std::optional<std::string> load(std::string_view key) override { return kept_->load(key); }
  void store(std::string_view key, std::string_view secret) override { kept_->store(key, secret); }
  bool outlives_run() override { return true; }

 private:
  std::shared_ptr<core::SecretStore> kept_ = core::make_memory_secret_store();
};

inline std::shared_ptr<core::SecretStore> desktop_secret_store() {
  return std::make_shared<DesktopSecretStore>();
}

}  // namespace trazzo::test
