// Loading bitmaps into SDL textures, against real SDL in a real window. The
// bitmaps are written by the tests themselves into a fresh directory.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/bmp_fixtures.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace sdl = sapling::sdl;
namespace fs = std::filesystem;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

using PixelFn = std::function<Rgb(int x, int y)>;

void PutLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// An uncompressed 24-bit BMP: bottom-up rows of BGR, each padded to 4 bytes.
std::string Bmp24(int width, int height, const PixelFn& pixel) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const auto imageBytes = static_cast<std::uint32_t>(rowBytes * height);
  std::string out = "BM";
  PutLE(out, 54 + imageBytes, 4);  // file size
  PutLE(out, 0, 4);                // reserved
  PutLE(out, 54, 4);               // offset of the pixels
  PutLE(out, 40, 4);               // BITMAPINFOHEADER
  PutLE(out, static_cast<std::uint32_t>(width), 4);
  PutLE(out, static_cast<std::uint32_t>(height), 4);
  PutLE(out, 1, 2);   // planes
  PutLE(out, 24, 2);  // bits per pixel
  PutLE(out, 0, 4);   // no compression
  PutLE(out, imageBytes, 4);
  PutLE(out, 2835, 4);  // 72 dpi
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);  // palette size
  PutLE(out, 0, 4);  // important colours
  for (int y = height - 1; y >= 0; --y) {
    const std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      out.push_back(static_cast<char>(c.b));
      out.push_back(static_cast<char>(c.g));
      out.push_back(static_cast<char>(c.r));
    }
    out.resize(start + static_cast<std::size_t>(rowBytes), '\0');
  }
  return out;
}

Rgb Grey(int, int) { return {128, 128, 128}; }

// Every log line starts with a stamp of this shape, a 0 standing for a digit.
constexpr std::string_view kStampShape = "0000/00/00 00:00:00 ";

bool Stamped(std::string_view line) {
  if (line.size() < kStampShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kStampShape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kStampShape[i] == '0' ? !digit : line[i] != kStampShape[i]) {
      return false;
    }
  }
  return true;
}

// The messages of the log lines in `captured` (the stamp stripped); anything
// else a library printed is left out.
std::vector<std::string> LogMessages(const std::string& captured) {
  std::vector<std::string> messages;
  std::istringstream lines(captured);
  std::string line;
  while (std::getline(lines, line)) {
    if (Stamped(line)) {
      messages.push_back(line.substr(kStampShape.size()));
    }
  }
  return messages;
}

template <class Fn>
std::vector<std::string> LoggedBy(Fn&& fn) {
  testing::internal::CaptureStderr();
  fn();
  return LogMessages(testing::internal::GetCapturedStderr());
}

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

constexpr int kWidth = 160;
constexpr int kHeight = 120;

std::shared_ptr<sdl::SdlRenderer2D> OpenWindow(const std::string& what) {
  return sdl::NewSdlRenderer2D(
      {"sapling texture test " + what + " " + std::to_string(::getpid()), kWidth, kHeight, false});
}

std::vector<Rgb> ReadBackBuffer(SDL_Renderer* renderer) {
  std::vector<Uint32> raw(static_cast<std::size_t>(kWidth * kHeight));
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, raw.data(), kWidth * 4) !=
      0) {
    ADD_FAILURE() << "SDL_RenderReadPixels: " << SDL_GetError();
  }
  std::vector<Rgb> image(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    image[i] = {static_cast<std::uint8_t>(raw[i] >> 16), static_cast<std::uint8_t>(raw[i] >> 8),
                static_cast<std::uint8_t>(raw[i])};
  }
  return image;
}

bool AllBlack(const std::vector<Rgb>& image) {
  for (const Rgb& c : image) {
    if (c != Rgb{}) {
      return false;
    }
  }
  return true;
}

class SdlTextureTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sapling-texture-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir = pattern;
    renderer = OpenWindow(testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(Ok(renderer->Draw()));  // a black back buffer to draw on
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    EXPECT_TRUE(out.good()) << path;
    return path.string();
  }

  fs::path dir;
  std::shared_ptr<sdl::SdlRenderer2D> renderer;
};

// ---------------------------------------------------------------------------
// Bitmaps that cannot be loaded.

