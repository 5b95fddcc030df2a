/*
 * Judges a sound from its headers, without decoding it. CheckSound picks the format from the
 * opening bytes, then hands the same bytes to that format's checker, which works out a length in
 * seconds and holds it against the caller's limit. The checkers store the length in the claim
 * before comparing, so a refusal for length still reports it. Error texts begin with "it" or "its"
 * because the caller puts the file's name in front.
 */
#include "audio/sound_check.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace sapling::audio::detail {

namespace {

// Builds the value from the highest byte down: 44 AC 00 00 gives 0xAC44, 44100. The cast stops
// bytes from 0x80 up being sign-extended. The range isn't checked here, so callers must first make
// sure that four bytes from `at` exist.
std::uint32_t Le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8U) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

std::uint16_t Le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8U));
}

std::uint64_t Le64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(Le32(b, at)) |
         (static_cast<std::uint64_t>(Le32(b, at + 4)) << 32U);
}

std::string TooLong(double seconds, double maxSeconds) {
  return "it says it lasts " + std::to_string(static_cast<long long>(seconds)) +
         " s, more than the " + std::to_string(static_cast<long long>(maxSeconds)) +
         " s a sound may";
}

core::Error CheckWav(std::string_view b, double maxSeconds, SoundClaim& claim) {
  // RIFF, size, WAVE, then chunks: fmt before data.
  std::size_t at = 12;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t rate = 0;
  bool haveFormat = false;
  // Chunks other than fmt and data are stepped over; a tail too short for an 8-byte chunk header
  // ends the walk.
  while (at + 8 <= b.size()) {
    const std::string_view id = b.substr(at, 4);
    const std::uint64_t size = Le32(b, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > b.size()) {
        return core::Error("its format chunk is cut short");
      }
      channels = Le16(b, body + 2);
      rate = Le32(b, body + 4);
      bits = Le16(b, body + 14);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) {
        return core::Error("its sound data comes before its format");
      }
      if (channels == 0 || rate == 0 || bits == 0) {
        return core::Error("its format names no channels, rate or sample size");
      }
      // A claimed size past the end counts only what is there.
      const std::uint64_t present = std::min<std::uint64_t>(size, b.size() - body);
      if (present == 0) {
        return core::Error("it holds no sound data");
      }
      // Bits present over bits per second: 176400 bytes at 16 bits, 2 channels and 44100 Hz give
      // 1411200 / 1411200, one second.
      claim.Seconds = static_cast<double>(present) * 8.0 /
                      (static_cast<double>(bits) * channels * static_cast<double>(rate));
      if (claim.Seconds > maxSeconds) {
        return core::Error(TooLong(claim.Seconds, maxSeconds));
      }
      return core::NoError();
    }
    // Chunks are padded to an even length that their size leaves out: a 5-byte body at 20 puts the
    // next header at 26.
    at = body + size + (size & 1U);
  }
  return core::Error(haveFormat ? "it holds no sound data" : "it has no format chunk");
}

core::Error CheckFlac(std::string_view b, double maxSeconds, SoundClaim& claim) {
  // "fLaC", then the STREAMINFO block: its header (4 bytes) and 34 bytes.
  if (b.size() < 8 + 34 || (static_cast<unsigned char>(b[4]) & 0x7FU) != 0) {
    return core::Error("its stream information is missing or cut short");
  }
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + 8;
  // The rate is 20 bits: 0x0A, 0xC4 and a high nibble of 4 join to 0x0AC44, 44100.
  const std::uint32_t rate = (static_cast<std::uint32_t>(p[10]) << 12U) |
                             (static_cast<std::uint32_t>(p[11]) << 4U) | (p[12] >> 4U);
  // A 36-bit count that starts in the low nibble of p[13]. It counts samples per channel, so the
  // channel count plays no part in the length.
  const std::uint64_t total = (static_cast<std::uint64_t>(p[13] & 0x0FU) << 32U) |
                              (static_cast<std::uint64_t>(p[14]) << 24U) |
                              (static_cast<std::uint64_t>(p[15]) << 16U) |
                              (static_cast<std::uint64_t>(p[16]) << 8U) | p[17];
  if (rate == 0) {
    return core::Error("it names no sample rate");
  }
  if (total == 0) {
    return core::Error("it does not say how long it is");
  }
  claim.Seconds = static_cast<double>(total) / rate;
  if (claim.Seconds > maxSeconds) {
    return core::Error(TooLong(claim.Seconds, maxSeconds));
  }
  return core::NoError();
}

core::Error CheckOgg(std::string_view b, double maxSeconds, SoundClaim& claim) {
  // The first page carries the identification header; the last page's
  // granule position is the stream's length in samples.
  if (b.size() < 28 || static_cast<unsigned char>(b[26]) == 0) {
    return core::Error("its first page is cut short");
  }
  const std::size_t segments = static_cast<unsigned char>(b[26]);
  // The page header is 27 bytes plus one length byte per segment, so with one segment the packet
  // starts at 28.
  const std::size_t packet = 27 + segments;
  std::uint32_t rate = 0;
  if (packet + 16 <= b.size() && b.substr(packet, 7) == std::string_view("\x01vorbis", 7)) {
    rate = Le32(b, packet + 12);
  } else if (packet + 8 <= b.size() && b.substr(packet, 8) == "OpusHead") {
    // Opus granule positions count at 48 kHz whatever rate the input had.
    rate = 48000;
  } else {
    return core::Error("it holds neither Vorbis nor Opus");
  }
  if (rate == 0) {
    return core::Error("it names no sample rate");
  }
  const std::size_t last = b.rfind("OggS");
  if (last == std::string_view::npos || last + 14 > b.size()) {
    return core::Error("its last page is cut short");
  }
  const std::uint64_t granule = Le64(b, last + 6);
  // All ones is Ogg's mark for a page on which no packet ends.
  if (granule == ~std::uint64_t{0} || granule == 0) {
    return core::Error("it does not say how long it is");
  }
  claim.Seconds = static_cast<double>(granule) / rate;
  if (claim.Seconds > maxSeconds) {
    return core::Error(TooLong(claim.Seconds, maxSeconds));
  }
  return core::NoError();
}

}  // namespace

SoundFormat SniffSound(std::string_view b) noexcept {
  // The size test must come first: substr throws when its start is past the end, and a throw from
  // a noexcept function ends the program.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE") {
    return SoundFormat::Wav;
  }
  if (b.size() >= 4 && b.substr(0, 4) == "OggS") {
    return SoundFormat::Ogg;
  }
  if (b.size() >= 4 && b.substr(0, 4) == "fLaC") {
    return SoundFormat::Flac;
  }
  return SoundFormat::Unknown;
}

core::Error CheckSound(std::string_view bytes, double maxSeconds, SoundClaim& claim) {
  // Reset first, so a reused claim can't keep an earlier sound's length.
  claim = SoundClaim{SniffSound(bytes), 0};
  switch (claim.Format) {
    case SoundFormat::Wav:
      return CheckWav(bytes, maxSeconds, claim);
    case SoundFormat::Ogg:
      return CheckOgg(bytes, maxSeconds, claim);
    case SoundFormat::Flac:
      return CheckFlac(bytes, maxSeconds, claim);
    case SoundFormat::Unknown:
      break;
  }
  return core::Error(bytes.empty() ? "it is empty" : "it is not a WAV, OGG or FLAC sound");
}

}  // namespace sapling::audio::detail
