// How a file a user brings is read: a regular file (or a link to one) up to
// its limit, anything else refused at once, and no descriptor left open on
// any path.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

#include "files/ReadFile.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/FileKinds.h"
#include "tests/support/TestMedia.h"

namespace {

// The descriptors this process holds.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count - 1;  // the listing's own
}

// "read: <bytes>" or "refused: <cause>", and " (descriptor left open)" where
// the read left one more descriptor than it found.
std::string Read(const std::string& path, int64_t limit)
{
    const int before = OpenDescriptors();
    FileBytes bytes;
    ReadFailure failure;
    const bool read = ReadFileBytes(path, limit, bytes, &failure);
    std::string text = read ? "read: " + std::string(bytes.Data(), bytes.Size()) : "refused: " + failure.Cause();
    if (!read && bytes.Size() != 0)
        text += " (bytes kept)";
    return OpenDescriptors() == before ? text : text + " (descriptor left open)";
}

struct ReadFile : ::testing::Test {
    std::string dir = testmedia::ScratchDir("read_file");
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    }
};

struct Kinds : ReadFile, ::testing::WithParamInterface<filekinds::Kind> {};

// Refused at once, without waiting for a writer or reading a device without
// end; a folder and a missing file say so with the system's own words.
TEST_P(Kinds, AreReadOrRefusedAtOnce)
{
    const filekinds::Kind& kind = GetParam();
    ASSERT_TRUE(filekinds::Make(kind, Path("f"), "{\"A\": 1}"));
    const bounded::Outcome outcome = bounded::InChild([&] { return Read(Path("f"), 1 << 20); });
    ASSERT_TRUE(outcome.ended) << "the read did not end";
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.text, kind.read ? "read: {\"A\": 1}" : "refused: " + std::string(kind.cause));
}

INSTANTIATE_TEST_SUITE_P(Files, Kinds, ::testing::ValuesIn(filekinds::kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit, not the size the file says it has, ends the read: a file of
// /proc says 0 bytes.  A regular file larger than the limit is not read.
TEST_F(ReadFile, ReadsUpToItsLimit)
{
    Put("f", "0123456789");
    EXPECT_EQ(Read(Path("f"), 10), "read: 0123456789");
    EXPECT_EQ(Read(Path("f"), 9), "refused: too large");
    EXPECT_EQ(Read(Path("f"), 0), "refused: too large");
    Put("empty", "");
    EXPECT_EQ(Read(Path("empty"), 0), "read: ");
    EXPECT_EQ(Read("/proc/self/status", 16), "refused: too large");
    const std::string status = Read("/proc/self/status", 1 << 20);
    EXPECT_EQ(status.substr(0, 11), "read: Name:") << status;
}

// The start of a file, whatever follows, and all of a shorter one.
TEST_F(ReadFile, ReadsTheStartOfAFile)
{
    Put("f", "0123456789");
    for (const auto& [count, start] : {std::pair<int64_t, std::string>{4, "0123"}, {10, "0123456789"},
                                       {11, "0123456789"}, {0, ""}}) {
        ReadableFile file;
        FileBytes bytes;
        ASSERT_TRUE(file.Open(Path("f")));
        EXPECT_TRUE(file.ReadStart(count, bytes));
        EXPECT_EQ(std::string(bytes.Data(), bytes.Size()), start) << count;
    }
    ReadableFile proc;
    FileBytes bytes;
    ASSERT_TRUE(proc.Open("/proc/self/status"));
    EXPECT_TRUE(proc.ReadStart(5, bytes));
    EXPECT_EQ(std::string(bytes.Data(), bytes.Size()), "Name:");
}

// A file no memory holds (a hole of 1 TiB) is refused; its descriptor does
// not stay open.
TEST_F(ReadFile, AFileNoMemoryHoldsIsRefusedAndClosed)
{
    if (!bounded::FailedAllocationsAnswerNull())
        return;
    Put("hole", "{");
    ASSERT_EQ(::truncate(Path("hole").c_str(), off_t(1) << 40), 0);
    EXPECT_EQ(Read(Path("hole"), std::numeric_limits<int64_t>::max()), "refused: out of memory");
}

}  // namespace
