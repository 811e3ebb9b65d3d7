#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <opencv2/imgproc.hpp>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/video/VideoTestSupport.h"
#include "files/NewFile.h"
#include "log/LogLine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Environment.h"
#include "tests/support/FileCalls.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/NoHardLinks.h"
#include "tests/support/Processes.h"
#include "tests/support/Tmpfs.h"

namespace {

using testfiles::Listing;

namespace fs = std::filesystem;
using testmedia::ClipSpec;
using testmedia::Container;
using videotest::ExportUnchanged;
using videotest::ReadNumbers;

double Seconds(const std::string& text) { return text.empty() ? -1.0 : std::stod(text); }

struct RoundTrip {
    const char* name;
    ClipSpec clipSpec;
    const char* rate;  // r_frame_rate expected of the export
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class ExportRoundTrip : public videotest::LogFixture, public ::testing::WithParamInterface<RoundTrip> {};

// The Matroska file holds every frame read, at the source's exact rate and
// with its duration; the IVF file is gone.
TEST_P(ExportRoundTrip, KeepsFramesRateAndDuration)
{
    const RoundTrip& c = GetParam();
    const std::string source = testmedia::MakeClip(c.clipSpec);
    ASSERT_FALSE(source.empty());
    const std::string dir = testmedia::ScratchDir(std::string("export_") + c.name);
    const std::string ivf = dir + "/out.ivf";
    VideoPipeline p;
    const std::vector<int> written = ExportUnchanged(p, source, ivf);
    ASSERT_FALSE(written.empty());
    const std::string mkv = dir + "/out.mkv";
    ASSERT_TRUE(fs::exists(mkv));
    EXPECT_FALSE(fs::exists(ivf));
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join("\n").toStdString();

    const double rate = double(p.info.rateNum) / p.info.rateDen;
    EXPECT_EQ(testmedia::Probe(mkv, "nb_read_frames"), std::to_string(written.size()));
    EXPECT_EQ(testmedia::Probe(mkv, "r_frame_rate"), c.rate);
    EXPECT_NEAR(Seconds(testmedia::Probe(mkv, "duration")), Seconds(testmedia::Probe(source, "duration")), 1.0 / rate);

    // What plays back is what was written, frame for frame.
    VideoPipeline back;
    ASSERT_EQ(back.OpenSource(mkv.c_str()), 0);
    EXPECT_EQ(ReadNumbers(back), written);
}

ClipSpec ExportClip(int fpsNum, int fpsDen, bool variable = false, bool audio = false,
              Container c = Container::Mp4H264)
{
    ClipSpec s;
    s.container = c;
    s.fpsNum = fpsNum;
    s.fpsDen = fpsDen;
    s.variableRate = variable;
    s.audioFirst = audio;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ExportRoundTrip,
    ::testing::Values(RoundTrip{"pal", ExportClip(25, 1), "25/1"}, RoundTrip{"ntsc", ExportClip(30000, 1001), "30000/1001"},
                      RoundTrip{"variable_rate", ExportClip(25, 1, true), "150/7"},
                      RoundTrip{"webm_audio_first", ExportClip(25, 1, false, true, Container::WebmVp9), "25/1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MkvName {
    const char* exportPath;
    const char* matroska;
};

class MatroskaNames : public ::testing::TestWithParam<MkvName> {};

TEST_P(MatroskaNames, ReplaceTheExtension)
{
    EXPECT_EQ(MatroskaName(GetParam().exportPath), GetParam().matroska);
    // The IVF data never sit under the Matroska name.
    EXPECT_NE(IvfName(GetParam().exportPath), GetParam().matroska);
}

INSTANTIATE_TEST_SUITE_P(Paths, MatroskaNames,
                         ::testing::Values(MkvName{"out/clip.ivf", "out/clip.mkv"},
                                           MkvName{"Export.webm", "Export.mkv"},
                                           MkvName{"a/b.mp4", "a/b.mkv"},
                                           MkvName{"dir/видео.ivf", "dir/видео.mkv"},
                                           MkvName{"dir/a.вид", "dir/a.mkv"},
                                           MkvName{"ab", "ab.mkv"}, MkvName{"my.dir/clip", "my.dir/clip.mkv"},
                                           MkvName{"dir/.ivf", "dir/.ivf.mkv"},
                                           MkvName{"dir/clip.mkv", "dir/clip.mkv"},
                                           MkvName{"dir/.mkv", "dir/.mkv.mkv"}));

struct ExportFixture : videotest::LogFixture {
    ClipSpec clipSpec;  // the source's
    std::string source;
    void SetUp() override
    {
        LogFixture::SetUp();
        source = testmedia::MakeClip(clipSpec);
        ASSERT_FALSE(source.empty());
    }
};

// The rows whose merge fails, or whose Matroska file or encoded video cannot
// be kept, need an encoded video, not a long or a large one: each encodes
// this small, short source.  (The faulty merges cut mkvmerge's file in half,
// which must then still hold frames: they keep the standard clip.)
constexpr size_t kMergeFrames = 8;

struct MergeFixture : ExportFixture {
    MergeFixture()
    {
        clipSpec.width = 160;
        clipSpec.height = 90;
        clipSpec.frames = static_cast<int>(kMergeFrames);
    }
};

// Blanks, quotes, shell characters and non-Latin letters reach mkvmerge as
// one argument; nothing is run through a shell.
TEST_F(ExportFixture, APathWithShellCharactersWorks)
{
    const std::string dir = testmedia::ScratchDir("shell") + "/it's a \"test\" $HOME; `x` & видео";
    fs::create_directories(dir);
    const std::string ivf = dir + "/my clip; rm -rf $HOME.ivf";
    VideoPipeline p;
    EXPECT_EQ(ExportUnchanged(p, source, ivf).size(), 30u);
    EXPECT_TRUE(fs::exists(dir + "/my clip; rm -rf $HOME.mkv"));
    EXPECT_FALSE(fs::exists(ivf));
    EXPECT_EQ(testmedia::Probe(dir + "/my clip; rm -rf $HOME.mkv", "nb_read_frames"), "30");
}

struct ExportLocale {
    const char* name;
    bool noVariables;             // as under `env -i`: no environment variable at all
    testsupport::Variables user;  // else the user's locale variables (the others unset)
    const char* exportName;
};

void PrintTo(const ExportLocale& c, std::ostream* os) { *os << c.name; }

class ExportLocales : public ExportFixture, public ::testing::WithParamInterface<ExportLocale> {};

// Where the user's locale is not installed (as over a remote shell from a
// machine with other locales), where it is C or POSIX, and where no locale
// variable or none at all is set, mkvmerge, which would end on the first or
// cut a non-ASCII name in the others, still makes the Matroska file, and a
// non-Latin name stays as it is.
TEST_P(ExportLocales, StillMakeTheMatroskaFileUnderItsName)
{
    const ExportLocale& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("locale_") + c.name);
    const std::string exportPath = dir + "/" + c.exportName + ".webm";
    size_t frames = 0;
    {
        std::unique_ptr<testsupport::ScopedEmptyEnvironment> none;
        std::unique_ptr<testsupport::ScopedEnvironment> user;
        if (c.noVariables)
            none = std::make_unique<testsupport::ScopedEmptyEnvironment>();
        else
            user = std::make_unique<testsupport::ScopedEnvironment>(testsupport::OnlyLocale(c.user));
        VideoPipeline p;
        frames = ExportUnchanged(p, source, exportPath).size();
    }
    EXPECT_EQ(frames, 30u);
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join("\n").toStdString();
    EXPECT_EQ(Listing(dir), std::vector<std::string>{std::string(c.exportName) + ".mkv"});
    EXPECT_EQ(testmedia::Probe(dir + "/" + c.exportName + ".mkv", "nb_read_frames"), "30");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ExportLocales,
    ::testing::Values(ExportLocale{"missing", false, {{"LANG", "xx_YY.UTF-8"}}, "видео"},
                      ExportLocale{"env_i", true, {}, "Müll"},
                      ExportLocale{"nothing_set", false, {}, "Müll"},
                      ExportLocale{"lang_c", false, {{"LANG", "C"}}, "Müll"},
                      ExportLocale{"lc_all_posix", false, {{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, "Müll"},
                      ExportLocale{"utf8", false, {{"LANG", "C.UTF-8"}}, "Müll"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first bytes of a file: "DKIF" starts an IVF file, 1A 45 DF A3 a
// Matroska one.
std::string Magic(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(4, '\0');
    in.read(&bytes[0], 4);
    return in ? bytes : std::string();
}

// An export path that already ends in ".mkv" becomes a Matroska file under
// that very name; the IVF file written on the way is gone.
TEST_F(ExportFixture, AnExportPathEndingInMkvBecomesMatroska)
{
    const std::string dir = testmedia::ScratchDir("named_mkv");
    const std::string mkv = dir + "/clip.mkv";
    VideoPipeline p;
    EXPECT_EQ(ExportUnchanged(p, source, mkv).size(), 30u);
    EXPECT_EQ(Magic(mkv), "\x1a\x45\xdf\xa3");
    EXPECT_EQ(testmedia::Probe(mkv, "nb_read_frames"), "30");
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join("\n").toStdString();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"clip.mkv"});
}

struct BrokenMerge {
    const char* name;
    const char* script;  // the "mkvmerge" found on the search path, or null for none
    const char* message;
};

void PrintTo(const BrokenMerge& c, std::ostream* os) { *os << c.name; }

// The frames of an export made with only `bin` on the PATH, so that the
// mkvmerge found is the one put there.
size_t ExportWithMergeFrom(const std::string& bin, const std::string& source, const std::string& ivf)
{
    const testsupport::ScopedEnvironment path(testsupport::Variables{{"PATH", bin.c_str()}});
    VideoPipeline p;
    return ExportUnchanged(p, source, ivf).size();
}

// A folder "bin" in `dir` holding a stand-in mkvmerge made of `script`
// (none when null); its path.
std::string StandInMerge(const std::string& dir, const char* script)
{
    const std::string bin = dir + "/bin";
    fs::create_directories(bin);
    if (script) {
        std::ofstream(bin + "/mkvmerge") << script;
        fs::permissions(bin + "/mkvmerge", fs::perms::owner_all);
    }
    return bin;
}

class MergeFailure : public MergeFixture, public ::testing::WithParamInterface<BrokenMerge> {};

// Without a working mkvmerge the encoded video stays in the IVF file and the
// log says where.
TEST_P(MergeFailure, KeepsTheIvfFileAndSaysSo)
{
    const BrokenMerge& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("merge_") + c.name);
    const std::string bin = StandInMerge(dir, c.script);
    const std::string ivf = dir + "/out.ivf";
    const size_t frames = ExportWithMergeFrom(bin, source, ivf);
    EXPECT_EQ(frames, kMergeFrames);
    EXPECT_TRUE(fs::exists(ivf));
    EXPECT_FALSE(fs::exists(dir + "/out.mkv"));
    EXPECT_EQ(Texts(3), QStringList{c.message});
    EXPECT_EQ(testmedia::Probe(ivf, "nb_read_frames"), std::to_string(kMergeFrames));
    // Nothing else is left beside it.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bin", "out.ivf"}));
}

INSTANTIATE_TEST_SUITE_P(
    Merges, MergeFailure,
    ::testing::Values(BrokenMerge{"absent", nullptr, "mkvmerge could not be started; the export is kept as out.ivf"},
                      BrokenMerge{"failing", "#!/bin/sh\nexit 2\n", "mkvmerge failed (exit 2); the export is kept as out.ivf"},
                      BrokenMerge{"aborted", "#!/bin/sh\nulimit -c 0\nkill -ABRT $$\n",
                                  "mkvmerge was killed by signal 6 (Aborted); the export is kept as out.ivf"},
                      // A signal's name that would leave no room for the file's is left out.
                      BrokenMerge{"long_signal_name", "#!/bin/sh\nkill -VTALRM $$\n",
                                  "mkvmerge was killed by signal 26; the export is kept as out.ivf"}),
    [](const auto& info) { return std::string(info.param.name); });


// A file that already has the IVF name is no export of ours: the encoded
// video that mkvmerge could not take is kept under a free visible name
// beside it, which no later export takes for a leftover, also where the
// file system has no hard links (FAT, exFAT).  Whatever the export field's
// extension, the name it is kept under ends in ".ivf", which it holds.
TEST_F(MergeFixture, AFailingMergeKeepsTheVideoUnderAFreeVisibleName)
{
    for (const bool hardLinks : {true, false}) {
        const std::string dir = testmedia::ScratchDir(hardLinks ? "merge_beside" : "merge_beside_no_links");
        const std::string bin = StandInMerge(dir, "#!/bin/sh\nexit 2\n");
        const std::string exportPath = dir + "/out.webm";
        std::ofstream(exportPath) << "a video of the user's";
        std::ofstream(dir + "/out.ivf") << "another of the user's";
        std::ofstream(dir + "/out-1.ivf") << "a third of the user's";
        const testsupport::NoHardLinks noLinks(!hardLinks);
        for (const char* expected : {"out-2.ivf", "out-3.ivf"}) {
            log.Clear();
            EXPECT_EQ(ExportWithMergeFrom(bin, source, exportPath), kMergeFrames);
            EXPECT_EQ(Texts(3), QStringList{QString("mkvmerge failed (exit 2); the export is kept as ") + expected});
            EXPECT_EQ(Magic(dir + "/" + expected), "DKIF") << expected;
            EXPECT_EQ(testmedia::Probe(dir + "/" + expected, "nb_read_frames"), std::to_string(kMergeFrames)) << expected;
        }
        EXPECT_EQ(FileBytes(exportPath), "a video of the user's");
        EXPECT_EQ(FileBytes(dir + "/out.ivf"), "another of the user's");
        EXPECT_EQ(FileBytes(dir + "/out-1.ivf"), "a third of the user's");
        EXPECT_EQ(Listing(dir),
                  (std::vector<std::string>{"bin", "out-1.ivf", "out-2.ivf", "out-3.ivf", "out.ivf", "out.webm"}))
            << "hard links " << hardLinks;
    }
}

// The name the encoded video is kept under is never the source's, also
// where it is the source's name: the source stays as it was.
TEST_F(MergeFixture, TheKeptVideoNeverTakesTheSourcesName)
{
    const std::string dir = testmedia::ScratchDir("merge_beside_source");
    const std::string bin = StandInMerge(dir, "#!/bin/sh\nexit 2\n");
    const std::string ownSource = dir + "/out.ivf";
    fs::copy_file(source, ownSource);
    const std::string before = FileBytes(ownSource);
    VideoPipeline p;
    {
        const testsupport::ScopedEnvironment path(testsupport::Variables{{"PATH", bin.c_str()}});
        EXPECT_EQ(ExportUnchanged(p, ownSource, dir + "/out.webm").size(), kMergeFrames);
    }
    EXPECT_EQ(Texts(3), QStringList{"mkvmerge failed (exit 2); the export is kept as out-1.ivf"});
    EXPECT_TRUE(FileBytes(ownSource) == before);
    EXPECT_EQ(Magic(dir + "/out-1.ivf"), "DKIF");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"bin", "out-1.ivf", "out.ivf"}));
}

struct KeptName {
    const char* exportPath;
    const char* kept;
};

class KeptIvfNames : public ::testing::TestWithParam<KeptName> {};

TEST_P(KeptIvfNames, EndInIvf)
{
    EXPECT_EQ(KeptIvfName(GetParam().exportPath), GetParam().kept);
    // Never the Matroska file's name.
    EXPECT_NE(KeptIvfName(GetParam().exportPath), MatroskaName(GetParam().exportPath));
}

INSTANTIATE_TEST_SUITE_P(Paths, KeptIvfNames,
                         ::testing::Values(KeptName{"out/clip.ivf", "out/clip.ivf"},
                                           KeptName{"out/CLIP.IVF", "out/CLIP.IVF"},
                                           KeptName{"Export.webm", "Export.ivf"},
                                           KeptName{"a/b.mp4", "a/b.ivf"}, KeptName{"ab", "ab.ivf"},
                                           KeptName{"my.dir/clip", "my.dir/clip.ivf"},
                                           KeptName{"dir/видео.вид", "dir/видео.ivf"},
                                           KeptName{"dir/clip.mkv", "dir/clip.mkv.ivf"},
                                           KeptName{"dir/.webm", "dir/.webm.ivf"},
                                           KeptName{"dir/.ivf", "dir/.ivf"}));

// A pipeline destroyed in the middle of an export still encodes what was
// written and makes the Matroska file.
TEST_F(ExportFixture, DestroyingMidExportStillMakesTheFile)
{
    const std::string dir = testmedia::ScratchDir("destroyed");
    const std::string ivf = dir + "/out.ivf";
    {
        VideoPipeline p;
        ASSERT_EQ(p.StartExport(source.c_str(), ivf.c_str()), 0);
        cv::Mat frame;
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(p.ReadFrame(frame), 0);
            ASSERT_EQ(p.WriteFrame(frame), 0);
        }
        ASSERT_EQ(p.WriteFrame(frame), 0) << "writing more than was read is fine";
    }
    EXPECT_FALSE(fs::exists(ivf));
    EXPECT_EQ(testmedia::Probe(dir + "/out.mkv", "nb_read_frames"), "11");
}

// An aborting job clears both flags before finishing: what was queued is
// encoded, later writes are refused.
TEST_F(ExportFixture, AnAbortedExportKeepsWhatWasWritten)
{
    const std::string dir = testmedia::ScratchDir("aborted");
    const std::string ivf = dir + "/out.ivf";
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), ivf.c_str()), 0);
    cv::Mat frame;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(p.ReadFrame(frame), 0);
        ASSERT_EQ(p.WriteFrame(frame), 0);
    }
    p.reader.running = false;
    p.exportRunning = false;
    EXPECT_EQ(p.WriteFrame(frame), 2);
    p.Finish();
    EXPECT_EQ(p.WriteFrame(frame), 2);
    EXPECT_EQ(testmedia::Probe(dir + "/out.mkv", "nb_read_frames"), "5");
}

