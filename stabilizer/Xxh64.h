#pragma once
// XXH64, the 64-bit xxHash of a run of bytes, taken piece by piece: what a
// matching file records of its data file.  It reads eight bytes a step in
// four lanes, about ten times as fast as FNV-1a byte by byte, and gives the
// same value however the bytes are cut into pieces.
#include <cstddef>
#include <cstdint>

class Xxh64 {
public:
    explicit Xxh64(uint64_t seed = 0);
    void Add(const void* data, size_t size);
    // The hash of every byte added so far; more may be added after.
    uint64_t Value() const;

private:
    void Stripe(const unsigned char* p);

    uint64_t lanes[4];
    uint64_t seed;
    uint64_t total = 0;
    unsigned char held[32];  // bytes added that fill no stripe yet
    size_t heldSize = 0;
};
