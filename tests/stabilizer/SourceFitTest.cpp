// The identity of a source clip (size and a hash of its first and last MiB)
// and the one test of whether analysis data fit a source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/SourceFit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMedia.h"

namespace fs = std::filesystem;

namespace {

using testfiles::RandomBytes;

constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kLong = 3 * kMiB + 17;  // a file of more than 2 MiB


void Put(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Fnv1a64, GivesThePublishedValues)
{
    EXPECT_EQ(Fnv1a64("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(Fnv1a64("foobar", 6), 0x85944171f73967e8ull);
    // Continued in pieces, the same as at once.
    EXPECT_EQ(Fnv1a64("bar", 3, Fnv1a64("foo", 3)), Fnv1a64("foobar", 6));
}

// Which changes of a file change its identity: a copy keeps it, a byte
// changed in the first or the last MiB does not, nor does a file of another
// length; the bytes between them are not read.
struct ChangeCase {
    const char* name;
    size_t size;       // of the original file
    long long at;      // byte changed; -1 none
    bool grow;         // one byte appended instead
    bool sameIdentity;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ClipIdentityOf : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ClipIdentityOf, FollowsTheBytesItIsMadeOf)
{
    const ChangeCase& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("identity_") + c.name);
    const std::string original = RandomBytes(7, c.size);
    Put(dir + "/clip.mp4", original);
    fs::create_directories(dir + "/elsewhere");
    std::string changed = original;
    if (c.grow)
        changed += 'x';
    else if (c.at != -1)
        changed[size_t(c.at)] ^= 0x5a;
    Put(dir + "/elsewhere/clip.mp4", changed);

    const ClipIdentity a = ReadClipIdentity((dir + "/clip.mp4").c_str());
    const ClipIdentity b = ReadClipIdentity((dir + "/elsewhere/clip.mp4").c_str());
    ASSERT_TRUE(a.Known());
    ASSERT_TRUE(b.Known());
    EXPECT_EQ(a.bytes, static_cast<int64_t>(c.size));
    EXPECT_EQ(a == b, c.sameIdentity);
    // A file of 2 MiB or less is hashed whole, once.
    if (c.size <= 2 * kMiB) {
        EXPECT_EQ(a.hash, Fnv1a64(original.data(), original.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ClipIdentityOf,
    ::testing::Values(ChangeCase{"copy", kLong, -1, false, true},
                      ChangeCase{"first_byte", kLong, 0, false, false},
                      ChangeCase{"last_byte_of_first_mib", kLong, kMiB - 1, false, false},
                      ChangeCase{"first_byte_of_last_mib", kLong, kLong - kMiB, false, false},
                      ChangeCase{"last_byte", kLong, kLong - 1, false, false},
                      ChangeCase{"byte_between", kLong, kMiB + 5, false, true},
                      ChangeCase{"one_byte_longer", kLong, -1, true, false},
                      ChangeCase{"short_copy", 1536 * 1024, -1, false, true},
                      ChangeCase{"short_middle_byte", 1536 * 1024, 768 * 1024, false, false},
                      ChangeCase{"empty", 0, -1, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A path that names no readable regular file has no identity, and a pipe
// without a writer is not waited on.
TEST(ClipIdentity, IsNotKnownForWhatCannotBeRead)
{
    const std::string dir = testmedia::ScratchDir("identity_unreadable");
    EXPECT_FALSE(ReadClipIdentity((dir + "/missing.mp4").c_str()).Known());
    EXPECT_FALSE(ReadClipIdentity(dir.c_str()).Known());
    EXPECT_FALSE(ReadClipIdentity(nullptr).Known());
    const std::string fifo = dir + "/pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadClipIdentity(fifo.c_str()).Known());
    const std::string locked = dir + "/locked.mp4";
    Put(locked, "data");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    if (::geteuid() != 0) {  // the superuser reads it all the same
        EXPECT_FALSE(ReadClipIdentity(locked.c_str()).Known());
    }
}

// The fit rules: identity first where both sides know one, then size and
// rate where the source's are known.
struct FitCase {
    const char* name;
    bool dataIdentity, sourceIdentity, sameIdentity;
    int width, height, fps;  // the source's (0, 0, -1: not known)
    Fit fit;
    QStringList lines;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class DataFitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(DataFitting, ComparesWhatBothSidesKnow)
{
    const FitCase& c = GetParam();
    LogCapture log;
    PosRotStabilizer data;
    data.Width = 320;
    data.Height = 240;
    data.Fps = 10;
    if (c.dataIdentity)
        data.DataIdentity = ClipIdentity{1000, 42};
    SourceFacts source;
    source.width = c.width;
    source.height = c.height;
    source.fps = c.fps;
    if (c.sourceIdentity)
        source.identity = ClipIdentity{1000, c.sameIdentity ? 42u : 43u};
    EXPECT_EQ(DataFit(data, source), c.fit);
    EXPECT_EQ(CheckDataFit(data, source), c.fit == Fit::Fits);
    EXPECT_EQ(log.Texts(3), c.lines);
}

const QStringList kOtherClip{"Out of date!", "Analysis made from another clip: analyse again"};

INSTANTIATE_TEST_SUITE_P(
    Rules, DataFitting,
    ::testing::Values(FitCase{"same_clip", true, true, true, 320, 240, 10, Fit::Fits, {}},
                      FitCase{"other_clip", true, true, false, 320, 240, 10, Fit::OtherClip, kOtherClip},
                      FitCase{"other_clip_other_size", true, true, false, 480, 270, 10, Fit::OtherClip, kOtherClip},
                      FitCase{"no_recorded_identity", false, true, true, 320, 240, 10, Fit::Fits, {}},
                      FitCase{"source_identity_unknown", true, false, false, 320, 240, 10, Fit::Fits, {}},
                      FitCase{"other_width", false, true, true, 336, 240, 10, Fit::OtherFormat, {"Out of date!"}},
                      FitCase{"other_rate", false, false, false, 320, 240, 25, Fit::OtherFormat, {"Out of date!"}},
                      FitCase{"nothing_known", false, false, false, 0, 0, -1, Fit::Fits, {}},
                      FitCase{"rate_unknown", false, false, false, 320, 240, -1, Fit::Fits, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A source measured as a job opens it.
TEST(MeasureSource, TellsSizeRateAndIdentity)
{
    testmedia::ClipSpec clipSpec;
    clipSpec.width = 320;
    clipSpec.height = 240;
    clipSpec.fpsNum = 10;
    clipSpec.frames = 12;
    const std::string clip = testmedia::MakeClip(clipSpec);
    ASSERT_FALSE(clip.empty());
    const SourceFacts facts = MeasureSource(clip.c_str());
    EXPECT_EQ(facts.width, 320);
    EXPECT_EQ(facts.height, 240);
    EXPECT_EQ(facts.fps, 10);
    EXPECT_TRUE(facts.identity == ReadClipIdentity(clip.c_str()));
    EXPECT_EQ(facts.identity.bytes, static_cast<int64_t>(fs::file_size(clip)));

    const SourceFacts missing = MeasureSource("/nonexistent/clip.mp4");
    EXPECT_EQ(missing.width, 0);
    EXPECT_EQ(missing.fps, -1);
    EXPECT_FALSE(missing.identity.Known());
}

}  // namespace
