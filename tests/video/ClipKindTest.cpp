// Clips of the kinds users bring, each read as ffmpeg decodes it: every
// picture once and in order (where the container counts no gaps), an export
// as long as its source, jumps that show the pictures of a plain read, and
// no warning of a source cut short.  Among them, the kinds whose stated rate
// is not the rate of their pictures: an AVI copied from MP4 or Matroska, a
// cover picture beside the video, MPEG-2 film with pull-down flags, an MP4
// whose packets carry their decoding time as presentation time, and stamps
// that jitter on a clock without a rate.  Also clips whose pictures pause
// (screen recorders write one only when the screen changes), whose picture
// before a pause is repeated over it, and an MP4 cut by stream copy, whose
// edit list hides the packets before the cut.  And pixels that are not
// square, whose shape the reader reports and the export keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "log/LogLine.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using testmedia::ClipSpec;
using testmedia::Container;
using videotest::ExportUnchanged;
using videotest::ReadNumbers;
using videotest::Remade;

constexpr int kFrames = 100;
constexpr double kFilm = kFrames * 1.001 / 24;  // the clip's pictures at 24000/1001

// The numbered clip every kind is made from: small, four seconds at 25 fps.
ClipSpec Base(Container container, int fpsNum = 25, int fpsDen = 1, int frames = kFrames)
{
    ClipSpec s;
    s.container = container;
    s.width = 160;
    s.height = 120;
    s.frames = frames;
    s.fpsNum = fpsNum;
    s.fpsDen = fpsDen;
    return s;
}

std::string Made(Container container, int fpsNum = 25, int fpsDen = 1, int frames = kFrames)
{
    return testmedia::MakeClip(Base(container, fpsNum, fpsDen, frames));
}

std::vector<std::string> H264(const char* format)
{
    return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "12", "-bf", "2", "-f", format};
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A cover picture, as music and phone apps attach one.
std::string Cover()
{
    return testmedia::MakeMediaFile("kind_cover.png", [](const std::string& into) {
        return testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "color=c=red:s=64x64", "-frames:v", "1", "-c:v", "png", "-f", "image2pipe",
                                      into}) == 0;
    });
}

// Copied into AVI as it is (ffmpeg -c copy): an empty index entry after
// every picture, twice the frames at twice the rate in the header.
std::string AviCopyOfMp4() { return Remade(Made(Container::Mp4H264), "kind_copy_of_mp4.avi", {"-c", "copy", "-f", "avi"}); }

std::string AviCopyOfMkvMpeg4()
{
    const std::string mkv = Remade(Made(Container::AviMjpeg), "kind_mpeg4.mkv",
                                   {"-c:v", "mpeg4", "-q:v", "3", "-bf", "0", "-g", "12", "-f", "matroska"});
    return Remade(mkv, "kind_copy_of_mkv_mpeg4.avi", {"-c", "copy", "-f", "avi"});
}

std::string Mp4WithCover()
{
    const std::string cover = Cover();
    if (cover.empty())
        return std::string();
    return Remade(Made(Container::Mp4H264), "kind_cover.mp4",
                  {"-i", cover, "-map", "0:v", "-map", "1", "-c:v:0", "copy", "-c:v:1", "png", "-disposition:v:1",
                   "attached_pic", "-f", "mp4"});
}

std::string MkvWithCover()
{
    const std::string cover = Cover();
    if (cover.empty())
        return std::string();
    return Remade(Made(Container::MkvH264), "kind_cover.mkv",
                  {"-map", "0:v", "-c", "copy", "-attach", cover, "-metadata:s:t", "mimetype=image/png", "-f",
                   "matroska"});
}

ClipSpec Film() { return Base(Container::AviMjpeg, 24000, 1001); }
std::string SoftTelecineMpg() { return testmedia::SoftTelecine(Film(), "kind_soft_telecine.mpg", "vob"); }
std::string SoftTelecineTs() { return testmedia::SoftTelecine(Film(), "kind_soft_telecine.ts", "mpegts"); }

