// The image loader as a build without SDL_image has it (a browser build):
// this executable compiles the loader's unit itself with images off.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "sdl/image_load.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace detail = sapling::sdl::detail;
namespace image = sapling::image::detail;

// Feeds DecodeImage one PNG and one JPEG, each with its matching format, and expects a null result
// plus a reason in `why`.
TEST(NoWindowImagesOffTest, PngAndJpegAreRefusedInOneClearLine) {
  const testing_support::Bytes png = testing_support::SolidPng(2, 2, {1, 2, 3});
  const testing_support::Bytes jpeg = testing_support::JpegSkeleton({});
  struct Case {
    // Borrowed from the locals above, which outlive the loop.
    const testing_support::Bytes* bytes;
    image::ImageFormat format;
    const char* kind;
  };
  for (const Case& c : {Case{&png, image::ImageFormat::Png, "PNG"},
                        Case{&jpeg, image::ImageFormat::Jpeg, "JPEG"}}) {
    SCOPED_TRACE(c.kind);
    std::string why;
    // The .img ending names neither format, so the kind in the message has to come from the format
    // or the bytes.
    EXPECT_EQ(detail::DecodeImage(*c.bytes, c.format, "hero.img", {}, why), nullptr);
    // Prefix and reason are compared joined, so a stray space or line break in either fails.
    EXPECT_EQ(std::string(image::LoadFailurePrefix(c.format)) + why,
              std::string("Failed to load image: 'hero.img' is a ") + c.kind +
                  " image, and this build loads BMP files only (built without "
                  "SAPLING_WITH_IMAGES)");
  }
  EXPECT_STREQ(image::LoadFailurePrefix(image::ImageFormat::Bmp), "Failed to load bmp: ");
}

}  // namespace
