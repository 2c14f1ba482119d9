#pragma once

#include <chrono>
#include <memory>

#include "core/secret_store.hpp"

namespace trazzo::platform {

// The desktop's Secret Service through libsecret (the user's credential store on Windows).
// When no such service runs, or it fails or gives no answer within `answer_within`, it keeps
// secrets in memory for this run only, says that it does not outlive the run, and logs a
// warning once.
std::shared_ptr<core::SecretStore> make_platform_secret_store(
    std::chrono::milliseconds answer_within = std::chrono::seconds(3));

// Makes the settings keep the proxy password in the platform's store; called early at start-up.
void install_platform_secret_store();

}  // namespace trazzo::platform
