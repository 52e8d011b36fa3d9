// The outputs alone: a recording file that ffprobe reads as the push sends
// it, and a push to a peer that is not there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "aac_encoder.h"
#include "h264_encoder.h"
#include "media_probe.h"
#include "picture_converter.h"
#include "stream_output.h"
#include "test_files.h"
#include "test_rtmp.h"

namespace {

// Feeds `seconds` of 20 fps video and tone into `output` as the live session does.
void FeedSeconds(nls::StreamOutput* output, nls::H264Encoder* video, nls::AacEncoder* audio,
                 int seconds) {
  nls::PictureConverter converter(320, 240);
  nls::FramePtr yuv = nls::NewFrame();
  nls::VideoPicture picture;
  std::vector<nls::PacketPtr> packets;
  std::vector<int16_t> block(nls::AacEncoder::kFrameSamples);
  int64_t samples = 0;
  for (int frame = 0; frame < seconds * 20; ++frame) {
    converter.ToPushSize(nullptr, &picture);
    // Sets the green byte of the first pixel on row frame % 240, so consecutive pictures differ.
    picture.bgra[(frame % 240) * 320 * 4 + 1] = 255;
    converter.ToYuv420(picture, yuv.get());
    packets.clear();
    // Each frame's time is frame * 50, the milliseconds between frames at 20 fps.
    video->Encode(yuv.get(), frame * 50, false, &packets);
    for (auto& p : packets) output->Submit(nls::StreamOutput::kVideo, p.get());
    // samples * 1000 / 44100 is the sound's length in ms. Blocks are added until it reaches the
    // end of this frame, (frame + 1) * 50, so the sound keeps pace with the video.
    while (samples * 1000 / 44100 < (frame + 1) * 50) {
      for (int i = 0; i < nls::AacEncoder::kFrameSamples; ++i)
        block[i] = static_cast<int16_t>(4000 * std::sin(2 * M_PI * 440 * double(samples + i) / 44100));
      packets.clear();
      audio->Encode(block.data(), samples, &packets);
      samples += nls::AacEncoder::kFrameSamples;
      for (auto& p : packets) output->Submit(nls::StreamOutput::kAudio, p.get());
    }
  }
}

TEST(FileOutput, WritesFlvAndMp4ThatFfprobeReadsAsH264AndAac) {
  qvxtest::TempDir dir("nls-out");
  for (const char* format : {"flv", "mp4"}) {
    SCOPED_TRACE(format);
    nls::H264Encoder video;
    nls::AacEncoder audio;
    std::string error;
    ASSERT_TRUE(video.Open(320, 240, 20, 92160, &error)) << error;
    ASSERT_TRUE(audio.Open(44100, 1, 64000, &error)) << error;
    const std::string file = dir.Sub(std::string("clip.") + format);
    nls::StreamOutput output;
    nls::StreamOutput::Options options;
    options.format = format;
    // private_file is what the 0600 check below looks for.
    options.private_file = true;
    ASSERT_TRUE(output.Open(file, options, video.context(), audio.context(), &error)) << error;
    bool failed = false;
    output.Start([&] { failed = true; });
    FeedSeconds(&output, &video, &audio, 3);
    EXPECT_TRUE(output.Close());
    EXPECT_FALSE(failed);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const Json::Value probe = nlstest::Probe(file);
    // ffprobe's name for the MP4 reader begins with "mov", so only the first three letters are
    // compared.
    EXPECT_EQ(probe["format"]["format_name"].asString().substr(0, 3),
              std::string(format) == "flv" ? "flv" : "mov");
    const Json::Value v = nlstest::StreamOf(probe, "video");
    const Json::Value a = nlstest::StreamOf(probe, "audio");
    EXPECT_EQ(v["codec_name"].asString(), "h264");
    EXPECT_EQ(v["width"].asInt(), 320);
    EXPECT_EQ(v["height"].asInt(), 240);
    // 3 s at 20 fps is 60 frames, each counted by -count_frames.
    EXPECT_EQ(v["nb_read_frames"].asString(), "60");
    EXPECT_NEAR(nlstest::CountedFps(probe), 20, 1);
    EXPECT_EQ(a["codec_name"].asString(), "aac");
    EXPECT_EQ(a["sample_rate"].asString(), "44100");
    EXPECT_EQ(a["channels"].asInt(), 1);
    EXPECT_NEAR(std::atof(probe["format"]["duration"].asString().c_str()), 3.0, 0.2);
  }
}

TEST(FileOutput, StartsAtAKeyFrameWithTimeFromZero) {
  qvxtest::TempDir dir("nls-out");
  nls::H264Encoder video;
  std::string error;
  ASSERT_TRUE(video.Open(320, 240, 20, 92160, &error));
  nls::StreamOutput output;
  nls::StreamOutput::Options options;
  ASSERT_TRUE(output.Open(dir.Sub("late.flv"), options, video.context(), nullptr, &error));
  output.Start(nullptr);
  nls::PictureConverter converter(320, 240);
  nls::FramePtr yuv = nls::NewFrame();
  nls::VideoPicture picture;
  converter.ToPushSize(nullptr, &picture);
  std::vector<nls::PacketPtr> packets;
  // Frames 0..9 are encoded before the recording "joins" at the key frame 10.
  for (int i = 0; i < 30; ++i) {
    converter.ToYuv420(picture, yuv.get());
    packets.clear();
    // Frame i gets time 1000 + 50i, and only frame 10 is asked to be a key frame.
    video.Encode(yuv.get(), 1000 + i * 50, i == 10, &packets);
    // Submitting from frame 5 on hands the output five frames before the key frame. The 20 frames
    // expected below are 10 through 29, and a start_time near 0 shows that frame 10's 1500 ms was
    // taken off.
    if (i >= 5)
      for (auto& p : packets) output.Submit(nls::StreamOutput::kVideo, p.get());
  }
  EXPECT_TRUE(output.Close());
  const Json::Value v = nlstest::StreamOf(nlstest::Probe(dir.Sub("late.flv")), "video");
  EXPECT_EQ(v["nb_read_frames"].asString(), "20");
  EXPECT_NEAR(std::atof(v["start_time"].asString().c_str()), 0.0, 0.001);
  // No audio encoder was given, so there is no audio stream and StreamOf returns null.
  EXPECT_EQ(nlstest::StreamOf(nlstest::Probe(dir.Sub("late.flv")), "audio"), Json::Value());
}

TEST(FileOutput, ARecordingTargetThatNamesAnotherProtocolIsNotWrittenTo) {
  qvxtest::TempDir dir("nls-out");
  nls::H264Encoder video;
  std::string error;
  ASSERT_TRUE(video.Open(320, 240, 20, 92160, &error));
  int pipe_fds[2];
  // With no byte in a non-blocking pipe, the read below returns -1 at once instead of waiting.
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
  // The private file's name is made in the working folder.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  nls::StreamOutput output;
  nls::StreamOutput::Options options;
  options.private_file = true;
  // The target names the pipe's write end by number through the pipe: protocol. Prepare must
  // succeed, but Connect must refuse it.
  ASSERT_TRUE(output.Prepare("pipe:" + std::to_string(pipe_fds[1]), options, video.context(), nullptr, &error));
  EXPECT_FALSE(output.Connect(&error));
  output.Close();
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  char byte;
  EXPECT_EQ(read(pipe_fds[0], &byte, 1), -1) << "the recording wrote into the pipe";
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(RtmpOutput, TheProtocolListHoldsForWhatTheAddressNames) {
  qvxtest::TempDir dir("nls-out");
  nls::H264Encoder video;
  std::string error;
  ASSERT_TRUE(video.Open(320, 240, 20, 92160, &error));
  const std::string victim = dir.Sub("notes.txt");
  qvxtest::WriteFile(victim, "notes");
  // Both an explicit file: address and a bare path are tried. With only rtmp, rtmps, tcp and tls
  // allowed, neither may open, and the file keeps its contents.
  for (const std::string& target : {"file:" + victim, victim}) {
    SCOPED_TRACE(target);
    nls::StreamOutput output;
    nls::StreamOutput::Options options;
    options.protocols = "rtmp,rtmps,tcp,tls";
    ASSERT_TRUE(output.Prepare(target, options, video.context(), nullptr, &error));
    EXPECT_FALSE(output.Connect(&error));
    output.Close();
    EXPECT_EQ(qvxtest::ReadFile(victim), "notes");
  }
}

TEST(RtmpOutput, APeerThatIsNotThereFailsTheOpenQuickly) {
  nls::H264Encoder video;
  std::string error;
  ASSERT_TRUE(video.Open(320, 240, 20, 92160, &error));
  // Nothing is expected to listen at this port, so the connection is refused quickly.
  const int port = qvxtest::FreeLocalPort();
  nls::StreamOutput output;
  nls::StreamOutput::Options options;
  // The 2 s I/O time-out bounds a connect that does hang; the 10 s check below allows for it.
  options.io_timeout_ms = 2000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(output.Open(qvxtest::RtmpUrl(port, "x"), options, video.context(), nullptr, &error));
  EXPECT_FALSE(error.empty());
  // Well within the time-out (connection refused); the bound stops a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
