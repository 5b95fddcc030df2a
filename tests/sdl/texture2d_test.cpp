// Loading bitmaps into SDL textures, against real SDL in a real window. The
// bitmaps are written by the tests themselves into a fresh directory.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "sapling/sdl/texture_cache.hpp"
#include "support/bmp_fixtures.hpp"
#include "support/image_attacks.hpp"
#include "support/image_fixtures.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace sdl = sapling::sdl;
namespace fs = std::filesystem;

// The default value is black, so Rgb{} doubles as "nothing drawn here" in AllBlack and in the
// pixel comparisons. The defaulted operator== also provides the != those checks use.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// Lets failure messages print colors. The channels are widened to int because a stream prints a
// std::uint8_t as a character: 65 would come out as "A".
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

using PixelFn = std::function<Rgb(int x, int y)>;

// Appends the low `bytes` bytes of `value`, lowest first, whatever the host's byte order:
// PutLE(out, 54, 4) appends 36 00 00 00 in hex. `bytes` must not exceed 4, since a shift by 32 or
// more is undefined for a 32-bit value; higher bytes that do not fit are dropped.
void PutLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// An uncompressed 24-bit BMP: bottom-up rows of BGR, each padded to 4 bytes.
std::string Bmp24(int width, int height, const PixelFn& pixel) {
  // Rounds the row up to a multiple of 4: width 33 gives 99 bytes of color, (99 + 3) / 4 * 4 =
  // 100, so one byte of padding; width 4 gives 12 and no padding.
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const auto imageBytes = static_cast<std::uint32_t>(rowBytes * height);
  std::string out = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, so the same number serves as the
  // offset of the pixels two fields down. Adding or resizing a header field means changing both.
  PutLE(out, 54 + imageBytes, 4);  // file size
  PutLE(out, 0, 4);                // reserved
  PutLE(out, 54, 4);               // offset of the pixels
  PutLE(out, 40, 4);               // BITMAPINFOHEADER
  PutLE(out, static_cast<std::uint32_t>(width), 4);
  // A positive height tells the reader that the bottom row comes first, which is why the loop
  // below counts y down from height - 1. `pixel` is still asked in top-down coordinates.
  PutLE(out, static_cast<std::uint32_t>(height), 4);
  PutLE(out, 1, 2);   // planes
  PutLE(out, 24, 2);  // bits per pixel
  PutLE(out, 0, 4);   // no compression
  PutLE(out, imageBytes, 4);
  PutLE(out, 2835, 4);  // 72 dpi
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);  // palette size
  PutLE(out, 0, 4);  // important colors
  for (int y = height - 1; y >= 0; --y) {
    const std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      out.push_back(static_cast<char>(c.b));
      out.push_back(static_cast<char>(c.g));
      out.push_back(static_cast<char>(c.r));
    }
    // Pads from the row's own start rather than from the file's: the headers are 54 bytes, not a
    // multiple of 4, so aligning the total size would pad wrongly.
    out.resize(start + static_cast<std::size_t>(rowBytes), '\0');
  }
  return out;
}

// For tests where only the size or the success of a load matters; it ignores the coordinates so
// that it fits PixelFn.
Rgb Gray(int, int) { return {128, 128, 128}; }

// Copies by iterator range, so zero bytes inside an image survive on the way to Write, which takes
// a std::string.
std::string AsText(const testing_support::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Every log line starts with a stamp of this shape, a 0 standing for a digit.
constexpr std::string_view kStampShape = "0000/00/00 00:00:00 ";

// Compares only the shape, not the ranges: "9999/99/99 99:99:99 " passes too. The length check
// comes first because the loop indexes `line` up to the 20 characters of the shape.
bool Stamped(std::string_view line) {
  if (line.size() < kStampShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kStampShape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // Where the shape has a 0 any digit will do; elsewhere the slash, colon or space must match
    // exactly.
    if (kStampShape[i] == '0' ? !digit : line[i] != kStampShape[i]) {
      return false;
    }
  }
  return true;
}

// The messages of the log lines in `captured` (the stamp stripped); anything
// else a library printed is left out.
std::vector<std::string> LogMessages(const std::string& captured) {
  // Works line by line and keeps the order of the log, so tests can index the result. A line that
  // is nothing but a stamp gives an empty message, and a last line without a newline still counts.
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

// Runs `fn` with standard error redirected and returns what it logged. GoogleTest allows one
// capture of stderr at a time, so `fn` must not capture or call LoggedBy itself. An ASSERT inside
// a lambda passed here leaves only the lambda, not the test.
template <class Fn>
std::vector<std::string> LoggedBy(Fn&& fn) {
  testing::internal::CaptureStderr();
  fn();
  return LogMessages(testing::internal::GetCapturedStderr());
}

// Runs `fn` here, with a watchdog: past `seconds` the process ends with a
// line on the real standard error, so a hang fails the test, never holds it.
template <class Fn>
void WithinSeconds(int seconds, const std::string& what, Fn&& fn) {
  const int realStderr = ::dup(2);  // fn may capture fd 2
  // Guards `done`, the one value both threads touch. These locals are captured by reference, so
  // they have to outlive the watchdog, which the join below ensures.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate form returns the value of `done`. If `fn` finished before the watchdog even
    // began to wait, it returns true at once, and a spurious wake-up goes back to waiting for the
    // rest of the time.
    if (!finished.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; })) {
      const std::string line = what + " did not finish in " + std::to_string(seconds) + " s\n";
      (void)!::write(realStderr, line.data(), line.size());
      // The calling thread is still stuck in `fn`, so a normal exit, with its destructors and exit
      // handlers, could hang or race with it. _Exit ends the process at once, which also means
      // TearDown does not run and the test's directory stays behind.
      std::_Exit(3);
    }
  });
  // Runs on the calling thread, not on the helper, so the window and renderer are used from the
  // thread that made them.
  fn();
  {
    // Setting the flag under the mutex closes the gap between the watchdog testing it and going to
    // sleep; otherwise the notification could fall in between and the join would last the whole
    // time limit.
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  // Has to come before the close below: until it is joined, the watchdog may still write to
  // realStderr.
  watchdog.join();
  ::close(realStderr);
}

