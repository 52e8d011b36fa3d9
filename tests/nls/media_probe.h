// Reading streams and files back with FFmpeg's command-line tools.
#pragma once

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

namespace nlstest {

// ffprobe's streams and format of a file (frames counted); null when it
// cannot be read.
Json::Value Probe(const std::string& file);
// The stream of `name` ("video" or "audio") in a Probe result; null when none.
Json::Value StreamOf(const Json::Value& probe, const std::string& type);
// Copies `seconds` of a live stream into `file` as a low-delay reader would;
// false when nothing could be read.
bool CaptureLive(const std::string& url, int seconds, const std::string& file);
// Frames per second of a probed file's video (counted frames / duration).
// Only for a stream written from frames made at their rate: a live push on
// a loaded machine drops frames and is judged by TimestampFps.
double CountedFps(const Json::Value& probe);
// Frames per second of a file's video judged by its timestamps: one over the
// median step from one frame to the next, so that frames a loaded machine
// did not send leave gaps the rate passes over. 0 when it holds fewer than
// ten frames.
double TimestampFps(const std::string& file);

// Where the test sources' clapperboard shows in a file (seconds of its
// time stamps): pictures turning white, and sound setting in after a pause.
struct Onsets {
  std::vector<double> flashes;
  std::vector<double> beeps;
};
// Decodes the file; false when it cannot be read.
bool FindOnsets(const std::string& file, Onsets* onsets);
// The loudest sample of the file's sound (full scale 1), and how many
// seconds of sound it holds; false when it cannot be read.
bool MeasureSound(const std::string& file, double* peak, double* seconds);
// What the packets of a file hold: bits a second of each kind (0 without
// it) and the times of the video's key frames.
struct PacketSummary {
  double video_bits_per_second = 0;
  double sound_bits_per_second = 0;
  std::vector<double> key_frames;
};
PacketSummary SummarizePackets(const std::string& file);
// Each flash with how far it lies after its beep (seconds; negative when the
// picture comes first), followed from the first beep on, so that an offset
// that grows slowly past a beep's spacing is still measured against its own
// beep (a flash more than half a second off the last offset has lost its
// beep and is left out).
std::vector<std::pair<double, double>> FlashOffsets(const Onsets& onsets);

}  // namespace nlstest
