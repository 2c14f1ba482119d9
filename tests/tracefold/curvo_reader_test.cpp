#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8_path.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "tracefold/curvo_fixture.hpp"
#include "tracefold/reader/curvo_lazy_frame.hpp"
#include "tracefold/reader/curvo_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo::tracefold::reader;
using trazzo::test::LogCapture;
using trazzo::test::TempFolder;

// Writes a result file with one run through the C interface.
class Builder {
 public:
  explicit Builder(const fs::path& path) {
    OpenRecordFileHandleA(trazzo::core::utf8_path(path).c_str(), RECORD_FILE_CREATE_ALWAYS, nullptr,
                          &file_);
    file_.getRoot(&file_, &root_);
    file_.addRun(&file_, 1, &run_);
  }
  ~Builder() {
    for (auto& t : traces_) RecordFileTraceHandle_close(&t);
    for (auto& c : calls_) RecordFileCallHandle_close(&c);
    RecordFileCallHandle_close(&root_);
    RecordFileRunHandle_close(&run_);
    RecordFileHandle_close(&file_);
  }
  RecordFileCallHandle* root() { return &root_; }
  RecordFileCallHandle* call(RecordFileCallHandle* parent, int id,
                             const char* description = nullptr, const char* name = nullptr) {
    RecordFileCallHandle& c = calls_.emplace_back();
    EXPECT_EQ(parent->addTraceCall(parent, id, &c), 0u);
    RecordFileVariableListHandle vars{};
    c.getVariableList(&c, &vars);
    if (description) vars.setVariableA(&vars, "Description", description, 0, 128);
    if (name) vars.setVariableA(&vars, "Name", name, 0, 128);
    vars.close(&vars);
    return &c;
  }
  template <class T>
  RecordFileTraceHandle* trace(RecordFileCallHandle* call, uint32_t type,
                               RecordFileTraceHandle* domain, const std::vector<T>& values,
                               uint32_t given) {
    RecordFileTraceHandle& t = traces_.emplace_back();
    EXPECT_EQ(run_.addTrace(&run_, call, type, domain, &t), 0u);
    for (const T& v : values) EXPECT_EQ(t.writeValue(&t, &v, sizeof v, given), 0u);
    return &t;
  }
  RecordFileTraceHandle* time(RecordFileCallHandle* call, int rows) {
    std::vector<double> values;
    for (int i = 0; i < rows; ++i) values.push_back(i * 0.01);
    return trace(call, 33, nullptr, values, 33);
  }
  RecordFileTraceHandle* signal(RecordFileCallHandle* call, RecordFileTraceHandle* domain,
                                std::vector<float> values = {1, 2}) {
    return trace(call, 32, domain, values, 32);
  }

 private:
  RecordFileHandle file_{};
  RecordFileCallHandle root_{};
  RecordFileRunHandle run_{};
  std::deque<RecordFileCallHandle> calls_;
  std::deque<RecordFileTraceHandle> traces_;
};

std::vector<std::string> names(const CURVOLayout& layout) {
  std::vector<std::string> out;
  for (const auto& [name, path] : layout.columns) out.push_back(name);
  return out;
}

class CurvoReader : public ::testing::Test {
 protected:
  CURVOLayout scan() {
    CurvoFile file(path);
    return scan_curvo(file);
  }
  TempFolder dir;
  fs::path path = dir.path() / "run1.curvo";
};

TEST_F(CurvoReader, ColumnNamesFromDescriptions) {
  struct Case {
    std::vector<const char*> descriptions;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"Ia", "Ia", "Ia"}, {"Ia", "Ia_1", "Ia_2"}},
      {{"Ia:1", "Ia:2"}, {"Ia", "Ia_1"}},
      {{"Time"}, {"Time_1"}},
      {{"Ia_1", "Ia", "Ia"}, {"Ia_1", "Ia", "Ia_2"}},
      {{nullptr, nullptr}, {"Unknown", "Unknown_1"}},
      {{":x", ":y"}, {"", "_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.front());
    {
      Builder b(path);
      RecordFileTraceHandle* time = b.time(b.call(b.root(), 100, "t"), 3);
      int id = 1;
      for (const char* d : c.descriptions) b.signal(b.call(b.root(), id++, d), time);
    }
    const CURVOLayout layout = scan();
    EXPECT_EQ(names(layout), c.expected);  // the time trace has no domain of its own: no column
    EXPECT_EQ(layout.n_rows, 3);
  }
}

