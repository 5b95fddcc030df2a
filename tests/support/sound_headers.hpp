#pragma once

// Sound file headers made by hand: enough for the length checks, never for a
// decoder.

#include <cstdint>
#include <string>

#include "support/sound_fixtures.hpp"

namespace sapling::test {

// A FLAC start: the marker and a STREAMINFO block saying `total` samples at
// `rate`, then `tail` (no frames a decoder could use).
inline std::string FlacHead(std::uint32_t rate, std::uint64_t total, const std::string& tail = "") {
  std::string s = "fLaC";
  s += std::string("\x80\x00\x00\x22", 4);  // last block, STREAMINFO, 34 bytes
  std::string info(34, '\0');
  info[0] = 0x10;  // block sizes 4096
  info[2] = 0x10;
  info[10] = static_cast<char>((rate >> 12U) & 0xFFU);
  info[11] = static_cast<char>((rate >> 4U) & 0xFFU);
  info[12] = static_cast<char>(((rate & 0x0FU) << 4U) | (1U << 1U));  // 2 channels
  info[13] = static_cast<char>(0xF0U | ((total >> 32U) & 0x0FU));     // 16 bits
  info[14] = static_cast<char>((total >> 24U) & 0xFFU);
  info[15] = static_cast<char>((total >> 16U) & 0xFFU);
  info[16] = static_cast<char>((total >> 8U) & 0xFFU);
  info[17] = static_cast<char>(total & 0xFFU);
  return s + info + tail;
}

// One Ogg page holding a Vorbis identification header, and a last page with
// `granule`: enough for the length check, not for a decoder.
inline std::string OggHead(std::uint32_t rate, std::uint64_t granule) {
  std::string id = "\x01vorbis";
  PutLe(id, 0, 4);
  id.push_back(2);
  PutLe(id, rate, 4);
  PutLe(id, 0, 12);
  id += "\xb8\x01";
  std::string s = "OggS";
  s.push_back(0);
  s.push_back(2);
  PutLe(s, 0, 8);
  PutLe(s, 1, 4);
  PutLe(s, 0, 4);
  PutLe(s, 0, 4);
  s.push_back(1);
  s.push_back(static_cast<char>(id.size()));
  s += id;
  std::string last = "OggS";
  last.push_back(0);
  last.push_back(4);
  PutLe(last, granule, 8);
  PutLe(last, 1, 4);
  PutLe(last, 1, 4);
  PutLe(last, 0, 4);
  last.push_back(1);
  last.push_back(4);
  last += "junk";
  return s + last;
}

}  // namespace sapling::test
