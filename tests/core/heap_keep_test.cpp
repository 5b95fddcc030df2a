// The heap kept between frames: what glibc's allocator does once a renderer
// is made, observed through the allocator itself (the top of the heap that a
// free leaves mapped, the blocks it maps on their own). The settings are the
// process's, so every case runs in a child process of its own.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/heap_keep.hpp"
#include "sapling/node/node.hpp"
#include "sapling/sdl/render2d.hpp"
#include "support/live_heap.hpp"

namespace {

using sapling::sdl::IsHeapKept;
using sapling::sdl::NewSdlRenderer2D;
using sapling::sdl::SdlRenderer2DInput;

constexpr std::size_t kBlock = std::size_t{64} * 1024;
constexpr std::size_t kBlocks = 1536;  // 96 MiB: past any trim threshold glibc picks itself
constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// Keeps the compiler from eliding a malloc and free pair it can see through.
void Escape(void* block) { asm volatile("" : : "r"(block) : "memory"); }

// Frees 96 MiB from the top of the heap, newest first, and returns how much
// of the top stays mapped afterwards.
std::size_t TopLeftAfterFreeing() {
  static std::array<void*, kBlocks> blocks{};
  for (void*& block : blocks) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc)
    block = std::malloc(kBlock);
    Escape(block);
  }
  for (std::size_t i = kBlocks; i-- > 0;) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc)
    std::free(blocks[i]);
  }
  return mallinfo2().keepcost;
}

bool TopKept() { return TopLeftAfterFreeing() >= 80 * kMiB; }
// glibc's own dynamic trim threshold never passes 64 MiB.
bool TopTrimmed() { return TopLeftAfterFreeing() < 64 * kMiB; }

// Whether a block of `bytes` got a mapping of its own.
bool MappedOnItsOwn(std::size_t bytes) {
  const std::size_t before = mallinfo2().hblkhd;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc)
  void* const block = std::malloc(bytes);
  Escape(block);
  const bool mapped = mallinfo2().hblkhd >= before + bytes;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc)
  std::free(block);
  return mapped;
}

// Runs `body` in a child process and returns its exit status (0: passed);
// a child that dies of a signal gives 128 plus the signal.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::shared_ptr<sapling::sdl::SdlRenderer2D> MakeRenderer(bool keep = true) {
  SdlRenderer2DInput input{"Heap", 64, 64, false};
  input.KeepHeap = keep;
  return NewSdlRenderer2D(input);
}

