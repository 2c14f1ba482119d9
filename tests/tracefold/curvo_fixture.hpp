#pragma once
// Result files written through the Tracefold C interface: one run, a time trace and one 32-bit
// float signal per description on that time domain.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/utf8_path.hpp"
#include "tracefold/tracefold.h"

namespace trazzo::tracefold::fixtures {

constexpr double first_time = 1.5;

inline double time_at(int row) { return first_time + row * 0.01; }
// The value of signal k at a row of the run numbered `run_number` (its values raised).
inline float signal_at(int signal, int row, int run_number = 0) {
  return static_cast<float>(run_number * 10000 + signal * 100 + row);
}

// Writes `rows` samples of the time trace and, beside it, signal k (counted from 1) holding
// signal_at(k, row, run_number) under the description descriptions[k - 1].
inline void write_curvo(const std::filesystem::path& path, int rows,
                        const std::vector<std::string>& descriptions, int run_number = 0) {
  RecordFileHandle file{};
  ASSERT_EQ(OpenRecordFileHandleA(trazzo::core::utf8_path(path).c_str(), RECORD_FILE_CREATE_ALWAYS,
                                  nullptr, &file),
            RECORD_FILE_OK);
  RecordFileCallHandle root{};
  RecordFileRunHandle run{};
  file.getRoot(&file, &root);
  file.addRun(&file, 1, &run);
  const auto add = [&](int id, const std::string& description, uint32_t type,
                       RecordFileTraceHandle* domain, const auto& values) {
    RecordFileCallHandle call{};
    root.addTraceCall(&root, id, &call);
    RecordFileVariableListHandle vars{};
    call.getVariableList(&call, &vars);
    vars.setVariableA(&vars, "Description", description.c_str(), description.size() + 1, 128);
    vars.close(&vars);
    RecordFileTraceHandle trace{};
    EXPECT_EQ(run.addTrace(&run, &call, type, domain, &trace), RECORD_FILE_OK);
    int32_t written = 0;
    trace.writeValues(&trace, values.data(), sizeof(values[0]), type,
                      static_cast<int32_t>(values.size()), &written);
    EXPECT_EQ(written, static_cast<int32_t>(values.size()));
    RecordFileCallHandle_close(&call);
    return trace;
  };
  std::vector<double> times;
  for (int row = 0; row < rows; ++row) times.push_back(time_at(row));
  RecordFileTraceHandle time = add(1000, "clock", 33, nullptr, times);
  for (int k = 1; k <= static_cast<int>(descriptions.size()); ++k) {
    std::vector<float> values;
    for (int row = 0; row < rows; ++row) values.push_back(signal_at(k, row, run_number));
    RecordFileTraceHandle signal = add(k, descriptions[k - 1], 32, &time, values);
    RecordFileTraceHandle_close(&signal);
  }
  RecordFileTraceHandle_close(&time);
  RecordFileRunHandle_close(&run);
  RecordFileCallHandle_close(&root);
  RecordFileHandle_close(&file);
}

}  // namespace trazzo::tracefold::fixtures
