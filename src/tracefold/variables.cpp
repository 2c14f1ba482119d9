#include <algorithm>
#include <string>

#include "tracefold/model.hpp"

namespace trazzo::tracefold {

namespace {

constexpr u64 kRecord = 44;

template <class Char>
Char fold(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
bool equal_ignoring_case(const Char* a, const Char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

template <class Char>
std::size_t text_length(const Char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

StringRef ref_at(const DataFile& file, u64 section, u64 offset) {
  StringRef ref;
  if (const u8* p = file.bytes(section, offset, sizeof ref.bytes))
    std::memcpy(ref.bytes, p, sizeof ref.bytes);
  return ref;
}

}  // namespace

// ---- StdVariableList -------------------------------------------------------------------

StdVariableList::StdVariableList(DataFile& file, u64 first, IBuffered& owner)
    : file_(file), first_(file.valid_link(first) ? first : 0), owner_(owner) {
  if (!first_) return;
  const DataFile::ChainEnd end =
      file_.walk_records(first_, kRecord, nullptr, [&](u64 section, u64 offset) {
        if (file_.get<u32>(section, offset) == 0) return false;
        records_.push_back({section, offset});
        return true;
      });
  write_ = {end.section, end.offset};
}

StringRef StdVariableList::name_of(const Location& at) const {
  return ref_at(file_, at.section, at.offset + 4);
}

int StdVariableList::find_a(const char* name) {
  if (!name) return -1;
  std::string buffer(std::strlen(name) + 2, '\0');
  for (std::size_t i = 0; i < records_.size(); ++i) {
    readStringA(name_of(records_[i]), buffer.data(), buffer.size());
    if (equal_ignoring_case(buffer.c_str(), name)) return static_cast<int>(i);
  }
  return -1;
}

int StdVariableList::find_w(const char16_t* name) {
  if (!name) return -1;
  std::u16string buffer(text_length(name) + 2, u'\0');
  for (std::size_t i = 0; i < records_.size(); ++i) {
    readStringW(name_of(records_[i]), buffer.data(), buffer.size());
    if (equal_ignoring_case(buffer.c_str(), name)) return static_cast<int>(i);
  }
  return -1;
}

u32 StdVariableList::getVariableTypeA(const char* name) {
  const int i = find_a(name);
  return i < 0 ? 0 : file_.get<u32>(records_[i].section, records_[i].offset);
}

u32 StdVariableList::getVariableTypeW(const char16_t* name) {
  const int i = find_w(name);
  return i < 0 ? 0 : file_.get<u32>(records_[i].section, records_[i].offset);
}

std::int64_t StdVariableList::length_of(int index) {
  if (index < 0) return -1;
  const Location& at = records_[index];
  const u32 type = file_.get<u32>(at.section, at.offset);
  if (type == 0) return -1;
  if (is_string_type(type))
    return static_cast<std::int64_t>(getStringSize(ref_at(file_, at.section, at.offset + 24)));
  return static_cast<std::int64_t>(value_size(type));
}

std::int64_t StdVariableList::getVariableLengthA(const char* name) {
  return length_of(find_a(name));
}
std::int64_t StdVariableList::getVariableLengthW(const char16_t* name) {
  return length_of(find_w(name));
}

bool StdVariableList::get_value(int index, void* buffer, u64 size, u32 type) {
  if (index < 0 || !buffer || !value_size(type)) return false;
  const Location& at = records_[index];
  const u32 stored = file_.get<u32>(at.section, at.offset);
  const StringRef value = ref_at(file_, at.section, at.offset + 24);
  if (is_string_type(type)) {
    if (!convert_value(stored, type, value.bytes, nullptr)) return false;
    if (type == 128)
      readStringA(value, static_cast<char*>(buffer), size);
    else if (type == 129)
      readStringW(value, static_cast<char16_t*>(buffer), size / 2);
    else
      readBytes(value, buffer, size);
    return true;
  }
  return size >= value_size(type) && convert_value(stored, type, value.bytes, buffer);
}

bool StdVariableList::getVariableA(const char* name, void* buffer, u64 size, u32 type) {
  return get_value(find_a(name), buffer, size, type);
}
bool StdVariableList::getVariableW(const char16_t* name, void* buffer, u64 size, u32 type) {
  return get_value(find_w(name), buffer, size, type);
}

bool StdVariableList::set_value(int index, const StringRef* new_name, const void* value, u64 size,
                                u32 type) {
  if (!value_size(type) || !value || !first_ || file_.read_only()) return false;
  StringRef stored;
  if (type == 128) {
    if (!writeStringA(stored, static_cast<const char*>(value))) return false;
  } else if (type == 129) {
    if (!writeStringW(stored, static_cast<const char16_t*>(value))) return false;
  } else if (type == 255) {
    if (!writeBytes(stored, value, size)) return false;
  } else {
    if (size < value_size(type)) return false;
    std::memcpy(stored.bytes, value, value_size(type));
  }
  if (index < 0) {
    const u64 s = file_.section_size();
    if (write_.offset + kRecord > s) {
      const u64 next = file_.allocate_section();
      if (!next) return false;
      file_.put<u64>(write_.section, 0, next);
      write_ = {next, 8};
    }
    if (!file_.write_bytes(write_.section, write_.offset + 4, new_name->bytes, 20)) return false;
    records_.push_back(write_);
    write_.offset += kRecord;
    index = static_cast<int>(records_.size() - 1);
  }
  const Location& at = records_[index];
  file_.put<u32>(at.section, at.offset, type);
  return file_.write_bytes(at.section, at.offset + 24, stored.bytes, 20);
}

bool StdVariableList::setVariableA(const char* name, const void* value, u64 size, u32 type) {
  if (!name || !value || !value_size(type)) return false;
  if (!is_string_type(type) && size < value_size(type)) return false;
  const int index = find_a(name);
  StringRef new_name;
  if (index < 0 && (file_.read_only() || !writeStringA(new_name, name))) return false;
  return set_value(index, &new_name, value, size, type);
}

bool StdVariableList::setVariableW(const char16_t* name, const void* value, u64 size, u32 type) {
  if (!name || !value || !value_size(type)) return false;
  if (!is_string_type(type) && size < value_size(type)) return false;
  const int index = find_w(name);
  StringRef new_name;
  if (index < 0 && (file_.read_only() || !writeStringW(new_name, name))) return false;
  return set_value(index, &new_name, value, size, type);
}

bool StdVariableList::getNameA(std::int64_t index, char* buffer, u64 size) {
  if (index < 0 || index >= getCount()) return false;
  readStringA(name_of(records_[index]), buffer, size);
  return true;
}

bool StdVariableList::getNameW(std::int64_t index, char16_t* buffer, u64 size) {
  if (index < 0 || index >= getCount()) return false;
  readStringW(name_of(records_[index]), buffer, size / 2);
  return true;
}

std::int64_t StdVariableList::getNameSize(std::int64_t index) {
  if (index < 0 || index >= getCount()) return 0;
  const StringRef name = name_of(records_[index]);
  const u64 size = getStringSize(name);
  return static_cast<std::int64_t>(name.encoding() == 2 ? size / 2 : size);
}

// ---- PrefixVariableList ----------------------------------------------------------------

std::string PrefixVariableList::prefixed(const char* name) const {
  return std::to_string(prefix_) + ":" + (name ? name : "");
}

std::u16string PrefixVariableList::prefixed(const char16_t* name) const {
  const std::string number = std::to_string(prefix_) + ":";
  std::u16string out(number.begin(), number.end());
  if (name) out += name;
  return out;
}

std::vector<std::u16string> PrefixVariableList::own_names() {
  std::vector<std::u16string> names;
  for (const auto& at : shared_.records()) {
    const StringRef ref = shared_.name_of(at);
    const u64 size = shared_.getStringSize(ref);
    std::u16string text(size + 1, u'\0');
    shared_.readStringW(ref, text.data(), text.size());
    text.resize(text_length(text.c_str()));
    std::size_t digits = 0;
    u64 number = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9') {
      number = std::min<u64>(number * 10 + (text[digits] - u'0'), u64{1} << 40);
      ++digits;
    }
    if (digits == 0 || digits >= text.size() || text[digits] != u':' || number != prefix_) continue;
    names.push_back(text.substr(digits + 1));
  }
  return names;
}

u32 PrefixVariableList::getVariableTypeA(const char* name) {
  return shared_.getVariableTypeA(prefixed(name).c_str());
}
u32 PrefixVariableList::getVariableTypeW(const char16_t* name) {
  return shared_.getVariableTypeW(prefixed(name).c_str());
}
std::int64_t PrefixVariableList::getVariableLengthA(const char* name) {
  return shared_.getVariableLengthA(prefixed(name).c_str());
}
std::int64_t PrefixVariableList::getVariableLengthW(const char16_t* name) {
  return shared_.getVariableLengthW(prefixed(name).c_str());
}
bool PrefixVariableList::getVariableA(const char* name, void* buffer, u64 size, u32 type) {
  return shared_.getVariableA(prefixed(name).c_str(), buffer, size, type);
}
bool PrefixVariableList::getVariableW(const char16_t* name, void* buffer, u64 size, u32 type) {
  return shared_.getVariableW(prefixed(name).c_str(), buffer, size, type);
}
bool PrefixVariableList::setVariableA(const char* name, const void* value, u64 size, u32 type) {
  return name && shared_.setVariableA(prefixed(name).c_str(), value, size, type);
}
bool PrefixVariableList::setVariableW(const char16_t* name, const void* value, u64 size, u32 type) {
  return name && shared_.setVariableW(prefixed(name).c_str(), value, size, type);
}

std::int64_t PrefixVariableList::getCount() {
  return static_cast<std::int64_t>(own_names().size());
}

bool PrefixVariableList::getNameA(std::int64_t index, char* buffer, u64 size) {
  const auto names = own_names();
  if (index < 0 || static_cast<u64>(index) >= names.size() || !buffer || size == 0) return false;
  std::memset(buffer, 0, size);
  const auto& name = names[static_cast<std::size_t>(index)];
  const u64 n = std::min<u64>(name.size(), size - 1);
  for (u64 i = 0; i < n; ++i) buffer[i] = name[i] > 127 ? '?' : static_cast<char>(name[i]);
  return true;
}

bool PrefixVariableList::getNameW(std::int64_t index, char16_t* buffer, u64 size) {
  const auto names = own_names();
  const u64 capacity = size / 2;
  if (index < 0 || static_cast<u64>(index) >= names.size() || !buffer || capacity == 0)
    return false;
  std::memset(buffer, 0, 2 * capacity);
  const auto& name = names[static_cast<std::size_t>(index)];
  std::memcpy(buffer, name.data(), 2 * std::min<u64>(name.size(), capacity - 1));
  return true;
}

std::int64_t PrefixVariableList::getNameSize(std::int64_t index) {
  const auto names = own_names();
  if (index < 0 || static_cast<u64>(index) >= names.size()) return 0;
  return static_cast<std::int64_t>(names[static_cast<std::size_t>(index)].size() + 1);
}

}  // namespace trazzo::tracefold
