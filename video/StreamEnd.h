#pragma once
// Where a video stream ends, found at the file's end without reading the
// file through: for Matroska and WebM written live (to a pipe, as browser
// and screen recorders write them), which state no length.
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

// The latest time stamp, in the stream's time base, among the last video
// packets of `stream` in the file at `path`: those of the last cluster that
// holds any of its pictures, looked for in the file's last 32 MiB (another
// track, such as audio, may run on after the video's end).  AV_NOPTS_VALUE
// where none is found: not Matroska, no such cluster there, not a regular
// file, a failed read.
int64_t LastVideoStamp(const AVFormatContext* input, const AVStream* stream, const char* path);