TEST_F(ExportFixture, AnOddFirstFrameEndsTheExportWithoutAFile)
{
    const std::string dir = testmedia::ScratchDir("odd");
    const std::string ivf = dir + "/out.ivf";
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), ivf.c_str()), 0);
    cv::Mat odd(721, 1280, CV_8UC3, cv::Scalar::all(90));
    EXPECT_EQ(p.WriteFrame(odd), -1);
    EXPECT_EQ(Texts(3), QStringList{"Invalid frame size: 1280 x 721"});
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.WriteFrame(odd), 2);
    EXPECT_LE(ReadNumbers(p).size(), 3u) << "only what was queued";
    EXPECT_TRUE(fs::is_empty(dir)) << "no IVF, no Matroska file";
}

// The export has the size of its first frame; a later frame of another
// size is scaled to it rather than read out of bounds.
TEST_F(ExportFixture, AFrameOfAnotherSizeIsScaledToTheFirst)
{
    const std::string dir = testmedia::ScratchDir("resized");
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), 0);
    cv::Mat frame, small;
    ASSERT_EQ(p.ReadFrame(frame), 0);
    EXPECT_EQ(p.WriteFrame(frame), 0);
    ASSERT_EQ(p.ReadFrame(frame), 0);
    cv::resize(frame, small, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    EXPECT_EQ(p.WriteFrame(small), 0);
    p.Finish();
    const std::string mkv = dir + "/out.mkv";
    EXPECT_EQ(testmedia::Probe(mkv, "nb_read_frames"), "2");
    VideoPipeline back;
    ASSERT_EQ(back.OpenSource(mkv.c_str()), 0);
    EXPECT_EQ(ReadNumbers(back), (std::vector<int>{0, 1}));
    EXPECT_EQ(back.reader.frameWidth, 320);
}

