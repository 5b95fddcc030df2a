#include "sdl/music_stream.hpp"

#include <SDL2/SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace sapling::sdl::detail {

namespace {

// The most frames read from the file at a time.
constexpr std::size_t kBlockFrames = 1024;
// The most frames one block may become at the converter's output: a block
// is cut to suit, so a low rate raised to a high one is converted in pieces
// as small as a block at one rate, never in one call that makes megabytes.
constexpr std::uint64_t kMostOutFrames = 4096;
constexpr std::uint64_t kLeastBlockFrames = 16;

}  // namespace

// libsndfile reads from the bytes in memory through these.
struct MusicStreamIo {
  static sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(access(user).bytes->size());
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    MusicStream& s = access(user);
    const auto size = static_cast<sf_count_t>(s.bytes->size());
    sf_count_t to = offset;
    if (whence == SEEK_CUR) {
      to += static_cast<sf_count_t>(s.at);
    } else if (whence == SEEK_END) {
      to += size;
    }
    if (to < 0 || to > size) {
      return -1;
    }
    s.at = static_cast<std::size_t>(to);
    return to;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    MusicStream& s = access(user);
    if (count <= 0) {
      return 0;
    }
    const std::size_t n = std::min(static_cast<std::size_t>(count), s.bytes->size() - s.at);
    std::memcpy(ptr, s.bytes->data() + s.at, n);
    s.at += n;
    return static_cast<sf_count_t>(n);
  }
  static sf_count_t Write(const void* /*ptr*/, sf_count_t /*count*/, void* /*user*/) { return 0; }
  static sf_count_t Tell(void* user) { return static_cast<sf_count_t>(access(user).at); }
  static MusicStream& access(void* user) { return *static_cast<MusicStream*>(user); }
};

std::unique_ptr<MusicStream> MusicStream::Open(std::shared_ptr<const std::string> bytes, int rate,
                                               std::string& why) {
  std::unique_ptr<MusicStream> s(new MusicStream());
  s->bytes = std::move(bytes);
  SF_VIRTUAL_IO io{&MusicStreamIo::Length, &MusicStreamIo::Seek, &MusicStreamIo::Read,
                   &MusicStreamIo::Write, &MusicStreamIo::Tell};
  SF_INFO info{};
  s->file = sf_open_virtual(&io, SFM_READ, &info, s.get());
  if (s->file == nullptr) {
    why = std::string("the decoder refused it (") + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  if (info.channels < 1 || info.channels > 8) {
    why = "it has " + std::to_string(info.channels) + " channels";
    return nullptr;
  }
  // Beyond these a converter's buffers grow with the ratio of the rates
  // (SDL's own ask for more than it can count).
  if (info.samplerate < kMinRate || info.samplerate > kMaxRate) {
    why = "its rate of " + std::to_string(info.samplerate) + " Hz is outside the " +
          std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz a sound may have";
    return nullptr;
  }
  s->channels = info.channels;
  s->inRate = info.samplerate;
  s->outRate = rate;
  s->seconds = static_cast<double>(info.frames) / info.samplerate;
  const auto in = static_cast<std::uint64_t>(info.samplerate);
  const auto out = static_cast<std::uint64_t>(std::max(rate, 1));
  s->blockFrames = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(kMostOutFrames * in / out, kLeastBlockFrames, kBlockFrames));
  // A resampler holds back a stretch of its input, longer as the ratio falls.
  s->silenceLeft =
      kBlockFrames * static_cast<std::size_t>(std::max<std::uint64_t>(1, (in + out - 1) / out));
  s->convert = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(info.channels), info.samplerate,
                                  AUDIO_F32SYS, 2, rate);
  if (s->convert == nullptr) {
    why = std::string("it cannot be converted (") + SDL_GetError() + ")";
    return nullptr;
  }
  s->block.resize(s->blockFrames * static_cast<std::size_t>(s->channels));
  // The first block, kept for playing: a file with none is refused here.
  (void)s->refill(false);
  if (s->sinceStart == 0) {
    why = "it holds no sound the decoder can read";
    return nullptr;
  }
  return s;
}

MusicStream::~MusicStream() {
  if (file != nullptr) {
    sf_close(file);
  }
  if (convert != nullptr) {
    SDL_FreeAudioStream(convert);
  }
}

// One more block into the converter. False when the piece is over.
bool MusicStream::refill(bool loop) {
  if (drained) {
    return false;
  }
  const auto frames = static_cast<sf_count_t>(blockFrames);
  if (!ended) {
    sf_count_t got = sf_readf_float(file, block.data(), frames);
    if (got <= 0 && loop && sinceStart > 0) {
      // The seam: the converter keeps its state, so the first frame follows
      // the last as the next frame of the same file would.
      if (sf_seek(file, 0, SEEK_SET) == 0) {
        sinceStart = 0;
        got = sf_readf_float(file, block.data(), frames);
      }
    }
    if (got > 0) {
      sinceStart += static_cast<std::size_t>(got);
      decoded += static_cast<std::size_t>(got);
      return SDL_AudioStreamPut(
                 convert, block.data(),
                 static_cast<int>(got * channels * static_cast<sf_count_t>(sizeof(float)))) == 0;
    }
    ended = true;
    // Exact in 64 bits for a day of sound at any two rates accepted.
    limit = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(decoded) * static_cast<std::uint64_t>(outRate) +
         static_cast<std::uint64_t>(inRate) / 2) /
        static_cast<std::uint64_t>(inRate));
    std::fill(block.begin(), block.end(), 0.0F);
  }
  if (silenceLeft > 0) {
    // A resampling converter keeps back the tail of what it was given, even
    // through a flush: silence after it, a block at a time, pushes it out.
    const std::size_t n = std::min(silenceLeft, blockFrames);
    silenceLeft -= n;
    return SDL_AudioStreamPut(
               convert, block.data(),
               static_cast<int>(n * static_cast<std::size_t>(channels) * sizeof(float))) == 0;
  }
  SDL_AudioStreamFlush(convert);
  drained = true;
  return SDL_AudioStreamAvailable(convert) > 0;
}

std::size_t MusicStream::Pull(float* out, std::size_t frames, bool loop) {
  constexpr std::size_t kFrameBytes = 2 * sizeof(float);
  std::size_t done = 0;
  while (done < frames) {
    // Read on every turn: reaching the end sets the limit.
    const std::size_t room = limit - std::min(limit, produced + done);
    if (room == 0) {
      break;
    }
    if (SDL_AudioStreamAvailable(convert) < static_cast<int>(kFrameBytes)) {
      if (!refill(loop)) {
        break;
      }
      continue;
    }
    const std::size_t ask = std::min(frames - done, room);
    const int got =
        SDL_AudioStreamGet(convert, out + 2 * done, static_cast<int>(ask * kFrameBytes));
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got) / kFrameBytes;
  }
  produced += done;
  return done;
}

}  // namespace sapling::sdl::detail
