// Jumps to a frame (GotoFrame, as the preview and the graph's click make
// them): in every container the reader opens, a plain read gives the frames
// ffmpeg decodes and a jump shows the frame asked for, decodes no more than
// the group of pictures it lands in, and never uses what was learnt of
// another file put under the same name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "tests/support/CapturedStdout.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using testmedia::Container;
using videotest::Clip;
using videotest::Concatenated;
using videotest::Range;
using videotest::ReadNumbers;
using videotest::Remade;

// The clip every case is made from: 120 intra-coded pictures that carry
// their number.
std::string Source() { return testmedia::MakeClip(Clip(Container::AviMjpeg, 120)); }

// H.264 with a fixed group of pictures and the given number of B-frames, in
// the given format.
std::vector<std::string> H264(const char* format, int bFrames = 2)
{
    return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "25", "-keyint_min", "25", "-sc_threshold",
            "0", "-bf", std::to_string(bFrames), "-f", format};
}

// MPEG-4 Part 2 with two B-frames (as Xvid and DivX write it), a fixed group
// of pictures, in AVI.
std::vector<std::string> Mpeg4Avi()
{
    return {"-c:v", "mpeg4", "-q:v", "3", "-g", "25", "-bf", "2", "-sc_threshold", "1000000000", "-f", "avi"};
}

// 150 frames, for groups of pictures that do not all start alike.
std::string LongSource() { return testmedia::MakeClip(Clip(Container::AviMjpeg, 150)); }

// H.264 with open groups of pictures (x264's open-gop, B-pyramid, three
// B-frames in a fixed pattern), key frames forced at 33, 64, 96 and 126: in
// decoding order they are followed by 0, 2, 3 and 1 B-pictures shown before
// them, which refer to the group before.
std::vector<std::string> OpenGop(const char* format)
{
    return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-bf", "3", "-g", "250", "-sc_threshold", "0",
            "-force_key_frames", "1.32,2.56,3.84,5.04", "-x264-params", "open-gop=1:b-pyramid=normal:b-adapt=0",
            "-f", format};
}

// MPEG-1 or MPEG-2 video with two B-frames and a group of pictures every 25
// frames, open as the encoder makes them, in the given format.
std::vector<std::string> Mpeg12(const char* codec, const char* format)
{
    return {"-c:v", codec, "-q:v", "3", "-bf", "2", "-g", "25", "-f", format};
}

// Frames first..first+count-1 of the source as a recording of its own in
// MPEG-TS, its time stamps starting at zero as every camcorder file's do.
std::string Recording(int first, int count)
{
    std::vector<std::string> args = {"-vf",
                                     "select='between(n\\," + std::to_string(first) + "\\," +
                                         std::to_string(first + count - 1) + ")',setpts=PTS-STARTPTS"};
    const std::vector<std::string> encode = H264("mpegts");
    args.insert(args.end(), encode.begin(), encode.end());
    return Remade(Source(), "recording_" + std::to_string(first) + "_" + std::to_string(count) + ".ts", args);
}

// Two recordings of 60 frames joined with cat: the time stamps of both
// start at zero.
std::string JoinedAtZero()
{
    const std::string first = Recording(0, 60), second = Recording(60, 60);
    if (first.empty() || second.empty())
        return std::string();
    return testmedia::MakeMediaFile("joined_at_zero.ts",
                             [&](const std::string& part) { return !Concatenated({first, second}, part).empty(); });
}

