#pragma once
// The background recompute of one plot cell's analysis module. Every request gets a new
// generation number; at most one worker thread ("analysis_module") runs per cell and folds
// the requests that arrive while it computes into one further pass with the newest snapshot.
// Each result goes back to the UI thread, where it is shown only when no newer result was
// shown before (a result overtaken by a newer request, or by the module's removal, is dropped).
//
// A job ends its worker before it goes: the worker finishes the pass it computes and starts no
// other, and the job waits for it. A worker left running could outlive the program's statics
// (the modules it computes with) as the process exits, and fault there.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "plotting/modules/analysis_output.hpp"

namespace trazzo::plotting {

class AnalysisJob {
 public:
  using Compute = std::function<AnalysisOutput(const AnalysisSnapshot&)>;
  // Runs a task on the UI thread (default: the UI queue).
  using Deliver = std::function<void(std::function<void()>)>;
  // Receives a finished result on the UI thread, with its generation.
  using Sink = std::function<void(std::uint64_t generation, AnalysisOutput output)>;

  AnalysisJob(Sink sink, Compute compute = compute_analysis, Deliver deliver = {});
  ~AnalysisJob();
  AnalysisJob(const AnalysisJob&) = delete;
  AnalysisJob& operator=(const AnalysisJob&) = delete;

  // Queues a recompute of `snapshot` and returns at once.
  void request(AnalysisSnapshot snapshot);
  // Takes a generation for a computation run by the caller itself.
  std::uint64_t next_generation();
  // Whether a result of `generation` may be shown; records it as shown when so.
  bool claim(std::uint64_t generation);
  // Writes off every result still in flight.
  void invalidate();
  // A request has no shown result yet.
  bool outstanding() const;

  struct Counters {
    std::uint64_t gen = 0, applied = 0;
    bool pending = false, running = false;
  };
  Counters counters() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::uint64_t gen = 0;
    std::uint64_t applied = 0;
    bool pending = false;
    bool running = false;
    std::optional<AnalysisSnapshot> latest;
  };
  static void work(std::shared_ptr<State> state, Compute compute, Deliver deliver, Sink sink);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  Sink sink_;
  Compute compute_;
  Deliver deliver_;
  std::thread worker_;
};

}  // namespace trazzo::plotting
