// Writes the seeds of the quick result-file fuzz target, each a small .curvo file of the
// smallest sections: a call tree of a time trace and one signal trace on it, in one run, for
// each kind of value a trace holds (numbers of each width, flags, text), with variables on the
// file, the calls, the run and the trace.
//   tracefold_seed_writer FOLDER
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tracefold/tracefold.h"

namespace {

bool ok = true;

void check(RecordFileStatus status, const char* what) {
  if (status != RECORD_FILE_OK) {
    std::fprintf(stderr, "%s failed (%u)\n", what, status);
    ok = false;
  }
}

template <class Table>
void name(Table& table, const char* text) {
  RecordFileVariableListHandle vars{};
  check(table.getVariableList(&table, &vars), "getVariableList");
  check(vars.setVariableA(&vars, "Name", text, std::strlen(text) + 1, 128), "Name");
  vars.close(&vars);
}

// One signal of `type` holding `values` (count values of `size` bytes) beside a time trace.
void write_seed(const std::string& path, uint32_t type, const void* values, uint32_t size,
                int32_t count) {
  RecordFileHandle file{};
  const RecordFileOpenOptions smallest{1, 1, 1};
  check(OpenRecordFileHandleA(path.c_str(), RECORD_FILE_CREATE_ALWAYS, &smallest, &file), "open");
  if (!ok) return;
  name(file, "case");
  RecordFileCallHandle root{}, time_call{}, signal_call{};
  check(file.getRoot(&file, &root), "getRoot");
  check(root.addTraceCall(&root, 1, &time_call), "addTraceCall");
  check(root.addTraceCall(&root, 2, &signal_call), "addTraceCall");
  name(time_call, "Time");
  name(signal_call, "Signal");
  RecordFileRunHandle run{};
  check(file.addRun(&file, 1, &run), "addRun");
  name(run, "run");
  const double times[] = {0.0, 0.1, 0.2};
  RecordFileTraceHandle time{}, signal{};
  int32_t written = 0;
  check(run.addTrace(&run, &time_call, 33, nullptr, &time), "addTrace");
  check(time.writeValues(&time, times, sizeof times[0], 33, 3, &written), "writeValues");
  check(run.addTrace(&run, &signal_call, type, &time, &signal), "addTrace");
  name(signal, "Units");
  if (type == 128) {
    check(signal.writeValue(&signal, values, size, type), "writeValue");
  } else {
    check(signal.writeValues(&signal, values, size, type, count, &written), "writeValues");
  }
  signal.close(&signal);
  time.close(&time);
  run.close(&run);
  signal_call.close(&signal_call);
  time_call.close(&time_call);
  root.close(&root);
  check(RecordFileHandle_close(&file), "close");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const float floats[] = {1.f, 2.f, 3.f};
  const double doubles[] = {-1.5, 0.0, 2.5};
  const int16_t shorts[] = {-1, 0, 1};
  const int32_t ints[] = {-5, 7, 9};
  const uint8_t flags[] = {0, 1, 1};
  write_seed(folder + "/seed_float.curvo", 32, floats, sizeof floats[0], 3);
  write_seed(folder + "/seed_double.curvo", 33, doubles, sizeof doubles[0], 3);
  write_seed(folder + "/seed_int16.curvo", 16, shorts, sizeof shorts[0], 3);
  write_seed(folder + "/seed_int32.curvo", 20, ints, sizeof ints[0], 3);
  write_seed(folder + "/seed_flag.curvo", 1, flags, sizeof flags[0], 3);
  write_seed(folder + "/seed_text.curvo", 128, "first", 6, 1);
  return ok ? 0 : 1;
}