// An Error is true when something failed, the reverse of what ASSERT_TRUE wants. Turning it into
// an AssertionResult flips that and puts the error's message into the test output.
testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// The size of each window opened here and the row length used to index what ReadBackBuffer
// returns. Pictures drawn by the pixel tests must fit inside it, position included: the widest
// ends at 20 + 33 = 53, the lowest at 30 + 7 = 37.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The process id in the title tells apart the windows of test processes that run side by side.
// Returns whatever the renderer's maker returns, so callers check for null.
std::shared_ptr<sdl::SdlRenderer2D> OpenWindow(const std::string& what) {
  return sdl::NewSdlRenderer2D(
      {"sapling texture test " + what + " " + std::to_string(::getpid()), kWidth, kHeight, false});
}

// Returns the whole render target, row by row from the top, so pixel (x, y) is at y * kWidth + x.
// It must run before the frame is presented, as SDL does not keep the back buffer's contents past
// that.
std::vector<Rgb> ReadBackBuffer(SDL_Renderer* renderer) {
  std::vector<Uint32> raw(static_cast<std::size_t>(kWidth * kHeight));
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, raw.data(), kWidth * 4) !=
      0) {
    // The test fails here but carries on, and the vector was zeroed at the start, so the image
    // returned may look black. A later AllBlack that holds does not hide the failure already
    // recorded.
    ADD_FAILURE() << "SDL_RenderReadPixels: " << SDL_GetError();
  }
  std::vector<Rgb> image(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Each 32-bit value holds red, green and blue below an unused top byte, and the casts cut off
    // what lies above the wanted channel: 0x00C8280A gives 200, 40, 10.
    image[i] = {static_cast<std::uint8_t>(raw[i] >> 16), static_cast<std::uint8_t>(raw[i] >> 8),
                static_cast<std::uint8_t>(raw[i])};
  }
  return image;
}

// Used to show that a refused draw left no trace. It says something only if the buffer was black
// beforehand, hence the Draw calls in SetUp and after opening a second window. An empty image
// counts as black.
bool AllBlack(const std::vector<Rgb>& image) {
  for (const Rgb& c : image) {
    if (c != Rgb{}) {
      return false;
    }
  }
  return true;
}

// Gives each test a directory and a window of its own, so files and drawn pixels do not carry over
// from one test to another. Some tests destroy or reset `renderer`; TearDown therefore does not
// use it.
class SdlTextureTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's in place, so the pattern has to be a
    // modifiable string, and `dir` is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "sapling-texture-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir = pattern;
    // The running test's name goes into the window title. A failed ASSERT in SetUp skips the test
    // body, so tests can use `renderer` without checking it again.
    renderer = OpenWindow(testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(Ok(renderer->Draw()));  // a black back buffer to draw on
  }

  void TearDown() override {
    // The overload with an error code does not throw for a file that will not go away. It also
    // copes with `dir` still being empty after a failed mkdtemp; TearDown runs in that case too.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Creates the file or replaces one of the same name, which lets loops reuse a name for each
  // case. Binary mode keeps the bytes as they are, and the stream is closed on return, before the
  // loader opens the path.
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
  // Only the path is built; nothing is written. The expected line takes its reason from strerror,
  // so it follows the wording of the system the test runs on.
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
    // A function rather than a finished path, so that each file, directory or pipe is made inside
    // the loop, under the trace that names its case.
    std::function<std::string()> make;  // returns the path
    // The reason after "Failed to load bmp: "; "" for SDL's own reason, which
    // SDL gives when it loads the same bytes itself.
    std::function<std::string(const std::string& path)> reason;
  };
  // A valid 4x4 bitmap of 54 + 4 * 12 = 102 bytes. Its first 20 bytes, used for the short case,
  // end 6 bytes into the info header.
  const std::string good = Bmp24(4, 4, Gray);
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
         // Opening a pipe for reading blocks until someone opens it for writing, and nobody does
         // here. A loader that opened it the plain way would hang this test instead of failing it.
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
    // An empty reason stands for "ask SDL": the same bytes are given to SDL directly, and its
    // error text becomes the expected one, so the test does not depend on one SDL version's
    // wording.
    if (want.empty()) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      // SDL keeps the last error until it is replaced. Clearing it first means that the text read
      // below comes from this load and not from an earlier call.
      SDL_ClearError();
      // The final 1 makes SDL close the memory stream, also when loading fails. `bytes` must stay
      // alive during the call because SDL reads it in place. The empty file has a reason of its
      // own and does not get here, as SDL makes no stream over zero bytes.
      SDL_Surface* const surface =
          SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
      ASSERT_EQ(surface, nullptr) << "SDL loads it";
      want = SDL_GetError();
      ASSERT_FALSE(want.empty());
    }
    std::shared_ptr<sdl::SdlTexture2D> texture;
    const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
    EXPECT_EQ(texture, nullptr);
    // Comparing with a one-element vector checks the text and the number of lines together, so a
    // second log line would fail it too.
    EXPECT_EQ(log, std::vector<std::string>{"Failed to load bmp: " + want});
  }
}

