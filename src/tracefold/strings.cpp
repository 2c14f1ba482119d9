#include <algorithm>
#include <string>

#include "tracefold/model.hpp"

namespace trazzo::tracefold {

namespace {

constexpr u64 kInlineBytes = 16;
constexpr u8 kEmpty = 0, kInline = 1, kHeap = 2;
constexpr u8 kText8 = 1, kText16 = 2, kBytes = 255;

char16_t widen(u8 c) {
  return static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(c)));
}
char narrow(char16_t c) { return c > 127 ? '?' : static_cast<char>(c); }

std::size_t length16(const char16_t* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

bool write_heap_or_inline(StringTable* heap, StringRef& ref, u8 encoding, const void* bytes,
                          u64 byte_count, u64 length) {
  if (byte_count <= kInlineBytes) {
    ref.set(kInline, encoding, static_cast<u8>(byte_count));
    std::memcpy(ref.bytes + 4, bytes, byte_count);
    return true;
  }
  u64 position = 0;
  if (!heap || !heap->append(bytes, byte_count, position)) return false;
  ref.set_heap(encoding, position, length);
  return true;
}

}  // namespace

// ---- string heap -----------------------------------------------------------------------

void StringTable::load() {
  const u64 s = file_.section_size();
  if (!file_.valid_link(root_)) return;
  const auto [directory, offset] =
      file_.walk_records(root_, 8, &directory_, [&](u64 section, u64 at) {
        const u64 entry = file_.get<u64>(section, at);
        if (!file_.valid_link(entry) || data_.size() > file_.last_section()) return false;
        data_.push_back(entry);
        return true;
      });
  directory_offset_ = offset;
  if (!data_.empty()) {
    // The used length of the last data section is not stored and stored text may hold zero
    // bytes, so new strings always start in a fresh data section.
    write_offset_ = s;
    return;
  }
  if (offset + 8 > s) return;
  if (const u64 first = file_.allocate_section()) {
    file_.put<u64>(directory, offset, first);
    directory_offset_ += 8;
    data_.push_back(first);
    write_offset_ = 0;
  }
}

bool StringTable::append(const void* bytes, u64 count, u64& position) {
  const u64 s = file_.section_size();
  if (file_.read_only() || data_.empty()) return false;
  position = s * (data_.size() - 1) + write_offset_;
  const u8* from = static_cast<const u8*>(bytes);
  u64 done = std::min(count, s - write_offset_);
  if (!file_.write_bytes(data_.back(), write_offset_, from, done)) return false;
  write_offset_ += done;
  while (done < count) {
    if (directory_offset_ + 8 > s) {
      const u64 next = file_.allocate_section();
      if (!next) return false;
      file_.put<u64>(directory_.back(), 0, next);
      directory_.push_back(next);
      directory_offset_ = 8;
    }
    const u64 data = file_.allocate_section();
    if (!data) return false;
    file_.put<u64>(directory_.back(), directory_offset_, data);
    directory_offset_ += 8;
    data_.push_back(data);
    const u64 chunk = std::min(count - done, s);
    if (!file_.write_bytes(data, 0, from + done, chunk)) return false;
    done += chunk;
    write_offset_ = chunk;
  }
  file_.mark_changed();
  return true;
}

void StringTable::read(u64 position, void* out, u64 count) const {
  const u64 s = file_.section_size();
  u8* to = static_cast<u8*>(out);
  std::memset(to, 0, count);
  u64 index = position / s, offset = position % s, done = 0;
  while (done < count && index < data_.size()) {
    const u64 chunk = std::min(count - done, s - offset);
    if (const u8* p = file_.bytes(data_[index], offset, chunk)) std::memcpy(to + done, p, chunk);
    done += chunk;
    ++index;
    offset = 0;
  }
}

u64 StringTable::stored_bytes() const { return data_.size() * file_.section_size(); }

// ---- the seven string operations -------------------------------------------------------

bool IBuffered::writeStringA(StringRef& ref, const char* text) {
  const u64 length = std::strlen(text);
  if (length == 0) {
    ref.set(kEmpty, kText8);
    return true;
  }
  return write_heap_or_inline(string_table(), ref, kText8, text, length, length);
}

bool IBuffered::writeStringW(StringRef& ref, const char16_t* text) {
  const u64 length = length16(text);
  if (length == 0) {
    ref.set(kEmpty, kText8);
    return true;
  }
  if (std::all_of(text, text + length, [](char16_t c) { return c < 128; })) {
    std::string narrowed(text, text + length);
    return write_heap_or_inline(string_table(), ref, kText8, narrowed.data(), length, length);
  }
  return write_heap_or_inline(string_table(), ref, kText16, text, 2 * length, length);
}

