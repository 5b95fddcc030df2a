/*
 * Serves the benchmarks with in-memory engine parts, a generated sprite bitmap, isolated child
 * processes, and readings of faults, CPU time and sample statistics. InChildProcess forks, runs
 * the body in the child and carries its result back as raw bytes through a pipe. The fault and CPU
 * readings are running totals, so a caller takes one before and one after the work and subtracts.
 */
#include "support.hpp"

#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "sapling/core/error.hpp"
#include "sapling/sdl/scancodes.hpp"

namespace bench {

namespace core = sapling::core;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

namespace {

// Keeps the camera and counts draws but renders nothing, so a frame driven through it carries no
// drawing cost.
class CountingRenderer final : public rendering::Renderer2D {
 public:
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& /*input*/) override {
    ++drawCalls;
    return core::NoError();
  }
  core::Error DrawTexture2DEx(const rendering::DrawTexture2DExInput& /*input*/) override {
    ++drawCalls;
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> cam) override {
    camera = std::move(cam);
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }

  std::uint64_t drawCalls = 0;
  std::shared_ptr<rendering::Camera2D> camera;
};

class FixedTexture final : public rendering::Texture2D {
 public:
  FixedTexture(double w, double h) : width(w), height(h) {}
  void Destroy() override {}
  core::Vector2 GetCenter() override {
    const int halfW = static_cast<int>(width) / 2;  // whole pixels, like SDL textures
    const int halfH = static_cast<int>(height) / 2;
    return {static_cast<double>(halfW), static_cast<double>(halfH)};
  }
  core::Rect2D GetRect() override { return {0, 0, width, height}; }

 private:
  double width;
  double height;
};

// Update moves the script on by one frame, and the queries leave it alone, so the order of queries
// within a frame does not matter.
class ScriptedInput final : public sapling::input::InputHandler {
 public:
  bool IsKeyDown(sapling::input::Key key) override { return key == sdl::SCANCODE_D; }
  bool IsKeyJustPressed(sapling::input::Key key) override {
    return key == sdl::SCANCODE_ESCAPE && frame % 50 == 0;
  }
  bool IsKeyJustReleased(sapling::input::Key key) override {
    return key == sdl::SCANCODE_SPACE && frame % 7 == 0;
  }
  core::Error Update() override {
    ++frame;
    return core::NoError();
  }

 private:
  std::uint64_t frame = 1;
};

}  // namespace

std::shared_ptr<rendering::Renderer2D> NewCountingRenderer() {
  return std::make_shared<CountingRenderer>();
}

std::uint64_t DrawCalls(const rendering::Renderer2D& renderer) {
  return static_cast<const CountingRenderer&>(renderer).drawCalls;
}

std::shared_ptr<rendering::Texture2D> NewFixedTexture(double width, double height) {
  return std::make_shared<FixedTexture>(width, height);
}

std::shared_ptr<sapling::input::InputHandler> NewScriptedInput() {
  return std::make_shared<ScriptedInput>();
}

// Positions repeat after 32 columns by 18 rows: i = 575 is at (1240, 680) and i = 576 back at (0,
// 0).
core::Vector2 SpritePosition(std::size_t i) {
  // 40-pixel steps keep neighbours apart; the grid wraps inside the window.
  return {static_cast<double>((i * 40) % 1280), static_cast<double>(((i * 40) / 1280 * 40) % 720)};
}

bool WriteSpriteMarkBmp(const std::string& path) {
  constexpr int kSide = 32;
  SDL_Surface* const surface =
      SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    return false;
  }
  auto* const pixels = static_cast<Uint32*>(surface->pixels);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Doubled coordinates put the centre between pixels 15 and 16 without fractions: x = 0 gives
      // -31 and x = 31 gives 31. The ring's limits of 22 and 30 are thus radii of 11 and 15
      // pixels.
      const int dx = 2 * x - kSide + 1;
      const int dy = 2 * y - kSide + 1;
      const int r2 = dx * dx + dy * dy;
      const bool ring = r2 > 22 * 22 && r2 < 30 * 30;
      const bool check = ((x / 4) + (y / 4)) % 2 == 0;
      // pitch is in bytes, and a row may be padded, so it is divided by the 4 bytes of a pixel.
      pixels[y * (surface->pitch / 4) + x] = ring ? 0xFFFFC040U : check ? 0xFF3070E0U : 0xFF103060U;
    }
  }
  const bool saved = SDL_SaveBMP(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return saved;
}