// The header check between reading and SDL, where users meet it: what SDL
// reads loads, what promises more than it holds is refused before SDL sees it.
TEST_F(SdlTextureTest, SmallBitmapsLoadAndShortOnesAreRefused) {
  using testing_support::Bmp;
  using testing_support::Shape;
  // BMP rows take a multiple of 4 bytes, yet some files leave out the padding of the last one. 9
  // pixels at 1 bit need 2 bytes, so 9x1 loads with 2, and 9x2 with 4 + 2 = 6, but not 9x1 with 1.
  // At 24 bits the padding is required: 3 pixels are 9 bytes, and only the full 12 load.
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
    // A control on the table itself: whether SDL loads these bytes must match whether our loader
    // is expected to. If this fails, look at the case or at SDL before the loader.
    EXPECT_EQ(testing_support::SdlLoads(c.bytes), c.w != 0) << "SDL itself disagrees";
    const std::string path = Write("small.bmp", std::string(c.bytes.begin(), c.bytes.end()));
    std::shared_ptr<sdl::SdlTexture2D> texture;
    const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
    if (c.w == 0) {
      EXPECT_EQ(texture, nullptr);
      ASSERT_EQ(log.size(), 1u);
      // Only the start is compared, since the detail after "is truncated: " differs from case to
      // case. rfind with position 0 matches at the very beginning or not at all.
      EXPECT_EQ(log[0].rfind("Failed to load bmp: '" + path + "' is truncated: ", 0), 0u) << log[0];
      continue;
    }
    // log.front() is evaluated only if the check fails, which is when there is at least one line,
    // so it does not touch an empty vector. The same form is used in the tests below.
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
  const std::string png = AsText(testing_support::SolidPng(160, 160, {1, 2, 3}));
  // Made by an outside converter, so it can come back empty; the check below reports that as a
  // failed conversion rather than as a loader fault.
  const testing_support::Bytes jpeg =
      testing_support::ConvertToJpeg(testing_support::SolidPng(160, 160, {1, 2, 3}), "");
  ASSERT_FALSE(jpeg.empty()) << "convert failed";
  const std::pair<const char*, std::string> files[] = {
      {"once.bmp", Bmp24(160, 160, Gray)},
      {"once.png", png},
      {"once.jpg", AsText(jpeg)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, bytes);
    // Non-blocking, so the read loop below ends when the queue is empty instead of waiting for an
    // event that will not come.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    // Added after Write has closed the file and just before the load, so neither the test's own
    // writing nor the previous case is counted.
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE), 0)
        << std::strerror(errno);
    const auto texture = sdl::NewSdlTexture2D(renderer, path);
    EXPECT_NE(texture, nullptr);

    // The kernel queues the events before open and close return.
    int opens = 0;
    // Counted as well as the opens, to show that the loader does not keep a descriptor. IN_CLOSE
    // covers closing after reading and after writing.
    int closes = 0;
    // The buffer is read through inotify_event pointers below, and a plain char array would not
    // guarantee the alignment they need.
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
        // Records vary in length: a fixed header followed by `len` bytes of name. Stepping by the
        // header alone would go wrong as soon as an event carried a name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(watch);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(closes, 1);
  }
}

// Uses no fixture and so opens no window. gopher.bmp is not created either: the one expected line
// is about the renderer, so the renderer must be checked before the file is opened.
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