bool IBuffered::writeBytes(StringRef& ref, const void* bytes, u64 count) {
  if (count == 0) {
    ref.set(kEmpty, kBytes);
    return true;
  }
  return write_heap_or_inline(string_table(), ref, kBytes, bytes, count, count);
}

void IBuffered::readStringA(const StringRef& ref, char* buffer, u64 size) {
  if (!buffer || size == 0) return;
  std::memset(buffer, 0, size);
  const u64 room = size - 1;
  const u64 stored = std::min<u64>(ref.inline_length(), kInlineBytes);
  if (ref.storage() == kInline) {
    if (ref.encoding() == kText8) {
      std::memcpy(buffer, ref.bytes + 4, std::min(stored, room));
    } else if (ref.encoding() == kText16) {
      const u64 n = std::min(stored / 2, room);
      for (u64 i = 0; i < n; ++i) {
        char16_t c;
        std::memcpy(&c, ref.bytes + 4 + 2 * i, 2);
        buffer[i] = narrow(c);
      }
    }
  } else if (ref.storage() == kHeap) {
    StringTable* heap = string_table();
    if (!heap) return;
    const u64 n = std::min(ref.heap_length(), room);
    if (ref.encoding() == kText8) {
      heap->read(ref.heap_position(), buffer, n);
    } else if (ref.encoding() == kText16) {
      std::u16string wide(n, u'\0');
      heap->read(ref.heap_position(), wide.data(), 2 * n);
      for (u64 i = 0; i < n; ++i) buffer[i] = narrow(wide[i]);
    }
  }
}

void IBuffered::readStringW(const StringRef& ref, char16_t* buffer, u64 capacity) {
  if (!buffer || capacity == 0) return;
  std::memset(buffer, 0, 2 * capacity);
  const u64 room = capacity - 1;
  const u64 stored = std::min<u64>(ref.inline_length(), kInlineBytes);
  if (ref.storage() == kInline) {
    if (ref.encoding() == kText8) {
      const u64 n = std::min(stored, room);
      for (u64 i = 0; i < n; ++i) buffer[i] = widen(ref.bytes[4 + i]);
    } else if (ref.encoding() == kText16) {
      std::memcpy(buffer, ref.bytes + 4, std::min(stored, 2 * room));
    }
  } else if (ref.storage() == kHeap) {
    StringTable* heap = string_table();
    if (!heap) return;
    const u64 n = std::min(ref.heap_length(), room);
    if (ref.encoding() == kText8) {
      std::string narrow_text(n, '\0');
      heap->read(ref.heap_position(), narrow_text.data(), n);
      for (u64 i = 0; i < n; ++i) buffer[i] = widen(static_cast<u8>(narrow_text[i]));
    } else if (ref.encoding() == kText16) {
      heap->read(ref.heap_position(), buffer, 2 * n);
    }
  }
}

void IBuffered::readBytes(const StringRef& ref, void* buffer, u64 size) {
  if (!buffer || size == 0) return;
  std::memset(buffer, 0, size);
  if (ref.encoding() != kBytes) return;
  if (ref.storage() == kInline) {
    std::memcpy(buffer, ref.bytes + 4, std::min<u64>({ref.inline_length(), kInlineBytes, size}));
  } else if (ref.storage() == kHeap) {
    if (StringTable* heap = string_table())
      heap->read(ref.heap_position(), buffer, std::min(ref.heap_length(), size));
  }
}

u64 IBuffered::getStringSize(const StringRef& ref) {
  if (ref.storage() == kInline) {
    const u64 stored = std::min<u64>(ref.inline_length(), kInlineBytes);
    if (ref.encoding() == kText8) return stored + 1;
    if (ref.encoding() == kText16) return stored + 2;
    return stored;
  }
  if (ref.storage() == kHeap) {
    // A length beyond the stored heap is damage; report no more than the heap can hold.
    StringTable* heap = string_table();
    const u64 available = heap ? heap->stored_bytes() : 0;
    if (ref.encoding() == kText8) return std::min(ref.heap_length(), available) + 1;
    if (ref.encoding() == kText16) return 2 * std::min(ref.heap_length(), available / 2) + 2;
    return std::min(ref.heap_length(), available);
  }
  if (ref.encoding() == kBytes) return 0;
  return ref.encoding() == kText16 ? 2 : 1;
}

}  // namespace trazzo::tracefold