// Raw H.264 with B-frames copied into MP4: every packet's presentation time
// is its decoding time.
std::string RawH264() { return Remade(Made(Container::AviMjpeg), "kind_bframes.h264", H264("h264")); }
std::string Mp4PtsAsDts() { return Remade(RawH264(), "kind_pts_as_dts.mp4", {"-c", "copy", "-f", "mp4"}); }
std::string Mp4PtsAsDtsNoEditList()
{
    return Remade(RawH264(), "kind_pts_as_dts_no_edits.mp4", {"-c", "copy", "-use_editlist", "0", "-f", "mp4"});
}

// `frames` pictures with stamps on a 90 kHz clock that wander about a
// steady rate by up to `wander` seconds (a fixed pseudo-random term).
std::string Jittered(const char* name, int fps, int frames, const char* wander)
{
    const std::string pts =
        "settb=1/90000,setpts='(N/" + std::to_string(fps) + "+" + wander + "*sin(N*2.39996+1))/TB'";
    return Remade(Made(Container::AviMjpeg, fps, 1, frames), name,
                  Joined({"-vf", pts, "-fps_mode", "passthrough", "-enc_time_base", "1/90000", "-video_track_timescale", "90000"}, H264("mp4")));
}

// A native AVI whose capture dropped every tenth frame: empty index entries
// stand for them.
std::string AviDroppedFrames()
{
    return Remade(Made(Container::AviMjpeg), "kind_dropped.avi",
                  {"-vf", "select='not(eq(mod(n\\,10)\\,7))'", "-fps_mode", "passthrough", "-c:v", "mjpeg", "-q:v",
                   "3", "-pix_fmt", "yuvj420p", "-f", "avi"});
}

// HEVC with B-frames, laid out the same on every machine.
std::vector<std::string> Hevc(const char* format)
{
    return {"-c:v", "libx265", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-x265-params",
            "bframes=4:keyint=12:pools=1:frame-threads=1:log-level=error", "-f", format};
}

std::string HevcIn(const char* name, const char* format, int fpsNum = 25, int fpsDen = 1)
{
    return Remade(Made(Container::AviMjpeg, fpsNum, fpsDen), name, Hevc(format));
}

// An HEVC MP4 put into Matroska by mkvmerge, as users remux one.
std::string MkvmergedHevc()
{
    const std::string mp4 = HevcIn("kind_hevc_ntsc.mp4", "mp4", 30000, 1001);
    if (mp4.empty())
        return std::string();
    return testmedia::MakeMediaFile("kind_hevc_mkvmerge.mkv", [&](const std::string& into) {
        return testmedia::RunProgram({"mkvmerge", "--quiet", "-o", into, mp4}) == 0;
    });
}

// `seconds` of stillness after the picture numbered `after`.
struct Pause {
    int after;
    double seconds;
};

// The numbered clip with its pictures `step` seconds apart but for the
// pauses, in the format the arguments after the filter write (written live
// with `live`); `inputs` are further inputs, such as audio.
std::string Paused(const std::string& source, const char* name, double step, const std::vector<Pause>& pauses,
                   const std::vector<std::string>& codec, bool live = false,
                   const std::vector<std::string>& inputs = {})
{
    std::string pts = "settb=1/1000,setpts='(N*" + std::to_string(step);
    for (const Pause& p : pauses)
        pts += "+gte(N\\," + std::to_string(p.after + 1) + ")*" + std::to_string(p.seconds);
    return Remade(source, name, Joined(inputs, Joined({"-vf", pts + ")/TB'", "-fps_mode", "passthrough"}, codec)),
                  live);
}

const std::vector<Pause> kScreencastPauses = {{29, 3.0}, {69, 2.5}};
const std::vector<Pause> kShortPauses = {{29, 1.2}, {69, 2.0}};
const std::vector<Pause> kPhonePauses = {{39, 1.2}, {89, 1.2}};

