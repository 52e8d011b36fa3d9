// Microphones through libavdevice's pulse and alsa inputs.
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "audio_input.h"
#include "media_clock.h"
#include "name_list.h"

namespace nls {

namespace {

constexpr char kPulse[] = "pulse:";
constexpr char kAlsa[] = "alsa:";
constexpr char kSynthetic[] = "synthetic:";
// A microphone that gives nothing for this long has ended.
constexpr int kStallMs = 5000;

// A string shorter than the prefix simply compares unequal.
bool HasPrefix(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Decodes the first stream of a libavdevice input. Open must succeed before Read, and Interrupt
// may be called from another thread.
class DeviceAudioInput : public AudioInput {
 public:
  bool Open(const char* backend, const std::string& device, int sample_rate, int channels,
            std::string* error) {
    EnsureDevicesRegistered();
    const AVInputFormat* format = av_find_input_format(backend);
    if (!format) {
      *error = std::string("no ") + backend + " input";
      return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "sample_rate", sample_rate, 0);
    av_dict_set_int(&options, "channels", channels, 0);
    AVFormatContext* ctx = avformat_alloc_context();
    // io_ is never armed here, so only Interrupt's abort can end a blocking call, including the
    // open itself.
    ctx->interrupt_callback = io_.Callback();
    // Never block in the device: a stop must not wait for a picture or
    // sound that may not come.
    ctx->flags |= AVFMT_FLAG_NONBLOCK;
    // On failure avformat_open_input frees ctx, so nothing is left to release.
    const int opened = avformat_open_input(&ctx, device.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0) {
      *error = "cannot open " + device + ": " + AvErrorText(opened);
      return false;
    }
    // Taking ownership here means every later failure closes the input through InputPtr.
    input_.reset(ctx);
    if (input_->nb_streams < 1 || input_->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
      *error = device + " has no sound";
      return false;
    }
    const AVStream* stream = input_->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
      *error = "cannot decode " + device;
      return false;
    }
    packet_ = NewPacket();
    return packet_ != nullptr;
  }

  bool Read(AVFrame* frame) override {
    for (;;) {
      const int got = avcodec_receive_frame(decoder_.get(), frame);
      if (got == 0) {
        // Its first sample was taken a block's length ago.
        frame->pts = MediaNowUs() -
                     (frame->sample_rate > 0 ? int64_t{frame->nb_samples} * 1000000 / frame->sample_rate : 0);
        return true;
      }
      // EOF or any decoder error ends the input.
      if (got != AVERROR(EAGAIN)) return false;
      // The next packet is fetched only after the decoder has no frame ready; a stall of kStallMs
      // or an abort ends Read.
      if (!ReadDevicePacket(input_.get(), packet_.get(), io_, kStallMs)) return false;
      const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
  }

  // Both ReadDevicePacket and the interrupt callback check this flag.
  void Interrupt() override { io_.abort = true; }

 private:
  IoDeadline io_;
  InputPtr input_;
  CodecPtr decoder_;
  PacketPtr packet_;
};

void ListBackend(const char* backend, const char* prefix, std::vector<AudioDevice>* out,
                 bool* answered) {
  *answered = false;
  const AVInputFormat* format = av_find_input_format(backend);
  if (!format) return;
  AVDeviceInfoList* list = nullptr;
  if (avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0) {
    // The list is freed on failure as well, since it may have been partly allocated.
    avdevice_free_list_devices(&list);
    return;
  }
  *answered = true;
  for (int i = 0; i < list->nb_devices; ++i) {
    const AVDeviceInfo* d = list->devices[i];
    if (!d->device_name || !*d->device_name) continue;
    const std::string name = d->device_name;
    // Monitors replay an output; "null" discards; neither is a microphone.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".monitor") == 0) continue;
    if (name == "null") continue;
    AudioDevice device;
    // The description is preferred as the shown name, with the raw device name as a fallback.
    device.name = d->device_description && *d->device_description ? d->device_description : name;
    device.path = prefix + name;
    out->push_back(device);
  }
  avdevice_free_list_devices(&list);
}

}  // namespace

std::vector<AudioDevice> ListMicrophones() {
  std::vector<AudioDevice> devices;
#if QUORVEX_TEST_HOOKS
  if (const char* names = std::getenv("QUORVEX_TEST_MICROPHONES")) {
    // Test names replace the machine's devices entirely, and no device registration takes place.
    for (const std::string& name : SplitNames(names)) devices.push_back({name, kSynthetic + name});
    return devices;
  }
#endif
  EnsureDevicesRegistered();
  bool pulse_answered = false;
  ListBackend("pulse", kPulse, &devices, &pulse_answered);
  if (!pulse_answered) {
    bool alsa_answered = false;
    ListBackend("alsa", kAlsa, &devices, &alsa_answered);
  }
  return devices;
}

std::unique_ptr<AudioInput> OpenAudioInput(const std::string& path, int sample_rate,
                                           int channels, std::string* error) {
  if (HasPrefix(path, kSynthetic)) {
#if QUORVEX_TEST_HOOKS
    // The name must still be in the environment list when the device is opened; without test
    // hooks, a synthetic path is always rejected.
    if (ListHasName(std::getenv("QUORVEX_TEST_MICROPHONES"), path.substr(std::strlen(kSynthetic))))
      return OpenToneInput(sample_rate, channels);
#endif
    *error = "no such microphone: " + path;
    return nullptr;
  }
  const char* backend = nullptr;
  std::string device;
  if (HasPrefix(path, kPulse)) {
    backend = "pulse";
    device = path.substr(std::strlen(kPulse));
  } else if (HasPrefix(path, kAlsa)) {
    backend = "alsa";
    device = path.substr(std::strlen(kAlsa));
  } else {
    *error = "not a microphone path: " + path;
    return nullptr;
  }
  auto input = std::make_unique<DeviceAudioInput>();
  if (!input->Open(backend, device, sample_rate, channels, error)) return nullptr;
  return input;
}

}  // namespace nls
