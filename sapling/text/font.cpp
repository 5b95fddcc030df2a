// What every build shares: the default font and the draw call.

#include "sapling/text/font.hpp"

#include <sys/stat.h>

#include "sapling/core/log.hpp"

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
  // A renderer that cannot tell gets text at its own size; its DrawQuads
  // says what it lacks.
  double scale = 1;
  if (renderer.GetPixelScale(scale)) {
    scale = 1;
  }
  thread_local TextLayout layout;
  font->Layout(text, options, scale, layout);
  rendering::DrawQuadsInput input;
  input.Image = layout.Atlas;
  input.Quads = layout.Quads.data();
  input.Count = layout.Quads.size();
  input.Position = position;
  input.Tint = tint;
  return renderer.DrawQuads(input);
}

}  // namespace sapling::text
