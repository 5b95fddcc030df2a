// Fonts in a build without text: every load fails with one line.

#include "sapling/core/log.hpp"
#include "sapling/text/font.hpp"

namespace sapling::text {

struct Font::Impl {
  rendering::PixelImage image;
};

Font::Font(std::unique_ptr<Impl> made) : impl(std::move(made)) {}
Font::~Font() = default;

void Font::Layout(std::string_view /*text*/, const TextOptions& /*options*/, double /*pixelScale*/,
                  TextLayout& out) {
  out.Quads.clear();
  out.Size = {0, 0};
  out.Atlas = &impl->image;
}

core::Vector2 Font::Measure(std::string_view /*text*/, const TextOptions& /*options*/,
                            double /*pixelScale*/) {
  return {0, 0};
}

bool Font::IsCurrent(const TextLayout& layout) const noexcept {
  return layout.Atlas == &impl->image;
}

FontStats Font::GetStats() const noexcept { return {}; }

std::shared_ptr<Font> NewFont(const std::string& path) {
  core::Log("Failed to load font: '" + path +
            "': this build has no text (SAPLING_WITH_TEXT is off)");
  return nullptr;
}

}  // namespace sapling::text
