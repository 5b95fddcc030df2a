/*
 * Turns a path into checked file bytes, and a stream into a finished block of samples.
 * ReadSoundFile bounds the file's size and claimed length; DecodeWhole then bounds what really
 * comes out, pulling into a buffer that MakeRoom grows until the stream runs dry.
 */
#include "audio/sound_load.hpp"

#include <algorithm>

#include "audio/sound_check.hpp"
#include "core/read_file.hpp"

namespace sapling::audio::detail {

namespace {

// Room for more frames in `pcm` when it is full: doubled, up to one frame
// past `most` so a sound that passes the bound is seen to.
core::Error MakeRoom(Pcm& pcm, std::size_t most) {
  if (pcm.frames < pcm.samples.size() / kMixChannels) {
    return core::NoError();
  }
  if (pcm.frames >= most) {
    return core::Error("it decodes to more than a sound may hold");
  }
  pcm.samples.resize(std::min(most + 1, pcm.frames * 2 + kScratchFrames) * kMixChannels);
  return core::NoError();
}

}  // namespace

core::Error ReadSoundFile(const std::string& path, double maxSeconds, std::string& bytes) {
  if (core::Error why =
          core::detail::ReadSmallFile(path, kMaxSoundFileBytes, "a sound file", bytes)) {
    return why;
  }
  SoundClaim claim;
  if (core::Error why = CheckSound(bytes, maxSeconds, claim)) {
    // The header check knows no path, so the name is added here; ReadSmallFile's errors already
    // carry it.
    return core::Error(core::detail::Quoted(path) + ": " + why.Message());
  }
  return core::NoError();
}

core::Error DecodeWhole(SampleStream& stream, double maxSeconds, Pcm& pcm) {
  const auto most = static_cast<std::size_t>((maxSeconds + 1.0) * kMixRate);
  pcm.frames = 0;
  pcm.samples.resize(
      std::min(most, static_cast<std::size_t>(stream.Seconds() * kMixRate) + kScratchFrames) *
      kMixChannels);
  for (;;) {
    if (core::Error full = MakeRoom(pcm, most)) {
      return full;
    }
    // MakeRoom leaves at least one free frame, so a short pull can mean just the end. A pull that
    // exactly fills the buffer goes round again.
    const std::size_t room = pcm.samples.size() / kMixChannels - pcm.frames;
    const std::size_t got =
        stream.Pull(pcm.samples.data() + pcm.frames * kMixChannels, room, false);
    pcm.frames += got;
    if (got < room) {
      break;
    }
  }
  if (pcm.frames == 0) {
    return core::Error("it decodes to no sound");
  }
  pcm.samples.resize(pcm.frames * kMixChannels);
  pcm.samples.shrink_to_fit();
  return core::NoError();
}

}  // namespace sapling::audio::detail