TEST_F(SdlTextureTest, MissingBitmapLogsOneLineNamingTheFileAndTheReason) {
  const std::string path = (dir / "no-such-image.bmp").string();
  std::shared_ptr<sdl::SdlTexture2D> texture;
  const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
  EXPECT_EQ(texture, nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Failed to load bmp: could not open '" + path + "': " + std::strerror(ENOENT));
}

TEST_F(SdlTextureTest, FilesThatAreNoBitmapLogOneLineWithTheReason) {
  struct Case {
    const char* name;
    std::function<std::string()> make;  // returns the path
    // The reason after "Failed to load bmp: "; "" for SDL's own reason, which
    // SDL gives when it loads the same bytes itself.
    std::function<std::string(const std::string& path)> reason;
  };
  const std::string good = Bmp24(4, 4, Grey);
  const auto sdlSays = [](const std::string&) { return std::string(); };
  const Case cases[] = {
      {"empty file", [&] { return Write("empty.bmp", ""); },
       [](const std::string& path) { return "'" + path + "' is empty"; }},
      {"text", [&] { return Write("text.bmp", "this is not an image\n"); }, sdlSays},
      {"header cut short", [&] { return Write("short.bmp", good.substr(0, 20)); }, sdlSays},
      {"a directory",
       [&] {
         fs::create_directory(dir / "folder.bmp");
         return (dir / "folder.bmp").string();
       },
       [](const std::string& path) { return "'" + path + "' is a directory, not a regular file"; }},
      {"a FIFO, which would block",
       [&] {
         std::string path = (dir / "fifo.bmp").string();
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
         return path;
       },
       [](const std::string& path) {
         return "'" + path + "' is a named pipe, not a regular file";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    std::string want = c.reason(path);
    if (want.empty()) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      SDL_ClearError();
      SDL_Surface* const surface =
          SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
      ASSERT_EQ(surface, nullptr) << "SDL loads it";
      want = SDL_GetError();
      ASSERT_FALSE(want.empty());
    }
    std::shared_ptr<sdl::SdlTexture2D> texture;
    const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"Failed to load bmp: " + want});
  }
}

// The header check between reading and SDL, where users meet it: what SDL
// reads loads, what promises more than it holds is refused before SDL sees it.
TEST_F(SdlTextureTest, SmallBitmapsLoadAndShortOnesAreRefused) {
  using testing_support::Bmp;
  using testing_support::Shape;
  struct Case {
    const char* name;
    testing_support::Bytes bytes;
    int w, h;  // 0: refused as truncated
  };
  const Case cases[] = {
      {"9x1 1-bit, 2 pixel bytes", Bmp({9, 1, 1, 0, 2}), 9, 1},
      {"9x2 1-bit, 6 pixel bytes", Bmp({9, 2, 1, 0, 6}), 9, 2},
      {"3x1 4-bit, 2 pixel bytes", Bmp({3, 1, 4, 0, 2}), 3, 1},
      {"9x1 1-bit, 1 pixel byte", Bmp({9, 1, 1, 0, 1}), 0, 0},
      {"3x1 24-bit, 9 pixel bytes", Bmp({3, 1, 24, 0, 9}), 0, 0},
      {"3x1 24-bit, 12 pixel bytes", Bmp({3, 1, 24, 0, 12}), 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing_support::SdlLoads(c.bytes), c.w != 0) << "SDL itself disagrees";
    const std::string path = Write("small.bmp", std::string(c.bytes.begin(), c.bytes.end()));
    std::shared_ptr<sdl::SdlTexture2D> texture;
    const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
    if (c.w == 0) {
      EXPECT_EQ(texture, nullptr);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rfind("Failed to load bmp: '" + path + "' is truncated: ", 0), 0u) << log[0];
      continue;
    }
    EXPECT_TRUE(log.empty()) << log.front();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetRect().W, c.w);
    EXPECT_EQ(texture->GetRect().H, c.h);
  }
}

// The check and SDL see one copy of the file: it is opened once, and SDL is
// handed the bytes that were checked, so nothing written to the file between
// the two can slip past the check. (inotify merges repeated reads into one
// event, so only the opens and closes can be counted.)
TEST_F(SdlTextureTest, TheFileIsOpenedOnce) {
  const std::string path = Write("once.bmp", Bmp24(160, 160, Grey));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE), 0)
      << std::strerror(errno);
  const auto texture = sdl::NewSdlTexture2D(renderer, path);
  EXPECT_NE(texture, nullptr);

  // The kernel queues the events before open and close return.
  int opens = 0;
  int closes = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
      closes += (event->mask & IN_CLOSE) != 0 ? 1 : 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(closes, 1);
}

TEST(NoWindowTextureTest, RendererOfAnotherKindIsRefused) {
  auto renderer = std::make_shared<testing_support::RecordingRenderer>();
  std::shared_ptr<sdl::SdlTexture2D> texture;
  const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, "gopher.bmp"); });
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"Renderer is not an SDL renderer"});
  EXPECT_TRUE(renderer->events.empty()) << "the renderer is not used";
}

// ---------------------------------------------------------------------------
// Bitmaps that load.

