/*
 * Tests VpxVideoWriter's IVF output byte for byte, together with the encoder table lookups. Header
 * and Record rebuild the expected little-endian layout. That layout is a 32-byte header starting
 * with DKIF, followed for each frame by a 12-byte record of payload length and 64-bit time stamp,
 * then the payload. A writer is opened, given frames and closed, and the header's frame count
 * stays 0 until Close rewrites it. The failure tests use an unwritable path and /dev/full to check
 * what Open, WriteFrame and Close return.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestMedia.h"
#include "video/EncoderEntry.h"
#include "video/VpxVideoWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The extra parentheses around the first iterator stop the line from parsing as a function
// declaration; a file that cannot be opened gives empty bytes.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the low 16 bits are kept, least significant byte first; for example, 70000 = 0x11170 is
// written as 0x70, 0x11, which reads back as 4464.
void Append16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Append32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// The fields are DKIF, version 0, header length 32, fourcc VP80, width, height, rate, scale, frame
// count and four zero bytes: 4+2+2+4+2+2+4+4+4+4 = 32 bytes.
Bytes Header(uint32_t width, uint32_t height, uint32_t rate, uint32_t scale, uint32_t count)
{
    Bytes b = {'D', 'K', 'I', 'F'};
    Append16(b, 0);
    Append16(b, 32);
    b.insert(b.end(), {'V', 'P', '8', '0'});
    Append16(b, width);
    Append16(b, height);
    Append32(b, rate);
    Append32(b, scale);
    Append32(b, count);
    Append32(b, 0);
    return b;
}

// A record is the payload size, the time stamp's low and high 32-bit halves, and then size copies
// of fill; for example, Record(100, 0, 0xAA) is 12 + 100 = 112 bytes.
Bytes Record(uint32_t size, uint64_t pts, uint8_t fill)
{
    Bytes b;
    Append32(b, size);
    Append32(b, uint32_t(pts));
    Append32(b, uint32_t(pts >> 32));
    b.insert(b.end(), size, fill);
    return b;
}

struct IvfFixture : ::testing::Test {
    std::string path = testmedia::ScratchDir("ivf") + "/out.ivf";
    // The rate pair {1001, 30000} appears in the header as rate 30000 followed by scale 1001.
    VpxVideoInfo info{FindEncoderByName("vp8")->fourcc, 640, 360, {1001, 30000}};
};

TEST_F(IvfFixture, AFileWithoutFramesIsTheHeaderWithCountZero)
{
    VpxVideoWriter* w = VpxVideoWriter::Open(path.c_str(), &info);
    ASSERT_NE(w, nullptr);
    VpxVideoWriter::Close(w);
    EXPECT_EQ(ReadFile(path), Header(640, 360, 30000, 1001, 0));
}

TEST_F(IvfFixture, RecordsFollowTheHeaderAndClosingWritesTheCount)
{
    VpxVideoWriter* w = VpxVideoWriter::Open(path.c_str(), &info);
    ASSERT_NE(w, nullptr);
    const Bytes a(100, 0xAA), c(7, 0xCC);
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, a.data(), a.size(), 0), 1);
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, nullptr, 0, 1), 1);
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, c.data(), c.size(), 2), 1);
    // Flushing the writer's stdio buffer lets the file be read mid-write: 32 + (12+100) + (12+0) +
    // (12+7) = 175 bytes.
    std::fflush(w->file);
    Bytes open = ReadFile(path);
    ASSERT_EQ(open.size(), 175u);
    EXPECT_EQ(Bytes(open.begin(), open.begin() + 32), Header(640, 360, 30000, 1001, 0)) << "count 0 while writing";
    VpxVideoWriter::Close(w);

    // Closing rewrites only the count field, here to 3, and leaves the records as they were.
    Bytes expected = Header(640, 360, 30000, 1001, 3);
    for (const Bytes& r : {Record(100, 0, 0xAA), Record(0, 1, 0), Record(7, 2, 0xCC)})
        expected.insert(expected.end(), r.begin(), r.end());
    EXPECT_EQ(ReadFile(path), expected) << "only the header changes on closing";
}

TEST_F(IvfFixture, WideTimeStampsAndSizesKeepTheirBits)
{
    info.frameWidth = 70000;  // only the low 16 bits fit
    VpxVideoWriter* w = VpxVideoWriter::Open(path.c_str(), &info);
    ASSERT_NE(w, nullptr);
    const uint8_t byte = 0x5A;
    // A stamp of 2^32 has a zero low word and 1 in the high word, so losing the high half would
    // show.
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, &byte, 1, int64_t(1) << 32), 1);
    VpxVideoWriter::Close(w);
    Bytes expected = Header(70000 & 0xFFFF, 360, 30000, 1001, 1);
    const Bytes r = Record(1, uint64_t(1) << 32, 0x5A);
    expected.insert(expected.end(), r.begin(), r.end());
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(IvfFixture, AnUnwritablePathGivesNoWriter)
{
    // Captures the message that Open prints for a path it cannot create.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VpxVideoWriter::Open("/nonexistent/dir/out.ivf", &info), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/nonexistent/dir/out.ivf can't be written to.\n");
    VpxVideoWriter::Close(nullptr);  // accepted and ignored
}

// A full disk (here /dev/full, where every write fails with ENOSPC) shows at
// the latest when the buffered bytes go out: the frame or the close fails.
TEST_F(IvfFixture, AFullDiskFailsTheFramesOrTheClose)
{
    VpxVideoWriter* w = VpxVideoWriter::Open("/dev/full", &info);
    ASSERT_NE(w, nullptr) << "the header is still buffered";
    const Bytes small(10, 0x11), large(1 << 16, 0x22);
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, small.data(), small.size(), 0), 1) << "buffered";
    // A 64 KiB payload forces a write through to /dev/full, which fails, so WriteFrame returns 0
    // and frameCount stays at the one frame that succeeded.
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, large.data(), large.size(), 1), 0);
    EXPECT_EQ(w->frameCount, 1);
    EXPECT_EQ(VpxVideoWriter::Close(w), 0);

    // This time the only frame fits in the buffer, so the error first shows up at Close.
    w = VpxVideoWriter::Open("/dev/full", &info);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, small.data(), small.size(), 0), 1);
    EXPECT_EQ(VpxVideoWriter::Close(w), 0) << "the bytes still in the buffer cannot be written";
}

TEST_F(IvfFixture, ClosingAWrittenFileSucceeds)
{
    VpxVideoWriter* w = VpxVideoWriter::Open(path.c_str(), &info);
    ASSERT_NE(w, nullptr);
    const Bytes a(100, 0xAA);
    EXPECT_EQ(VpxVideoWriter::WriteFrame(w, a.data(), a.size(), 0), 1);
    // Close returns 1 for a successful close, and also for a null writer.
    EXPECT_EQ(VpxVideoWriter::Close(w), 1);
    EXPECT_EQ(VpxVideoWriter::Close(nullptr), 1);
}

// Each case pairs a name with the table row FindEncoderByName should return, or -1 where it should
// find nothing.
struct LookUp {
    const char* name;
    int row;  // -1: none
};

class EncoderTable : public ::testing::TestWithParam<LookUp> {};

TEST_P(EncoderTable, FindsByExactName)
{
    const LookUp c = GetParam();
    EXPECT_EQ(FindEncoderByName(c.name), c.row < 0 ? nullptr : EncoderAt(c.row));
}

// Names must match exactly, so a different case, a trailing space, an empty name or an unknown
// name finds no row.
INSTANTIATE_TEST_SUITE_P(Names, EncoderTable,
                         ::testing::Values(LookUp{"vp8", 0}, LookUp{"vp9", 1}, LookUp{"mpeg4", -1}, LookUp{"", -1},
                                           LookUp{"VP8", -1}, LookUp{"vp8 ", -1}));

TEST(EncoderTableRows, HoldTheVpxEncodersInOrder)
{
    ASSERT_EQ(EncoderCount(), 2);
    EXPECT_STREQ(EncoderAt(0)->name, "vp8");
    // The fourcc's four bytes, read in memory order, must spell VP80 and VP90.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&EncoderAt(0)->fourcc), 4), "VP80");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&EncoderAt(1)->fourcc), 4), "VP90");
    // Each row's getInterface gives its own non-null encoder interface.
    EXPECT_NE(EncoderAt(0)->getInterface(), nullptr);
    EXPECT_NE(EncoderAt(0)->getInterface(), EncoderAt(1)->getInterface());
}

}  // namespace
