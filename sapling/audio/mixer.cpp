#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace sapling::audio::detail {

namespace {

// The gain of a fade at frame `at` of `frames`: a quarter turn of sine in,
// of cosine out, so two pieces crossing sum at equal power.
double FadeCurve(Fade fade, std::size_t at, std::size_t frames) {
  const double quarter =
      std::numbers::pi / 2 * static_cast<double>(at) / static_cast<double>(frames);
  return fade == Fade::In ? std::sin(quarter) : std::cos(quarter);
}

// How loud a voice's fade has it now, 0 to 1.
double FadeGain(const Voice& v) {
  if (v.fade == Fade::Steady) {
    return 1.0;
  }
  return FadeCurve(v.fade, std::min(v.fadeAt, v.fadeFrames), v.fadeFrames);
}

// The fade's gain for the next frame into `f`, moving the fade on; false
// once a fade-out is over, which stops the voice.
bool NextFadeGain(Voice& v, float& f) {
  f = 1.0F;
  if (v.fade == Fade::Steady) {
    return true;
  }
  if (v.fadeAt > v.fadeFrames) {
    if (v.fade == Fade::Out) {
      v.playing = false;
      return false;
    }
    v.fade = Fade::Steady;
    return true;
  }
  f = static_cast<float>(FadeCurve(v.fade, v.fadeAt, v.fadeFrames));
  ++v.fadeAt;
  return true;
}

// A voice made ready for a new play: what it held let go of, its
// generation moved on so old handles miss it.
void Renew(Voice& v) {
  const std::uint32_t generation = v.generation + 1;
  v = Voice{};
  v.generation = generation;
}

}  // namespace

float ClampTo(double v, double lo, double hi) {
  if (!(v >= lo)) {  // NaN too
    return static_cast<float>(lo);
  }
  return static_cast<float>(std::min(v, hi));
}

void SetVoicePan(Voice& v, double pan) {
  const float p = ClampTo(pan, -1.0, 1.0);
  v.left = std::min(1.0F, 1.0F - p);
  v.right = std::min(1.0F, 1.0F + p);
}

std::size_t FadeFrames(double seconds) {
  return seconds > 0 ? static_cast<std::size_t>(std::min(seconds, 3600.0) * kMixRate) : 0;
}

void Mixer::Stop(std::uint32_t slot, std::uint32_t generation) {
  const std::lock_guard lock(mutex);
  if (Voice* v = Live(slot, generation)) {
    v->playing = false;
  }
}

void Mixer::SetVolume(std::uint32_t slot, std::uint32_t generation, double volume) {
  const std::lock_guard lock(mutex);
  if (Voice* v = Live(slot, generation)) {
    v->gain = ClampGain(volume);
  }
}

void Mixer::SetPan(std::uint32_t slot, std::uint32_t generation, double pan) {
  const std::lock_guard lock(mutex);
  if (Voice* v = Live(slot, generation)) {
    SetVoicePan(*v, pan);
  }
}

void Mixer::SetLoop(std::uint32_t slot, std::uint32_t generation, bool loop) {
  const std::lock_guard lock(mutex);
  if (Voice* v = Live(slot, generation)) {
    v->loop = loop;
  }
}

bool Mixer::IsPlaying(std::uint32_t slot, std::uint32_t generation) {
  const std::lock_guard lock(mutex);
  return Live(slot, generation) != nullptr;
}

void Mixer::SetBusVolume(Bus bus, double volume) {
  const std::lock_guard lock(mutex);
  busGain.at(static_cast<std::size_t>(bus)) = ClampGain(volume);
}

float Mixer::GetBusVolume(Bus bus) const {
  const std::lock_guard lock(mutex);
  return busGain.at(static_cast<std::size_t>(bus));
}

void Mixer::StopAll() {
  const std::lock_guard lock(mutex);
  for (Voice& v : voices) {
    v.playing = false;
  }
}

Voice* Mixer::Live(std::uint32_t slot, std::uint32_t generation) {
  if (slot >= kVoiceSlots || voices[slot].generation != generation || !voices[slot].playing) {
    return nullptr;
  }
  return &voices[slot];
}

std::uint32_t Mixer::ClaimEffect() {
  for (std::uint32_t i = 0; i < kEffectVoices; ++i) {
    const std::uint32_t slot = (next + i) % kEffectVoices;
    if (!voices[slot].playing) {
      next = slot + 1;
      Renew(voices[slot]);
      return slot;
    }
  }
  return kEffectVoices;
}