// A screencast: VP8 in WebM, as desktop recorders write it.
std::string ScreencastWebm()
{
    return Paused(Made(Container::AviMjpeg), "kind_pauses_vp8.webm", 1.0 / 25, kScreencastPauses,
                  {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-g", "30", "-f",
                   "webm"});
}

std::string PausedMkv()
{
    return Paused(Made(Container::AviMjpeg), "kind_pauses_h264.mkv", 1.0 / 25, kShortPauses, H264("matroska"));
}

// Two recordings joined, as browser and screen recorders write them live:
// no length stated, no index; the second begins 1.5 s after the first ends.
const std::vector<Pause> kLivePause = {{49, 1.5}};
const std::vector<std::string> kVp8Opus = {"-map", "0:v", "-map", "1:a", "-c:a", "libopus", "-c:v", "libvpx",
                                           "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-g", "30",
                                           "-f", "webm"};
const std::vector<std::string> kSound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=5.5"};

std::string LiveVp9Webm()
{
    return Paused(Made(Container::AviMjpeg), "kind_live_pause_vp9.webm", 1.0 / 25, kLivePause,
                  {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-g", "30", "-f",
                   "webm"},
                  true);
}

// The sound runs on through the pause.
std::string LiveVp8OpusWebm()
{
    return Paused(Made(Container::AviMjpeg), "kind_live_pause_vp8_opus.webm", 1.0 / 25, kLivePause, kVp8Opus, true,
                  kSound);
}

// As browsers write live: every cluster of unknown size, ending where the
// next begins.
std::string UnsizedClusters(const std::string& source, const char* name)
{
    return testmedia::MakeMediaFile(name, [&](const std::string& into) {
        std::ifstream in(source, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string cluster = "\x1F\x43\xB6\x75";
        for (size_t at = data.find(cluster); at != std::string::npos && at + 12 < data.size();
             at = data.find(cluster, at + 4)) {
            // The size keeps its length, every bit of its value set.
            size_t length = 1;
            while (length < 8 && !(static_cast<unsigned char>(data[at + 4]) & (0x80 >> (length - 1))))
                ++length;
            data[at + 4] = static_cast<char>(0xFF >> (length - 1));
            for (size_t i = 1; i < length; ++i)
                data[at + 4 + i] = static_cast<char>(0xFF);
        }
        return !source.empty() && static_cast<bool>(std::ofstream(into, std::ios::binary) << data);
    });
}

std::string LiveMkv()
{
    return Paused(Made(Container::AviMjpeg), "kind_live_pause_h264.mkv", 1.0 / 25, kLivePause, H264("matroska"),
                  true);
}

// Two hiccups in a clip long enough that its average rate stays near its
// label: 125 pictures at 5 fps.
std::string PausedMp4()
{
    return Paused(Made(Container::AviMjpeg, 5, 1, 125), "kind_pauses_h264.mp4", 1.0 / 5, kPhonePauses,
                  H264("mp4"));
}

// Cut at 1.3 s by stream copy from a clip with one key frame: the edit list
// hides the 33 pictures before the cut, which stay in the file.
std::string EditListCut()
{
    const std::string whole = Remade(Made(Container::AviMjpeg, 25, 1, 150), "kind_one_key_frame.mp4",
                                     {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "250", "-bf", "2",
                                      "-f", "mp4"});
    if (whole.empty())
        return std::string();
    return testmedia::MakeMediaFile("kind_edit_list_cut.mp4", [&](const std::string& into) {
        return testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-ss", "1.3", "-i", whole,
                                      "-c", "copy", "-f", "mp4", into}) == 0;
    });
}

