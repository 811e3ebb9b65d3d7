// Sources that cannot be read or never deliver: a FIFO without a writer or
// with one that stalls must not hold the reader past a stop, and a file that
// cannot be read says so in the log, naming the file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/StalledSource.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using testmedia::ClipSpec;
using testmedia::Container;
using videotest::Clip;
using videotest::Range;
using videotest::ReadNumbers;
using stalled::Fifo;
using stalled::FileBytes;
using stalled::ReturnsByItself;

struct Stall {
    const char* name;
    int headerBytes;  // -1: no writer at all
};

void PrintTo(const Stall& c, std::ostream* os) { *os << c.name; }

class StalledOpen : public videotest::LogFixture, public ::testing::WithParamInterface<Stall> {};

// The open waits for data that never comes; the stop request ends it: -1,
// nothing active, and nothing in the log, since nothing failed.
TEST_P(StalledOpen, EndsOnTheStopRequest)
{
    const Stall& c = GetParam();
    Fifo fifo(std::string("stalled_open_") + c.name);
    if (c.headerBytes >= 0)
        fifo.Write(FileBytes(testmedia::MakeClip(Clip(Container::MkvH264))).substr(0, c.headerBytes));
    VideoPipeline p;
    std::atomic<bool> stop{false};
    p.reader.cancel = [&stop] { return stop.load(); };
    int rc = 0;
    std::thread stopper([&] {
        // Once the open waits on the FIFO.
        EXPECT_TRUE(waits::Until([&] { return fifo.Waited(); })) << "the open never waited on the FIFO";
        stop = true;
    });
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReturnsByItself([&] { rc = p.OpenSource(fifo.path.c_str()); }, [&] { fifo.Rescue(); }));
    testing::internal::GetCapturedStdout();
    stopper.join();
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(p.active);
    EXPECT_TRUE(Texts(3).isEmpty()) << Texts(3).join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, StalledOpen,
                         ::testing::Values(Stall{"no_writer", -1}, Stall{"silent_writer", 0},
                                           Stall{"part_of_the_header", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO whose writer has sent a whole clip but keeps its end open: the
// frames come through in order, up to the last one, which waits for the end
// of the stream; the reader waits for more data then.  (Intra-coded, so no
// frame waits in the decoder.)
struct StalledStream : ::testing::Test {
    static constexpr int kFrames = 30;
    Fifo fifo{"stalled_stream"};
    std::atomic<bool> stop{false};
    VideoPipeline p;

    void SetUp() override
    {
        fifo.Write(FileBytes(testmedia::MakeClip(Clip(Container::AviMjpeg, kFrames))));
        p.reader.cancel = [this] { return stop.load(); };
        ASSERT_EQ(p.OpenSource(fifo.path.c_str()), 0);
        EXPECT_EQ(ReadNumbers(p, kFrames - 1), Range(0, kFrames - 1));
        EXPECT_TRUE(waits::Until([this] { return fifo.Waited(); })) << "the reader never took the whole clip";
    }
};

TEST_F(StalledStream, FinishStopsTheWaitingReader)
{
    EXPECT_TRUE(ReturnsByItself([&] { p.Finish(); }, [&] { fifo.Rescue(); }));
    EXPECT_FALSE(p.active);
    EXPECT_FALSE(p.reader.running);
}

// The job waiting for the next frame gets the end of the stream instead.
TEST_F(StalledStream, TheStopRequestEndsTheStream)
{
    stop = true;
    std::vector<int> rest;
    EXPECT_TRUE(ReturnsByItself([&] { rest = ReadNumbers(p); }, [&] { fifo.Rescue(); }));
    EXPECT_LE(rest.size(), 1u);
    EXPECT_TRUE(ReturnsByItself([&] { p.Finish(); }, [&] { fifo.Rescue(); }));
}

struct Unreadable {
    const char* name;
    std::string path;      // of a missing file; else made when the test runs:
    const char* textIn;    // a text file named baseName in this scratch folder
    std::string baseName;  // as the log names it, when it fits
    std::string reason;    // how the cause in brackets starts
};

void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

// A text file in a fresh folder of its own (each call empties its folder).
std::string TextFile(const std::string& folder, const std::string& name)
{
    const std::string path = testmedia::ScratchDir(folder) + "/" + name;
    std::ofstream(path) << "plain text, no media here\n";
    return path;
}

const std::string kLongName = std::string(60, 'x') + " видео с очень длинным именем.mp4";

class UnreadableSource : public videotest::LogFixture, public ::testing::WithParamInterface<Unreadable> {};

// One line at level 3 that says so first, then names the file by its base
// name and gives the cause in brackets; a long name is cut at its start so
// that the line keeps the cause within 79 bytes.
TEST_P(UnreadableSource, IsReportedInTheLogNamingTheFileAndTheCause)
{
    const Unreadable& c = GetParam();
    const std::string path = c.textIn ? TextFile(c.textIn, c.baseName) : c.path;
    VideoPipeline p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.OpenSource(path.c_str()), -1);
    testing::internal::GetCapturedStdout();
    const QStringList errors = Texts(3);
    ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
    const std::string line = errors[0].toStdString();
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_FALSE(errors[0].contains(QChar::ReplacementCharacter));
    EXPECT_FALSE(errors[0].contains(QString::fromStdString(testmedia::MediaDir()))) << "the base name only";

    const std::string front = "Cannot read video ";
    ASSERT_EQ(line.compare(0, front.size(), front), 0) << line;
    const size_t bracket = line.find(" (" + c.reason);
    ASSERT_NE(bracket, std::string::npos) << line;
    EXPECT_EQ(line.back(), ')') << line;
    const std::string named = line.substr(front.size(), bracket - front.size());
    if (named == c.baseName)
        return;
    ASSERT_EQ(named.compare(0, 3, "..."), 0) << "a cut name starts with dots: " << line;
    const std::string tail = named.substr(3);
    EXPECT_GE(tail.size(), 8u) << line;
    EXPECT_EQ(c.baseName.compare(c.baseName.size() - tail.size(), tail.size(), tail), 0) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableSource,
    ::testing::Values(Unreadable{"missing", "/nonexistent dir/clip.mp4", nullptr, "clip.mp4", "No such file"},
                      Unreadable{"text", "", "unreadable_text", "notes.mp4", "Invalid data"},
                      Unreadable{"long_name", "", "unreadable_long", kLongName, "Invalid data"},
                      Unreadable{"long_name_missing", "/nonexistent dir/" + kLongName, nullptr, kLongName,
                                 "No such file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path that names nothing (no source chosen yet) is no failure to report.
TEST_F(UnreadableSource, AnEmptyPathIsNotReported)
{
    VideoPipeline p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.OpenSource(""), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Texts(3).isEmpty());
}

// Blanks, quotes and letters outside Latin-1 in the folder and the name.
TEST(SourcePath, WithBlanksAndNonLatinLettersIsRead)
{
    const std::string clip = testmedia::MakeClip(Clip(Container::Mp4H264));
    const std::string dir = testmedia::ScratchDir("odd_path") + "/папка с пробелами";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/clip 'ü' 视频 #1.mp4";
    std::filesystem::copy_file(clip, path);
    VideoPipeline p;
    ASSERT_EQ(p.OpenSource(path.c_str()), 0);
    EXPECT_EQ(ReadNumbers(p), Range(0, 30));
}

}  // namespace
