#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "stabilizer/Xxh64.h"

namespace {

// Values of the reference implementation of XXH64.
struct KnownHash {
    std::string bytes;
    uint64_t seed;
    uint64_t hash;
};

// n bytes of a fixed pattern.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

const KnownHash kKnown[] = {
    {"", 0, 0xef46db3751d8e999ull},
    {"a", 0, 0xd24ec4f1a98c6e5bull},
    {"abc", 0, 0x44bc2cf5ad770999ull},
    {"Nobody inspects the spammish repetition", 0, 0xfbcea83c8a378bf1ull},
    {Pattern(4), 0, 0x9bb64b7d66ee9fdaull},
    {Pattern(8), 0, 0xdab99d95c6f90092ull},
    {Pattern(31), 0, 0xa2aa5f33cc4a6119ull},
    {Pattern(32), 0, 0x23c3c17ef790fd97ull},
    {Pattern(33), 0, 0x50a7cfc7ba588784ull},
    {Pattern(63), 0, 0x5e3e54b431c7493cull},
    {Pattern(64), 0, 0x0eb64b3ef6eeb01full},
    {Pattern(100), 0, 0xa61f8d4c170fe531ull},
    {Pattern(1000), 0, 0x5f235fa033f1a3fbull},
    {Pattern(100), 2654435761u, 0x86f549ede5ac87e2ull},
};

// The value is the reference's however the bytes arrive: whole, one at a
// time, or cut anywhere into two pieces.
TEST(Xxh64, GivesTheReferenceValueForAnyPieces)
{
    for (const KnownHash& k : kKnown) {
        SCOPED_TRACE(std::to_string(k.bytes.size()) + " bytes");
        Xxh64 whole(k.seed);
        whole.Add(k.bytes.data(), k.bytes.size());
        EXPECT_EQ(whole.Value(), k.hash);
        Xxh64 bytewise(k.seed);
        for (const char c : k.bytes)
            bytewise.Add(&c, 1);
        EXPECT_EQ(bytewise.Value(), k.hash);
        for (size_t cut = 0; cut <= k.bytes.size(); ++cut) {
            Xxh64 two(k.seed);
            two.Add(k.bytes.data(), cut);
            static_cast<void>(two.Value());  // asked between the pieces: changes nothing
            two.Add(k.bytes.data() + cut, k.bytes.size() - cut);
            ASSERT_EQ(two.Value(), k.hash) << "cut at " << cut;
        }
    }
}

}  // namespace
