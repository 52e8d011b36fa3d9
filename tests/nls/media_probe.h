// Reading streams and files back with FFmpeg's command-line tools.
#pragma once

#include <json/json.h>

#include <string>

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

}  // namespace nlstest