// A music voice for a new piece: a free one, or, when a piece is already
// fading out beside the one just told to, the quieter of the two, cut (the
// louder fades on), so a burst of calls leaves the first piece fading out
// and the last fading in.
std::uint32_t Mixer::claimMusic(std::unique_ptr<SampleStream>& released) {
  std::uint32_t slot = kEffectVoices;
  for (std::uint32_t i = kEffectVoices; i < kVoiceSlots; ++i) {
    if (!voices[i].playing) {
      slot = i;
      break;
    }
    if (FadeGain(voices[i]) < FadeGain(voices[slot])) {
      slot = i;
    }
  }
  released = std::move(voices[slot].stream);
  Renew(voices[slot]);
  return slot;
}

void Mixer::StartMusic(std::unique_ptr<SampleStream> stream, std::size_t fade, bool loop,
                       std::unique_ptr<SampleStream>& released) {
  const std::uint32_t slot = claimMusic(released);
  Voice& v = voices[slot];
  v.stream = std::move(stream);
  v.bus = Bus::Music;
  v.loop = loop;
  if (fade > 0) {
    v.fade = Fade::In;
    v.fadeFrames = fade;
  }
  v.playing = true;
  musicSlot = slot;
  musicGeneration = v.generation;
}

void Mixer::FadeOutMusic(std::size_t fade) {
  Voice* v = Live(musicSlot, musicGeneration);
  if (v == nullptr) {
    return;
  }
  if (fade == 0) {
    v->playing = false;
    return;
  }
  // From the gain it has now, so a fade-in cut short does not jump.
  double now = 1.0;
  if (v->fade == Fade::In) {
    now = static_cast<double>(std::min(v->fadeAt, v->fadeFrames)) /
          static_cast<double>(v->fadeFrames);
  } else if (v->fade == Fade::Out) {
    return;
  }
  v->fade = Fade::Out;
  v->fadeFrames = fade;
  v->fadeAt = static_cast<std::size_t>((1.0 - now) * static_cast<double>(fade));
}

void Mixer::Mix(float* out, std::size_t frames) {
  const std::lock_guard lock(mutex);
  const float master = busGain[static_cast<int>(Bus::Master)];
  for (Voice& v : voices) {
    if (!v.playing || v.followPaused) {
      continue;
    }
    const float g = v.gain * busGain[static_cast<int>(v.bus)] * master;
    if (v.stream) {
      mixStream(v, out, frames, g);
    } else {
      mixPcm(v, out, frames, g);
    }
  }
  for (std::size_t i = 0; i < frames * kMixChannels; ++i) {
    out[i] = std::clamp(out[i], -1.0F, 1.0F);
  }
}

// A stream pulled a scratch buffer at a time; a short pull is its end.
void Mixer::mixStream(Voice& v, float* out, std::size_t frames, float g) {
  for (std::size_t at = 0; at < frames && v.playing;) {
    const std::size_t want = std::min(frames - at, kScratchFrames);
    const std::size_t got = v.stream->Pull(scratch.data(), want, v.loop);
    addFrames(v, out + 2 * at, scratch.data(), got, 0, g);
    if (got < want) {
      v.playing = false;
    }
    at += got;
  }
}

// A sound from its place on, over the seam when it loops.
void Mixer::mixPcm(Voice& v, float* out, std::size_t frames, float g) {
  const float* data = v.pcm->samples.data();
  const std::size_t total = v.pcm->frames;
  for (std::size_t at = 0; at < frames && v.playing;) {
    if (v.frame >= total) {
      if (!v.loop || total == 0) {
        v.playing = false;
        break;
      }
      v.frame = 0;  // the seam: the next frame is the first, no gap
    }
    const std::size_t n = std::min(frames - at, total - v.frame);
    at += addFrames(v, out + 2 * at, data, n, v.frame, g);
  }
}

// Adds `n` frames of `data` from frame `from` into `out`, through the
// voice's gain, pan and fade; a fade-out that ends stops the voice.
// Returns the frames taken, and moves a sound's place on.
std::size_t Mixer::addFrames(Voice& v, float* out, const float* data, std::size_t n,
                             std::size_t from, float g) {
  const float gl = g * v.left;
  const float gr = g * v.right;
  std::size_t i = 0;
  for (float f = 1.0F; i < n && NextFadeGain(v, f); ++i) {
    out[2 * i] += data[2 * (from + i)] * gl * f;
    out[2 * i + 1] += data[2 * (from + i) + 1] * gr * f;
  }
  if (!v.stream) {
    v.frame += i;
  }
  return i;
}

}  // namespace sapling::audio::detail