TEST_F(SdlTextureTest, LoadedBitmapReportsItsSizeAndWholePixelCenter) {
  struct Case {
    int w, h;
    // Whole pixels even for odd sizes: 33 / 2 gives 16, not 16.5, and a 1x1 image has its center
    // at 0, 0.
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
    const std::string path = Write("size.bmp", Bmp24(c.w, c.h, Gray));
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
  // With x up to 32 and y up to 6 the channels reach 10 + 224 = 234 and 30 + 186 = 216, so nothing
  // wraps at 256. Red tells the column, green the row, and the extra blue marks the top left
  // corner, so flips, shifts and swapped channels show.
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
  // Checks the whole window, not just the picture: outside its rectangle each pixel must still be
  // black, which catches drawing too large or in the wrong place.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 20 && x < 20 + w && y >= 30 && y < 30 + h;
      const Rgb want = inside ? pixel(x - 20, y - 30) : Rgb{};
      const Rgb got = image[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
      // The && lets the counter rise for each mismatch but prints only the first five; the check
      // after the loop then reports the total.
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
  const std::string path = Write("image.bmp", Bmp24(64, 32, Gray));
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
  // One line for GetRect and one for GetCenter, in the order they were called. Reading W or X from
  // the returned copies logs nothing more.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("Could not get texture data: ", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("Could not get texture center: ", 0), 0u) << log[1];
  // The marker set before the calls must still be there. Any SDL call that failed in between would
  // have replaced it.
  EXPECT_STREQ(SDL_GetError(), "untouched") << "SDL was asked about the dead texture";

  // Refused by the renderer that made it, now gone, and by a live one, which
  // draws nothing. Each draw asks for the center, which logs its failure.
  auto other = OpenWindow("second window");
  ASSERT_NE(other, nullptr);
  // Gives the second window a black buffer, so the AllBlack check below can tell whether the
  // refused texture was drawn.
  ASSERT_TRUE(Ok(other->Draw()));
  log = LoggedBy([&] {
    // The source rectangle is written out because texture->GetRect() would give zeros here and log
    // a line of its own, upsetting the count of two below.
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

// The other way round from the test above: the renderer stays alive and only the texture is
// destroyed. The object must still answer with zeros and be refused by the renderer that made it.
TEST_F(SdlTextureTest, DestroyedTextureReportsZerosAndIsRefused) {
  auto texture = sdl::NewSdlTexture2D(renderer, Write("image.bmp", Bmp24(64, 32, Gray)));
  ASSERT_NE(texture, nullptr);
  texture->Destroy();
  texture->Destroy();  // twice is harmless

  const auto log = LoggedBy([&] {
    EXPECT_EQ(texture->GetRect().W, 0);
    EXPECT_EQ(texture->GetCenter().X, 0);
    EXPECT_TRUE(renderer->DrawTexture2D({texture.get(), {0, 0, 64, 32}, {0, 0}, 0}).IsError());
  });
  // Unlike the test above, this pins only that something is logged, not how many lines or their
  // wording.
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(AllBlack(ReadBackBuffer(renderer->GetRenderer())));
}

// ---------------------------------------------------------------------------
// PNG and JPEG: chosen by content, drawn with their own pixels and alpha.

struct Rgba {
  // Plain ints, so that the tables can compute channels and OnBlack can multiply them without
  // casts or overflow. Alpha runs from 0, invisible, to 255, solid.
  int r, g, b, a;
};

// What a pixel of color `c` looks like blended onto black.
Rgb OnBlack(const Rgba& c) {
  // Adding 127 rounds to the nearest value instead of down: v = 200 at alpha 127 gives (25400 +
  // 127) / 255 = 100, while 25400 / 255 alone gives 99. Alpha 255 returns v unchanged and alpha 0
  // gives 0.
  const auto mix = [&](int v) { return static_cast<std::uint8_t>((v * c.a + 127) / 255); };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// The bytes are promoted to int before subtracting, so a difference can be negative and abs sees
// its true size. A difference equal to `tolerance` still passes.
bool Near(const Rgb& got, const Rgb& want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}

// Draws `texture` at (x0, y0) on a black frame and counts the pixels of its
// w x h area that differ from `want` by more than `tolerance` (the first few
// are reported).
int WrongPixels(sdl::SdlRenderer2D& renderer, sdl::SdlTexture2D& texture, int w, int h,
                const std::function<Rgb(int, int)>& want, int tolerance) {
  // The offset keeps the picture off the window's corner, so ignoring the position shows. The
  // picture must fit: 7 + w at most 160 and 5 + h at most 120, or the index below would run into
  // the next row or past the image.
  constexpr int x0 = 7;
  constexpr int y0 = 5;
  // Starts a new black frame first. Without it, transparent pixels would be blended onto whatever
  // the previous case had left at the same spot.
  EXPECT_TRUE(Ok(renderer.Draw()));
  EXPECT_TRUE(Ok(renderer.DrawTexture2D({&texture, texture.GetRect(), {x0, y0}, 0})));
  const auto image = ReadBackBuffer(renderer.GetRenderer());
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb got =
          image[static_cast<std::size_t>(y0 + y) * kWidth + static_cast<std::size_t>(x0 + x)];
      if (!Near(got, want(x, y), tolerance) && ++wrong <= 3) {
        ADD_FAILURE() << "pixel (" << x << "," << y << "): want " << want(x, y) << ", got " << got;
      }
    }
  }
  return wrong;
}

TEST_F(SdlTextureTest, PngsOfEveryKindDrawTheirOwnPixelsAndAlpha) {
  using testing_support::PngImage;
  struct Case {
    const char* name;
    // colorType uses PNG's numbers: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA. `depth`
    // is bits per sample, or per palette index for type 3.
    int depth, colorType;
    bool interlaced;
    std::function<Rgba(int, int)> pixel;  // what the file holds, at 8 bits
  };
  // At x = 8 and y = 8, the last pixel, this reaches 250 and 220, so all values fit in 8 bits.
  const auto color = [](int x, int y) { return Rgba{10 + 30 * x, 20 + 25 * y, 200, 255}; };
  const auto alpha = [](int x, int) { return (255 * (x % 3)) / 2; };  // 0, 127, 255
  // Four entries of red, green, blue and alpha. The first is fully transparent, so it must draw as
  // black although its color is red, and the second is half transparent: 250 at alpha 128 shows as
  // 125.
  const int palette[4][4] = {{250, 0, 0, 0}, {0, 250, 0, 128}, {0, 0, 250, 255}, {90, 90, 9, 255}};
  const Case cases[] = {
      {"RGB", 8, 2, false, color},
      {"RGBA", 8, 6, false,
       [&](int x, int y) {
         return Rgba{color(x, y).r, color(x, y).g, 200, alpha(x, y)};
       }},
      {"RGBA at 16 bits", 16, 6, false,
       [&](int x, int y) {
         return Rgba{color(x, y).r, color(x, y).g, 200, alpha(x, y)};
       }},
      {"RGB interlaced", 8, 2, true, color},
      {"gray", 8, 0, false,
       [](int x, int y) {
         // Gray cases put their value in r only, and `want` copies it to the other channels later.
         // The largest is 160 + 80 = 240.
         return Rgba{20 * x + 10 * y, 0, 0, 255};
       }},
      {"gray at 1 bit", 1, 0, false,
       [](int x, int y) {
         return Rgba{(x + y) % 2 * 255, 0, 0, 255};
       }},
      {"gray with alpha", 8, 4, false,
       [&](int x, int y) {
         return Rgba{20 * x + 10 * y, 0, 0, alpha(x, y)};
       }},
      {"gray with alpha at 16 bits, interlaced", 16, 4, true,
       [&](int x, int y) {
         return Rgba{20 * x + 10 * y, 0, 0, alpha(x, y)};
       }},
      {"palette with transparency", 4, 3, false,
       [&](int x, int y) {
         const int* p = palette[(x + y) % 4];
         return Rgba{p[0], p[1], p[2], p[3]};
       }},
  };
  constexpr int w = 9;  // every interlace pass has pixels
  constexpr int h = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngImage im;
    im.width = w;
    im.height = h;
    im.depth = c.depth;
    im.colorType = c.colorType;
    im.interlaced = c.interlaced;
    // Turns an 8-bit value into one of the file's depth. For 16 bits, v * 257 repeats the byte, so
    // 255 becomes 65535 and 127 becomes 0x7F7F, and taking the high byte gives v back. For 1 bit,
    // 255 becomes 1. Palette pixels do not pass through here.
    const auto sample = [&](int v) {
      return static_cast<std::uint16_t>(c.depth == 16 ? v * 257 : c.depth == 1 ? v / 255 : v);
    };
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgba p = c.pixel(x, y);
        // Appends the samples in the order PNG stores them for each color type, alpha last. A new
        // color type needs a branch of its own, or it would be written as plain gray.
        switch (c.colorType) {
          case 2:
            im.samples.insert(im.samples.end(), {sample(p.r), sample(p.g), sample(p.b)});
            break;
          case 6:
            im.samples.insert(im.samples.end(),
                              {sample(p.r), sample(p.g), sample(p.b), sample(p.a)});
            break;
          case 4:
            im.samples.insert(im.samples.end(), {sample(p.r), sample(p.a)});
            break;
          case 3:
            // The index must follow the same (x + y) % 4 as the palette case's pixel function,
            // which works out the expected color.
            im.samples.push_back(static_cast<std::uint16_t>((x + y) % 4));
            break;
          default:
            im.samples.push_back(sample(p.r));
        }
      }
    }
    // PNG splits a palette in two: three color bytes per entry in one chunk and one alpha byte per
    // entry in another, so each row of four is taken apart here.
    if (c.colorType == 3) {
      for (const auto& p : palette) {
        im.palette.insert(im.palette.end(),
                          {static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]),
                           static_cast<unsigned char>(p[2])});
        im.trns.push_back(static_cast<unsigned char>(p[3]));
      }
    }
    const bool gray = c.colorType == 0 || c.colorType == 4;
    const auto want = [&](int x, int y) {
      Rgba p = c.pixel(x, y);
      if (gray) {
        p.g = p.b = p.r;
      }
      return OnBlack(p);
    };
    // No extension: the content decides.
    const std::string path = Write("image", AsText(testing_support::Png(im)));
    std::shared_ptr<sdl::SdlTexture2D> texture;
    const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
    EXPECT_TRUE(log.empty()) << log.front();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetRect().W, w);
    EXPECT_EQ(texture->GetRect().H, h);
    // The tolerance of 2 leaves room for the renderer rounding its blending differently from
    // OnBlack.
    EXPECT_EQ(WrongPixels(*renderer, *texture, w, h, want, 2), 0);
  }
}