// Valgrind's preload replaces the allocator, and its mallinfo2 reports none
// of glibc's heap.
[[maybe_unused]] bool UnderValgrind() {
  const char* const preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

#if defined(SAPLING_TEST_ASAN)
#define SKIP_UNLESS_GLIBC_HEAP() GTEST_SKIP() << "the sanitizer's allocator has no such settings"
#else
#define SKIP_UNLESS_GLIBC_HEAP() \
  if (UnderValgrind()) GTEST_SKIP() << "valgrind's allocator has no such settings"
#endif

TEST(HeapKeepTest, FirstRendererKeepsTheTopAndLargeBlocksStillMapped) {
  SKIP_UNLESS_GLIBC_HEAP();
  EXPECT_EQ(InChild([] {
              unsetenv("SAPLING_KEEP_HEAP");
              if (IsHeapKept()) {
                return 1;
              }
              const auto renderer = MakeRenderer();
              if (renderer == nullptr) {
                return 2;
              }
              if (!IsHeapKept()) {
                return 3;
              }
              // Mid-sized blocks come from the heap (and are kept), blocks of
              // 32 MiB and more still get their own mapping and go back. Asked
              // first: a block the kept top can hold comes from there.
              if (MappedOnItsOwn(kMiB)) {
                return 5;
              }
              if (!MappedOnItsOwn(40 * kMiB)) {
                return 6;
              }
              return TopKept() ? 0 : 4;
            }),
            0);
}

struct OptOutCase {
  const char* name;
  const char* variable;  // SAPLING_KEEP_HEAP, null: unset
  bool option;
  bool kept;
};

class HeapKeepOptOutTest : public testing::TestWithParam<OptOutCase> {};

TEST_P(HeapKeepOptOutTest, RendererFollowsTheOptionAndTheVariable) {
  SKIP_UNLESS_GLIBC_HEAP();
  const OptOutCase c = GetParam();
  EXPECT_EQ(InChild([&c] {
              if (c.variable == nullptr) {
                unsetenv("SAPLING_KEEP_HEAP");
              } else {
                setenv("SAPLING_KEEP_HEAP", c.variable, 1);
              }
              const auto renderer = MakeRenderer(c.option);
              if (renderer == nullptr) {
                return 2;
              }
              if (IsHeapKept() != c.kept) {
                return 3;
              }
              return (c.kept ? TopKept() : TopTrimmed()) ? 0 : 4;
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapKeepOptOutTest,
                         testing::Values(OptOutCase{"OptionOff", nullptr, false, false},
                                         OptOutCase{"VariableZero", "0", true, false},
                                         OptOutCase{"VariableOffUpperCase", "OFF", true, false},
                                         OptOutCase{"VariableOne", "1", true, true},
                                         OptOutCase{"VariableOneOptionOff", "1", false, false}),
                         [](const testing::TestParamInfo<OptOutCase>& c) {
                           return std::string(c.param.name);
                         });

TEST(HeapKeepTest, SecondRendererLeavesTheGamesOwnSettingAlone) {
  SKIP_UNLESS_GLIBC_HEAP();
  EXPECT_EQ(InChild([] {
              unsetenv("SAPLING_KEEP_HEAP");
              auto first = MakeRenderer();
              if (first == nullptr || !IsHeapKept()) {
                return 2;
              }
              // The game chooses otherwise after its first window.
              mallopt(M_TRIM_THRESHOLD, 128 * 1024);
              const auto second = MakeRenderer();
              first.reset();
              const auto third = MakeRenderer();
              if (second == nullptr || third == nullptr) {
                return 3;
              }
              return TopTrimmed() ? 0 : 4;
            }),
            0);
}

TEST(HeapKeepTest, FailedRendererChangesNothingAndTheNextOneKeeps) {
  SKIP_UNLESS_GLIBC_HEAP();
  EXPECT_EQ(InChild([] {
              unsetenv("SAPLING_KEEP_HEAP");
              setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
              if (MakeRenderer() != nullptr) {
                return 2;
              }
              if (IsHeapKept() || !TopTrimmed()) {
                return 3;
              }
              unsetenv("SDL_VIDEODRIVER");
              SDL_Quit();
              const auto renderer = MakeRenderer();
              if (renderer == nullptr) {
                return 4;
              }
              return IsHeapKept() && TopKept() ? 0 : 5;
            }),
            0);
}

TEST(HeapKeepTest, EnvironmentsOwnAllocatorLimitsStand) {
  SKIP_UNLESS_GLIBC_HEAP();
  for (const auto& [name, value] :
       {std::pair{"MALLOC_TRIM_THRESHOLD_", "131072"},
        std::pair{"GLIBC_TUNABLES", "glibc.malloc.check=0:glibc.malloc.mmap_threshold=131072"}}) {
    EXPECT_EQ(InChild([name = name, value = value] {
                unsetenv("SAPLING_KEEP_HEAP");
                setenv(name, value, 1);
                const auto renderer = MakeRenderer();
                if (renderer == nullptr) {
                  return 2;
                }
                return !IsHeapKept() && TopTrimmed() ? 0 : 3;
              }),
              0)
        << name;
  }
}

// No window: a game that makes no renderer keeps glibc's own behavior.
TEST(NoWindowHeapKeepTest, WithoutARendererNothingChanges) {
  SKIP_UNLESS_GLIBC_HEAP();
  EXPECT_EQ(InChild([] {
              unsetenv("SAPLING_KEEP_HEAP");
              const auto root = sapling::node::NewNode();
              for (int i = 0; i < 100; ++i) {
                root->AddChild(sapling::node::NewNode());
              }
              if (root->Update().IsError()) {
                return 2;
              }
              return !IsHeapKept() && TopTrimmed() ? 0 : 3;
            }),
            0);
}

TEST(NoWindowHeapKeepTest, VariableValuesThatOptOut) {
  using sapling::core::detail::KeepHeapAllowedBy;
  for (const char* off : {"0", "off", "OFF", "Off", "false", "FALSE", "no", "No"}) {
    EXPECT_FALSE(KeepHeapAllowedBy(off)) << off;
  }
  for (const char* on : {static_cast<const char*>(nullptr), "", "1", "on", "yes", "true", "00",
                         " 0", "offf", "nope"}) {
    EXPECT_TRUE(KeepHeapAllowedBy(on)) << (on == nullptr ? "unset" : on);
  }
}

}  // namespace
