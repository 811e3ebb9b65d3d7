/*
 * Computes XXH64 piece by piece. Add keeps up to 31 bytes in held until a 32-byte stripe is
 * complete, and Stripe folds each full stripe into the four lanes through Round. Value merges the
 * lanes only when at least one stripe was taken, mixes in the total length, then mixes the held
 * tail in 8-, 4- and 1-byte steps and ends with an avalanche. Value changes no state, so it can be
 * called in the middle of a stream and adding can go on after.
 */
#include "stabilizer/Xxh64.h"

#include <cstring>

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;
constexpr size_t kStripe = 32;

uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian, as the hash is defined (and as this machine stores).
uint64_t Read64(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint64_t Round(uint64_t lane, uint64_t input) { return Rotl(lane + input * kPrime2, 31) * kPrime1; }

}  // namespace

// Each lane starts from the seed offset by the primes; the seed is kept as well because Value
// starts from it instead of the lanes when fewer than 32 bytes were added.
Xxh64::Xxh64(uint64_t seed)
    : lanes{seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1}, seed(seed)
{
}

void Xxh64::Stripe(const unsigned char* p)
{
    for (int i = 0; i < 4; ++i)
        lanes[i] = Round(lanes[i], Read64(p + 8 * i));
}

void Xxh64::Add(const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    total += size;
    // Example: with 20 bytes held, a 10-byte piece gives 30 < 32 and is only buffered; a 50-byte
    // piece instead takes fill = 12 to complete held, then one stripe straight from p, and keeps
    // the last 6 bytes.
    if (heldSize + size < kStripe) {
        // Skips the copy for an empty piece, which changes nothing but total.
        if (size > 0)
            std::memcpy(held + heldSize, p, size);
        heldSize += size;
        return;
    }
    if (heldSize > 0) {
        const size_t fill = kStripe - heldSize;
        std::memcpy(held + heldSize, p, fill);
        Stripe(held);
        p += fill;
        size -= fill;
        heldSize = 0;
    }
    // Whole stripes are hashed in place without copying; at most 31 bytes remain after this loop.
    for (; size >= kStripe; p += kStripe, size -= kStripe)
        Stripe(p);
    if (size > 0)
        std::memcpy(held, p, size);
    heldSize = size;
}

uint64_t Xxh64::Value() const
{
    uint64_t h;
    // Below 32 bytes in total no stripe was ever taken, so the lanes still hold their starting
    // values and the hash starts from the seed instead.
    if (total >= kStripe) {
        h = Rotl(lanes[0], 1) + Rotl(lanes[1], 7) + Rotl(lanes[2], 12) + Rotl(lanes[3], 18);
        for (const uint64_t lane : lanes)
            h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
    } else {
        h = seed + kPrime5;
    }
    h += total;
    // heldSize is always total mod 32 here. Example: 45 bytes leave 13 held, mixed as one 8-byte
    // step, one 4-byte step and one single byte.
    const unsigned char* p = held;
    size_t left = heldSize;
    for (; left >= 8; p += 8, left -= 8)
        h = Rotl(h ^ Round(0, Read64(p)), 27) * kPrime1 + kPrime4;
    if (left >= 4) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        h = Rotl(h ^ (uint64_t(w) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left)
        h = Rotl(h ^ (*p * kPrime5), 11) * kPrime1;
    // Final avalanche: each output bit comes to depend on every input bit.
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}