TEST_F(SdlTextureTest, JpegsOfEveryKindDrawTheirColors) {
  struct Case {
    const char* name;
    const char* options;
    // The gray case expects the weighted brightness of the red, not its average: 0.2126 * 200 +
    // 0.7152 * 40 + 0.0722 * 10 is about 72, while the mean of the three channels would be 83.
    Rgb want;
  };
  const Rgb red{200, 40, 10};
  const Case cases[] = {
      {"baseline", "", red},
      {"progressive", "-interlace Plane", red},
      // SDL_image hands CMYK over as it is stored; unconverted it would draw
      // blue, and faded.
      {"CMYK", "-colorspace CMYK", red},
      {"CMYK, progressive", "-colorspace CMYK -interlace Plane", red},
      {"gray", "-colorspace Gray", {72, 72, 72}},
  };
  // Each kind starts from the same flat red PNG, and only the converter's options differ. A flat
  // color keeps compression artifacts out of the comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::Bytes jpeg =
        testing_support::ConvertToJpeg(testing_support::SolidPng(24, 16, {200, 40, 10}), c.options);
    ASSERT_FALSE(jpeg.empty()) << "convert failed";
    const std::string path = Write("photo.png", AsText(jpeg));  // named wrongly on purpose
    std::shared_ptr<sdl::SdlTexture2D> texture;
    const auto log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); });
    EXPECT_TRUE(log.empty()) << log.front();
    ASSERT_NE(texture, nullptr);
    // JPEG is lossy and the color conversions round as well, so 12 steps per channel are allowed,
    // against 2 for PNG. Confusing red with blue would be off by 190 and still fail.
    EXPECT_EQ(WrongPixels(
                  *renderer, *texture, 24, 16, [&](int, int) { return c.want; }, 12),
              0);
  }
}

