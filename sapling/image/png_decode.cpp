#include "image/png_decode.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sapling::image::detail {

namespace {

// libpng's reading state: the bytes, and the complaint it gave up with.
struct PngSource {
  std::span<const unsigned char> bytes;
  std::size_t at = 0;
  char message[200] = {};
};

[[noreturn]] void PngFails(png_structp png, png_const_charp message) {
  auto* const source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

// A file that loads logs nothing: libpng's warnings (a benign fault it
// mends) are not failures.
void PngWarns(png_structp /*png*/, png_const_charp /*message*/) {}

void PngReads(png_structp png, png_bytep out, png_size_t count) {
  auto* const source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < count) {
    png_error(png, "the file ends before the decoder's read");
  }
  std::memcpy(out, source->bytes.data() + source->at, count);
  source->at += count;
}

// Every kind of PNG as 8-bit RGBA.
void AskForRgba(png_structp png, png_infop info) {
  png_set_expand(png);  // palette to RGB, below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// Nothing with a destructor lives here, as libpng leaves by longjmp.
bool ReadPng(PngSource& source, MakeRows make, void* context) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngFails, PngWarns);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(source.message, sizeof source.message, "out of memory");
    return false;
  }
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return false;
  }
  png_set_read_fn(png, &source, PngReads);
  png_read_info(png, info);
  AskForRgba(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const char* why = "out of memory";
  const PixelRows room = make(context, width, height, why);
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (room.first == nullptr || rows == nullptr) {
    png_error(png, room.first == nullptr ? why : "out of memory");
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = room.first + static_cast<std::ptrdiff_t>(y) * room.pitch;
  }
  png_read_image(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(rows);
  return true;
}

}  // namespace

core::Error DecodePngRows(std::span<const unsigned char> bytes, MakeRows make, void* context) {
  PngSource source{bytes};
  if (!ReadPng(source, make, context)) {
    return core::Error(std::string("libpng: ") + source.message);
  }
  return core::NoError();
}

}  // namespace sapling::image::detail
