#pragma once

// Loading a sound: its file read once and its headers judged before any
// decoder sees it, then (for a sound, not music) decoded whole, held to its
// bound as it goes so headers that understate cost no more than the bound.
// Private to the library.

#include <cstdint>
#include <string>

#include "audio/mixer.hpp"
#include "audio/sample_stream.hpp"
#include "sapling/core/error.hpp"

namespace sapling::audio::detail {

// Decoded sounds are float stereo at kMixRate, 384 KB a second: these bound
// what one file may cost before its bytes reach the decoder.
constexpr std::uint64_t kMaxSoundFileBytes = 64ULL << 20U;
constexpr double kMaxSoundSeconds = 120.0;
// Music is decoded as it plays, so only its file is held.
constexpr double kMaxMusicSeconds = 24.0 * 3600;

// The file at `path` into `bytes`, its headers claiming at most
// `maxSeconds`. The error's text names the file.
[[nodiscard]] core::Error ReadSoundFile(const std::string& path, double maxSeconds,
                                        std::string& bytes);

// All of `stream` into `pcm`, refused once it passes `maxSeconds` (and a
// second to spare) or when it holds no frame at all.
[[nodiscard]] core::Error DecodeWhole(SampleStream& stream, double maxSeconds, Pcm& pcm);

}  // namespace sapling::audio::detail
