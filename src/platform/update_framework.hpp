#pragma once
// The update framework: finds, downloads and applies new releases of an installed program.
// On Linux the program is never installed by such a framework, so its backend reports "not
// packaged"; tests install a fake with `set_update_framework`.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace trazzo::platform {

struct UpdateOptions {
  bool AllowVersionDowngrade = false;
  std::string ExplicitChannel;
  int MaximumDeltasBeforeFallback = 5;
};

// What a check found: the offered release's version and the framework's description of it.
struct UpdateInfo {
  struct Release {
    std::string Version;
  } TargetFullRelease;
  std::string text;  // the framework's text form, logged by the checks
};

class UpdateError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One check's manager; used by one thread at a time. Every operation throws on failure.
class UpdateManager {
 public:
  virtual ~UpdateManager() = default;
  // Empty when the channel offers no newer release.
  virtual std::optional<UpdateInfo> check_for_updates() = 0;
  // `progress` (may be empty) receives the percentage done, 0 to 100, from any thread.
  // A backend fetches through core::http and checks the package against the feed's signed
  // checksum before it counts as downloaded; the apply calls refuse a package that was not.
  virtual void download_updates(const UpdateInfo& info, std::function<void(int)> progress) = 0;
  // Arranges that the downloaded release is applied once this process has exited.
  virtual void wait_exit_then_apply_updates(const UpdateInfo& info, bool silent, bool restart) = 0;
  // Applies the downloaded release now and starts it; this process ends.
  virtual void apply_updates_and_restart(const UpdateInfo& info) = 0;
};

class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  // Throws when the program does not run from an installation the framework made.
  virtual std::shared_ptr<UpdateManager> create_manager(const std::string& feed_url,
                                                        const UpdateOptions& options) = 0;
  // The running executable's path, when the program runs in packaged mode.
  virtual std::optional<std::filesystem::path> packaged_executable() = 0;
};

UpdateFramework& update_framework();
// Replaces the framework (tests); an empty pointer restores the system's one.
void set_update_framework(std::shared_ptr<UpdateFramework> framework);

}  // namespace trazzo::platform
