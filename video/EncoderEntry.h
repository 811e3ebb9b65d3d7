#pragma once
// The libvpx encoders the export can find by name.
#include <cstdint>

#include <vpx/vpx_encoder.h>

struct EncoderEntry {
    const char* name;
    uint32_t fourcc;  // four bytes in file order
    vpx_codec_iface_t* (*getInterface)();
};

int EncoderCount();
const EncoderEntry* EncoderAt(int index);
// The first entry whose name equals `name` exactly, or null.
const EncoderEntry* FindEncoderByName(const char* name);