TEST_F(CurvoReader, DescriptionFallsBackToNameAndWalkIsDepthFirst) {
  {
    Builder b(path);
    RecordFileCallHandle* group = b.call(b.root(), 1, "", "Group");
    RecordFileTraceHandle* time = b.time(b.call(group, 5, nullptr, "clock"), 4);
    b.signal(b.call(group, 2, "Va:volts"), time);
    b.signal(b.call(b.root(), 3, nullptr, "Late"), time);
  }
  const CURVOLayout layout = scan();
  ASSERT_EQ(names(layout), (std::vector<std::string>{"Va", "Late"}));
  EXPECT_EQ(layout.columns[0].second, (CallPath{0, 0}));
  EXPECT_EQ(layout.time_path, (CallPath{0, 0}));
  EXPECT_EQ(layout.columns[1].second, (CallPath{1}));
  EXPECT_TRUE(layout.created.has_value());
}

TEST_F(CurvoReader, FirstLargestDomainSuppliesTheTime) {
  LogCapture log("CURVO");
  {
    Builder b(path);
    RecordFileTraceHandle* t1 = b.time(b.call(b.root(), 1, "t1"), 5);
    RecordFileTraceHandle* t2 = b.time(b.call(b.root(), 2, "t2"), 5);
    b.signal(b.call(b.root(), 3, "A"), t1);
    b.signal(b.call(b.root(), 4, "B"), t2);
    b.signal(b.call(b.root(), 5, "Empty"), t1, {});
  }
  const CURVOLayout layout = scan();
  EXPECT_EQ(names(layout), (std::vector<std::string>{"A", "Empty"}));
  EXPECT_EQ(layout.time_path, (CallPath{2}));
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning Trace 'B' has different time domain, skipping"),
            lines.end());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "warning Trace 't1' has no valid domain, skipping"),
      lines.end());
}

TEST_F(CurvoReader, ScanFailures) {
  {
    RecordFileHandle f{};
    OpenRecordFileHandleA(trazzo::core::utf8_path(path).c_str(), RECORD_FILE_CREATE_ALWAYS, nullptr,
                          &f);
    RecordFileHandle_close(&f);
  }
  EXPECT_THROW(
      {
        try {
          scan();
        } catch (const CurvoError& e) {
          EXPECT_STREQ(e.what(), "No runs found in .curvo file");
          throw;
        }
      },
      CurvoError);
  { Builder b(path); }
  try {
    scan();
    ADD_FAILURE();
  } catch (const CurvoError& e) {
    EXPECT_STREQ(e.what(), "No traces found in .curvo file");
  }
  {
    Builder b(path);
    b.time(b.call(b.root(), 1, "t"), 3);
  }
  try {
    scan();
    ADD_FAILURE();
  } catch (const CurvoError& e) {
    EXPECT_STREQ(e.what(), "No traces with valid time domain found in .curvo file");
  }
  try {
    CurvoFile missing(dir.path() / "missing.curvo");
    ADD_FAILURE();
  } catch (const CurvoError& e) {
    EXPECT_STREQ(e.what(), "Open failed: 65535 (no such file)");
  }
}

TEST_F(CurvoReader, ReadsColumnsInTheOrderAskedWithoutChangingTheFile) {
  {
    Builder b(path);
    RecordFileTraceHandle* time =
        b.trace<int16_t>(b.call(b.root(), 1, "clock"), 16, nullptr, {0, 1, 2}, 16);
    b.trace<double>(b.call(b.root(), 2, "wide"), 33, time, {0.1, 0.2, 0.3}, 33);
    b.signal(b.call(b.root(), 3, "empty"), time, {});
  }
  std::ifstream in(path, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), {}};
  const CURVOLayout layout = scan();
  const auto columns = read_curvo_file_columns(path, layout, {"wide", "Time", "empty"});
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].name, "wide");
  EXPECT_EQ(std::get<std::vector<float>>(columns[0].values),
            (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(std::get<std::vector<double>>(columns[1].values), (std::vector<double>{0, 1, 2}));
  EXPECT_TRUE(std::get<std::vector<float>>(columns[2].values).empty());
  EXPECT_THROW(read_curvo_file_columns(path, layout, {"Time", "nope"}), CurvoError);
  EXPECT_TRUE(read_curvo_file_columns(path, layout, {}).empty());
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), before);
}

TEST_F(CurvoReader, OpenFilesHoldTheProcessLockReentrantly) {
  {
    Builder b(path);
    b.signal(b.call(b.root(), 2, "x"), b.time(b.call(b.root(), 1, "t"), 2));
  }
  CurvoFile outer(path);
  CurvoFile inner(path);  // the same thread may open again
  bool other_thread_got_it = true;
  std::thread([&] { other_thread_got_it = curvo_lock().try_lock(); }).join();
  EXPECT_FALSE(other_thread_got_it);
}

TEST_F(CurvoReader, EagerLoadReadsTheTimeColumnFirstThenEveryColumn) {
  {
    Builder b(path);
    RecordFileTraceHandle* time = b.time(b.call(b.root(), 1, "t"), 3);
    b.signal(b.call(b.root(), 2, "Va"), time, {1, 2, 3});
    b.signal(b.call(b.root(), 3, "Vb"), time, {4, 5, 6});
  }
  const CurvoTable table = load_curvo(path);
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.columns[0].name, "Time");
  EXPECT_EQ(std::get<std::vector<double>>(table.columns[0].values),
            (std::vector<double>{0, 0.01, 0.02}));
  EXPECT_EQ(table.columns[2].name, "Vb");
  EXPECT_EQ(std::get<std::vector<float>>(table.columns[2].values), (std::vector<float>{4, 5, 6}));
}

