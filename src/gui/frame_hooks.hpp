#pragma once
// What features run around the passes and frames of the frame loop (gui/frame_loop.hpp): the
// virtual list ticks around each frame, the performance monitor times frames and rests, the
// freeze watchdog hears a heartbeat every pass. The hooks belong to the viewport whose frames
// they surround; UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace trazzo::gui {

// Any of them may be empty.
struct FrameHooks {
  std::function<void()> before_pass = {};  // at the start of every pass
  std::function<void()> before_frame = {};
  std::function<void(bool drawn)> after_frame = {};  // whether the frame was drawn
  std::function<void()> after_pass =
      {};  // once the pass has served its input, with or without a frame
  std::function<void()> before_rest = {};  // around the wait that ends a pass
  std::function<void()> after_rest = {};
};

// The attached hooks. The before- hooks run in the order of attaching, the after- hooks in the
// reverse order, so that hooks attached earlier enclose those attached later.
class FrameHookList {
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<const FrameHooks> hooks;
  };
  using Entries = std::vector<Entry>;

 public:
  // Keeps its hooks attached while it lives; outliving the list is harmless.
  class Attachment {
   public:
    Attachment() = default;
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    ~Attachment() { detach(); }
    void detach();
    bool attached() const;

   private:
    friend class FrameHookList;
    Attachment(std::weak_ptr<Entries> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
    std::weak_ptr<Entries> list_;
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] Attachment attach(FrameHooks hooks);

  void before_pass() const { run_forward(&FrameHooks::before_pass); }
  void before_frame() const { run_forward(&FrameHooks::before_frame); }
  void after_frame(bool drawn) const;
  void after_pass() const { run_backward(&FrameHooks::after_pass); }
  void before_rest() const { run_forward(&FrameHooks::before_rest); }
  void after_rest() const { run_backward(&FrameHooks::after_rest); }

 private:
  // A copy, so that a hook may attach or detach hooks while they run.
  std::vector<std::shared_ptr<const FrameHooks>> snapshot() const;
  void run_forward(std::function<void()> FrameHooks::*hook) const;
  void run_backward(std::function<void()> FrameHooks::*hook) const;

  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
  std::uint64_t next_id_ = 1;
};

}  // namespace trazzo::gui
