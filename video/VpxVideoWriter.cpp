/*
 * Writes IVF files. Open creates the file and writes a 32-byte header whose frame count is 0.
 * WriteFrame appends a 12-byte record header and the compressed bytes for each frame and counts
 * the frames it wrote. Close flushes, seeks back to the start and writes the header again with the
 * final count, then closes the file and frees the writer. Calls go Open, any number of WriteFrame,
 * then one Close.
 */
#include "video/VpxVideoWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Low byte first; bits above 16 are dropped, so Put32 passes v >> 16 for its upper half:
// 0x01020304 becomes bytes 04 03 02 01.
void Put16(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v)
{
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

}  // namespace

bool WriteIvfFileHeaderWithVideoInfo(FILE* file, uint32_t fourcc, int frameCount, int width, int height,
                                     vpx_rational_t timeBase)
{
    // Bytes 4-5 hold version 0 and 6-7 the header length 32; the initializer zeroes every byte not
    // set below.
    uint8_t header[32] = {'D', 'K', 'I', 'F'};
    Put16(header + 4, 0);
    Put16(header + 6, 32);
    std::memcpy(header + 8, &fourcc, 4);  // already in file order
    Put16(header + 12, static_cast<uint32_t>(width));
    Put16(header + 14, static_cast<uint32_t>(height));
    // Rate (den) comes before scale (num): a 1/30 time base is written as 30, then 1.
    Put32(header + 16, static_cast<uint32_t>(timeBase.den));
    Put32(header + 20, static_cast<uint32_t>(timeBase.num));
    Put32(header + 24, static_cast<uint32_t>(frameCount));
    Put32(header + 28, 0);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool WriteIvfFileHeader(FILE* file, const vpx_codec_enc_cfg_t* config, uint32_t fourcc, int frameCount)
{
    return WriteIvfFileHeaderWithVideoInfo(file, fourcc, frameCount, static_cast<int>(config->g_w),
                                    static_cast<int>(config->g_h), config->g_timebase);
}

bool WriteIvfFrameHeader(FILE* file, int64_t pts, size_t frameSize)
{
    uint8_t header[12];
    Put32(header, static_cast<uint32_t>(frameSize));
    // The 64-bit pts is split into two halves, low first: pts 5 gives 05 00 00 00 then 00 00 00
    // 00.
    Put32(header + 4, static_cast<uint32_t>(pts & 0xFFFFFFFF));
    Put32(header + 8, static_cast<uint32_t>(static_cast<uint64_t>(pts) >> 32));
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool VpxVideoWriter::WriteHeader(FILE* file, const VpxVideoInfo* info, int frameCount)
{
    vpx_codec_enc_cfg_t config;
    // Zeroed so that only g_w, g_h and g_timebase, the fields the IVF header reads, carry values.
    std::memset(&config, 0, sizeof config);
    config.g_w = static_cast<unsigned>(info->frameWidth);
    config.g_h = static_cast<unsigned>(info->frameHeight);
    config.g_timebase.num = info->timeBase.numerator;
    config.g_timebase.den = info->timeBase.denominator;
    return WriteIvfFileHeader(file, &config, info->fourcc, frameCount);
}

VpxVideoWriter* VpxVideoWriter::Open(const char* path, const VpxVideoInfo* info)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "%s can't be written to.\n", path);
        return nullptr;
    }
    auto* writer = static_cast<VpxVideoWriter*>(std::calloc(1, sizeof(VpxVideoWriter)));
    if (!writer) {
        std::fprintf(stderr, "Can't allocate VpxVideoWriter.\n");
        std::fclose(file);
        return nullptr;
    }
    writer->frameCount = 0;
    writer->info = *info;
    writer->file = file;
    if (!WriteHeader(file, info, 0)) {
        std::fclose(file);
        std::free(writer);
        return nullptr;
    }
    return writer;
}

int VpxVideoWriter::WriteFrame(VpxVideoWriter* writer, const uint8_t* data, size_t size, int64_t pts)
{
    if (!WriteIvfFrameHeader(writer->file, pts, size))
        return 0;
    // A zero-size frame writes only its record header and is still counted.
    if (size > 0 && std::fwrite(data, 1, size, writer->file) != size)
        return 0;
    ++writer->frameCount;
    return 1;
}

int VpxVideoWriter::Close(VpxVideoWriter* writer)
{
    if (!writer)
        return 1;
    // Buffered frames reach the disk here at the latest: a full disk shows in
    // the seek, the header or the close.  errno tells the first failure.
    int error = 0;
    // The new header is exactly 32 bytes, so writing it over the old one leaves the frame records
    // after it as they were. Because the conditions short-circuit, errno comes from the first step
    // that failed.
    if (std::fflush(writer->file) != 0 || std::fseek(writer->file, 0, SEEK_SET) != 0 ||
        !WriteHeader(writer->file, &writer->info, writer->frameCount))
        error = errno ? errno : EIO;
    if (std::fclose(writer->file) != 0 && error == 0)
        error = errno ? errno : EIO;
    std::free(writer);
    // errno is set even on success (to 0), so CloseEncoder's read of it just after Close sees this
    // call's result.
    errno = error;
    return error == 0 ? 1 : 0;
}
