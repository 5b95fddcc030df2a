#pragma once

// Sounds made by the tests themselves: WAV files written from samples, and
// the disk audio driver's output read back.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sapling::test {

inline void PutLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(i < 8 ? static_cast<char>((v >> (8 * i)) & 0xFFU) : '\0');
  }
}

// A float WAV at `rate` from interleaved samples of `channels` channels.
inline std::string FloatWav(const std::vector<float>& samples, int channels = 2,
                            std::uint32_t rate = 48000) {
  std::string out = "RIFF";
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
  PutLe(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 3, 2);  // IEEE float
  PutLe(out, static_cast<std::uint64_t>(channels), 2);
  PutLe(out, rate, 4);
  PutLe(out, std::uint64_t{rate} * static_cast<std::uint64_t>(channels) * 4, 4);
  PutLe(out, static_cast<std::uint64_t>(channels) * 4, 2);
  PutLe(out, 32, 2);
  out += "data";
  PutLe(out, dataBytes, 4);
  out.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
  return out;
}

// 16-bit PCM mono, for the formats the decoder converts.
inline std::string Pcm16Wav(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  std::string out = "RIFF";
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  PutLe(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);
  PutLe(out, 1, 2);
  PutLe(out, rate, 4);
  PutLe(out, std::uint64_t{rate} * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out += "data";
  PutLe(out, dataBytes, 4);
  for (const std::int16_t s : samples) {
    PutLe(out, static_cast<std::uint16_t>(s), 2);
  }
  return out;
}

// A square wave of `amplitude` on both channels, `frames` long.
inline std::vector<float> Square(std::size_t frames, float amplitude, std::size_t halfPeriod = 24) {
  std::vector<float> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = (i / halfPeriod) % 2 == 0 ? amplitude : -amplitude;
    s[2 * i] = v;
    s[2 * i + 1] = v;
  }
  return s;
}

inline std::vector<float> Constant(std::size_t frames, float value) {
  return std::vector<float>(frames * 2, value);
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The disk driver's file: float stereo frames, left channel and right.
struct Mixed {
  std::vector<float> left;
  std::vector<float> right;
};

inline Mixed ReadMixed(const std::string& path) {
  const std::string bytes = ReadFile(path);
  Mixed m;
  const std::size_t frames = bytes.size() / 8;
  m.left.resize(frames);
  m.right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    std::memcpy(&m.left[i], bytes.data() + 8 * i, 4);
    std::memcpy(&m.right[i], bytes.data() + 8 * i + 4, 4);
  }
  return m;
}

}  // namespace sapling::test
