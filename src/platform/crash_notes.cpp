#include "platform/thread_dump.hpp"

#include "platform/crash_log.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace trazzo::platform {
namespace {

// Read by the fatal-error handler: a note is written while its place is `writing`, and only a
// `ready` one is read.
enum NoteState : int { free_place, writing, ready };
struct CrashNotePlace {
  std::atomic<int> state{free_place};
  std::size_t size = 0;
  char text[500];
};
std::array<CrashNotePlace, 16> crash_notes;

}  // namespace

int begin_crash_note(std::string_view text) {
  for (std::size_t i = 0; i < crash_notes.size(); ++i) {
    auto& place = crash_notes[i];
    int expected = free_place;
    if (!place.state.compare_exchange_strong(expected, writing)) continue;
    place.size = std::min(text.size(), sizeof place.text);
    std::memcpy(place.text, text.data(), place.size);
    place.state.store(ready);
    return static_cast<int>(i);
  }
  return -1;
}

void end_crash_note(int note) {
  if (note >= 0 && static_cast<std::size_t>(note) < crash_notes.size())
    crash_notes[static_cast<std::size_t>(note)].state.store(free_place);
}

void write_crash_notes(int fd) {
  bool heading = false;
  for (const auto& place : crash_notes) {
    if (place.state.load() != ready) continue;
    if (!heading) write_fd(fd, "Running:\n");
    heading = true;
    write_fd(fd, "  ");
    write_fd(fd, std::string_view(place.text, place.size));
    write_fd(fd, "\n");
  }
}

}  // namespace trazzo::platform