TEST_F(SdlTextureTest, LoadedBitmapReportsItsSizeAndWholePixelCentre) {
  struct Case {
    int w, h;
    double centerX, centerY;
  };
  const Case cases[] = {
      {64, 32, 32, 16},
      {33, 20, 16, 10},  // odd sizes halve downwards
      {7, 5, 3, 2},
      {1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string path = Write("size.bmp", Bmp24(c.w, c.h, Grey));
    std::shared_ptr<sdl::SdlTexture2D> texture;
    const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
    EXPECT_TRUE(log.empty()) << log.front();
    ASSERT_NE(texture, nullptr);
    const core::Rect2D rect = texture->GetRect();
    EXPECT_EQ(rect.X, 0);
    EXPECT_EQ(rect.Y, 0);
    EXPECT_EQ(rect.W, c.w);
    EXPECT_EQ(rect.H, c.h);
    const core::Vector2 center = texture->GetCenter();
    EXPECT_EQ(center.X, c.centerX);
    EXPECT_EQ(center.Y, c.centerY);
  }
}

TEST_F(SdlTextureTest, LoadedBitmapDrawsItsOwnPixels) {
  // A 33-pixel row needs padding in the file, and every pixel differs.
  constexpr int w = 33;
  constexpr int h = 7;
  const PixelFn pixel = [](int x, int y) {
    return Rgb{static_cast<std::uint8_t>(10 + 7 * x), static_cast<std::uint8_t>(30 + 31 * y),
               static_cast<std::uint8_t>(x == 0 && y == 0 ? 255 : 90)};
  };
  auto texture = sdl::NewSdlTexture2D(renderer, Write("picture.bmp", Bmp24(w, h, pixel)));
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(Ok(renderer->DrawTexture2D({texture.get(), texture->GetRect(), {20, 30}, 0})));

  const auto image = ReadBackBuffer(renderer->GetRenderer());
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 20 && x < 20 + w && y >= 30 && y < 30 + h;
      const Rgb want = inside ? pixel(x - 20, y - 30) : Rgb{};
      const Rgb got = image[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
      if (want != got && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << "," << y << "): want " << want << ", got " << got;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// Textures outliving what they were made with.

TEST_F(SdlTextureTest, TextureOfADestroyedRendererReportsZerosAndIsRefused) {
  const std::string path = Write("image.bmp", Bmp24(64, 32, Grey));
  auto texture = sdl::NewSdlTexture2D(renderer, path);
  ASSERT_NE(texture, nullptr);
  renderer->Destroy();

  // SDL freed the texture with its renderer; asking SDL about it would read
  // freed memory (and leave SDL complaining about it in its error text).
  SDL_SetError("untouched");
  std::vector<std::string> log = LoggedBy([&] {
    const core::Rect2D rect = texture->GetRect();
    EXPECT_EQ(rect.X, 0);
    EXPECT_EQ(rect.Y, 0);
    EXPECT_EQ(rect.W, 0);
    EXPECT_EQ(rect.H, 0);
    const core::Vector2 center = texture->GetCenter();
    EXPECT_EQ(center.X, 0);
    EXPECT_EQ(center.Y, 0);
  });
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("Could not get texture data: ", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("Could not get texture center: ", 0), 0u) << log[1];
  EXPECT_STREQ(SDL_GetError(), "untouched") << "SDL was asked about the dead texture";

  // Refused by the renderer that made it, now gone, and by a live one, which
  // draws nothing. Each draw asks for the centre, which logs its failure.
  auto other = OpenWindow("second window");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(Ok(other->Draw()));
  log = LoggedBy([&] {
    EXPECT_TRUE(renderer->DrawTexture2D({texture.get(), {0, 0, 64, 32}, {0, 0}, 0}).IsError());
    EXPECT_TRUE(other->DrawTexture2D({texture.get(), {0, 0, 64, 32}, {0, 0}, 0}).IsError());
  });
  EXPECT_EQ(log.size(), 2u);
  EXPECT_TRUE(AllBlack(ReadBackBuffer(other->GetRenderer())));

  // Releasing it afterwards is harmless, and so is loading from a dead renderer.
  texture->Destroy();
  texture.reset();
  std::shared_ptr<sdl::SdlTexture2D> late;
  log = LoggedBy([&] { late = sdl::NewSdlTexture2D(renderer, path); });
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(SdlTextureTest, DestroyedTextureReportsZerosAndIsRefused) {
  auto texture = sdl::NewSdlTexture2D(renderer, Write("image.bmp", Bmp24(64, 32, Grey)));
  ASSERT_NE(texture, nullptr);
  texture->Destroy();
  texture->Destroy();  // twice is harmless

  const auto log = LoggedBy([&] {
    EXPECT_EQ(texture->GetRect().W, 0);
    EXPECT_EQ(texture->GetCenter().X, 0);
    EXPECT_TRUE(renderer->DrawTexture2D({texture.get(), {0, 0, 64, 32}, {0, 0}, 0}).IsError());
  });
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(AllBlack(ReadBackBuffer(renderer->GetRenderer())));
}

}  // namespace
