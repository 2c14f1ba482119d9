#include "gui/frame_hooks.hpp"

#include <algorithm>
#include <utility>

namespace trazzo::gui {

FrameHookList::Attachment::Attachment(Attachment&& other) noexcept
    : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0)) {}

FrameHookList::Attachment& FrameHookList::Attachment::operator=(Attachment&& other) noexcept {
  if (this != &other) {
    detach();
    list_ = std::move(other.list_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void FrameHookList::Attachment::detach() {
  if (auto entries = list_.lock())
    std::erase_if(*entries, [this](const Entry& entry) { return entry.id == id_; });
  list_.reset();
  id_ = 0;
}

bool FrameHookList::Attachment::attached() const {
  const auto entries = list_.lock();
  return entries && std::any_of(entries->begin(), entries->end(),
                                [this](const Entry& entry) { return entry.id == id_; });
}

FrameHookList::Attachment FrameHookList::attach(FrameHooks hooks) {
  const std::uint64_t id = next_id_++;
  entries_->push_back({id, std::make_shared<const FrameHooks>(std::move(hooks))});
  return Attachment(entries_, id);
}

std::vector<std::shared_ptr<const FrameHooks>> FrameHookList::snapshot() const {
  std::vector<std::shared_ptr<const FrameHooks>> out;
  out.reserve(entries_->size());
  for (const Entry& entry : *entries_) out.push_back(entry.hooks);
  return out;
}

void FrameHookList::run_forward(std::function<void()> FrameHooks::*hook) const {
  for (const auto& hooks : snapshot())
    if (const auto& fn = (*hooks).*hook) fn();
}

void FrameHookList::run_backward(std::function<void()> FrameHooks::*hook) const {
  const auto all = snapshot();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (const auto& fn = (**it).*hook) fn();
}

void FrameHookList::after_frame(bool drawn) const {
  const auto all = snapshot();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->after_frame) (*it)->after_frame(drawn);
}

}  // namespace trazzo::gui
