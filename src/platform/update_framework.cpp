#include "platform/update_framework.hpp"

#include <mutex>

namespace trazzo::platform {
namespace {

// No update framework installs this program, on Linux or on Windows: every run is a development
// run.
class UnpackagedFramework final : public UpdateFramework {
 public:
  std::shared_ptr<UpdateManager> create_manager(const std::string&, const UpdateOptions&) override {
    throw UpdateError("this installation was not made by an update framework");
  }
  std::optional<std::filesystem::path> packaged_executable() override { return std::nullopt; }
};

std::mutex framework_mutex;
std::shared_ptr<UpdateFramework>& installed() {
  static std::shared_ptr<UpdateFramework> framework = std::make_shared<UnpackagedFramework>();
  return framework;
}

}  // namespace

UpdateFramework& update_framework() {
  std::lock_guard lock(framework_mutex);
  return *installed();
}

void set_update_framework(std::shared_ptr<UpdateFramework> framework) {
  std::lock_guard lock(framework_mutex);
  installed() = framework ? std::move(framework) : std::make_shared<UnpackagedFramework>();
}

}  // namespace trazzo::platform