// How a case's clip is made, not the clip: the media is made when a test
// runs, never while the tests are listed.
struct JumpCase {
    const char* name;
    const char* file;               // cached clip made from the source; empty: the joined recordings
    std::vector<std::string> args;  // ffmpeg arguments that make it
    int frames;
    int before = 1;                       // frames before each key frame jumped to
    std::string (*source)() = Source;     // the clip it is made from
    // A jump decodes no more than from the key frame before it.  Not in
    // MPEG-PS, where most key frames' packets carry no byte position: sought
    // by time, the input lands before an earlier key frame, too far back to
    // count on from, and the jump counts from the start instead.
    bool fromKeyFrame = true;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

std::string Media(const JumpCase& c)
{
    return *c.file ? Remade(c.source(), c.file, c.args) : JoinedAtZero();
}

// Open groups of pictures: jumps also to each picture shown before a key
// frame that follows it in decoding order.
JumpCase OpenGopCase(const char* name, const char* file, const char* format)
{
    return JumpCase{name, file, OpenGop(format), 150, 3, LongSource};
}

// AVI keeps no presentation times: with B-frames the pictures come out of
// the decoder later, and in another order, than their packets go in.
JumpCase AviH264(const char* name, int bFrames)
{
    return JumpCase{name, bFrames == 2 ? "jump_120_bf2.avi" : "jump_120_bf3.avi", H264("avi", bFrames), 120};
}

JumpCase AviMpeg4() { return JumpCase{"avi_mpeg4_bf2", "jump_120_mpeg4_bf2.avi", Mpeg4Avi(), 120}; }

// The MP4 files of the rows "mp4" and "mp4_open_gop".
std::string Mp4() { return Remade(Source(), "jump_120.mp4", H264("mp4")); }
std::string OpenGopMp4() { return Remade(LongSource(), "jump_150_open_gop.mp4", OpenGop("mp4")); }

// An MP4 copied into AVI as it is (ffmpeg -c copy): its time stamps step by
// two per frame, its header counts twice the frames, and its packets keep
// no presentation times.
JumpCase RemuxedToAvi(const char* name, const char* file, std::string (*mp4)(), int frames, int before)
{
    return JumpCase{name, file, {"-c", "copy", "-f", "avi"}, frames, before, mp4};
}

// Whether each of the clip's video frames ffmpeg decodes ("frame=key_frame",
// marked 1 or 0), or each of its packets ("packet=flags", K_ or __), in
// order, is a key frame.
std::vector<bool> KeyMarks(const std::string& path, const char* entry, char key, char other)
{
    std::string out;
    if (testmedia::RunProgram(
            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entry, "-of", "csv=p=0", path},
            &out) != 0)
        return {};
    std::vector<bool> marks;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && (line[0] == key || line[0] == other))  // not the lines of side data
            marks.push_back(line[0] == key);
    return marks;
}

std::vector<bool> KeyFlags(const std::string& path) { return KeyMarks(path, "frame=key_frame", '1', '0'); }

// The places of the marks that are set.
std::vector<int> Places(const std::vector<bool>& marks)
{
    std::vector<int> places;
    for (int n = 0; n < static_cast<int>(marks.size()); ++n)
        if (marks[static_cast<size_t>(n)])
            places.push_back(n);
    return places;
}

// The pictures read until the end (or `limit`), each its own image.
std::vector<cv::Mat> ReadPictures(VideoPipeline& pipeline, int limit = 100000)
{
    std::vector<cv::Mat> pictures;
    for (cv::Mat picture; static_cast<int>(pictures.size()) < limit && pipeline.ReadFrame(picture) == 0;
         picture = cv::Mat())
        pictures.push_back(picture);
    return pictures;
}

// A digest of a picture's pixels: two pictures alike pixel for pixel have
// the same.
size_t Digest(const cv::Mat& picture)
{
    const cv::Mat whole = picture.isContinuous() ? picture : picture.clone();
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(whole.data), whole.total() * whole.elemSize()));
}

// What a clip's rows compare with, worked out once per program for each
// clip: whether each frame ffmpeg decodes is a key frame, and a plain read
// from the start (each picture's number, size and digest).
struct Reference {
    std::vector<bool> decoded;
    bool opened = false;
    std::vector<int> numbers;
    std::vector<cv::Size> sizes;
    std::vector<size_t> digests;
};

const Reference& ReferenceOf(const std::string& path)
{
    static std::map<std::string, Reference> references;
    const auto known = references.find(path);
    if (known != references.end())
        return known->second;
    Reference r;
    r.decoded = KeyFlags(path);
    VideoPipeline plain;
    r.opened = plain.OpenSource(path.c_str()) == 0;
    for (cv::Mat picture; r.opened && plain.ReadFrame(picture) == 0; picture = cv::Mat()) {
        r.numbers.push_back(testmedia::ReadFrameNumber(picture));
        r.sizes.push_back(picture.size());
        r.digests.push_back(Digest(picture));
    }
    return references[path] = r;
}

