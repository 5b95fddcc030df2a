/*
 * Checks that the tables a font file lists end inside the file, reading only headers and
 * directories. CheckFontTables goes by the first four bytes: a collection has each of its fonts
 * checked, a single font goes straight to CheckFace, and other kinds pass. The first fault found
 * is returned as a phrase that OpenFace appends to its own message.
 */
#include "text/font_check.hpp"

#include <cstdint>
#include <string>

namespace sapling::text::detail {

namespace {

// Big-endian, with no bounds check: the caller makes sure four bytes follow `at`. Going through
// unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t Read32(std::string_view b, std::size_t at) {
  const auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
  };
  return (u(0) << 24U) | (u(1) << 16U) | (u(2) << 8U) | u(3);
}

std::uint32_t Read16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8U) |
         static_cast<unsigned char>(b[at + 1]);
}

bool IsSfnt(std::uint32_t tag) {
  return tag == 0x00010000U || tag == 0x4F54544FU /* OTTO */ || tag == 0x74727565U /* true */;
}

// The name of the table whose record starts at `rec`, unprintable bytes as '?'.
std::string TagAt(std::string_view b, std::size_t rec) {
  std::string tag;
  for (std::size_t k = 0; k < 4; ++k) {
    const char c = b[rec + k];
    tag += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return tag;
}

// One font's table directory, starting at `at`.
core::Error CheckFace(std::string_view b, std::size_t at) {
  const std::uint64_t size = b.size();
  if (at + 12 > size) {
    return core::Error("its table directory is cut short");
  }
  if (!IsSfnt(Read32(b, at))) {
    return core::Error("a font in it is of no known kind");
  }
  const std::uint32_t tables = Read16(b, at + 4);
  if (tables == 0) {
    return core::Error("it lists no tables");
  }
  // Each record takes 16 bytes after the 12-byte header, so 3 tables at offset 0 need 60 bytes.
  if (at + 12 + std::uint64_t{tables} * 16 > size) {
    return core::Error("its table directory is cut short");
  }
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t rec = at + 12 + static_cast<std::size_t>(i) * 16;
    const std::uint64_t offset = Read32(b, rec + 8);
    const std::uint64_t length = Read32(b, rec + 12);
    // Added in 64 bits: in 32, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass. A table ending
    // exactly at the file's end is accepted.
    if (offset + length > size) {
      return core::Error("its '" + TagAt(b, rec) + "' table ends at byte " +
                         std::to_string(offset + length) + ", past the end of the file at " +
                         std::to_string(size));
    }
  }
  return core::NoError();
}

// A collection: a header, then a directory per font.
core::Error CheckCollection(std::string_view b) {
  if (b.size() < 12) {
    return core::Error("its collection header is cut short");
  }
  const std::uint64_t fonts = Read32(b, 8);
  // Four bytes of offset per font follow the header, so 2 fonts need 20 bytes.
  if (fonts == 0 || 12 + fonts * 4 > b.size()) {
    return core::Error("its collection header is cut short");
  }
  for (std::uint64_t i = 0; i < fonts; ++i) {
    // The offset counts from the start of the file, so CheckFace gets all the bytes and does its
    // own bounds check on it.
    if (core::Error why = CheckFace(b, Read32(b, 12 + static_cast<std::size_t>(i) * 4))) {
      return why;
    }
  }
  return core::NoError();
}

}  // namespace

core::Error CheckFontTables(std::string_view b) {
  // The kind can't be read from fewer than four bytes.
  if (b.size() < 4) {
    return core::Error(b.empty() ? "it is empty" : "it is cut short");
  }
  const std::uint32_t tag = Read32(b, 0);
  if (tag == 0x74746366U) {  // ttcf
    return CheckCollection(b);
  }
  if (!IsSfnt(tag)) {
    return core::NoError();  // not sfnt: FreeType judges it
  }
  return CheckFace(b, 0);
}

}  // namespace sapling::text::detail
