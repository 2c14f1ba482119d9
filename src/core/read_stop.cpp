#include "core/read_stop.hpp"

namespace trazzo::core {

namespace {
thread_local const ReadStop* installed = nullptr;
}  // namespace

const ReadStop* current_read_stop() { return installed; }

ScopedReadStop::ScopedReadStop(std::shared_ptr<const ReadStop> stop)
    : stop_(std::move(stop)), previous_(installed) {
  installed = stop_.get();
}

ScopedReadStop::~ScopedReadStop() { installed = previous_; }

}  // namespace trazzo::core