// Pixels that are not square, as camcorders, DVDs and broadcasts store
// them: the numbered clip scaled to the stored size (w:h), its pixels
// stated `sar` (n/d) as wide as high, in the format `codec` writes.
std::string NonSquare(const char* name, const char* size, const char* sar, const std::vector<std::string>& codec,
                      int fpsNum = 25, int fpsDen = 1)
{
    return Remade(Made(Container::AviMjpeg, fpsNum, fpsDen), name,
                  Joined({"-vf", std::string("scale=") + size + ",setsar=" + sar}, codec));
}

// A dashcam's two cameras in one file, the clip's stream the default one:
// the clip, and a half-size copy of its first two seconds, the clip's
// stream first or second.
std::string TwoCameras(const char* name, const char* format, bool clipFirst)
{
    const std::vector<std::string> clip = {"-map", "[clip]"}, half = {"-map", "[half]"};
    return Remade(Made(Container::AviMjpeg), name,
                  Joined(Joined(Joined({"-filter_complex", "[0:v]split[clip][s];[s]scale=80:60,trim=end_frame=50[half]"},
                                       clipFirst ? clip : half),
                                Joined(clipFirst ? half : clip,
                                       {"-disposition:v:0", clipFirst ? "default" : "0", "-disposition:v:1",
                                        clipFirst ? "0" : "default"})),
                         H264(format)));
}

