#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/update_framework.hpp"

namespace trazzo::test {

// A scripted update framework: what the feed offers, which calls fail, and a record of calls.
struct FakeUpdateScript {
  static FakeUpdateScript unpackaged() {
    FakeUpdateScript script;
    script.packaged = false;
    return script;
  }
  FakeUpdateScript& installed_at(std::filesystem::path path) {
    executable = std::move(path);
    return *this;
  }
  FakeUpdateScript& offering(std::string version) {
    offered_version = std::move(version);
    return *this;
  }
  FakeUpdateScript& failing_download(std::string error) {
    download_error = std::move(error);
    return *this;
  }
  FakeUpdateScript& failing_stage(std::string error) {
    stage_error = std::move(error);
    return *this;
  }
  FakeUpdateScript& failing_apply(std::string error) {
    apply_error = std::move(error);
    return *this;
  }

  bool packaged = true;
  std::filesystem::path executable;  // reported when packaged
  std::optional<std::string> offered_version;
  std::string check_error, download_error, stage_error, apply_error;
  std::vector<int> progress_reports{0, 42, 100};
};

class FakeUpdateFramework : public platform::UpdateFramework {
 public:
  explicit FakeUpdateFramework(FakeUpdateScript script) : script_(std::move(script)) {}

  std::shared_ptr<platform::UpdateManager> create_manager(
      const std::string& feed_url, const platform::UpdateOptions& options) override {
    record("create " + feed_url + " " + options.ExplicitChannel);
    if (!script_.packaged) throw platform::UpdateError("not installed");
    return std::make_shared<Manager>(*this);
  }
  std::optional<std::filesystem::path> packaged_executable() override {
    if (!script_.packaged) return std::nullopt;
    return script_.executable;
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  class Manager : public platform::UpdateManager {
   public:
    explicit Manager(FakeUpdateFramework& owner) : owner_(owner) {}
    std::optional<platform::UpdateInfo> check_for_updates() override {
      owner_.record("check");
      owner_.fail_with(owner_.script_.check_error);
      if (!owner_.script_.offered_version) return std::nullopt;
      return platform::UpdateInfo{{*owner_.script_.offered_version},
                                  "release " + *owner_.script_.offered_version};
    }
    void download_updates(const platform::UpdateInfo& info,
                          std::function<void(int)> progress) override {
      owner_.record("download " + info.TargetFullRelease.Version);
      if (progress)
        for (int report : owner_.script_.progress_reports) progress(report);
      owner_.fail_with(owner_.script_.download_error);
    }
    void wait_exit_then_apply_updates(const platform::UpdateInfo& info, bool silent,
                                      bool restart) override {
      owner_.record("stage " + info.TargetFullRelease.Version + (silent ? " silent" : "") +
                    (restart ? " restart" : ""));
      owner_.fail_with(owner_.script_.stage_error);
    }
    void apply_updates_and_restart(const platform::UpdateInfo& info) override {
      owner_.record("apply " + info.TargetFullRelease.Version);
      owner_.fail_with(owner_.script_.apply_error);
    }

   private:
    FakeUpdateFramework& owner_;
  };

  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  static void fail_with(const std::string& error) {
    if (!error.empty()) throw platform::UpdateError(error);
  }

  FakeUpdateScript script_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Installs a fake for one test and restores the system's framework afterwards.
class ScopedFakeFramework {
 public:
  explicit ScopedFakeFramework(FakeUpdateScript script)
      : fake_(std::make_shared<FakeUpdateFramework>(std::move(script))) {
    platform::set_update_framework(fake_);
  }
  ~ScopedFakeFramework() { platform::set_update_framework(nullptr); }
  FakeUpdateFramework& operator*() const { return *fake_; }
  FakeUpdateFramework* operator->() const { return fake_.get(); }

 private:
  std::shared_ptr<FakeUpdateFramework> fake_;
};

}  // namespace trazzo::test
