// Fill elements for AAC frames: a frame of silence is a few bytes, and
// players that read a live stream in blocks of a fixed size (libVLC) wait
// far longer for a stream whose sound is that small than for one with
// sound. Silence padded to the sound's bit rate reads as every other stream.
#pragma once

#include "av_util.h"

namespace nls {

// Grows an AAC raw data block to `bytes` (or a byte short of it) with a
// fill element before its end marker, as decoders skip it. False, with the
// frame unchanged, when it is not shorter or has no end marker at its end.
bool PadAacFrame(AVPacket* packet, int bytes);

}  // namespace nls