// The encoder reads 8-bit BGR: another kind of image is not taken, and it
// does not decide the export's size.
TEST_F(ExportFixture, AFrameThatIsNotBgrIsNotTaken)
{
    const std::string dir = testmedia::ScratchDir("grey");
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), 0);
    const cv::Mat grey(180, 320, CV_8UC1, cv::Scalar(128));
    EXPECT_EQ(p.WriteFrame(grey), 2);
    EXPECT_EQ(p.state, 1);
    cv::Mat frame;
    ASSERT_EQ(p.ReadFrame(frame), 0);
    EXPECT_EQ(p.WriteFrame(frame), 0);
    EXPECT_EQ(p.WriteFrame(grey), 2);
    p.Finish();
    EXPECT_EQ(testmedia::Probe(dir + "/out.mkv", "nb_read_frames"), "1");
}

TEST_F(ExportFixture, FinishingBeforeTheFirstFrameRunsNothing)
{
    const std::string dir = testmedia::ScratchDir("armed");
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), 0);
    EXPECT_EQ(p.state, 1);
    p.Finish();
    EXPECT_EQ(p.state, 0);
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(Texts(3).isEmpty());
}



struct SameAsSource {
    const char* name;
    const char* sourceName;  // the source, copied into the folder under this name
    Container container;
    const char* exportName;  // relative to the folder; "link.webm" is a link to the source
    const char* message;
};

