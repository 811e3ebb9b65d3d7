/*
 * Tests the VP8 IVF export end to end. Each test gives a frame ring a run flag, initialises
 * WebMExport with a size, rate and codec row, and starts its thread. It then fills ring slots with
 * drawn frames converted to I420, clears the run flag, waits for the thread and closes the
 * encoder. ReadIvf parses the file back into its 32-byte header and its records, whose rate,
 * count, time stamps, key frames and bytes are checked. Refused sizes, codecs and paths are
 * checked through level-3 log texts and the absence of the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "tests/video/VideoTestSupport.h"
#include "video/WebMExport.h"

namespace {

namespace fs = std::filesystem;

// One frame record: a 12-byte record header holding the payload size and a 64-bit time stamp, both
// little-endian, then the payload.
struct IvfRecord {
    uint32_t size;
    int64_t pts;
    bool key;  // VP8: bit 0 of the first byte clear
};

struct IvfFile {
    std::vector<uint8_t> header;
    std::vector<IvfRecord> records;
};

// The file is read whole; one shorter than 32 bytes gives an empty header and no records. Records
// are walked by their stated sizes, so a last record whose payload runs past the end is still
// listed and counted.
IvfFile ReadIvf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IvfFile f;
    if (d.size() < 32)
        return f;
    f.header.assign(d.begin(), d.begin() + 32);
    auto u32 = [&](size_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24; };
    for (size_t at = 32; at + 12 <= d.size();) {
        // The stamp's low half is at offset 4 and its high half at offset 8, so bytes 01 00 00 00
        // 00 00 00 00 give 1.
        IvfRecord r{u32(at), int64_t(u32(at + 4)) | int64_t(u32(at + 8)) << 32, false};
        // An empty record, or one whose payload would start at the file's end, is never taken for
        // a key frame.
        r.key = r.size > 0 && at + 12 < d.size() && (d[at + 12] & 1) == 0;
        f.records.push_back(r);
        at += 12 + r.size;
    }
    return f;
}

// Little-endian field of a full 32-byte header. The tests read offset 16 as the rate, 20 as the
// scale and 24 as the frame count.
uint32_t HeaderField(const IvfFile& f, size_t at)
{
    return uint32_t(f.header[at]) | uint32_t(f.header[at + 1]) << 8 | uint32_t(f.header[at + 2]) << 16 |
           uint32_t(f.header[at + 3]) << 24;
}

// Owns the ring, its run flag and the encoder. The ring is given the flag before it is reset.
struct EncoderFixture : videotest::LogFixture {
    std::string dir = testmedia::ScratchDir("encoder");
    std::string path = dir + "/out.ivf";
    FrameRing ring;
    std::atomic<bool> running{true};
    WebMExport encoder;
    FrameInfo info;

    void SetUp() override
    {
        LogFixture::SetUp();
        ring.runFlag = &running;
        ring.Reset();
    }
    // Runs after a failed assertion too, so a test that stopped inside Encode still has its thread
    // waited for before the members are destroyed.
    void TearDown() override
    {
        running = false;
        encoder.WaitForEnd();
        encoder.CloseEncoder();
        LogFixture::TearDown();
    }
    // Sets an exact 25/1 rate. Row 1 is the VP8 row the tests expect.
    int Init(int w, int h, const ExportCodec& row = ExportCodecs[1])
    {
        info.width = w;
        info.height = h;
        info.fps = 25;
        info.rateNum = 25;
        info.rateDen = 1;
        return encoder.InitEncoder(path.c_str(), &info, &row, &ring);
    }
    // Encodes `count` frames through the thread and closes the file.
    void Encode(int count)
    {
        // One scaler context is reused for every frame and freed once. Clearing `running` after
        // the last commit is what ends the thread's loop. The header's frame count is read only
        // after CloseEncoder.
        encoder.start();
        testmedia::ClipSpec clipSpec;
        clipSpec.width = info.width;
        clipSpec.height = info.height;
        SwsContext* context = nullptr;
        for (int i = 0; i < count; ++i) {
            cv::Mat* slot = ring.AcquireWriteSlot();
            // An ASSERT here returns from Encode only; TearDown still ends the thread.
            ASSERT_NE(slot, nullptr);
            ASSERT_TRUE(ConvertToI420(testmedia::DrawFrame(clipSpec, i), info.width, info.height, &context, *slot));
            ring.CommitWrite();
        }
        sws_freeContext(context);
        running = false;
        encoder.WaitForEnd();
        encoder.CloseEncoder();
    }
};

struct RateCase {
    int width, height;
    unsigned kbits;
};

class BitRate : public EncoderFixture, public ::testing::WithParamInterface<RateCase> {};

// The VP8 row's 3000 kbit/s are for 1920 x 1080 and scale with the pixel count.
TEST_P(BitRate, ScalesWithThePixelCount)
{
    // The target is 3000 times the pixel share of 1920 x 1080, rounded down with a floor of 1. For
    // 1280 x 720: 921600 / 2073600 x 3000 = 1333.3, giving 1333. For 16 x 16: 0.37, giving 1.
    const RateCase c = GetParam();
    ASSERT_EQ(Init(c.width, c.height), 0);
    EXPECT_EQ(encoder.config.rc_target_bitrate, c.kbits);
    EXPECT_EQ(encoder.config.g_threads, 4u);
    EXPECT_EQ(encoder.config.g_lag_in_frames, 0u);
    EXPECT_EQ(encoder.config.rc_end_usage, VPX_VBR);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BitRate,
                         ::testing::Values(RateCase{1920, 1080, 3000}, RateCase{1280, 720, 1333},
                                           RateCase{640, 480, 444}, RateCase{320, 180, 83},
                                           // never 0, which makes a file no player reads
                                           RateCase{16, 16, 1}, RateCase{24, 24, 1}));

struct SizeCase {
    int width, height;
};

class RefusedSize : public EncoderFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RefusedSize, IsLoggedAndCreatesNoFile)
{
    const SizeCase c = GetParam();
    // An odd width or height is refused as well as zero or negative ones. No file and a closed
    // encoder show that the check comes before the file is opened.
    EXPECT_EQ(Init(c.width, c.height), -1);
    EXPECT_EQ(Texts(3), QStringList{QString("Invalid frame size: %1 x %2").arg(c.width).arg(c.height)});
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(encoder.encoderOpen);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedSize,
                         ::testing::Values(SizeCase{1280, 721}, SizeCase{1279, 720}, SizeCase{0, 0},
                                           SizeCase{-2, 360}));

TEST_F(EncoderFixture, ACodecWithoutEncoderIsRefused)
{
    // Row 0 names a codec with no encoder.
    EXPECT_EQ(Init(640, 360, ExportCodecs[0]), -1);
    EXPECT_EQ(Texts(3), QStringList{"Unsupported codec."});
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(EncoderFixture, AnUnwritableFileIsRefused)
{
    path = "/nonexistent/out.ivf";
    // Whatever the failed open prints to stderr is captured and dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Init(640, 360), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Texts(3), QStringList{"Failed to open /nonexistent/out.ivf for writing."});
}

TEST_F(EncoderFixture, AnEmptyEndedRingLeavesTheHeaderOnly)
{
    ASSERT_EQ(Init(64, 48), 0);
    // The flag is cleared before the thread starts, so it finds an ended ring: only the header is
    // written, with a count of 0.
    running = false;
    Encode(0);
    const IvfFile f = ReadIvf(path);
    ASSERT_EQ(f.header.size(), 32u);
    EXPECT_EQ(HeaderField(f, 24), 0u);
    EXPECT_TRUE(f.records.empty());
}

// One record per frame, time stamps 0, 1, 2 in units of one frame at the
// source's exact rate, all of them counted in the header.
TEST_F(EncoderFixture, RecordsAreOneFrameApartAtTheExactRate)
{
    // The header takes rateNum/rateDen exactly, not `fps`. Stamps 0 to 11 are in units of
    // 1001/30000 s, one per frame.
    info.rateNum = 30000;
    info.rateDen = 1001;
    info.fps = 29;
    info.width = 64;
    info.height = 48;
    ASSERT_EQ(encoder.InitEncoder(path.c_str(), &info, &ExportCodecs[1], &ring), 0);
    Encode(12);
    const IvfFile f = ReadIvf(path);
    ASSERT_EQ(f.records.size(), 12u);
    EXPECT_EQ(HeaderField(f, 16), 30000u) << "rate";
    EXPECT_EQ(HeaderField(f, 20), 1001u) << "scale";
    EXPECT_EQ(HeaderField(f, 24), 12u) << "count";
    // Bytes 8 to 11 name the codec.
    EXPECT_EQ(std::string(f.header.begin() + 8, f.header.begin() + 12), "VP80");
    for (size_t i = 0; i < f.records.size(); ++i)
        EXPECT_EQ(f.records[i].pts, int64_t(i));
}

TEST_F(EncoderFixture, AKeyFrameIntervalForcesKeyFrames)
{
    ASSERT_EQ(Init(64, 48), 0);
    // Of 25 frames, only 0, 10 and 20 may be key frames; every other frame being non-key shows no
    // extra key frames.
    encoder.keyframeInterval = 10;
    Encode(25);
    const IvfFile f = ReadIvf(path);
    ASSERT_EQ(f.records.size(), 25u);
    for (size_t i = 0; i < f.records.size(); ++i)
        EXPECT_EQ(f.records[i].key, i % 10 == 0) << i;
}

// Threads that keep every core busy for as long as the object lives, as
// other programs on a loaded machine do.
class BusyCores {
public:
    // At least two threads, even where hardware_concurrency reports 0. Adding each spin count to
    // the atomic `sink` gives the loop an effect outside its thread.
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            threads.emplace_back([this] {
                unsigned long spins = 0;
                while (!stop.load(std::memory_order_relaxed))
                    ++spins;
                sink += spins;
            });
    }
    ~BusyCores()
    {
        // Without setting `stop` first, each join would wait forever.
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> sink{0};
    std::vector<std::thread> threads;
};

// An unopenable file gives an empty string.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The export does not depend on how busy the machine is: the same frames
// give the same file, byte for byte, on a quiet machine and while every core
// is kept busy, where an encoder that chose its speed from the time each
// frame took would take more than the 40 ms of a frame and choose otherwise.
TEST(EncoderOutput, TheSameFramesGiveTheSameFileOnABusyMachine)
{
    const std::string dir = testmedia::ScratchDir("encoder_same");
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 320;
    clipSpec.height = 240;
    clipSpec.shake = true;
    clipSpec.objectSpeed = 4;
    // The pictures are converted once, so every run encodes identical input.
    std::vector<cv::Mat> pictures(24);
    SwsContext* context = nullptr;
    for (size_t i = 0; i < pictures.size(); ++i)
        ASSERT_TRUE(ConvertToI420(testmedia::DrawFrame(clipSpec, int(i)), clipSpec.width, clipSpec.height, &context,
                                  pictures[i]));
    sws_freeContext(context);
    // Each run has its own ring, flag and encoder. An init or close failure gives an empty string.
    auto encode = [&](const std::string& path) {
        FrameRing ring;
        std::atomic<bool> running{true};
        ring.runFlag = &running;
        ring.Reset();
        FrameInfo info;
        info.width = clipSpec.width;
        info.height = clipSpec.height;
        info.fps = 25;
        info.rateNum = 25;
        info.rateDen = 1;
        WebMExport encoder;
        if (encoder.InitEncoder(path.c_str(), &info, &ExportCodecs[1], &ring) != 0)
            return std::string();
        encoder.start();
        for (const cv::Mat& picture : pictures) {
            cv::Mat* slot = ring.AcquireWriteSlot();
            // A null slot means the ring no longer takes frames; the record counts checked
            // afterwards show any frames lost.
            if (!slot)
                break;
            picture.copyTo(*slot);
            ring.CommitWrite();
        }
        running = false;
        encoder.WaitForEnd();
        return encoder.CloseEncoder() ? FileBytes(path) : std::string();
    };
    const std::string quiet = encode(dir + "/quiet.ivf");
    // The quiet file must hold all 24 records, or the byte comparisons would prove nothing.
    ASSERT_EQ(ReadIvf(dir + "/quiet.ivf").records.size(), pictures.size());
    std::string busy;
    {
        // The load lives only for this block, so its threads are joined before the third run.
        BusyCores load;
        busy = encode(dir + "/busy.ivf");
    }
    EXPECT_EQ(ReadIvf(dir + "/busy.ivf").records.size(), pictures.size());
    EXPECT_TRUE(busy == quiet) << "the file depends on the machine's load";
    // A second quiet run shows the output repeats regardless of load.
    EXPECT_TRUE(encode(dir + "/again.ivf") == quiet) << "two runs on a quiet machine differ";
}

}  // namespace