TEST_F(CurvoReader, LazyFrameReadsEachColumnOnceOnFirstRequest) {
  {
    Builder b(path);
    RecordFileTraceHandle* time = b.time(b.call(b.root(), 1, "t"), 3);
    b.signal(b.call(b.root(), 2, "Va"), time, {1, 2, 3});
    b.signal(b.call(b.root(), 3, "Vb"), time, {4, 5, 6});
  }
  LogCapture log("CURVO");
  auto frame = CurvoLazyFrame::open(path);
  EXPECT_EQ(frame->schema(), (std::vector<std::string>{"Time", "Va", "Vb"}));
  try {
    frame->columns({"Va", "nope", "other"});
    ADD_FAILURE();
  } catch (const CurvoError& e) {
    EXPECT_STREQ(e.what(), "nope, other");
  }
  const auto va = frame->columns({"Va", "Time"});
  EXPECT_EQ(std::get<std::vector<float>>(va[0]->values), (std::vector<float>{1, 2, 3}));
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("debug Lazy-read 1 trace(s) from run1.curvo in ", 0), 0u)
      << lines.back();

  fs::remove(path);  // cached columns need no file; a new one does
  EXPECT_EQ(frame->columns({"Va"}).front(), va.front());
  try {
    frame->columns({"Vb"});
    ADD_FAILURE();
  } catch (const CurvoError& e) {
    EXPECT_STREQ(e.what(), "Open failed: 65535 (no such file)");
  }
}

// A running simulation's periodic dumps, each written to a temporary file and renamed over the
// last while the result is read on demand (opened, then two channels read, one at a time):
// every load gives the time and the channels of one dump, or is refused saying that the file
// changed; never the channels of two dumps, nor a channel beside the time of a longer dump. A dump
// written after the last was removed may get the removed file's number on the disk, and then
// reads as that file cut short or modified: each a refusal of the same kind.
TEST_F(CurvoReader, AResultRenamedOverWhileReadOnDemandGivesOneDumpOrIsRefused) {
  namespace fixtures = trazzo::tracefold::fixtures;
  const auto rows_of = [](int dump) { return 1000 + 200 * (dump % 3); };
  fixtures::write_curvo(path, rows_of(0), {"a", "b"}, 0);
  std::jthread dumps([&](const std::stop_token& stop) {
    const fs::path next = dir.path() / "run1.next.curvo";
    for (int dump = 1; !stop.stop_requested(); ++dump) {
      fixtures::write_curvo(next, rows_of(dump), {"a", "b"}, dump);
      // Windows refuses a rename over a file that a reader holds open: that dump is dropped.
      std::error_code held;
      fs::rename(next, path, held);
      if (held) fs::remove(next, held);
    }
  });
  int whole = 0, refused = 0;
  for (int load = 0; load < 400; ++load) {
    try {
      const auto frame = CurvoLazyFrame::open(path);
      const auto time = std::get<std::vector<double>>(frame->columns({"Time"}).front()->values);
      const auto a = std::get<std::vector<float>>(frame->columns({"a"}).front()->values);
      const auto b = std::get<std::vector<float>>(frame->columns({"b"}).front()->values);
      ASSERT_FALSE(a.empty());
      const int dump = static_cast<int>(a[0] - fixtures::signal_at(1, 0)) / 10000;
      std::vector<double> dump_time;
      std::vector<float> dump_a, dump_b;
      for (int row = 0; row < rows_of(dump); ++row) {
        dump_time.push_back(fixtures::time_at(row));
        dump_a.push_back(fixtures::signal_at(1, row, dump));
        dump_b.push_back(fixtures::signal_at(2, row, dump));
      }
      ASSERT_EQ(time, dump_time) << "load " << load << ": the time of dump " << dump;
      ASSERT_EQ(a, dump_a) << "load " << load;
      ASSERT_EQ(b, dump_b) << "load " << load << ": b of dump " << dump;
      ++whole;
    } catch (const CurvoError& e) {
      EXPECT_THAT(e.what(), ::testing::AnyOf(
                                ::testing::HasSubstr(" was changed on disk while it was open"),
                                ::testing::HasSubstr(" was cut short on disk while it was open"),
                                ::testing::HasSubstr(" was modified on disk while it was open")));
      EXPECT_THAT(e.what(), ::testing::HasSubstr("open it again to read it"));
      ++refused;
    }
  }
  EXPECT_GT(whole, 0) << refused << " refused";
}

}  // namespace
