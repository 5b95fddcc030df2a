// LD_PRELOAD shim for the end-to-end tests: counts the renderer's draw
// calls a program makes into SDL, and after every present writes the running
// totals to the file named by SAPLING_SDL_CALLS_FILE (the game may end with
// _Exit, which runs no destructor). Each call goes on to SDL's own.

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

long gCopyEx = 0;
long gCopyExF = 0;
long gCopy = 0;
long gGeometry = 0;
long gPresent = 0;

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void WriteTotals() {
  const char* const path = getenv("SAPLING_SDL_CALLS_FILE");
  if (path == nullptr) {
    return;
  }
  char line[160];
  const int n = std::snprintf(line, sizeof line,
                              "present %ld copy %ld copy_ex %ld copy_ex_f %ld geometry %ld\n",
                              gPresent, gCopy, gCopyEx, gCopyExF, gGeometry);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, line, static_cast<size_t>(n));
    ::close(fd);
  }
}

}  // namespace

extern "C" {

int SDL_RenderCopy(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* s, const SDL_Rect* d) {
  static const auto next = Next<decltype(&SDL_RenderCopy)>("SDL_RenderCopy");
  ++gCopy;
  return next(r, t, s, d);
}

int SDL_RenderCopyEx(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* s, const SDL_Rect* d,
                     const double angle, const SDL_Point* c, const SDL_RendererFlip flip) {
  static const auto next = Next<decltype(&SDL_RenderCopyEx)>("SDL_RenderCopyEx");
  ++gCopyEx;
  return next(r, t, s, d, angle, c, flip);
}

int SDL_RenderCopyExF(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* s, const SDL_FRect* d,
                      const double angle, const SDL_FPoint* c, const SDL_RendererFlip flip) {
  static const auto next = Next<decltype(&SDL_RenderCopyExF)>("SDL_RenderCopyExF");
  ++gCopyExF;
  return next(r, t, s, d, angle, c, flip);
}

int SDL_RenderGeometryRaw(SDL_Renderer* r, SDL_Texture* t, const float* xy, int xyStride,
                          const SDL_Color* color, int colorStride, const float* uv, int uvStride,
                          int vertices, const void* indices, int count, int size) {
  static const auto next = Next<decltype(&SDL_RenderGeometryRaw)>("SDL_RenderGeometryRaw");
  ++gGeometry;
  return next(r, t, xy, xyStride, color, colorStride, uv, uvStride, vertices, indices, count, size);
}

void SDL_RenderPresent(SDL_Renderer* r) {
  static const auto next = Next<decltype(&SDL_RenderPresent)>("SDL_RenderPresent");
  next(r);
  ++gPresent;
  WriteTotals();
}

}  // extern "C"