void PrintTo(const SameAsSource& c, std::ostream* os) { *os << c.name; }

class ExportOverTheSource : public videotest::LogFixture, public ::testing::WithParamInterface<SameAsSource> {};

// An export whose IVF or Matroska file is the source, under whatever name,
// is refused before anything is written, and the source stays whole.
TEST_P(ExportOverTheSource, IsRefusedAndTheSourceKept)
{
    const SameAsSource& c = GetParam();
    ClipSpec clipSpec;
    clipSpec.container = c.container;
    const std::string clip = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(clip.empty());
    const std::string dir = testmedia::ScratchDir(std::string("over_source_") + c.name);
    const std::string source = dir + "/" + c.sourceName;
    fs::copy_file(clip, source);
    fs::create_symlink(c.sourceName, dir + "/link.webm");
    fs::create_directories(dir + "/sub");
    const std::string before = FileBytes(source);
    VideoPipeline p;
    EXPECT_EQ(p.StartExport(source.c_str(), (dir + "/" + c.exportName).c_str()), -1);
    EXPECT_FALSE(p.active);
    cv::Mat frame(180, 320, CV_8UC3, cv::Scalar::all(50));
    EXPECT_EQ(p.WriteFrame(frame), 2);
    p.Finish();
    EXPECT_EQ(Texts(3), QStringList{c.message});
    EXPECT_TRUE(FileBytes(source) == before) << "the source is unchanged";
    std::vector<std::string> expected{"link.webm", c.sourceName, "sub"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExportOverTheSource,
    ::testing::Values(
        SameAsSource{"same_path", "clip.webm", Container::WebmVp9, "clip.webm", "Export refused: clip.webm is the source video"},
        SameAsSource{"dot_dot", "clip.webm", Container::WebmVp9, "sub/../clip.webm",
                     "Export refused: clip.webm is the source video"},
        SameAsSource{"link", "clip.webm", Container::WebmVp9, "link.webm", "Export refused: link.webm is the source video"},
        // "clip.webm" ends in "clip.mkv", the source.
        SameAsSource{"matroska_name", "clip.mkv", Container::MkvH264, "clip.webm",
                     "Export refused: clip.mkv is the source video"},
        SameAsSource{"mkv_export", "clip.mkv", Container::MkvH264, "sub/../clip.mkv",
                     "Export refused: clip.mkv is the source video"}),
    [](const auto& info) { return std::string(info.param.name); });

// An export beside its source under another name is fine, and a new export
// replaces an earlier one only once it is complete.
TEST_F(ExportFixture, ANewExportReplacesTheEarlierOneWhole)
{
    const std::string dir = testmedia::ScratchDir("replace");
    std::ofstream(dir + "/out.mkv") << "an earlier export";
    VideoPipeline p;
    EXPECT_EQ(ExportUnchanged(p, source, dir + "/out.webm").size(), 30u);
    EXPECT_EQ(testmedia::Probe(dir + "/out.mkv", "nb_read_frames"), "30");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.mkv"});
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join("\n").toStdString();
}

// An export thrown away half way leaves nothing of itself, and the earlier
// export stays byte for byte.
TEST_F(ExportFixture, AnAbandonedExportKeepsTheEarlierOne)
{
    const std::string dir = testmedia::ScratchDir("abandoned");
    std::string earlier(5000, '\0');
    for (size_t i = 0; i < earlier.size(); ++i)
        earlier[i] = static_cast<char>(i * 7);
    std::ofstream(dir + "/out.mkv", std::ios::binary) << earlier;
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), 0);
    cv::Mat frame;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(p.ReadFrame(frame), 0);
        ASSERT_EQ(p.WriteFrame(frame), 0);
    }
    // While it runs (and after a kill -9 at this point) the export's data
    // sit in a hidden file of their own, never under the export's names.
    const std::vector<std::string> running = Listing(dir);
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].rfind(".out.ivf.", 0), 0u) << running[0];
    EXPECT_EQ(running[1], "out.mkv");
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(p.Abandon(), 10);
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.WriteFrame(frame), 2);
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.mkv"});
    EXPECT_TRUE(Texts(3).isEmpty());
}