class FrameJump : public ::testing::TestWithParam<JumpCase> {
protected:
    void SetUp() override
    {
        path = Media(GetParam());
        ASSERT_FALSE(path.empty());
        reference = &ReferenceOf(path);
        decoded = reference->decoded;
        keys = Places(decoded);
        ASSERT_FALSE(keys.empty());
        ASSERT_EQ(keys[0], 0);
    }

    // The key frame at or before `frame`.
    int KeyBefore(int frame) const
    {
        return *(std::upper_bound(keys.begin(), keys.end(), frame) - 1);
    }

    // Every frame of the last group of pictures, the frames about the key
    // frames past the seek threshold and about the join, the first frames,
    // and one past the last frame.
    std::vector<int> Targets() const
    {
        const int frames = GetParam().frames;
        std::vector<int> targets = Range(KeyBefore(frames - 1), frames - KeyBefore(frames - 1));
        std::vector<int> more = {0, 3, 51, 59, 60, 61, 73, 74, 75, 76, frames};
        for (int k : keys)
            for (int t = k - GetParam().before; t <= k; ++t)
                more.push_back(t);
        for (int t : more)
            if (t >= 0 && std::find(targets.begin(), targets.end(), t) == targets.end())
                targets.push_back(t);
        return targets;
    }

    std::string path;
    const Reference* reference = nullptr;
    std::vector<bool> decoded;  // the frames ffmpeg decodes: key frame or not
    std::vector<int> keys;      // the numbers of the key frames among them
};

// Read from its start, the source gives the frames ffmpeg decodes from it,
// each once and in order.
TEST_P(FrameJump, APlainReadGivesTheFramesFfmpegDecodes)
{
    const JumpCase& c = GetParam();
    ASSERT_EQ(decoded.size(), static_cast<size_t>(c.frames));
    ASSERT_TRUE(reference->opened);
    EXPECT_EQ(reference->numbers, Range(0, c.frames));
}

// A jump as the first thing on a source just opened (as the preview makes
// it), shows the frame asked for and then the rest in order; past the last
// frame, nothing.
TEST_P(FrameJump, OnASourceJustOpenedShowsTheFrameAskedFor)
{
    const JumpCase& c = GetParam();
    for (int target : Targets()) {
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(path.c_str()), 0);
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p), Range(target, std::max(0, c.frames - target))) << "jump to " << target;
    }
}

// Jumps one after another, back and forth, each show their frame.
TEST_P(FrameJump, JumpsInTurnEachShowTheirFrame)
{
    const JumpCase& c = GetParam();
    std::vector<int> targets = Targets();
    std::reverse(targets.begin(), targets.end());
    for (int t : {c.frames - 1, 60, c.frames - 2, 52})
        targets.push_back(t);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    for (int target : targets) {
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p, 2), Range(target, std::min(2, std::max(0, c.frames - target))))
            << "jump to " << target;
    }
}

// A jump on a source just opened shows the very pictures a plain read shows
// from that frame on, pixel for pixel: decoded from the right references.
TEST_P(FrameJump, ShowsThePicturesOfAPlainRead)
{
    const JumpCase& c = GetParam();
    ASSERT_TRUE(reference->opened);
    ASSERT_EQ(reference->digests.size(), static_cast<size_t>(c.frames));
    for (int target : Targets()) {
        if (target >= c.frames)
            continue;
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(path.c_str()), 0);
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        const std::vector<cv::Mat> shown = ReadPictures(p, 2);
        ASSERT_EQ(shown.size(), static_cast<size_t>(std::min(2, c.frames - target))) << "jump to " << target;
        for (size_t k = 0; k < shown.size(); ++k) {
            const size_t expected = static_cast<size_t>(target) + k;
            ASSERT_EQ(shown[k].size(), reference->sizes[expected]);
            EXPECT_EQ(Digest(shown[k]), reference->digests[expected]) << "jump to " << target << ", picture " << k;
        }
    }
}

