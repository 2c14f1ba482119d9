#include "core/secret_store.hpp"

#include <map>
#include <mutex>

namespace trazzo::core {
namespace {

class MemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> load(std::string_view key) override {
    std::lock_guard lock(mutex_);
    const auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }

  void store(std::string_view key, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (secret.empty())
      secrets_.erase(std::string(key));
    else
      secrets_.insert_or_assign(std::string(key), std::string(secret));
  }

  bool outlives_run() override { return false; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace

std::shared_ptr<SecretStore> make_memory_secret_store() {
  return std::make_shared<MemorySecretStore>();
}

}  // namespace trazzo::core