// The result crosses as raw bytes, so out must hold a type that can be copied that way, without
// pointers into the child's memory. On false, out may be partly overwritten.
bool InChildProcess(void* out, std::size_t size, const std::function<void(void* out)>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    return false;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::vector<unsigned char> result(size);
    body(result.data());
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t put = write(fds[1], result.data() + sent, size - sent);
      if (put <= 0) {
        std::_Exit(1);
      }
      sent += static_cast<std::size_t>(put);
    }
    std::fflush(nullptr);
    // _Exit skips the exit handlers and static destructors inherited from the parent, and need not
    // flush, hence the flush before it.
    std::_Exit(0);
  }
  // While the parent held a write end, read would never report the end of the pipe if the child
  // died early.
  close(fds[1]);
  std::size_t got = 0;
  auto* const bytes = static_cast<unsigned char*>(out);
  // Reading comes before waitpid: a result larger than the pipe's buffer would otherwise leave the
  // child stuck in write and the parent waiting for it. A failed fork has pid -1 and skips the
  // loop.
  while (pid > 0 && got < size) {
    const ssize_t read = ::read(fds[0], bytes + got, size - got);
    if (read <= 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  close(fds[0]);
  int status = 0;
  const bool exited =
      pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return exited && got == size;
}

long MinorFaults(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_minflt;
}

OtherThreads OtherThreadsCpu() {
  OtherThreads total;
  const auto self = static_cast<long>(syscall(SYS_gettid));
  DIR* const dir = opendir("/proc/self/task");
  if (dir == nullptr) {
    return total;
  }
  while (const dirent* entry = readdir(dir)) {
    // The entries . and .. parse as 0 and are skipped along with the calling thread.
    const long tid = std::strtol(entry->d_name, nullptr, 10);
    if (tid <= 0 || tid == self) {
      continue;
    }
    // A thread's CPU clock, as pthread_getcpuclockid makes it from a tid.
    const auto clock = static_cast<clockid_t>((~static_cast<clockid_t>(tid) << 3) | 6);
    timespec used{};
    if (clock_gettime(clock, &used) != 0) {
      continue;  // gone since the listing
    }
    total.Seconds += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
    ++total.Count;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    if (FILE* const file = std::fopen(path, "r")) {
      char line[1024];
      const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
      std::fclose(file);
      line[length] = '\0';
      // utime and stime are the 14th and 15th fields; the name before them
      // is in parentheses and may hold spaces.
      if (const char* at = std::strrchr(line, ')')) {
        // The search is from the end because the name may itself hold a closing parenthesis.
        unsigned long user = 0;
        unsigned long system = 0;
        // After the parenthesis come the state and ten more fields to skip, numbers 3 to 13;
        // sscanf does not count skipped fields, so success is 2.
        if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                        &system) == 2) {
          total.UserTicks += static_cast<double>(user);
          total.SystemTicks += static_cast<double>(system);
        }
      }
    }
  }
  closedir(dir);
  return total;
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Quantile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const double at = p * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  // At p = 1 below is already the last index, and the limit keeps above inside the samples.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double part = at - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * part;
}

Spread PairedSpread(const std::vector<double>& ours, const std::vector<double>& floor) {
  std::vector<double> ratios;
  // Aligned from the end: a sample may start with runs the other lacks (a
  // benchmark library's runs that size the repetitions).
  const std::size_t pairs = std::min(ours.size(), floor.size());
  for (std::size_t k = 0; k < pairs; ++k) {
    const double f = floor[floor.size() - pairs + k];
    // A zero floor would make the ratio infinite or NaN, so its pair is left out; with no pairs
    // left, both quantiles are 0.
    if (f > 0) {
      ratios.push_back(ours[ours.size() - pairs + k] / f);
    }
  }
  return {Quantile(ratios, 0.25), Quantile(ratios, 0.75)};
}

}  // namespace bench