TEST_F(SdlTextureTest, BadImagesLogOneLineEachAndDrawNothing) {
  using testing_support::Bytes;
  // Its last 12 bytes are the IEND chunk: length, type and checksum, 4 bytes each. Cutting 2 bytes
  // therefore breaks off inside that chunk, which is why the expected message names byte size -
  // 12, where the chunk begins.
  const Bytes good = testing_support::SolidPng(8, 8, {1, 2, 3});
  // A JPEG ends with a two-byte end-of-image marker, so the short case, which drops the last 3
  // bytes, loses the marker whole.
  const Bytes jpeg = testing_support::ConvertToJpeg(testing_support::SolidPng(8, 8, {1, 2, 3}), "");
  ASSERT_FALSE(jpeg.empty());
  // Right CRCs around a deflate stream that breaks off: the check can't tell.
  const Bytes corrupt = testing_support::AssemblePng(
      {{"IHDR", testing_support::Ihdr(8, 8, 8, 2)},
       {"IDAT", Bytes{0x78, 0x01, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       {"IEND", {}}});
  struct Case {
    const char* name;
    std::function<std::string()> make;  // returns the path
    std::string want;                   // the line, "PATH" standing for the path; "..." a prefix
  };
  // The cases also fix which wording applies. A name ending in .bmp, in any case, gives "bmp"
  // messages even when it holds a PNG or JPEG. Other names go by content, so text named .png is
  // reported as a bad bitmap, and a missing file, which has no content, goes by its name alone.
  const Case cases[] = {
      {"missing .png", [&] { return (dir / "gone.png").string(); },
       "Failed to load image: could not open 'PATH': " + std::string(std::strerror(ENOENT))},
      {"missing .JPG", [&] { return (dir / "gone.JPG").string(); },
       "Failed to load image: could not open 'PATH': " + std::string(std::strerror(ENOENT))},
      {"missing .bmp", [&] { return (dir / "gone.bmp").string(); },
       "Failed to load bmp: could not open 'PATH': " + std::string(std::strerror(ENOENT))},
      {"a FIFO named .png",
       [&] {
         std::string path = (dir / "pipe.png").string();
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       "Failed to load image: 'PATH' is a named pipe, not a regular file"},
      {"PNG cut short",
       [&] { return Write("cut.png", AsText(Bytes(good.begin(), good.end() - 2))); },
       "Failed to load image: 'PATH' is truncated: it ends inside its IEND chunk at byte " +
           std::to_string(good.size() - 12)},
      {"PNG claiming 65535x65535 in 57 bytes",
       [&] { return Write("huge.png", AsText(testing_support::PngClaiming(65535, 65535))); },
       "...Failed to load image: 'PATH' is 65535x65535, larger than"},
      {"PNG whose image data doesn't inflate", [&] { return Write("bad.png", AsText(corrupt)); },
       "...Failed to load image: "},
      {"JPEG cut short",
       [&] { return Write("cut.jpg", AsText(Bytes(jpeg.begin(), jpeg.end() - 3))); },
       "Failed to load image: 'PATH' is truncated: it ends before its end-of-image marker"},
      {"JPEG skeleton without tables",
       [&] { return Write("skeleton.jpg", AsText(testing_support::JpegSkeleton({}))); },
       "...Failed to load image: "},
      {"text named .png", [&] { return Write("text.png", "not an image at all\n"); },
       "Failed to load bmp: File is not a Windows BMP file"},
      // libpng's own complaint, in the one line.
      {"palette PNG without its palette",
       [&] {
         return Write("nopalette.png", AsText(testing_support::AssemblePng(
                                           {{"IHDR", testing_support::Ihdr(2, 2, 8, 3)},
                                            {"IDAT", testing_support::ZlibStored(Bytes(6, 0))},
                                            {"IEND", {}}})));
       },
       "Failed to load image: 'PATH' is not a readable PNG image (libpng: IDAT: Missing PLTE "
       "before IDAT)"},
      {"PNG with a second header",
       [&] {
         auto chunks = testing_support::PngChunks(testing_support::PngImage{.width = 1,
                                                                            .height = 1,
                                                                            .depth = 8,
                                                                            .colorType = 2,
                                                                            .samples = {1, 2, 3},
                                                                            .palette = {},
                                                                            .trns = {}});
         // Puts a copy of the first chunk, the header, right behind itself. The standard library
         // lets insert take an element of the same vector, so no separate copy is needed.
         chunks.insert(chunks.begin() + 1, chunks.front());
         return Write("twoheaders.png", AsText(testing_support::AssemblePng(chunks)));
       },
       "Failed to load image: 'PATH' is not a readable PNG image (libpng: IHDR: out of place)"},
      {"progressive JPEG of 16x16 claiming 4096x4096",
       [&] {
         // The data describes only 16x16 pixels, and the claimed size is written in afterwards, so
         // the file is far too small for what it announces.
         const Bytes small = testing_support::ConvertToJpeg(
             testing_support::SolidPng(16, 16, {1, 2, 3}), "-interlace Plane");
         return Write("claims.jpg", AsText(testing_support::ClaimingSize(small, 4096, 4096)));
       },
       "...Failed to load image: 'PATH' is truncated: its 4096x4096 pixels need at least "},
      // A .bmp name is a bitmap whatever it holds.
      {"PNG named .bmp", [&] { return Write("gopher.bmp", AsText(good)); },
       "Failed to load bmp: File is not a Windows BMP file"},
      {"cut PNG named .BMP",
       [&] { return Write("cut.BMP", AsText(Bytes(good.begin(), good.end() - 2))); },
       "Failed to load bmp: File is not a Windows BMP file"},
      {"JPEG named .Bmp", [&] { return Write("photo.Bmp", AsText(jpeg)); },
       "Failed to load bmp: File is not a Windows BMP file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    std::string want = c.want;
    // The dots are taken off before the path is filled in. They mark cases whose ending is left
    // open, such as a decoder's own words or a computed limit.
    const bool prefix = want.rfind("...", 0) == 0;
    if (prefix) {
      want = want.substr(3);
    }
    // Some expected lines do not name the file, so finding no "PATH" is normal here; replacing at
    // npos would throw.
    if (const auto at = want.find("PATH"); at != std::string::npos) {
      want.replace(at, 4, path);
    }
    std::shared_ptr<sdl::SdlTexture2D> texture;
    // Captures by hand instead of through LoggedBy, because the raw text is needed below as well
    // as the parsed messages.
    testing::internal::CaptureStderr();
    texture = sdl::NewSdlTexture2D(renderer, path);
    const std::string captured = testing::internal::GetCapturedStderr();
    const auto log = LogMessages(captured);
    EXPECT_EQ(texture, nullptr);
    ASSERT_EQ(log.size(), 1u) << captured;
    if (prefix) {
      EXPECT_EQ(log[0].rfind(want, 0), 0u) << log[0];
      // A prefix alone would also match a line that stops right after the colon, so something must
      // follow it.
      EXPECT_GT(log[0].size(), want.size()) << "a reason follows";
    } else {
      EXPECT_EQ(log[0], want);
    }
    // LogMessages skips lines without a stamp, so a library printing its own warning would go
    // unnoticed there. Counting newlines in the raw text catches it.
    EXPECT_EQ(std::count(captured.begin(), captured.end(), '\n'), 1)
        << "only the one line: " << captured;
  }
  EXPECT_TRUE(AllBlack(ReadBackBuffer(renderer->GetRenderer())));
}

TEST_F(SdlTextureTest, ImagesThatWouldHoldTheLoaderForSecondsAreRefusedAtOnce) {
  using testing_support::Bytes;
  // Before their bounds: 1000 empty scans (14 KB) after a 4096x4096
  // progressive JPEG held the loader for 2.4 s; 8 GiB of image data past the
  // rows of a 4x4 PNG (8 MB) for 18 s.
  const Bytes big = testing_support::ConvertToJpeg(testing_support::SolidPng(4096, 4096, {1, 2, 3}),
                                                   "-interlace Plane");
  ASSERT_FALSE(big.empty()) << "convert failed";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;  // the line's start, "PATH" standing for the path
  };
  // The numbers in the second message follow from the picture: four rows of one filter byte and
  // four 3-byte pixels make 4 * 13 = 52 bytes, and 65588 is that plus 65536.
  const Case cases[] = {
      {"scans.jpg", testing_support::WithEmptyScans(big, 1000),
       "Failed to load image: 'PATH' is not a valid JPEG: it has more than 100 scans"},
      {"runon.png", testing_support::RunOnPng(4, 4, 8ULL << 30),
       "Failed to load image: 'PATH' is damaged: its image data inflates to more than 65588 "
       "bytes, its pixels need 52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, AsText(c.bytes));
    std::string want = c.want;
    want.replace(want.find("PATH"), 4, path);
    std::shared_ptr<sdl::SdlTexture2D> texture;
    std::vector<std::string> log;
    // The limit is generous, so that a slow machine does not trip it; it is there for a real hang.
    // LoggedBy runs inside and redirects stderr, which is why the watchdog writes to a copy of the
    // descriptor taken earlier.
    WithinSeconds(30, std::string("loading ") + c.name,
                  [&] { log = LoggedBy([&] { texture = sdl::NewSdlTexture2D(renderer, path); }); });
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(log.size(), 1u);
    // The size check above does not stop the test, so the first line is read only if there is one.
    if (!log.empty()) {
      EXPECT_EQ(log[0].rfind(want, 0), 0u) << log[0];
    }
  }
}

TEST_F(SdlTextureTest, APngTheDecoderMendsLoadsWithoutAWord) {
  // A tRNS chunk ahead of the palette it belongs to: libpng drops it and warns.
  auto chunks =
      testing_support::PngChunks(testing_support::PngImage{.width = 2,
                                                           .height = 1,
                                                           .depth = 8,
                                                           .colorType = 3,
                                                           .samples = {0, 1},
                                                           .palette = {250, 0, 0, 0, 0, 250},
                                                           .trns = {}});
  // Goes in at position 1, after the header and before the palette. Its two zeros would make both
  // palette entries transparent if they were honored, and the picture would then draw black
  // instead of red and blue.
  chunks.insert(chunks.begin() + 1, {"tRNS", {0, 0}});
  const std::string path = Write("early.png", AsText(testing_support::AssemblePng(chunks)));
  testing::internal::CaptureStderr();
  const auto texture = sdl::NewSdlTexture2D(renderer, path);
  // Looks at the raw output rather than the log messages, so even an unstamped warning from the
  // decoder itself would fail.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(WrongPixels(
                *renderer, *texture, 2, 1,
                [](int x, int) {
                  return x == 0 ? Rgb{250, 0, 0} : Rgb{0, 0, 250};
                },
                2),
            0);
}

// ---------------------------------------------------------------------------
// The texture cache.

TEST_F(SdlTextureTest, CacheSharesATextureWhileItIsHeldAndLoadsAgainOnceItIsDropped) {
  const std::string path = Write("shared.png", AsText(testing_support::SolidPng(6, 4, {9, 9, 9})));
  const auto cache = sdl::NewSdlTextureCache(renderer);
  auto first = cache->Load(path);
  ASSERT_NE(first, nullptr);
  // The same file by other spellings of its path, and a different file.
  const std::string other = Write("other.png", AsText(testing_support::SolidPng(3, 3, {9, 9, 9})));
  EXPECT_EQ(cache->Load(path), first);
  // No directory "sub" is ever made, so the system could not resolve this spelling. The cache must
  // tidy the path itself before it looks it up or opens it.
  EXPECT_EQ(cache->Load((dir / "." / "sub" / ".." / "shared.png").string()), first);
  // The texture returned here is held only by the temporary, which dies at the end of the
  // statement. That is why the count below is 1 and not 2.
  EXPECT_NE(cache->Load(other), first);
  EXPECT_EQ(cache->LiveCount(), 1u) << "the other texture was dropped at once";

  // Every holder gone: the texture (and with it its SDL texture) is released,
  // and the next load is new. Asking SDL about the freed handle would read
  // freed memory, so the release is seen through the texture's own end.
  const std::weak_ptr<sdl::SdlTexture2D> watch = first;
  // `first` is the last holder, so resetting it must end the texture. If the cache kept a strong
  // reference, `watch` would not expire.
  first.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(cache->LiveCount(), 0u);
  // Not compared with the old pointer: that object is gone, and a new one may land at the same
  // address. Its width shows that it is a working load of the same file.
  auto again = cache->Load(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetRect().W, 6);

  // A destroyed texture is never handed out, though someone still holds it.
  again->Destroy();
  auto fresh = cache->Load(path);
  ASSERT_NE(fresh, nullptr);
  // Here comparing pointers does mean something: `again` is still held, so its address cannot be
  // reused.
  EXPECT_NE(fresh, again);
  EXPECT_NE(fresh->GetSdlTexture(), nullptr);

  // Failures are logged as the loader logs them and not kept.
  const auto log = LoggedBy([&] { EXPECT_EQ(cache->Load((dir / "none.png").string()), nullptr); });
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(SdlTextureTest, CacheOutlivingItsRendererAndTexturesOutlivingBoth) {
  const std::string path = Write("kept.png", AsText(testing_support::SolidPng(6, 4, {9, 9, 9})));
  auto cache = sdl::NewSdlTextureCache(renderer);
  auto held = cache->Load(path);
  ASSERT_NE(held, nullptr);

  renderer->Destroy();
  // `held` keeps the texture object alive, but its renderer is dead, so the cache must refuse
  // rather than return it.
  std::vector<std::string> log = LoggedBy([&] { EXPECT_EQ(cache->Load(path), nullptr); });
  EXPECT_EQ(log,
            std::vector<std::string>{"Failed to create SDL texture: renderer has been destroyed"});
  EXPECT_EQ(held->GetSdlTexture(), nullptr);

  // The renderer object itself gone: the cache holds it weakly.
  const std::weak_ptr<sdl::SdlRenderer2D> gone = renderer;
  // The fixture held the last strong reference, so this ends the renderer although the cache and a
  // texture made with it are still around. Neither may own it.
  renderer.reset();
  EXPECT_TRUE(gone.expired()) << "the cache kept the renderer alive";
  log = LoggedBy([&] { EXPECT_EQ(cache->Load(path), nullptr); });
  EXPECT_EQ(log,
            std::vector<std::string>{"Failed to create SDL texture: renderer has been destroyed"});

  // Dropping the cache, then the texture, touches nothing that is gone.
  cache.reset();
  held.reset();
}

TEST_F(SdlTextureTest, CacheKeepsHeldTexturesThroughItsSweeps) {
  const auto cache = sdl::NewSdlTextureCache(renderer);
  const std::string bytes = AsText(testing_support::SolidPng(2, 2, {9, 9, 9}));
  std::vector<std::shared_ptr<sdl::SdlTexture2D>> kept;
  // All files hold the same bytes under different names, so each load makes a new entry. Only
  // numbers 0, 50, 100 and 150 are kept; the other 196 textures die at the end of their round,
  // leaving dead entries for the cache to clear.
  for (int i = 0; i < 200; ++i) {
    auto texture = cache->Load(Write("t" + std::to_string(i) + ".png", bytes));
    ASSERT_NE(texture, nullptr);
    if (i % 50 == 0) {
      kept.push_back(texture);
    }
  }
  // Four held textures, four live entries: the dropped ones do not count, and none of the held
  // ones was lost.
  EXPECT_EQ(cache->LiveCount(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Turns the position in `kept` back into the file number, so kept[3] is t150.png. Getting the
    // same pointer shows that the entry survived and the file was not loaded a second time.
    EXPECT_EQ(cache->Load((dir / ("t" + std::to_string(i * 50) + ".png")).string()), kept[i]);
  }
}

}  // namespace
