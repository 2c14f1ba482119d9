#include <algorithm>
#include <limits>

#include "tracefold/model.hpp"

namespace trazzo::tracefold {

// ---- data types and conversion ---------------------------------------------------------

std::size_t value_size(u32 type) {
  switch (type) {
    case 1:
    case 2:
    case 8:
      return 1;
    case 9:
    case 16:
    case 17:
      return 2;
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
      return 4;
    case 33:
    case 64:
      return 8;
    case 65:
      return 16;
    case 128:
    case 129:
    case 255:
      return 20;
    default:
      return 0;
  }
}

bool is_string_type(u32 type) { return type == 128 || type == 129 || type == 255; }

namespace {

template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
bool store(void* dst, T v) {
  if (dst) std::memcpy(dst, &v, sizeof v);
  return true;
}

// The string operations over one given heap: a trace's values live in the trace's own heap,
// while its variables go to the run's heap.
class HeapStrings : public IBuffered {
 public:
  explicit HeapStrings(StringTable* table) : table_(table) {}
  StringTable* string_table() override { return table_; }

 private:
  StringTable* table_;
};

bool is_integer(u32 t) { return t >= 16 && t <= 21; }

std::int64_t integer_value(u32 type, const void* p) {
  switch (type) {
    case 16:
      return load<std::int16_t>(p);
    case 17:
      return load<std::uint16_t>(p);
    case 18:
    case 20:
      return load<std::int32_t>(p);
    default:
      return load<std::uint32_t>(p);
  }
}

constexpr double kFloatLimit = 3.4028234663852886e38;
bool fits_float(double v) { return !(v < -kFloatLimit || v > kFloatLimit); }

bool convert_integer(u32 from, u32 to, const void* src, void* dst) {
  const std::int64_t v = integer_value(from, src);
  const u32 bits = value_size(from) == 4 ? load<u32>(src) : 0;  // for the unchecked copies
  switch (to) {
    case 16:
      return v >= -32768 && v <= 32767 && store(dst, static_cast<std::int16_t>(v));
    case 17:
      return v >= 0 && v <= 65535 && store(dst, static_cast<std::uint16_t>(v));
    case 18:
      return v >= INT32_MIN && v <= INT32_MAX && store(dst, static_cast<std::int32_t>(v));
    case 19:
      if (from == 20) return false;
      return v >= 0 && v <= UINT32_MAX && store(dst, static_cast<std::uint32_t>(v));
    case 20:
      if (from == 19) return store(dst, bits);
      return v >= INT32_MIN && v <= INT32_MAX && store(dst, static_cast<std::int32_t>(v));
    case 21:
      if (from == 18) return store(dst, bits);
      return v >= 0 && v <= UINT32_MAX && store(dst, static_cast<std::uint32_t>(v));
    case 32:
      return store(dst, static_cast<float>(v));
    case 33:
      return store(dst, static_cast<double>(v));
    case 64:
      return store(dst, static_cast<float>(v)) && (!dst || store(static_cast<u8*>(dst) + 4, 0.0f));
    case 65:
      return store(dst, static_cast<double>(v)) && (!dst || store(static_cast<u8*>(dst) + 8, 0.0));
    default:
      return false;
  }
}

}  // namespace

bool convert_value(u32 from, u32 to, const void* src, void* dst) {
  if (!src || !value_size(from) || !value_size(to)) return false;
  if (from == to) {
    if (dst) std::memcpy(dst, src, value_size(from));
    return true;
  }
  u8* out = static_cast<u8*>(dst);
  switch (from) {
    case 1:
      return to == 2 && store(dst, static_cast<u8>(load<u8>(src) != 0));
    case 8:
      return to == 9 &&
             store(dst, static_cast<u16>(static_cast<std::int16_t>(load<std::int8_t>(src))));
    case 9:
      return to == 8 && load<u16>(src) <= 127 && store(dst, static_cast<u8>(load<u16>(src)));
    case 32: {
      const float v = load<float>(src);
      if (to == 33) return store(dst, static_cast<double>(v));
      if (to == 64) return store(dst, v) && (!out || store(out + 4, 0.0f));
      if (to == 65) return store(dst, static_cast<double>(v)) && (!out || store(out + 8, 0.0));
      return false;
    }
    case 33: {
      const double v = load<double>(src);
      if (to == 32) return fits_float(v) && store(dst, static_cast<float>(v));
      if (to == 64)
        return fits_float(v) && store(dst, static_cast<float>(v)) && (!out || store(out + 4, 0.0f));
      if (to == 65) return store(dst, v) && (!out || store(out + 8, 0.0));
      return false;
    }
    case 64:
      if (to != 65) return false;
      return store(dst, static_cast<double>(load<float>(src))) &&
             (!out ||
              store(out + 8, static_cast<double>(load<float>(static_cast<const u8*>(src) + 4))));
    case 65: {
      if (to != 64) return false;
      const double re = load<double>(src), im = load<double>(static_cast<const u8*>(src) + 8);
      return fits_float(re) && fits_float(im) && store(dst, static_cast<float>(re)) &&
             (!out || store(out + 4, static_cast<float>(im)));
    }
    case 128:
    case 129:
      // Text references convert between the two encodings unchanged.
      if (to != (from == 128 ? 129u : 128u)) return false;
      if (dst) std::memcpy(dst, src, 20);
      return true;
    default:
      return is_integer(from) && convert_integer(from, to, src, dst);
  }
}

// ---- traces ----------------------------------------------------------------------------

TraceIndex::TraceIndex(RunSet& run, u64 table_section, u64 table_offset)
    : run_(run), table_section_(table_section), table_offset_(table_offset) {}

TraceIndex::~TraceIndex() { unload(); }

StringTable* TraceIndex::string_table() { return run_.string_table(); }

u32 TraceIndex::id() const { return run_.file().get<u32>(table_section_, table_offset_); }
u64 TraceIndex::header() const { return run_.file().get<u64>(table_section_, table_offset_ + 4); }

u32 TraceIndex::data_type() const {
  const u64 h = header();
  return run_.file().valid_link(h) ? run_.file().get<u32>(h, 24) : 0;
}
u32 TraceIndex::domain_id() const {
  const u64 h = header();
  return run_.file().valid_link(h) ? run_.file().get<u32>(h, 28) : 0;
}
u32 TraceIndex::call_id() const {
  const u64 h = header();
  return run_.file().valid_link(h) ? run_.file().get<u32>(h, 32) : 0;
}
u64 TraceIndex::size() const {
  const u64 h = header();
  return run_.file().valid_link(h) ? run_.file().get<u64>(h, 36) : 0;
}

void TraceIndex::unload() {
  variables_.reset();
  strings_.reset();
  directory_.clear();
  data_.clear();
  loaded_ = cursor_valid_ = write_ready_ = false;
  k_ = read_offset_ = write_section_ = write_offset_ = 0;
}

VariableList* TraceIndex::variables() {
  if (variables_) return variables_.get();
  DataFile& file = run_.file();
  const u64 h = header();
  if (!file.valid_link(h)) return nullptr;
  u64 first = file.get<u64>(h, 8);
  if (!file.valid_link(first) && !file.read_only()) {
    first = file.allocate_section();
    if (!first) return nullptr;
    file.put<u64>(h, 8, first);
  }
  variables_ = std::make_unique<StdVariableList>(file, first, *this);
  return variables_.get();
}

bool TraceIndex::load() {
  if (loaded_) return true;
  DataFile& file = run_.file();
  const u64 h = header();
  if (!file.valid_link(h)) return false;
  const u64 s = file.section_size();
  value_size_ = value_size(data_type());
  if (!value_size_) return false;
  per_section_ = s / value_size_;
  string_type_ = is_string_type(data_type());
  u64 section = h, offset = file.get<u64>(0, 80);
  directory_ = {h};
  for (u64 guard = 0;;) {
    if (!(offset + 8 < s)) {
      const u64 next = file.get<u64>(section, 0);
      if (!file.valid_link(next) || ++guard > file.last_section()) break;
      section = next;
      directory_.push_back(section);
      offset = 8;
      continue;
    }
    const u64 entry = file.get<u64>(section, offset);
    if (!file.valid_link(entry) || data_.size() > file.last_section()) break;
    data_.push_back(entry);
    offset += 8;
  }
  directory_offset_ = offset;
  if (string_type_ && !strings_) {
    const u64 heap = file.get<u64>(h, 16);
    if (heap != 0) {
      strings_ = std::make_unique<StringTable>(file, heap);
      strings_->load();
    }
  }
  loaded_ = true;
  return true;
}

bool TraceIndex::begin() {
  if (!load()) return false;
  k_ = 0;
  read_offset_ = 0;
  cursor_valid_ = !data_.empty();
  return cursor_valid_;
}

bool TraceIndex::step_to_value() {
  if (!cursor_valid_ && !begin()) return false;
  if (position() >= size()) return false;
  if (read_offset_ + value_size_ > run_.file().section_size()) {
    if (k_ + 1 >= data_.size()) return false;
    ++k_;
    read_offset_ = 0;
  }
  return k_ < data_.size();
}

bool TraceIndex::peek(u64& out) {
  if (!step_to_value()) return false;
  if (!string_type_) {
    out = value_size_;
    return true;
  }
  StringRef ref;
  if (const u8* p = run_.file().bytes(data_[k_], read_offset_, 20)) std::memcpy(ref.bytes, p, 20);
  out = HeapStrings(strings_.get()).getStringSize(ref);
  return true;
}

bool TraceIndex::read(void* buffer, u64 size, u32 type) {
  if (!load() || !buffer) return false;
  if (!string_type_ && value_size(type) != value_size_) return false;
  if (!step_to_value()) return false;
  const u8* stored = run_.file().bytes(data_[k_], read_offset_, value_size_);
  if (!stored) return false;
  if (!string_type_) {
    if (size < value_size_ || !convert_value(data_type(), type, stored, buffer)) return false;
    read_offset_ += value_size_;
    return true;
  }
  StringRef ref;
  if (!convert_value(data_type(), type, stored, ref.bytes)) return false;
  read_offset_ += value_size_;
  if (!strings_) return false;
  HeapStrings values(strings_.get());
  if (type == 128)
    values.readStringA(ref, static_cast<char*>(buffer), size);
  else if (type == 129)
    values.readStringW(ref, static_cast<char16_t*>(buffer), size / 2);
  else
    values.readBytes(ref, buffer, size);
  return true;
}

u64 TraceIndex::read_block(void* buffer, u64 count) {
  if (!load() || string_type_) return 0;
  u8* out = static_cast<u8*>(buffer);
  u64 done = 0;
  while (done < count && step_to_value()) {
    const u64 in_section = (run_.file().section_size() - read_offset_) / value_size_;
    const u64 n = std::min({count - done, in_section, size() - position()});
    const u8* stored = run_.file().bytes(data_[k_], read_offset_, n * value_size_);
    if (!stored) break;
    std::memcpy(out + done * value_size_, stored, n * value_size_);
    read_offset_ += n * value_size_;
    done += n;
  }
  return done;
}

void TraceIndex::seek(std::int64_t delta) {
  if (!cursor_valid_ && !begin()) return;
  const u64 count = size();
  const u64 current = position();
  u64 target;
  if (delta < 0) {
    const u64 back = delta == INT64_MIN ? u64{1} << 63 : static_cast<u64>(-delta);
    target = back > current ? 0 : current - back;
  } else {
    target = std::min(count, current + std::min<u64>(static_cast<u64>(delta), count));
  }
  k_ = std::min<u64>(target / per_section_, data_.size() - 1);
  read_offset_ = (target - k_ * per_section_) * value_size_;
}

bool TraceIndex::new_data_section() {
  DataFile& file = run_.file();
  const u64 s = file.section_size();
  const u64 section = file.allocate_section();
  if (!section) return false;
  if (!(directory_offset_ + 8 < s)) {
    const u64 next = file.allocate_section();
    if (!next) return false;
    file.put<u64>(directory_.back(), 0, next);
    directory_.push_back(next);
    directory_offset_ = 8;
  }
  file.put<u64>(directory_.back(), directory_offset_, section);
  directory_offset_ += 8;
  data_.push_back(section);
  write_section_ = section;
  write_offset_ = 0;
  return true;
}

bool TraceIndex::prepare_write() {
  if (write_ready_) return true;
  if (run_.file().read_only() || !load()) return false;
  if (data_.empty()) {
    if (!new_data_section()) return false;
  } else {
    // Values stored beyond the capacity of the data sections, or too few to fill the
    // sections before the last, mean a damaged trace: nothing is appended to it.
    const u64 count = size(), before = (data_.size() - 1) * per_section_;
    if (count < before || count - before > per_section_) return false;
    write_section_ = data_.back();
    write_offset_ = (count - before) * value_size_;
  }
  write_ready_ = true;
  return true;
}

u64 TraceIndex::append_block(const void* values, u64 count) {
  if (!values || !prepare_write() || string_type_) return 0;
  DataFile& file = run_.file();
  const u64 s = file.section_size();
  const u8* in = static_cast<const u8*>(values);
  u64 done = 0;
  while (done < count) {
    if (write_offset_ + value_size_ > s && !new_data_section()) break;
    const u64 n = std::min(count - done, (s - write_offset_) / value_size_);
    u8* at = file.writable(write_section_, write_offset_, n * value_size_);
    if (!at) break;
    std::memcpy(at, in + done * value_size_, n * value_size_);
    write_offset_ += n * value_size_;
    done += n;
  }
  if (done) {
    file.put<u64>(header(), 36, size() + done);
    file.mark_changed();
  }
  return done;
}

bool TraceIndex::append(const void* value, u64 size, u32 type) {
  if (!value || !prepare_write()) return false;
  DataFile& file = run_.file();
  const u32 stored_type = data_type();
  StringRef ref;
  const void* source = value;
  if (string_type_) {
    if (!convert_value(type, stored_type, ref.bytes, nullptr) || !strings_) return false;
    HeapStrings values(strings_.get());
    bool written;
    if (type == 128)
      written = values.writeStringA(ref, static_cast<const char*>(value));
    else if (type == 129)
      written = values.writeStringW(ref, static_cast<const char16_t*>(value));
    else
      written = values.writeBytes(ref, value, size);
    if (!written) return false;
    source = ref.bytes;
  } else {
    if (size < value_size(type) || !convert_value(type, stored_type, value, nullptr)) return false;
  }
  if (write_offset_ + value_size_ > file.section_size() && !new_data_section()) return false;
  u8* at = file.writable(write_section_, write_offset_, value_size_);
  if (!at || !convert_value(type, stored_type, source, at)) return false;
  write_offset_ += value_size_;
  file.put<u64>(header(), 36, this->size() + 1);
  file.mark_changed();
  return true;
}

}  // namespace trazzo::tracefold
