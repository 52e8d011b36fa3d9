#include "media_probe.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "test_process.h"

namespace nlstest {

Json::Value Probe(const std::string& file) {
  int code = -1;
  const std::string out = qvxtest::RunProgram(
      {"/usr/bin/timeout", "60", "/usr/bin/ffprobe", "-v", "error", "-count_frames",
       "-show_streams", "-show_format", "-of", "json", file},
      {}, &code);
  Json::Value root;
  Json::Reader reader;
  if (code != 0 || !reader.parse(out, root)) return Json::Value();
  return root;
}

Json::Value StreamOf(const Json::Value& probe, const std::string& type) {
  for (const Json::Value& stream : probe["streams"])
    if (stream["codec_type"].asString() == type) return stream;
  return Json::Value();
}

bool CaptureLive(const std::string& url, int seconds, const std::string& file) {
  int code = -1;
  qvxtest::RunProgram({"/usr/bin/timeout", std::to_string(seconds + 30), "/usr/bin/ffmpeg",
                       "-nostdin", "-v", "error", "-rw_timeout", "15000000", "-i", url, "-t",
                       std::to_string(seconds), "-c", "copy", "-y", file},
                      {}, &code);
  return code == 0;
}

double CountedFps(const Json::Value& probe) {
  const Json::Value video = StreamOf(probe, "video");
  const double frames = std::atof(video["nb_read_frames"].asString().c_str());
  // FLV gives no duration a stream, only the file's.
  double duration = std::atof(video["duration"].asString().c_str());
  // A live reader may get sound before the first key frame: count from the video's start.
  if (duration <= 0)
    duration = std::atof(probe["format"]["duration"].asString().c_str()) -
               std::atof(video["start_time"].asString().c_str());
  return duration > 0 ? frames / duration : 0;
}

double TimestampFps(const std::string& file) {
  int code = -1;
  const std::string out = qvxtest::RunProgram(
      {"/usr/bin/timeout", "60", "/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
       "-show_entries", "packet=pts_time", "-of", "csv=p=0", file},
      {}, &code);
  if (code != 0) return 0;
  std::vector<double> times;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
  if (times.size() < 10) return 0;
  std::sort(times.begin(), times.end());  // packets come in decoding order
  std::vector<double> steps;
  for (size_t i = 1; i < times.size(); ++i) steps.push_back(times[i] - times[i - 1]);
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const double step = steps[steps.size() / 2];
  return step > 0 ? 1 / step : 0;
}

}  // namespace nlstest