struct Kind {
    const char* name;
    std::string (*make)();  // makes the clip when the test runs
    double seconds;         // how long the clip lasts, as it was made
    // Where the pictures pause: the picture before is repeated over each.
    std::vector<Pause> pauses = {};
    // The reader fills the gaps the container counts as frames with the
    // picture before: ffmpeg's pictures, each repeated over its frames.
    bool fills = false;
    // Jumps show the frame asked for.  Not where key frames of MPEG-PS
    // carry no time stamp (pictures so small that several share a packet):
    // a jump there may land a frame off, as before.
    bool jumps = true;
    // The shape of its pixels and of its picture as ffprobe states them
    // ("sample_aspect_ratio", "display_aspect_ratio"), which the export
    // keeps; no picture shape stated for square pixels.
    const char* sar = "1:1";
    const char* dar = nullptr;
    // The video stream read (counted from 0, covers not counted), and the
    // start of the line that names it in the log where there are several.
    int stream = 0;
    const char* named = nullptr;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

const std::vector<Kind> kKinds = {
    // Stated rate not the pictures' rate.
    {"avi_copy_of_mp4", AviCopyOfMp4, 4.0},
    {"avi_copy_of_mkv_mpeg4", AviCopyOfMkvMpeg4, 4.0},
    {"mp4_cover", Mp4WithCover, 4.0},
    {"mkv_cover", MkvWithCover, 4.0},
    {"mpg_soft_telecine", SoftTelecineMpg, kFilm},
    {"ts_soft_telecine", SoftTelecineTs, kFilm},
    // ffmpeg's edit list for it cuts the first two pictures (ffmpeg decodes 98)
    {"mp4_pts_as_dts", Mp4PtsAsDts, 3.92},
    {"mp4_pts_as_dts_no_edit_list", Mp4PtsAsDtsNoEditList, 4.0},
    // A quarter frame: the stamps fit no rate (r_frame_rate is the clock's).
    {"mp4_jitter_quarter_frame", [] { return Jittered("kind_jitter_quarter.mp4", 25, 3 * kFrames, "0.01"); }, 12.0},
    // Kinds that are read right as they are.
    {"mp4", [] { return Made(Container::Mp4H264); }, 4.0},
    {"mkv_ntsc", [] { return Made(Container::MkvH264, 30000, 1001); }, kFrames * 1.001 / 30},
    {"webm", [] { return Made(Container::WebmVp9); }, 4.0},
    {"avi_mjpeg", [] { return Made(Container::AviMjpeg); }, 4.0},
    {"avi_dropped_frames", AviDroppedFrames, 4.0, {}, true},
    {"ts_h264", [] { return Remade(Made(Container::AviMjpeg), "kind_h264.ts", H264("mpegts")); }, 4.0},
    {"mpg_mpeg2", [] {
         return Remade(Made(Container::AviMjpeg), "kind_mpeg2.mpg",
                       {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2", "-g", "12", "-f", "vob"});
     }, 4.0, {}, false, false},
    {"mp4_phone_jitter", [] { return Jittered("kind_jitter_phone.mp4", 30, kFrames, "0.004"); }, kFrames / 30.0},
    // Matroska states no decoding times: FFmpeg works them out once it knows
    // the stream's reorder, which the reader's look at the stamps must too.
    {"mkv_hevc", [] { return HevcIn("kind_hevc.mkv", "matroska"); }, 4.0},
    {"mkv_hevc_mkvmerge", MkvmergedHevc, kFrames * 1.001 / 30},
    {"mkv_mpeg2", [] {
         return Remade(Made(Container::AviMjpeg), "kind_mpeg2.mkv",
                       {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2", "-g", "12", "-f", "matroska"});
     }, 4.0},
    {"mkv_mpeg4", [] {
         return Remade(Made(Container::AviMjpeg), "kind_mpeg4_bframes.mkv",
                       {"-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-g", "12", "-f", "matroska"});
     }, 4.0},
    {"mp4_hevc", [] { return HevcIn("kind_hevc.mp4", "mp4"); }, 4.0},
    {"ts_hevc", [] { return HevcIn("kind_hevc.ts", "mpegts"); }, 4.0},
    // Pictures that pause: the time stamps jump forward within the stream's length.
    {"webm_vp8_screencast_pauses", ScreencastWebm, 4.0 + 3.0 + 2.5, kScreencastPauses},
    {"mkv_h264_pauses", PausedMkv, 4.0 + 1.2 + 2.0, kShortPauses},
    {"mp4_pauses", PausedMp4, 25.0 + 1.2 + 1.2, kPhonePauses},
    // Written live: no length stated, and the pause is kept.
    {"webm_vp9_live_pause", LiveVp9Webm, 4.0 + 1.5, kLivePause},
    {"webm_vp8_opus_live_pause", LiveVp8OpusWebm, 4.0 + 1.5, kLivePause},
    {"webm_vp9_live_pause_unsized_clusters",
     [] { return UnsizedClusters(LiveVp9Webm(), "kind_live_pause_vp9_unsized.webm"); }, 4.0 + 1.5, kLivePause},
    {"mkv_h264_live_pause", LiveMkv, 4.0 + 1.5, kLivePause},
    // ffmpeg shows the 117 pictures from the cut on.
    {"mp4_edit_list_cut", EditListCut, 117 / 25.0},
    // Pixels that are not square: PAL 16:9 in H.264, a DVD's MPEG-2, NTSC
    // DV 16:9, and HDV or broadcast H.264 at 1440x1080 shown 16:9.  Jumps
    // in the DVD's program stream land a few frames off, as in others.
    {"mp4_pal_wide", [] { return NonSquare("kind_pal_wide.mp4", "720:576", "64/45", H264("mp4")); },
     4.0, {}, false, true, "64:45", "16:9"},
    {"mpg_mpeg2_dvd_wide", [] {
         return NonSquare("kind_dvd_wide.mpg", "720:576", "64/45",
                          {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2", "-g", "12", "-f", "vob"});
     }, 4.0, {}, false, false, "64:45", "16:9"},
    {"dv_ntsc_wide", [] {
         return NonSquare("kind_ntsc_wide.dv", "720:480", "32/27",
                          {"-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-f", "dv"}, 30000, 1001);
     }, kFrames * 1.001 / 30, {}, false, true, "32:27", "16:9"},
    {"ts_h264_1440", [] { return NonSquare("kind_1440.ts", "1440:1080", "4/3", H264("mpegts")); },
     4.0, {}, false, true, "4:3", "16:9"},
    // Two cameras: the default stream is read, whichever comes first.
    {"mp4_two_cameras_default_first", [] { return TwoCameras("kind_two_cameras_first.mp4", "mp4", true); }, 4.0,
     {}, false, true, "1:1", nullptr, 0, "Video stream 1 of 2 read (160x120): "},
    {"mp4_two_cameras_default_second", [] { return TwoCameras("kind_two_cameras_second.mp4", "mp4", false); }, 4.0,
     {}, false, true, "1:1", nullptr, 1, "Video stream 2 of 2 read (160x120): "},
    {"mkv_two_cameras_default_first", [] { return TwoCameras("kind_two_cameras_first.mkv", "matroska", true); },
     4.0, {}, false, true, "1:1", nullptr, 0, "Video stream 1 of 2 read (160x120): "},
    {"mkv_two_cameras_default_second", [] { return TwoCameras("kind_two_cameras_second.mkv", "matroska", false); },
     4.0, {}, false, true, "1:1", nullptr, 1, "Video stream 2 of 2 read (160x120): "},
};

// A clip and what ffmpeg decodes of it, made once per program.
struct Media {
    std::string path;
    std::vector<int> decoded;
    std::string sar;  // as ffprobe states it
    cv::Size size;  // of the pictures
};

// What ffprobe states of the video stream: the first line (MPEG-TS states
// it again for its program).
std::string Stated(const std::string& path, const std::string& entry)
{
    const std::string text = testmedia::Probe(path, entry);
    return text.substr(0, text.find('\n'));
}

// The shape of the pixels of the video stream, square where none is stated.
std::string Shape(const std::string& path)
{
    const std::string sar = Stated(path, "sample_aspect_ratio");
    return sar.empty() || sar == "N/A" || sar == "0:1" ? "1:1" : sar;
}

const Media& MediaOf(const Kind& k)
{
    static std::map<std::string, Media> made;
    auto found = made.find(k.name);
    if (found == made.end()) {
        Media m;
        m.path = k.make();
        if (!m.path.empty()) {
            m.decoded = testmedia::DecodedNumbers(m.path, k.stream, &m.size);
            m.sar = Shape(m.path);
        }
        found = made.emplace(k.name, m).first;
    }
    return found->second;
}

// Runs of one picture counted once.
std::vector<int> Collapsed(const std::vector<int>& numbers)
{
    std::vector<int> once;
    for (int n : numbers)
        if (once.empty() || once.back() != n)
            once.push_back(n);
    return once;
}

double Seconds(const std::string& text) { return text.empty() ? -1.0 : std::stod(text); }

// "num/den" as a number; -1 when it is none.
double Ratio(const std::string& text)
{
    int num = 0, den = 0;
    return std::sscanf(text.c_str(), "%d/%d", &num, &den) == 2 && den > 0 ? double(num) / den : -1.0;
}

class ClipKind : public videotest::LogFixture, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        const Media& m = MediaOf(GetParam());
        path = m.path;
        ASSERT_FALSE(path.empty());
        decoded = m.decoded;
        size = m.size;
        ASSERT_GT(decoded.size(), 50u);
        ASSERT_EQ(m.sar, GetParam().sar) << "the clip's pixels are not of the shape meant";
    }

    // What a plain read must give: ffmpeg's pictures, where the container
    // counts gaps each repeated over them, and where the pictures pause the
    // one before a pause repeated over it.
    void ExpectFfmpegsPictures(const std::vector<int>& numbers, int64_t declaredFrames, double rate)
    {
        if (GetParam().fills) {
            EXPECT_EQ(Collapsed(numbers), decoded);
            EXPECT_EQ(static_cast<int64_t>(numbers.size()), declaredFrames);
        } else if (!GetParam().pauses.empty()) {
            EXPECT_EQ(Collapsed(numbers), decoded);
            for (const Pause& pause : GetParam().pauses) {
                // Its own frame time and the pause's.
                const double shown = 1.0 + pause.seconds * rate;
                EXPECT_NEAR(std::count(numbers.begin(), numbers.end(), pause.after), shown, 1.0)
                    << "picture " << pause.after;
            }
        } else {
            EXPECT_EQ(numbers, decoded);
        }
    }

    void ExpectNoCutShort()
    {
        for (const QString& text : Texts(2))
            EXPECT_FALSE(text.startsWith("Source cut short")) << text.toStdString();
    }

    // One line names the stream read where the file holds several videos,
    // with its place among them and its size, and names the file; none
    // names a stream where there is one (a cover is no video).
    void ExpectTheStreamNamed()
    {
        QStringList named;
        for (const QString& text : Texts(1))
            if (text.startsWith("Video stream"))
                named << text;
        if (!GetParam().named) {
            EXPECT_TRUE(named.isEmpty()) << named.join("\n").toStdString();
            return;
        }
        ASSERT_EQ(named.size(), 1) << named.join("\n").toStdString();
        const std::string line = named[0].toStdString();
        EXPECT_EQ(line.rfind(GetParam().named, 0), 0u) << line;
        EXPECT_LE(line.size(), 79u) << line;
        const std::string name = BaseName(path);
        EXPECT_TRUE(line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
            << line;
    }

    std::string path;
    std::vector<int> decoded;
    cv::Size size;
};

// Read from its start, the clip gives the pictures ffmpeg decodes, at a rate
// that makes them last as long as the clip; no warning.
TEST_P(ClipKind, APlainReadGivesFfmpegsPictures)
{
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    const std::vector<int> numbers = ReadNumbers(p);
    p.Finish();
    ASSERT_GT(p.info.rateNum, 0);
    ASSERT_GT(p.info.rateDen, 0);
    const double rate = double(p.info.rateNum) / p.info.rateDen;
    ExpectFfmpegsPictures(numbers, p.info.declaredFrames, rate);
    EXPECT_EQ(p.info.fps, static_cast<int>(rate));
    EXPECT_EQ(std::to_string(p.info.aspectNum) + ":" + std::to_string(p.info.aspectDen), GetParam().sar);
    EXPECT_NEAR(numbers.size() / rate, GetParam().seconds, 1.5 / rate);
    ExpectNoCutShort();
    ExpectTheStreamNamed();
}

// The export holds every picture read, at the rate the reader states (the
// preview's and the graphs' too), and lasts as long as its source.
TEST_P(ClipKind, TheExportLastsAsLongAsTheSource)
{
    const std::string dir = testmedia::ScratchDir(std::string("kind_") + GetParam().name);
    VideoPipeline p;
    const std::vector<int> written = ExportUnchanged(p, path, dir + "/out.ivf");
    const std::string mkv = dir + "/out.mkv";
    const double rate = double(p.info.rateNum) / p.info.rateDen;
    ExpectFfmpegsPictures(written, p.info.declaredFrames, rate);
    EXPECT_EQ(testmedia::Probe(mkv, "nb_read_frames"), std::to_string(written.size()));
    EXPECT_EQ(testmedia::Probe(mkv, "width"), std::to_string(size.width));
    EXPECT_EQ(testmedia::Probe(mkv, "height"), std::to_string(size.height));
    // Matroska keeps a frame's duration in nanoseconds: the rate as near as that holds it.
    EXPECT_NEAR(Ratio(testmedia::Probe(mkv, "r_frame_rate")), rate, rate * 1e-5);
    EXPECT_NEAR(Seconds(testmedia::Probe(mkv, "duration")), GetParam().seconds, 1.5 / rate);
    // The shape of the source's pixels and picture.
    EXPECT_EQ(Shape(mkv), GetParam().sar);
    if (GetParam().dar) {
        EXPECT_EQ(Stated(mkv, "display_aspect_ratio"), GetParam().dar);
    }
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join("\n").toStdString();
    ExpectNoCutShort();
    ExpectTheStreamNamed();
}

// A jump shows the pictures a plain read shows from that frame on: before
// and past the seek threshold, about key frames and at the end.
TEST_P(ClipKind, AJumpShowsThePicturesOfAPlainRead)
{
    if (!GetParam().jumps)
        GTEST_SKIP() << "a jump may land a frame off here";
    VideoPipeline plain;
    ASSERT_EQ(plain.OpenSource(path.c_str()), 0);
    const std::vector<int> all = ReadNumbers(plain);
    plain.Finish();
    const int frames = static_cast<int>(all.size());
    ASSERT_GT(frames, 75);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    for (int target : {60, 5, 51, 72, 73, frames - 2, 0, 61, frames - 1}) {
        ASSERT_EQ(p.reader.GotoFrame(target), 0);
        const std::vector<int> shown = ReadNumbers(p, 2);
        const std::vector<int> expected(all.begin() + target, all.begin() + std::min(frames, target + 2));
        EXPECT_EQ(shown, expected) << "jump to " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClipKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A look at the stamps of the first packets that fails: the file cannot be
// opened beside the reader's own open of it (no descriptor left), or the
// job stops while the look reads.
struct FailedLook {
    const char* name;
    // Opens the pipeline's reader on the file so that its look fails.
    int (*open)(VideoPipeline& p, const std::string& path);
    const char* cause;  // as the log line gives it in brackets; null where nothing is logged
};

void PrintTo(const FailedLook& c, std::ostream* os) { *os << c.name; }

int OpenWithNoDescriptorLeft(VideoPipeline& p, const std::string& path)
{
    DescriptorLimit limit(1);
    return limit.ok ? p.reader.Open(path.c_str(), p.sourceRing, &p.info) : -2;
}

// The file is open twice: the look has opened it beside the reader.
bool OpenTwice(const std::string& file)
{
    int opened = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == file)
            ++opened;
    return opened >= 2;
}

int OpenCancellingTheLook(VideoPipeline& p, const std::string& path)
{
    const std::string file = std::filesystem::canonical(path).string();
    p.reader.cancel = [file] { return OpenTwice(file); };
    const int rc = p.reader.Open(path.c_str(), p.sourceRing, &p.info);
    p.reader.cancel = nullptr;
    return rc;
}

class FailedLookAtStamps : public videotest::LogFixture, public ::testing::WithParamInterface<FailedLook> {};

// Said in one line with its cause (not where the job stopped it), and not
// kept: the jump after it and the next open look again, and show ffmpeg's
// pictures of a clip whose timing only the look tells (packets that carry
// their decoding time as presentation time).
TEST_P(FailedLookAtStamps, IsToldAndNotKept)
{
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (std::string(k.name) == "mp4_pts_as_dts")
            kind = &k;
    ASSERT_NE(kind, nullptr);
    const Media& m = MediaOf(*kind);
    ASSERT_FALSE(m.path.empty());
    ASSERT_GT(m.decoded.size(), 62u);
    VideoPipeline p;
    ASSERT_EQ(GetParam().open(p, m.path), 0);
    const QStringList warnings = Texts(2);
    QStringList told;
    if (GetParam().cause)
        told << QString::fromStdString(LogLine("Cannot read time stamps of ", BaseName(m.path),
                                               std::string(" (") + GetParam().cause + ")"));
    EXPECT_EQ(warnings, told);
    ASSERT_EQ(p.reader.GotoFrame(60), 0);
    EXPECT_EQ(ReadNumbers(p, 2), std::vector<int>(m.decoded.begin() + 60, m.decoded.begin() + 62));
    p.reader.Close();
    ASSERT_EQ(p.OpenSource(m.path.c_str()), 0);
    EXPECT_EQ(ReadNumbers(p), m.decoded);
    p.Finish();
    EXPECT_EQ(Texts(2), warnings);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedLookAtStamps,
                         ::testing::Values(FailedLook{"no_descriptor_left", OpenWithNoDescriptorLeft,
                                                      "Too many open files"},
                                           FailedLook{"cancelled", OpenCancellingTheLook, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
