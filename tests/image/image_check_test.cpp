// Telling image formats apart, by content and, for a file that could not
// be read, by name. No window.

#include <gtest/gtest.h>

#include "check_helpers.hpp"
#include "image/image_check.hpp"
#include "support/bmp_fixtures.hpp"

namespace {

namespace detail = sapling::image::detail;
using image_test::Pattern;
using testing_support::Bytes;
using testing_support::JpegSkeleton;
using testing_support::Png;

// SniffImage goes by the bytes alone and answers Bmp when it recognizes neither a PNG nor a JPEG
// start, so Bmp here also covers content that is unknown, too short or empty.
TEST(NoWindowImageCheckTest, FormatIsTakenFromTheContentAndFromTheNameOnlyForUnreadFiles) {
  EXPECT_EQ(detail::SniffImage(Png(Pattern(1, 1, 8, 6))), detail::ImageFormat::Png);
  EXPECT_EQ(detail::SniffImage(JpegSkeleton({})), detail::ImageFormat::Jpeg);
  EXPECT_EQ(detail::SniffImage(testing_support::Bmp({1, 1, 24, 0, 4})), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::SniffImage(Bytes{0x89, 'P', 'N', 'G'}), detail::ImageFormat::Bmp)
      << "a cut signature is no PNG";
  // FF D8 is the JPEG start marker, but the two bytes on their own are not enough to be taken for
  // a JPEG.
  EXPECT_EQ(detail::SniffImage(Bytes{0xFF, 0xD8}), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::SniffImage(Bytes{}), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::FormatByName("a/b/hero.PNG"), detail::ImageFormat::Png);
  EXPECT_EQ(detail::FormatByName("x.jpeg"), detail::ImageFormat::Jpeg);
  EXPECT_EQ(detail::FormatByName("x.Jpg"), detail::ImageFormat::Jpeg);
  EXPECT_EQ(detail::FormatByName("gopher.bmp"), detail::ImageFormat::Bmp);
  // An extension needs a dot within the last path part: this name has none, and in dir.png/file
  // the dot belongs to the directory, so both fall back to Bmp.
  EXPECT_EQ(detail::FormatByName("png"), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::FormatByName("dir.png/file"), detail::ImageFormat::Bmp);
}

}  // namespace