// A write that fails half way ends the export with one line naming the
// file; nothing partial is left and the earlier export stays.
TEST_F(ExportFixture, AFailingWriteLeavesTheEarlierExport)
{
    const std::string dir = testmedia::ScratchDir("write_fails");
    const std::string earlier = "an earlier export";
    std::ofstream(dir + "/out.mkv", std::ios::binary) << earlier;
    VideoPipeline p;
    int finished = 0;
    {
        FileSizeLimit limit(3000);
        ASSERT_TRUE(limit.ok);
        ASSERT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), 0);
        cv::Mat frame;
        while (p.ReadFrame(frame) == 0 && p.WriteFrame(frame) == 0) {
        }
        finished = p.Finish();
    }
    EXPECT_EQ(finished, -1);
    EXPECT_EQ(Texts(3), QStringList{"Exporting failed: cannot write out.ivf (File too large)"});
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.mkv"});
}

// A disk that fills up while the encoded video is written: a small tmpfs
// (needs root to mount).  The line names that step and its cause.
TEST_F(ExportFixture, AFullDiskLeavesTheEarlierExport)
{
    const std::string dir = testmedia::ScratchDir("disk_full");
    const Tmpfs disk(dir, "size=300k");
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string earlier(100000, 'e');
    std::ofstream(dir + "/out.mkv", std::ios::binary) << earlier;
    FillAllBut(dir, 4096);  // a few kilobytes
    VideoPipeline p;
    ASSERT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), 0);
    cv::Mat frame;
    while (p.ReadFrame(frame) == 0 && p.WriteFrame(frame) == 0) {
    }
    EXPECT_EQ(p.Finish(), -1);
    EXPECT_EQ(Texts(3), QStringList{"Exporting failed: cannot write out.ivf (No space left on device)"});
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"filler", "out.mkv"}));
}

TEST_F(ExportFixture, AMissingSourceArmsNothing)
{
    VideoPipeline p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.StartExport("/nonexistent.mp4", "/tmp/never.ivf"), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(p.active);
    cv::Mat frame(64, 64, CV_8UC3);
    EXPECT_EQ(p.WriteFrame(frame), 2);
}

struct FaultyMerge {
    const char* name;
    // The mkvmerge on the search path, which the export's search path leads
    // to; "$2" is its output file, and "mkvmerge" in it the real one.
    const char* script;
    const char* failure;  // the line that ends the export; "#" stands for any count
    const char* said;     // mkvmerge's own line after it, or null
};

void PrintTo(const FaultyMerge& c, std::ostream* os) { *os << c.name; }

class FaultyMerges : public ExportFixture, public ::testing::WithParamInterface<FaultyMerge> {};

// Whatever mkvmerge leaves, only a Matroska file that it made, reported as
// made and that holds every frame encoded replaces the earlier export;
// otherwise that stays byte for byte, the encoded video is kept, the line
// says why, and mkvmerge's own first error line follows within the log's
// 79 bytes: a name in it is cut, never the cause at its end.
TEST_P(FaultyMerges, NeverReplaceTheEarlierExport)
{
    const FaultyMerge& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("faulty_merge_") + c.name);
    // The stand-in finds the real programs on the search path of the tests.
    const char* searched = std::getenv("PATH");
    const std::string script =
        std::string("#!/bin/sh\nPATH='") + (searched ? searched : "/usr/bin:/bin") + "'\n" + c.script;
    const std::string bin = StandInMerge(dir, script.c_str());
    std::string earlier(5000, '\0');
    for (size_t i = 0; i < earlier.size(); ++i)
        earlier[i] = static_cast<char>(i * 11 + 3);
    std::ofstream(dir + "/out.mkv", std::ios::binary) << earlier;
    EXPECT_EQ(ExportWithMergeFrom(bin, source, dir + "/out.ivf"), 30u);
    QStringList expected{c.failure};
    if (c.said)
        expected << c.said;
    QStringList told = Texts(3);
    if (QString(c.failure).contains(" # of "))
        told.replaceInStrings(QRegularExpression(" wrote \\d+ of "), " wrote # of ");
    EXPECT_EQ(told, expected) << told.join("\n").toStdString();
    for (const QString& line : Texts(3))
        EXPECT_LE(line.toUtf8().size(), 79) << line.toStdString();
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(testmedia::Probe(dir + "/out.ivf", "nb_read_frames"), "30");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"bin", "out.ivf", "out.mkv"}));
}

