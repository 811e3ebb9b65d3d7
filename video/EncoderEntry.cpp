/*
 * Keeps a fixed table of the libvpx VP8 and VP9 encoders, each with its name and four-character
 * code, which callers reach by index or by exact name.
 */
#include "video/EncoderEntry.h"

#include <cstring>

#include <vpx/vp8cx.h>

namespace {

// Packs the four characters with the first in the lowest byte, so "VP80" puts 'V' in bits 0 to 7
// and '0' in bits 24 to 31.
constexpr uint32_t FourCc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

const EncoderEntry kEncoders[] = {
    {"vp8", FourCc("VP80"), &vpx_codec_vp8_cx},
    {"vp9", FourCc("VP90"), &vpx_codec_vp9_cx},
};

}  // namespace

int EncoderCount() { return static_cast<int>(sizeof kEncoders / sizeof kEncoders[0]); }

// An index outside 0 to EncoderCount()-1 gives null.
const EncoderEntry* EncoderAt(int index) { return index >= 0 && index < EncoderCount() ? &kEncoders[index] : nullptr; }

const EncoderEntry* FindEncoderByName(const char* name)
{
    if (!name)
        return nullptr;
    // A linear, case-sensitive match on the name; no match gives null.
    for (int i = 0; i < EncoderCount(); ++i)
        if (std::strcmp(EncoderAt(i)->name, name) == 0)
            return EncoderAt(i);
    return nullptr;
}
