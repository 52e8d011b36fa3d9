// Where a microphone's sound comes from: a PulseAudio source or an ALSA
// device through libavdevice, or (in builds with test hooks) a synthetic
// microphone playing a tone. Device paths carry their backend:
// "pulse:<source>", "alsa:<device>", "synthetic:<name>".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "av_util.h"

namespace nls {

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // The next block of samples in the input's own format, its pts the time
  // its first sample was taken in microseconds of the media clock
  // (media_clock.h); false once the input has ended or failed.
  virtual bool Read(AVFrame* frame) = 0;
  virtual void Interrupt() = 0;
};

struct AudioDevice {
  std::string name;
  std::string path;
};

// The microphones: PulseAudio's sources (monitors of outputs left out), or
// ALSA's capture devices when no PulseAudio server answers. With test hooks
// and QUORVEX_TEST_MICROPHONES set, its synthetic microphones ("Tone;Other",
// paths "synthetic:<name>") take the place of the machine's.
std::vector<AudioDevice> ListMicrophones();

std::unique_ptr<AudioInput> OpenAudioInput(const std::string& path, int sample_rate,
                                           int channels, std::string* error);

#if QUORVEX_TEST_HOOKS
// A 440 Hz sine at a quarter of full scale, 16-bit, paced by the media clock
// (or its beeps, test_signal.h; its sample clock may run fast,
// QUORVEX_TEST_MICROPHONE_CLOCK).
std::unique_ptr<AudioInput> OpenToneInput(int sample_rate, int channels);
#endif

}  // namespace nls