// mkvmerge's line on a full disk, as it says it.
#define DISK_FULL_LINE                                                                                          \
    "Error: An exception occurred when writing the destination file. The drive may be full. Exception details: " \
    "reading from/writing to the file error; No space left to write to"

INSTANTIATE_TEST_SUITE_P(
    Merges, FaultyMerges,
    ::testing::Values(
        FaultyMerge{"exit_0_nothing", "exit 0\n", "mkvmerge made no Matroska file; the export is kept as out.ivf",
                    nullptr},
        FaultyMerge{"exit_0_no_matroska", "echo 'not a video' > \"$2\"\nexit 0\n",
                    "mkvmerge made no Matroska file; the export is kept as out.ivf", nullptr},
        FaultyMerge{"exit_1_empty", ": > \"$2\"\nexit 1\n",
                    "mkvmerge made no Matroska file; the export is kept as out.ivf", nullptr},
        // A Matroska file's first bytes, a half, or a whole file short of
        // its last frames, and success all the same.
        FaultyMerge{"exit_0_magic_only", "printf '\\032\\105\\337\\243' > \"$2\"\nexit 0\n",
                    "mkvmerge made a broken Matroska file; the export is kept as out.ivf", nullptr},
        FaultyMerge{"exit_0_half_the_file",
                    "mkvmerge \"$@\" > /dev/null\ntruncate -s $(($(stat -c %s \"$2\") / 2)) \"$2\"\nexit 0\n",
                    "mkvmerge wrote # of 30 frames; the export is kept as out.ivf", nullptr},
        FaultyMerge{"exit_0_last_frames_missing",
                    "mkvmerge \"$@\" > /dev/null\n"
                    "ffmpeg -v error -y -i \"$2\" -frames:v 25 -c copy -f matroska \"$2.cut\"\nmv \"$2.cut\" \"$2\"\n"
                    "exit 0\n",
                    "mkvmerge wrote 25 of 30 frames; the export is kept as out.ivf", nullptr},
        FaultyMerge{"exit_1_one_frame_missing",
                    "mkvmerge \"$@\" > /dev/null\n"
                    "ffmpeg -v error -y -i \"$2\" -frames:v 29 -c copy -f matroska \"$2.cut\"\nmv \"$2.cut\" \"$2\"\n"
                    "exit 1\n",
                    "mkvmerge wrote 29 of 30 frames; the export is kept as out.ivf", nullptr},
        // Every frame encoded and then more: the video is not the one encoded.
        FaultyMerge{"exit_0_frames_added",
                    "mkvmerge \"$@\" > /dev/null\nmkvmerge -q -o \"$2.more\" \"$2\" + \"$2\"\nmv \"$2.more\" \"$2\"\n"
                    "exit 0\n",
                    "mkvmerge wrote 60 of 30 frames; the export is kept as out.ivf", nullptr},
        // The start of a Matroska file and then a failure: a file written
        // under the export's own name would have replaced the earlier one.
        FaultyMerge{"part_then_exit_2", "printf '\\032\\105\\337\\243part' > \"$2\"\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf", nullptr},
        FaultyMerge{"says_why",
                    "printf 'Progress: 7%%\\r'\necho 'Error: No space left on device'\necho 'Error: more'\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: No space left on device"},
        FaultyMerge{"says_much", "echo 'Error: файл «Export.mkv» не записан: на диске нет места для записи'\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: ... на диске нет места для записи"},
        FaultyMerge{"disk_full", "echo '" DISK_FULL_LINE "'\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: An exception occurred when ... No space left to write to"},
        // The names it was given are the user's names in the log.
        FaultyMerge{"names_its_output",
                    "echo \"Error: The file '$2' could not be opened for writing: Permission denied.\"\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: The file 'out.mkv' could not be opened ... Permission denied."},
        FaultyMerge{"names_its_input",
                    "for a; do last=$a; done\n"
                    "echo \"Error: The file '$last' could not be read, it isn't whole: Input/output error.\"\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: The file 'out.ivf' could not be read, ... Input/output error."},
        FaultyMerge{"names_a_long_file",
                    "echo \"Error: The file '/a/folder/of/its/own/with a name far longer than the log has room for, "
                    "and then some.xml' could not be read: Permission denied.\"\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: The file '...hen some.xml' could not be ... Permission denied."},
        FaultyMerge{"names_a_long_cyrillic_file",
                    "echo \"Error: The file '/видео/очень длинное имя видеофайла из отпуска.ivf' could not be read: "
                    "Permission denied.\"\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: The file '...уска.ivf' could not be ... Permission denied."},
        // As mkvmerge in a German locale: English only when asked for it.
        FaultyMerge{"speaks_the_users_language",
                    "case \" $* \" in\n"
                    "*' --ui-language en_US '*) echo 'Error: No space left on device' ;;\n"
                    "*) echo 'Fehler: Kein Speicherplatz mehr verfügbar' ;;\n"
                    "esac\nexit 2\n",
                    "mkvmerge failed (exit 2); the export is kept as out.ivf",
                    "mkvmerge: Error: No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailingCommit {
    const char* name;
    testsupport::FileCall::Kind kind;
    bool folder;  // the folder's flush
    int error;
    const char* cause;
};

void PrintTo(const FailingCommit& c, std::ostream* os) { *os << c.name; }

class FailingCommits : public MergeFixture, public ::testing::WithParamInterface<FailingCommit> {};

// mkvmerge made a whole Matroska file, but it cannot take the export's
// place (a flush answering EIO, a full disk): the earlier export stays,
// the encoded video is kept, and the cause is told.
TEST_P(FailingCommits, KeepTheEncodedVideoAndTellTheCause)
{
    const FailingCommit& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("failing_commit_") + c.name);
    const std::string earlier = testfiles::RandomBytes(7, 5000);
    std::ofstream(dir + "/out.mkv", std::ios::binary) << earlier;
    VideoPipeline p;
    bool failed = false;
    {
        // The first such call of the new Matroska file (or of its folder) fails.
        const testsupport::FileCalls calls([&](const testsupport::FileCall& call) {
            const std::string subject = call.kind == testsupport::FileCall::Flush ? call.path : call.from;
            const bool kind = call.kind == c.kind || (c.kind == testsupport::FileCall::Rename &&
                                                      call.kind == testsupport::FileCall::Swap);
            const bool mine = c.folder ? call.folder : subject.find("/.out.mkv.") != std::string::npos;
            if (failed || !kind || !mine)
                return 0;
            failed = true;
            return c.error;
        });
        EXPECT_EQ(ExportUnchanged(p, source, dir + "/out.ivf").size(), kMergeFrames);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(Texts(3), (QStringList{"Matroska file not saved; the export is kept as out.ivf",
                                     QString("Exporting failed: cannot write out.mkv (") + c.cause + ")"}));
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(testmedia::Probe(dir + "/out.ivf", "nb_read_frames"), std::to_string(kMergeFrames));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"out.ivf", "out.mkv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingCommits,
    ::testing::Values(
        FailingCommit{"flush_eio", testsupport::FileCall::Flush, false, EIO, "Input/output error"},
        FailingCommit{"rename_disk_full", testsupport::FileCall::Rename, false, ENOSPC, "No space left on device"},
        FailingCommit{"folder_flush_eio", testsupport::FileCall::Flush, true, EIO, "Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

class FailingKeeps : public MergeFixture, public ::testing::WithParamInterface<FailingCommit> {};

// The encoded video that mkvmerge could not take cannot be kept either (its
// flush, its move to a visible name or the folder's flush fails): the line
// gives that step's own cause, and the earlier export stays.
TEST_P(FailingKeeps, TellTheirOwnCause)
{
    const FailingCommit& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("failing_keep_") + c.name);
    const std::string bin = StandInMerge(dir, "#!/bin/sh\nexit 2\n");
    const std::string earlier = testfiles::RandomBytes(8, 5000);
    std::ofstream(dir + "/out.mkv", std::ios::binary) << earlier;
    bool failed = false;
    size_t frames = 0;
    {
        // The first such call of the encoded video (or of its folder) fails.
        const testsupport::FileCalls calls([&](const testsupport::FileCall& call) {
            const std::string subject = call.kind == testsupport::FileCall::Flush ? call.path : call.from;
            const bool mine = c.folder ? call.folder : subject.find("/.out.ivf.") != std::string::npos;
            if (failed || call.kind != c.kind || !mine)
                return 0;
            failed = true;
            return c.error;
        });
        frames = ExportWithMergeFrom(bin, source, dir + "/out.ivf");
    }
    EXPECT_EQ(frames, kMergeFrames);
    EXPECT_TRUE(failed);
    EXPECT_EQ(Texts(3), QStringList{QString("mkvmerge failed (exit 2); cannot keep out.ivf (") + c.cause + ")"});
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"bin", "out.mkv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingKeeps,
    ::testing::Values(
        FailingCommit{"flush_eio", testsupport::FileCall::Flush, false, EIO, "Input/output error"},
        FailingCommit{"move_disk_full", testsupport::FileCall::Rename, false, ENOSPC, "No space left on device"},
        FailingCommit{"folder_flush_eio", testsupport::FileCall::Flush, true, EIO, "Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedTarget {
    const char* name;
    const char* message;
};

void PrintTo(const RefusedTarget& c, std::ostream* os) { *os << c.name; }

class RefusedTargets : public ExportFixture, public ::testing::WithParamInterface<RefusedTarget> {};

// A Matroska file that cannot take the export's place is refused with its
// own cause before a frame is encoded, and nothing in the folder changes.
TEST_P(RefusedTargets, AreToldBeforeTheEncode)
{
    const RefusedTarget& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("refused_") + c.name);
    std::string exportPath = dir + "/out.ivf";
    const std::string mkv = dir + "/out.mkv";
    const std::string kind = c.name;
    if (kind == "folder") {
        fs::create_directory(mkv);
    } else if (kind == "pipe") {
        ASSERT_EQ(::mkfifo(mkv.c_str(), 0600), 0);
    } else if (kind == "link_loop") {
        fs::create_symlink("loop.mkv", mkv);
        fs::create_symlink("out.mkv", dir + "/loop.mkv");
    } else if (kind == "read_only") {
        std::ofstream(mkv) << "an export the user protected";
        fs::permissions(mkv, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else if (kind == "name_too_long") {
        exportPath = dir + "/" + std::string(253, 'a');  // its Matroska name has 257 bytes
    }
    const std::vector<std::string> before = Listing(dir);
    const std::string bytes = kind == "read_only" ? FileBytes(mkv) : std::string();
    VideoPipeline p;
    EXPECT_EQ(p.StartExport(source.c_str(), exportPath.c_str()), -1);
    EXPECT_FALSE(p.active);
    cv::Mat frame(180, 320, CV_8UC3, cv::Scalar::all(50));
    EXPECT_EQ(p.WriteFrame(frame), 2);
    p.Finish();
    EXPECT_EQ(Texts(3), QStringList{c.message});
    EXPECT_EQ(Listing(dir), before);
    if (kind == "read_only") {
        EXPECT_TRUE(FileBytes(mkv) == bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedTargets,
    ::testing::Values(RefusedTarget{"folder", "Export refused: out.mkv is a folder"},
                      RefusedTarget{"pipe", "Export refused: out.mkv is no regular file"},
                      RefusedTarget{"link_loop", "Export refused: out.mkv: Too many levels of symbolic links"},
                      // Also for root, who could write it.
                      RefusedTarget{"read_only", "Export refused: out.mkv is read-only"},
                      RefusedTarget{"name_too_long",
                                    "Export refused: ...aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mkv: File name too long"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder mounted read-only (which stops root too) takes no export.
TEST_F(ExportFixture, AFolderThatTakesNoFileIsRefusedBeforeTheEncode)
{
    const std::string dir = testmedia::ScratchDir("read_only_folder");
    const Tmpfs disk(dir, "ro,size=100k");
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    VideoPipeline p;
    EXPECT_EQ(p.StartExport(source.c_str(), (dir + "/out.ivf").c_str()), -1);
    EXPECT_FALSE(p.active);
    EXPECT_EQ(Texts(3), QStringList{QString::fromStdString(
                            LogLine("Export refused: cannot write in ", fs::canonical(dir).string(), " (Read-only file system)"))});
}

class ExportPermissions : public ExportFixture,
                          public ::testing::WithParamInterface<std::tuple<unsigned, mode_t>> {};

// A replaced export keeps the permission bits of the earlier one, under any
// umask.
TEST_P(ExportPermissions, StayAsTheyWere)
{
    const unsigned mode = std::get<0>(GetParam());
    const testfiles::Umask umask(std::get<1>(GetParam()));
    const std::string dir =
        testmedia::ScratchDir("permissions_" + std::to_string(mode) + "_" + std::to_string(std::get<1>(GetParam())));
    const std::string mkv = dir + "/out.mkv";
    std::ofstream(mkv) << "an earlier export";
    ASSERT_EQ(::chmod(mkv.c_str(), mode), 0);
    VideoPipeline p;
    EXPECT_EQ(ExportUnchanged(p, source, dir + "/out.ivf").size(), 30u);
    EXPECT_EQ(testmedia::Probe(mkv, "nb_read_frames"), "30");
    struct stat st {};
    ASSERT_EQ(::stat(mkv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExportPermissions,
                         ::testing::Combine(::testing::Values(0600u, 0640u, 0664u, 0606u),
                                            ::testing::ValuesIn(testfiles::kUmasks)),
                         [](const auto& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "mode_%03o_umask%03o", std::get<0>(info.param),
                                           std::get<1>(info.param));
                             return std::string(name);
                         });

// What a run killed while mkvmerge ran leaves beside the export (a complete
// hidden export among it) goes with the next export to the same names; the
// files of a running process stay.
TEST_F(ExportFixture, AKilledRunsLeftoversGoWithTheNextExport)
{
    const std::string dir = testmedia::ScratchDir("leftovers");
    const std::string host = HostTag() + "-";
    const std::string dead = host + std::to_string(processes::DeadPid()), live = host + std::to_string(::getpid());
    const std::vector<std::string> gone = {".out.ivf." + dead + "-0123abcd.ivf", ".out.mkv." + dead + "-89abcdef.mkv"};
    const std::vector<std::string> kept = {".out.ivf." + live + "-0123abcd.ivf", ".out.mkv." + live + "-89abcdef.mkv",
                                           ".other.mkv." + dead + "-89abcdef.mkv",
                                           ".out.mkv.another-host-1-89abcdef.mkv"};
    for (const std::vector<std::string>* names : {&gone, &kept})
        for (const std::string& name : *names)
            std::ofstream(dir + "/" + name) << "left";
    VideoPipeline p;
    EXPECT_EQ(ExportUnchanged(p, source, dir + "/out.ivf").size(), 30u);
    std::vector<std::string> expected = kept;
    expected.push_back("out.mkv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dir), expected);
}

// Whether this machine has the locale.
bool Installed(const char* name)
{
    const locale_t probe = ::newlocale(LC_ALL_MASK, name, locale_t(0));
    if (probe)
        ::freelocale(probe);
    return probe != locale_t(0);
}

// LC_ALL set to a locale for the life of the value, when this machine has
// that locale; put back as it was afterwards.
struct LocaleForChildren {
    explicit LocaleForChildren(const char* name)
        : available(Installed(name)), lcAll(available ? testsupport::Variables{{"LC_ALL", name}} : testsupport::Variables{})
    {
    }
    const bool available;
    const testsupport::ScopedEnvironment lcAll;
};

class MergeDiskFull : public ExportFixture, public ::testing::WithParamInterface<const char*> {};

// A disk that fills up while mkvmerge writes: the export ends with
// mkvmerge's own reason after the failure, whatever the user's locale (its
// "Error:" line is told in English), and the earlier export stays.
TEST_P(MergeDiskFull, TellsMkvmergesReason)
{
    const LocaleForChildren locale(GetParam());
    if (!locale.available)
        GTEST_SKIP() << "no locale " << GetParam() << " here";
    // The size of the encoded video, from an export whose merge fails.
    const std::string sized = testmedia::ScratchDir("merge_size");
    ASSERT_EQ(ExportWithMergeFrom(StandInMerge(sized, "#!/bin/sh\nexit 2\n"), source, sized + "/out.ivf"), 30u);
    const uintmax_t encoded = fs::file_size(sized + "/out.ivf");
    log.Clear();

    const std::string dir = testmedia::ScratchDir("merge_disk_full");
    const Tmpfs disk(dir, "size=300k");
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string earlier(20000, 'e');
    std::ofstream(dir + "/out.mkv", std::ios::binary) << earlier;
    FillAllBut(dir, encoded * 3 / 2 + 8192);  // the encoded video fits, its Matroska file does not
    VideoPipeline p;
    EXPECT_EQ(ExportUnchanged(p, source, dir + "/out.ivf").size(), 30u);
    const QStringList errors = Texts(3);
    ASSERT_EQ(errors.size(), 2) << errors.join("\n").toStdString();
    EXPECT_EQ(errors[0], "mkvmerge failed (exit 2); the export is kept as out.ivf");
    EXPECT_TRUE(errors[1].startsWith("mkvmerge: Error: ")) << errors[1].toStdString();
    // Its cause, at the end of its line, is told whatever is cut.
    EXPECT_TRUE(errors[1].endsWith("No space left to write to")) << errors[1].toStdString();
    EXPECT_LE(errors[1].toUtf8().size(), 79);
    EXPECT_TRUE(FileBytes(dir + "/out.mkv") == earlier);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"filler", "out.ivf", "out.mkv"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, MergeDiskFull, ::testing::Values("C.UTF-8", "de_DE.UTF-8"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
