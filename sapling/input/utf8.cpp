#include "sapling/input/utf8.hpp"

namespace sapling::input {

namespace {

constexpr bool IsContinuation(unsigned char c) noexcept { return (c & 0xC0U) == 0x80U; }

// The length of the well-formed sequence at the start of `s`, or 0 when it
// is ill-formed; `subpart` is then how many bytes to replace with one U+FFFD
// (the longest prefix that could still have begun a valid sequence).
std::size_t SequenceAt(std::string_view s, std::size_t& subpart) noexcept {
  const auto lead = static_cast<unsigned char>(s[0]);
  subpart = 1;
  if (lead < 0x80U) {
    return 1;
  }
  std::size_t need = 0;
  // The allowed range of the second byte, which rules out overlong forms,
  // surrogates and code points above U+10FFFF.
  unsigned char low = 0x80U;
  unsigned char high = 0xBFU;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    need = 2;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    need = 3;
    low = lead == 0xE0U ? 0xA0U : 0x80U;
    high = lead == 0xEDU ? 0x9FU : 0xBFU;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    need = 4;
    low = lead == 0xF0U ? 0x90U : 0x80U;
    high = lead == 0xF4U ? 0x8FU : 0xBFU;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) {
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    const bool fits = i == 1 ? (c >= low && c <= high) : IsContinuation(c);
    if (!fits) {
      return 0;
    }
    subpart = i + 1;
  }
  return need;
}

}  // namespace

bool AppendValidUtf8(std::string& out, std::string_view bytes, std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t subpart = 1;
    const std::size_t length = SequenceAt(bytes.substr(i), subpart);
    std::string_view piece;
    if (length == 0) {
      piece = kReplacementCharacter;
      i += subpart;
    } else {
      piece = bytes.substr(i, length);
      i += length;
      const auto c = static_cast<unsigned char>(piece[0]);
      if (length == 1 && (c < 0x20U || c == 0x7FU)) {
        continue;
      }
    }
    if (out.size() + piece.size() > maxBytes || out.size() + piece.size() < out.size()) {
      return false;
    }
    out.append(piece);
  }
  return true;
}

std::size_t CountCodePoints(std::string_view text) noexcept {
  std::size_t count = 0;
  for (const char c : text) {
    count += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  }
  return count;
}

std::size_t CodePointOffset(std::string_view text, std::size_t index) noexcept {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
      if (seen == index) {
        return i;
      }
      ++seen;
    }
  }
  return text.size();
}

bool EraseLastCodePoint(std::string& text) noexcept {
  if (text.empty()) {
    return false;
  }
  std::size_t start = text.size() - 1;
  while (start > 0 && IsContinuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  text.resize(start);
  return true;
}

}  // namespace sapling::input
