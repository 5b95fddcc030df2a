// What playing sounds costs the frame loop. The same frames (update and draw
// passes over 2,000 sprites with the sample sprite's callback, through a
// counting renderer) run with the audio engine open and silent, and with 100
// looping sounds playing, each following a sprite: the mixing runs on SDL's
// audio thread (the disk driver, writing to /dev/null at a real device's
// pace), the following after each update pass. Blocks of the two alternate
// (ABBA); the figure is the median over rounds of playing over silent.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "game/game.hpp"
#include "sapling/audio/audio.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/audio.hpp"
#include "support.hpp"

namespace {

namespace node = sapling::node;
using Clock = std::chrono::steady_clock;

std::string ToneWav(const std::string& path) {
  // A second of a 440 Hz sine, float stereo at 48 kHz: no conversion.
  constexpr std::uint32_t kFrames = 48000;
  std::vector<float> s(std::size_t{kFrames} * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    s[2 * i] = s[2 * i + 1] = static_cast<float>(0.01 * std::sin(static_cast<double>(i) * 0.0576));
  }
  std::string out = "RIFF";
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFU));
    }
  };
  const std::uint32_t dataBytes = kFrames * 8;
  put(36 + dataBytes, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(3, 2);
  put(2, 2);
  put(48000, 4);
  put(48000 * 8, 4);
  put(8, 2);
  put(32, 2);
  out += "data";
  put(dataBytes, 4);
  out.append(reinterpret_cast<const char*>(s.data()), dataBytes);
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  return path;
}

constexpr std::size_t kSprites = 2000;

// The sample's sprites, each moved by the sample's update callback.
std::vector<std::shared_ptr<node::Sprite2D>> AddSprites(
    node::Node& root, const std::shared_ptr<sapling::input::InputHandler>& input) {
  const auto texture = bench::NewFixedTexture(32, 32);
  std::vector<std::shared_ptr<node::Sprite2D>> sprites;
  for (std::size_t i = 0; i < kSprites; ++i) {
    auto sprite = node::NewSprite2D(texture);
    sprite->Position = bench::SpritePosition(i);
    sprite->OnUpdate(game::SpriteUpdate(sprite.get(), input));
    sprites.push_back(sprite);
    root.AddChild(sprite);
  }
  return sprites;
}

// Silence, or 100 looping sounds each following one of the sprites.
void SetPlaying(sapling::audio::AudioEngine& engine,
                const std::shared_ptr<sapling::audio::Sound>& tone,
                const std::vector<std::shared_ptr<node::Sprite2D>>& sprites, bool on) {
  engine.StopAll();
  if (!on) {
    return;
  }
  sapling::audio::PlayOptions options;
  options.Loop = true;
  for (std::size_t i = 0; i < 100; ++i) {
    options.Follow = sprites[i * (kSprites / 100)];
    if (!engine.Play(tone, options).IsPlaying()) {
      std::fprintf(stderr, "audio bench: sound %zu did not start\n", i);
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    smoke = smoke || std::strcmp(argv[i], "--smoke") == 0;
  }
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  const auto engine = sapling::sdl::NewSdlAudioEngine();
  if (!engine->IsAudible()) {
    std::fprintf(stderr, "audio bench: no audio engine\n");
    return 1;
  }
  const std::string wav = "/tmp/sapling-audio-bench-" + std::to_string(::getpid()) + ".wav";
  const auto tone = engine->LoadSound(ToneWav(wav));
  std::remove(wav.c_str());
  if (tone == nullptr) {
    return 1;
  }
  const auto renderer = bench::NewCountingRenderer();
  const auto input = bench::NewScriptedInput();
  const auto root = node::NewNode();
  const auto sprites = AddSprites(*root, input);
  const auto frame = [&] {
    if (root->Update() || input->Update() || root->Draw(*renderer)) {
      std::fprintf(stderr, "audio bench: a frame failed\n");
      std::exit(1);
    }
  };
  static_cast<void>(bench::TimeFrames(20, frame));
  const double probe = bench::TimeFrames(20, frame) / 20;
  const double blockSeconds = smoke ? 0.05 : 0.25;
  const int rounds = smoke ? 4 : 24;
  const int frames = std::clamp(static_cast<int>(blockSeconds / std::max(probe, 1e-6)), 5, 5000);
  std::vector<double> ratios;
  double silent = 0;
  double loud = 0;
  bench::Alternate(
      rounds,
      [&] {
        SetPlaying(*engine, tone, sprites, false);
        silent = bench::TimeFrames(frames, frame);
      },
      [&] {
        SetPlaying(*engine, tone, sprites, true);
        loud = bench::TimeFrames(frames, frame);
      },
      [&] { ratios.push_back(loud / silent); });
  std::fprintf(stderr, "audio bench: %d rounds of %d frames, %.3f ms a silent frame\n", rounds,
               frames, probe * 1000);
  bench::PrintRatio("frame_loop_100_sounds", bench::Median(ratios), "1.05");
  return 0;
}
