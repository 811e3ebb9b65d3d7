#pragma once
// IVF file writer: a 32-byte file header, then one 12-byte record header and
// the compressed bytes per frame, all numbers little-endian.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <vpx/vpx_encoder.h>

struct VpxRational {
    int32_t numerator;
    int32_t denominator;
};

struct VpxVideoInfo {
    uint32_t fourcc;  // four bytes in file order
    int32_t frameWidth;
    int32_t frameHeight;
    VpxRational timeBase;  // rate = denominator, scale = numerator
};

struct VpxVideoWriter {
    VpxVideoInfo info;
    FILE* file;
    int32_t frameCount;

    // Creates the file and writes a header with count 0; null on failure.
    static VpxVideoWriter* Open(const char* path, const VpxVideoInfo* info);
    // 1 written, 0 failed (the count is unchanged then).
    static int WriteFrame(VpxVideoWriter* writer, const uint8_t* data, size_t size, int64_t pts);
    // Rewrites the header with the final count, closes and frees; 1 when
    // every byte reached the file, 0 when a write or the close failed (errno
    // tells why then).  Null is ignored (1).
    static int Close(VpxVideoWriter* writer);
    // false when the header could not be written.
    static bool WriteHeader(FILE* file, const VpxVideoInfo* info, int frameCount);
};

// These three return false when the bytes could not be written.
bool WriteIvfFileHeader(FILE* file, const vpx_codec_enc_cfg_t* config, uint32_t fourcc, int frameCount);
bool WriteIvfFileHeaderWithVideoInfo(FILE* file, uint32_t fourcc, int frameCount, int width, int height,
                                     vpx_rational_t timeBase);
bool WriteIvfFrameHeader(FILE* file, int64_t pts, size_t frameSize);