// A jump decodes from the key frame at or before its frame: no more frames
// than from there to the frame itself, on a fresh source and again once the
// reader knows the file.
TEST_P(FrameJump, DecodesOnlyFromTheKeyFrameBeforeIt)
{
    const JumpCase& c = GetParam();
    if (!c.fromKeyFrame)
        GTEST_SKIP() << "jumps count from the start here";
    for (int target : Targets()) {
        if (target <= 50 || target >= c.frames)
            continue;  // read from the start; nothing to show
        const int bound = target - KeyBefore(target) + 1;
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(path.c_str()), 0);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(p.reader.GotoFrame(target), 0);
            ASSERT_EQ(ReadNumbers(p, 1), Range(target, 1)) << "jump to " << target;
            EXPECT_LE(p.reader.jumpDecodes.load(), bound) << "jump to " << target << ", pass " << pass;
            EXPECT_GE(p.reader.jumpDecodes.load(), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, FrameJump,
    ::testing::Values(JumpCase{"mp4", "jump_120.mp4", H264("mp4"), 120},
                      JumpCase{"mkv", "jump_120.mkv", H264("matroska"), 120},
                      JumpCase{"avi", "jump_120.avi", H264("avi", 0), 120}, AviH264("avi_bf2", 2),
                      AviH264("avi_bf3", 3), AviMpeg4(), JumpCase{"mov", "jump_120.mov", H264("mov"), 120},
                      JumpCase{"webm", "jump_120.webm",
                               {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0", "-crf",
                                "28", "-g", "25", "-keyint_min", "25", "-f", "webm"},
                               120},
                      JumpCase{"ts", "jump_120.ts", H264("mpegts"), 120},
                      JumpCase{"flv", "jump_120.flv", H264("flv"), 120},
                      JumpCase{"joined_ts", "", {}, 120}, OpenGopCase("avi_open_gop", "jump_150_open_gop.avi", "avi"),
                      OpenGopCase("mp4_open_gop", "jump_150_open_gop.mp4", "mp4"),
                      OpenGopCase("mkv_open_gop", "jump_150_open_gop.mkv", "matroska"),
                      RemuxedToAvi("avi_remuxed_mp4", "jump_120_remuxed.avi", Mp4, 120, 1),
                      RemuxedToAvi("avi_remuxed_open_gop", "jump_150_open_gop_remuxed.avi", OpenGopMp4, 150, 3),
                      JumpCase{"avi_mpeg1", "jump_120_mpeg1.avi", Mpeg12("mpeg1video", "avi"), 120, 2},
                      JumpCase{"avi_mpeg2", "jump_120_mpeg2.avi", Mpeg12("mpeg2video", "avi"), 120, 2},
                      JumpCase{"ps_mpeg2", "jump_120_mpeg2.mpg", Mpeg12("mpeg2video", "vob"), 120, 2, Source, false},
                      JumpCase{"ts_mpeg2", "jump_120_mpeg2.ts", Mpeg12("mpeg2video", "mpegts"), 120, 2}),
    [](const auto& info) { return std::string(info.param.name); });

class ReorderedAviExport : public videotest::LogFixture, public ::testing::WithParamInterface<JumpCase> {};

// The export of an AVI with B-frames holds the source's frames, no more:
// the decoder's delay adds none at the start.
TEST_P(ReorderedAviExport, HasTheSourcesFrames)
{
    const JumpCase& c = GetParam();
    const std::string source = Media(c);
    ASSERT_FALSE(source.empty());
    const std::string dir = testmedia::ScratchDir(std::string("export_") + c.name);
    VideoPipeline p;
    EXPECT_EQ(videotest::ExportUnchanged(p, source, dir + "/out.ivf"), Range(0, c.frames));
    EXPECT_EQ(testmedia::Probe(dir + "/out.mkv", "nb_read_frames"), std::to_string(c.frames));
}

INSTANTIATE_TEST_SUITE_P(BFrames, ReorderedAviExport, ::testing::Values(AviH264("avi_bf3", 3), AviMpeg4()),
                         [](const auto& info) { return std::string(info.param.name); });

// The open-GOP AVI shows what its rows are for: in it, as AVI keeps them in
// decoding order, key frames come before pictures shown ahead of them.
TEST(OpenGopAvi, HasKeyFramesWithPicturesShownBeforeThem)
{
    const std::string path = Media(OpenGopCase("avi_open_gop", "jump_150_open_gop.avi", "avi"));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(Places(KeyFlags(path)), (std::vector<int>{0, 33, 64, 96, 126}));
    EXPECT_EQ(Places(KeyMarks(path, "packet=flags", 'K', '_')), (std::vector<int>{0, 33, 62, 93, 125}));
}

// The reordered AVI rows show what they are for: as AVI keeps them in
// decoding order, key frames come before pictures shown ahead of them.
TEST(ReorderedAvi, HasKeyFramesWithPicturesShownBeforeThem)
{
    for (const JumpCase& c : {RemuxedToAvi("avi_remuxed_open_gop", "jump_150_open_gop_remuxed.avi", OpenGopMp4, 150, 3),
                              JumpCase{"avi_mpeg1", "jump_120_mpeg1.avi", Mpeg12("mpeg1video", "avi"), 120, 2},
                              JumpCase{"avi_mpeg2", "jump_120_mpeg2.avi", Mpeg12("mpeg2video", "avi"), 120, 2}}) {
        const std::string path = Media(c);
        ASSERT_FALSE(path.empty()) << c.name;
        const std::vector<int> frames = Places(KeyFlags(path));
        const std::vector<int> packets = Places(KeyMarks(path, "packet=flags", 'K', '_'));
        ASSERT_EQ(frames.size(), packets.size()) << c.name;
        EXPECT_NE(frames, packets) << c.name;
    }
}

// A copy of an MPEG-1/2 file with every group of pictures marked closed (its
// B-pictures after the key frame said to refer to it alone, as DVD encoders
// write them): the decoder then shows those pictures also after a jump to
// the key frame (here decoded from a grey picture in place of the one before).
std::string ClosedGroups(const std::string& source, const std::string& name)
{
    return testmedia::MakeMediaFile(name, [&](const std::string& into) {
        std::ifstream in(source, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int groups = 0;
        for (size_t i = 0; i + 7 < data.size(); ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == '\xb8') {
                data[i + 7] = static_cast<char>(data[i + 7] | 0x40);  // closed_gop, after the 25-bit time code
                ++groups;
            }
        std::ofstream out(into, std::ios::binary);
        out << data;
        out.close();
        return groups > 0 && static_cast<bool>(out);
    });
}

TEST(ClosedGroupsAvi, AJumpToAKeyFrameShowsIt)
{
    const std::string path = ClosedGroups(Media(JumpCase{"avi_mpeg2", "jump_120_mpeg2.avi", Mpeg12("mpeg2video", "avi"), 120}),
                                          "jump_120_mpeg2_closed.avi");
    ASSERT_FALSE(path.empty());
    const std::vector<int> keys = Places(KeyFlags(path));
    ASSERT_GT(keys.size(), 3u);
    for (int key : keys) {
        if (key <= 50)
            continue;  // read from the start
        VideoPipeline p;
        ASSERT_EQ(p.OpenSource(path.c_str()), 0);
        ASSERT_EQ(p.reader.GotoFrame(key), 0);
        EXPECT_EQ(ReadNumbers(p, 2), Range(key, 2)) << "jump to " << key;
    }
}

// A damaged packet of an AVI with B-frames, which the decoder takes and gives
// no picture for (MPEG-4 Part 2 says nothing of it, H.264 reports an error,
// later where it decodes in frame threads, at the end as it is drained).
struct Damage {
    const char* name;
    JumpCase clip;  // the clip before the damage
    int packet;     // a B-picture's packet, its header overwritten
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedReorderedAvi : public ::testing::TestWithParam<Damage> {};

// Read from its start, the source gives every picture ffmpeg decodes from
// it at its own frame, the lost picture's frame showing one beside it; a
// jump shows what the plain read shows from there on.
TEST_P(DamagedReorderedAvi, PlainReadAndJumpsAgreeAndHoldFfmpegsPictures)
{
    const Damage& c = GetParam();
    const std::string path =
        testmedia::DamagedCopy(Media(c.clip), std::string("damaged_") + c.name + ".avi", {c.packet}, 5, 4);
    ASSERT_FALSE(path.empty());
    const int frames = c.clip.frames;
    // The damage costs ffmpeg that one picture.
    ASSERT_EQ(testmedia::Probe(path, "nb_read_frames"), std::to_string(frames - 1));
    CapturedStdout decodeErrors;  // the damage's "Decode Error." lines
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    const std::vector<int> plain = ReadNumbers(p);
    ASSERT_EQ(plain.size(), static_cast<size_t>(frames));
    std::vector<int> missing;
    for (int n = 0; n < frames; ++n)
        if (std::find(plain.begin(), plain.end(), n) == plain.end())
            missing.push_back(n);
    ASSERT_EQ(missing.size(), 1u);
    const int lost = missing[0];
    for (int n = 0; n < frames; ++n) {
        if (n != lost) {
            EXPECT_EQ(plain[static_cast<size_t>(n)], n) << "frame " << n;
        }
    }
    EXPECT_EQ(std::abs(plain[static_cast<size_t>(lost)] - lost), 1) << "frame " << lost;
    for (int target = lost - 4; target <= lost + 4; ++target) {
        VideoPipeline q;
        ASSERT_EQ(q.OpenSource(path.c_str()), 0);
        ASSERT_EQ(q.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(q), std::vector<int>(plain.begin() + target, plain.end())) << "jump to " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(BFrames, DamagedReorderedAvi,
                         ::testing::Values(Damage{"mpeg4", AviMpeg4(), 63}, Damage{"h264", AviH264("avi_bf3", 3), 64},
                                           // Its error comes out as the decoder is drained at the end.
                                           Damage{"h264_near_the_end", AviH264("avi_bf3", 3), 116}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the reader learnt of a file's frames (where its key frames are and
// which numbers they carry) belongs to that file, not to its name.  Two
// files of one size, alike byte for byte from where a second recording
// starts, but with 50 and 40 frames before it: what was learnt of the first
// would put frame 80 of the second at its picture 80 instead of 90.
struct Replacement {
    const char* name;
    bool inPlace;    // written over the old file (same inode), else renamed over it
    bool openAgain;  // the source opened anew, else jumped in as it is
};

void PrintTo(const Replacement& c, std::ostream* os) { *os << c.name; }

class ReplacedSource : public ::testing::TestWithParam<Replacement> {};

// The first 40 frames as a recording, made as long as the first 50 with
// null packets (which readers pass over), so what follows sits at the
// same place in the file.
std::string PaddedRecording(const std::string& shorter, const std::string& longer)
{
    const auto target = std::filesystem::file_size(longer);
    const auto size = std::filesystem::file_size(shorter);
    if (size > target || (target - size) % 188 != 0)
        return std::string();
    return testmedia::MakeMediaFile("recording_0_40_padded.ts", [&](const std::string& part) {
        std::ofstream out(part, std::ios::binary);
        out << std::ifstream(shorter, std::ios::binary).rdbuf();
        std::string null(188, '\xff');
        null[0] = 0x47;
        null[1] = 0x1f;
        null[2] = static_cast<char>(0xff);
        null[3] = 0x10;
        for (auto i = size; i < target; i += 188)
            out << null;
        out.close();
        return static_cast<bool>(out);
    });
}

TEST_P(ReplacedSource, AJumpUsesNothingLearntOfTheOldFile)
{
    const Replacement& c = GetParam();
    const std::string fifty = Recording(0, 50), forty = Recording(0, 40), rest = Recording(50, 50);
    ASSERT_FALSE(fifty.empty() || forty.empty() || rest.empty());
    const std::string padded = PaddedRecording(forty, fifty);
    ASSERT_FALSE(padded.empty());
    const std::string dir = testmedia::ScratchDir(std::string("replaced_") + c.name);
    const std::string path = Concatenated({fifty, rest}, dir + "/clip.ts");
    const std::string other = Concatenated({padded, rest}, dir + "/other.ts");
    ASSERT_FALSE(path.empty() || other.empty());
    ASSERT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(other));

    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_EQ(p.reader.GotoFrame(95), 0);  // learns the whole file
    ASSERT_EQ(ReadNumbers(p), Range(95, 5));
    ASSERT_EQ(p.reader.GotoFrame(80), 0);
    ASSERT_EQ(ReadNumbers(p, 1), Range(80, 1));

    if (c.inPlace)
        std::ofstream(path, std::ios::binary | std::ios::in) << std::ifstream(other, std::ios::binary).rdbuf();
    else
        std::filesystem::rename(other, path);
    if (c.openAgain) {
        ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    }
    // Frames 0..39, then the second recording's 50..99.
    ASSERT_EQ(p.reader.GotoFrame(80), 0);
    EXPECT_EQ(ReadNumbers(p), Range(90, 10));
}

INSTANTIATE_TEST_SUITE_P(Files, ReplacedSource,
                         ::testing::Values(Replacement{"renamed_then_jump", false, false},
                                           Replacement{"renamed_then_open", false, true},
                                           Replacement{"in_place_then_jump", true, false},
                                           Replacement{"in_place_then_open", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// H.264 with B-frames in MP4, and the same stream copied from raw H.264,
// where every packet's presentation time is its decoding time: what the
// reader learns of the one from its first packets is wrong for the other.
std::string BFrameMp4() { return Remade(Source(), "jump_120_bf2.mp4", H264("mp4")); }
std::string PtsAsDtsMp4()
{
    const std::string raw = Remade(Source(), "jump_120_bf2.h264", H264("h264"));
    return Remade(raw, "jump_120_pts_as_dts.mp4", {"-c", "copy", "-use_editlist", "0", "-f", "mp4"});
}

// Reads of `path` that ended since the watch began.  Closes are counted, not
// opens: inotify joins events alike that follow each other unread, and two
// opens in a row would count as one (opens are watched too, so closes that
// follow each other with an open between are kept apart).
class EndedReads {
public:
    explicit EndedReads(const std::string& path)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), watch(inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE))
    {
    }
    ~EndedReads() { ::close(fd); }
    bool Watching() const { return fd >= 0 && watch >= 0; }
    int Count()
    {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & IN_CLOSE_NOWRITE) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    int fd;
    int watch;
};

// A jump opens the file once: what the first packets showed is kept for it.
TEST(JumpInBFrameMp4, OpensTheFileOnce)
{
    const std::string path = BFrameMp4();
    ASSERT_FALSE(path.empty());
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EndedReads reads(path);
    ASSERT_TRUE(reads.Watching());
    for (int target : {60, 5, 100}) {
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        EXPECT_EQ(ReadNumbers(p, 2), Range(target, 2));
        // The input the jump replaced.
        EXPECT_EQ(reads.Count(), 1) << "jump to " << target;
    }
}

// Another file put under the name is looked at anew: its packets carry
// their decoding times as presentation times, and are read in that order.
TEST(JumpInBFrameMp4, LooksAgainAtAFilePutInItsPlace)
{
    const std::string plain = BFrameMp4(), other = PtsAsDtsMp4();
    ASSERT_FALSE(plain.empty() || other.empty());
    const std::vector<int> decoded = testmedia::DecodedNumbers(other);
    ASSERT_EQ(decoded, Range(0, 120));
    const std::string dir = testmedia::ScratchDir("jump_replaced_mp4");
    const std::string path = dir + "/clip.mp4";
    std::filesystem::copy_file(plain, path, std::filesystem::copy_options::overwrite_existing);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    ASSERT_EQ(p.reader.GotoFrame(60), 0);
    ASSERT_EQ(ReadNumbers(p, 2), Range(60, 2));
    std::filesystem::copy_file(other, dir + "/other.mp4", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(dir + "/other.mp4", path);
    ASSERT_EQ(p.reader.GotoFrame(0), 0);
    EXPECT_EQ(ReadNumbers(p), Range(0, 120));
}

}  // namespace
