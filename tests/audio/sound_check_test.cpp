// The header judge alone, as pure functions over bytes.

#include "audio/sound_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/sound_fixtures.hpp"
#include "support/sound_headers.hpp"

namespace sapling {
namespace {

using test::FlacHead;
using test::FloatWav;
using test::OggHead;

// The header judge alone: what it reads from good headers.
TEST(SoundCheck, ReadsTheLengthEachFormatClaims) {
  audio::detail::SoundClaim claim;
  EXPECT_EQ(audio::detail::CheckSound(FloatWav(test::Square(4800, 0.5F)), 60, claim).Message(), "");
  EXPECT_EQ(claim.Format, audio::detail::SoundFormat::Wav);
  EXPECT_NEAR(claim.Seconds, 0.1, 1e-9);
  EXPECT_EQ(audio::detail::CheckSound(FlacHead(44100, 88200), 60, claim).Message(), "");
  EXPECT_EQ(claim.Format, audio::detail::SoundFormat::Flac);
  EXPECT_NEAR(claim.Seconds, 2.0, 1e-9);
  EXPECT_EQ(
      audio::detail::CheckSound(OggHead(48000, std::uint64_t{48000} * 3), 60, claim).Message(), "");
  EXPECT_EQ(claim.Format, audio::detail::SoundFormat::Ogg);
  EXPECT_NEAR(claim.Seconds, 3.0, 1e-9);
  EXPECT_NE(
      audio::detail::CheckSound(OggHead(48000, std::uint64_t{48000} * 61), 60, claim).Message(),
      "");
}

}  // namespace
}  // namespace sapling
