// What every build shares: the default font and the draw call.

#include "sapling/text/font.hpp"

#include <sys/stat.h>

#include "sapling/core/log.hpp"
#include "sapling/text/text_draw.hpp"

namespace sapling::text {

namespace {

// The installed copy first, then the one in the source tree, so a game run
// from its build directory finds it too.
const char* const kDefaultFontPaths[] = {SAPLING_DEFAULT_FONT_INSTALLED,
                                         SAPLING_DEFAULT_FONT_SOURCE};

}  // namespace

std::shared_ptr<Font> DefaultFont() {
  static const std::shared_ptr<Font> font = [] {
    for (const char* const path : kDefaultFontPaths) {
      struct stat st {};
      if (::stat(path, &st) == 0) {
        return NewFont(path);
      }
    }
    // Named by the copy the package installs.
    return NewFont(kDefaultFontPaths[0]);
  }();
  return font;
}

core::Error DrawText(rendering::Renderer2D& renderer, Font* font, std::string_view text,
                     core::Vector2 position, const TextOptions& options, rendering::Color tint) {
  if (font == nullptr || text.empty()) {
    return core::NoError();
  }
  thread_local TextLayout layout;
  font->Layout(text, options, detail::PixelScaleOf(renderer), layout);
  rendering::DrawQuadsInput input;
  input.Position = position;
  input.Tint = tint;
  return detail::DrawLayout(renderer, layout, input);
}

}  // namespace sapling::text
