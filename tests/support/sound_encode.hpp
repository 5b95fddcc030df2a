#pragma once

// OGG Vorbis and FLAC files made by the tests themselves, encoded with
// libsndfile from samples they generate.

#include <sndfile.h>

#include <string>
#include <vector>

namespace sapling::test {

// Interleaved float samples of `channels` channels at `rate` into `path` in
// `format` (SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
// ...). False if the encoder refused.
inline bool Encode(const std::string& path, int format, const std::vector<float>& samples,
                   int channels, int rate) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    return false;
  }
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
  return sf_close(f) == 0 && ok;
}

}  // namespace sapling::test
