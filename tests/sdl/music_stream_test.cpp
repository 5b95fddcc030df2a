// The music stream alone, between the extreme rates it accepts: every
// ratio converts in small pieces (SDL's allocations, watched through its
// memory hooks, stay small) and gives exactly the frames the file's length
// makes at the new rate, the converter's tail included.

#include "sdl/music_stream.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/sound_fixtures.hpp"

namespace sapling {
namespace {

using sdl::detail::MusicStream;

// The largest single allocation SDL asks for while a watch is on.
std::atomic<std::size_t> largest{0};
SDL_malloc_func originalMalloc = nullptr;
SDL_calloc_func originalCalloc = nullptr;
SDL_realloc_func originalRealloc = nullptr;
SDL_free_func originalFree = nullptr;

void Note(std::size_t bytes) {
  std::size_t seen = largest.load();
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
  }
}
void* WatchedMalloc(std::size_t n) {
  Note(n);
  return originalMalloc(n);
}
void* WatchedCalloc(std::size_t count, std::size_t n) {
  Note(count * n);
  return originalCalloc(count, n);
}
void* WatchedRealloc(void* p, std::size_t n) {
  Note(n);
  return originalRealloc(p, n);
}
void WatchedFree(void* p) { originalFree(p); }

// The hooks forward to SDL's own functions, so memory SDL took before the
// watch began is given back the same way.
class SdlAllocations {
 public:
  SdlAllocations() {
    SDL_GetOriginalMemoryFunctions(&originalMalloc, &originalCalloc, &originalRealloc,
                                   &originalFree);
    SDL_SetMemoryFunctions(&WatchedMalloc, &WatchedCalloc, &WatchedRealloc, &WatchedFree);
    largest = 0;
  }
  ~SdlAllocations() {
    SDL_SetMemoryFunctions(originalMalloc, originalCalloc, originalRealloc, originalFree);
  }
  SdlAllocations(const SdlAllocations&) = delete;
  SdlAllocations& operator=(const SdlAllocations&) = delete;
  [[nodiscard]] static std::size_t Largest() { return largest.load(); }
};

struct RateCase {
  const char* name;
  int inRate;
  int outRate;
  int channels;
};

class Rates : public ::testing::TestWithParam<RateCase> {};

TEST_P(Rates, ConvertInSmallPiecesAndKeepTheLength) {
  const RateCase& c = GetParam();
  const std::size_t frames = static_cast<std::size_t>(c.inRate) / 4;  // 0.25 s
  const auto bytes = std::make_shared<const std::string>(
      test::FloatWav(std::vector<float>(frames * static_cast<std::size_t>(c.channels), 0.25F),
                     c.channels, static_cast<std::uint32_t>(c.inRate)));
  const SdlAllocations watch;
  std::string why;
  const auto stream = MusicStream::Open(bytes, c.outRate, why);
  ASSERT_NE(stream, nullptr) << why;
  // Exactly the length at the new rate: nothing of the tail lost, no
  // padding played.
  const auto want =
      static_cast<std::size_t>(std::llround(static_cast<double>(frames) * c.outRate / c.inRate));
  std::vector<float> out(std::size_t{4096} * 2);
  std::size_t total = 0;
  for (;;) {
    const std::size_t got = stream->Pull(out.data(), 4096, false);
    if (want / 2 >= total && want / 2 < total + got) {
      const std::size_t at = want / 2 - total;
      EXPECT_NEAR(out[2 * at], 0.25F, 0.01F) << "the middle of the piece";
      EXPECT_NEAR(out[2 * at], out[2 * at + 1], 1e-5F) << "both sides alike";
    }
    total += got;
    if (got < 4096) {
      break;
    }
    ASSERT_LT(total, 2 * want) << "it never ends";
  }
  EXPECT_EQ(total, want);
  // A block at a time, at most 4096 frames made of it: what is left is the
  // stretch SDL's resampler keeps whatever the block, which grows with the
  // ratio (200 KB at 48 times, under 60 KB down to the mixer's rate). One
  // whole block raised 48 times asks for twice that.
  EXPECT_LT(SdlAllocations::Largest(), std::size_t{256} << 10U);
}

INSTANTIATE_TEST_SUITE_P(Audio, Rates,
                         ::testing::Values(RateCase{"LowestToHighest", 8000, 384000, 1},
                                           RateCase{"LowestToHighestStereo", 8000, 384000, 2},
                                           RateCase{"HighestToMixerEightChannels", 384000, 48000,
                                                    8},
                                           RateCase{"LowestToMixer", 8000, 48000, 1},
                                           RateCase{"HighestToMixer", 384000, 48000, 2},
                                           RateCase{"CdToMixer", 44100, 48000, 2}),
                         [](const ::testing::TestParamInfo<RateCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// Rates outside the range are refused before any converter is made, with
// the reason in one phrase.
TEST(MusicStreamRates, OutsideTheRangeAreRefused) {
  for (const int rate : {1, 7999, 384001, 16500000}) {
    const auto bytes = std::make_shared<const std::string>(
        test::FloatWav(std::vector<float>(64, 0.25F), 1, static_cast<std::uint32_t>(rate)));
    std::string why;
    EXPECT_EQ(MusicStream::Open(bytes, 48000, why), nullptr) << rate << " Hz";
    EXPECT_NE(why.find("rate of " + std::to_string(rate) + " Hz is outside the 8000 to 384000 Hz"),
              std::string::npos)
        << why;
  }
}

}  // namespace
}  // namespace sapling
