#include "plotting/modules/analysis_job.hpp"

#include <exception>
#include <thread>

#include "core/logging.hpp"
#include "core/thread_guard.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::plotting {

AnalysisJob::AnalysisJob(Sink sink, Compute compute, Deliver deliver)
    : sink_(std::move(sink)), compute_(std::move(compute)), deliver_(std::move(deliver)) {
  if (!deliver_)
    deliver_ = [](std::function<void()> task) {
      gui::ui::post(std::move(task), "analysis_result");
    };
}

void AnalysisJob::request(AnalysisSnapshot snapshot) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->gen;
    state_->pending = true;
    state_->latest = std::move(snapshot);
    if (state_->running) return;
    state_->running = true;
  }
  // The worker before has marked itself ended under the lock and touches nothing after that.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread(
      core::guarded("analysis_module", [state = state_, compute = compute_, deliver = deliver_,
                                        sink = sink_] { work(state, compute, deliver, sink); }));
}

AnalysisJob::~AnalysisJob() {
  invalidate();  // the pass in progress is its last
  if (worker_.joinable()) worker_.join();
}

void AnalysisJob::work(std::shared_ptr<State> state, Compute compute, Deliver deliver, Sink sink) {
  for (;;) {
    std::uint64_t generation = 0;
    std::optional<AnalysisSnapshot> snapshot;
    {
      std::lock_guard lock(state->mutex);
      if (!state->pending) {
        state->running = false;
        return;
      }
      state->pending = false;
      generation = state->gen;
      snapshot = state->latest;
    }
    try {
      auto output = std::make_shared<AnalysisOutput>(compute(*snapshot));
      deliver([sink, generation, output] { sink(generation, std::move(*output)); });
    } catch (const std::exception& e) {
      core::get_logger("STATS_OVERLAY")
          .error(std::string("Analysis recompute failed: ") + e.what());
    }
  }
}

std::uint64_t AnalysisJob::next_generation() {
  std::lock_guard lock(state_->mutex);
  return ++state_->gen;
}

bool AnalysisJob::claim(std::uint64_t generation) {
  std::lock_guard lock(state_->mutex);
  if (generation <= state_->applied) return false;
  state_->applied = generation;
  return true;
}

void AnalysisJob::invalidate() {
  std::lock_guard lock(state_->mutex);
  ++state_->gen;
  state_->applied = state_->gen;
  state_->pending = false;
}

bool AnalysisJob::outstanding() const {
  std::lock_guard lock(state_->mutex);
  return state_->applied < state_->gen;
}

AnalysisJob::Counters AnalysisJob::counters() const {
  std::lock_guard lock(state_->mutex);
  return {state_->gen, state_->applied, state_->pending, state_->running};
}

}  // namespace trazzo::plotting
