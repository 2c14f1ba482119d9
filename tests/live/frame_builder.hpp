#pragma once

// Builds C37.118 frames byte by byte for tests: configuration frames with any PMU
// layout and data frames that match them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "live/c37118/frame.hpp"

namespace trazzo::live::c37118::testing {

// Bytes from hexadecimal text with blanks between bytes: "AA 41 00 12".
inline Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

struct Writer {
  Bytes bytes;
  void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void f32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    u32(bits);
  }
  void name(const std::string& s) {
    std::string field = s;
    field.resize(16, ' ');
    for (char c : field) u8(static_cast<unsigned char>(c));
  }
};

// Finishes a frame whose body follows the 14-byte head: size and check word.
inline Bytes finish_frame(int type, int version, unsigned idcode, std::uint32_t soc,
                          std::uint32_t fracsec, const Bytes& body) {
  Writer w;
  w.u8(SYNC_BYTE);
  w.u8((type << 4) | version);
  w.u16(static_cast<unsigned>(14 + body.size() + 2));
  w.u16(idcode);
  w.u32(soc);
  w.u32(fracsec);
  w.bytes.insert(w.bytes.end(), body.begin(), body.end());
  const std::uint16_t chk = crc_ccitt(w.bytes);
  w.u16(chk);
  return w.bytes;
}

struct PmuSpec {
  std::string station;
  unsigned idcode = 1;
  unsigned format = 0;  // bit 0 polar, bit 1 phasor float, bit 2 analog float, bit 3 freq float
  std::vector<std::pair<std::string, std::uint32_t>> phasors;  // name, PHUNIT
  std::vector<std::pair<std::string, std::uint32_t>> analogs;  // name, ANUNIT
  std::vector<std::vector<std::string>> digital_words;         // 16 names each
  unsigned fnom = 1;                                           // bit 0: 50 Hz
  unsigned cfgcnt = 0;
};

inline Bytes config_frame(unsigned idcode, const std::vector<PmuSpec>& pmus, int data_rate,
                          std::uint32_t time_base = 1'000'000, int type = 3, int version = 1) {
  Writer body;
  body.u32(time_base);
  body.u16(static_cast<unsigned>(pmus.size()));
  for (const auto& p : pmus) {
    body.name(p.station);
    body.u16(p.idcode);
    body.u16(p.format);
    body.u16(static_cast<unsigned>(p.phasors.size()));
    body.u16(static_cast<unsigned>(p.analogs.size()));
    body.u16(static_cast<unsigned>(p.digital_words.size()));
    for (const auto& ph : p.phasors) body.name(ph.first);
    for (const auto& an : p.analogs) body.name(an.first);
    for (const auto& word : p.digital_words) {
      for (int b = 0; b < 16; ++b)
        body.name(b < static_cast<int>(word.size()) ? word[static_cast<std::size_t>(b)] : "");
    }
    for (const auto& ph : p.phasors) body.u32(ph.second);
    for (const auto& an : p.analogs) body.u32(an.second);
    for (std::size_t w = 0; w < p.digital_words.size(); ++w) body.u32(0x0000FFFF);
    body.u16(p.fnom);
    body.u16(p.cfgcnt);
  }
  body.u16(static_cast<unsigned>(data_rate) & 0xFFFF);
  return finish_frame(type, version, idcode, 1'700'000'000, 0, body.bytes);
}

}  // namespace trazzo::live::c37118::testing
