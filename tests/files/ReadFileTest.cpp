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
    if (failure.kind == ReadFailure::TooLarge)
        text += " (" + std::to_string(bytes.Size()) + " bytes kept)";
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
    const std::string tooLarge = std::string("refused: too large (") + std::to_string(1 << 20) + " bytes kept)";
    const std::string proc = std::string(kind.name) == "proc_file" ? tooLarge : "refused: " + std::string(kind.cause);
    EXPECT_EQ(outcome.text, kind.read ? "read: {\"A\": 1}" : proc);
}

INSTANTIATE_TEST_SUITE_P(Files, Kinds, ::testing::ValuesIn(filekinds::kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit, not the size the file says it has, ends the read: a file of
// /proc says 0 bytes.
TEST_F(ReadFile, ReadsUpToItsLimit)
{
    Put("f", "0123456789");
    EXPECT_EQ(Read(Path("f"), 10), "read: 0123456789");
    EXPECT_EQ(Read(Path("f"), 9), "refused: too large (9 bytes kept)");
    EXPECT_EQ(Read(Path("f"), 0), "refused: too large (0 bytes kept)");
    Put("empty", "");
    EXPECT_EQ(Read(Path("empty"), 0), "read: ");
    EXPECT_EQ(Read("/proc/self/status", 16), "refused: too large (16 bytes kept)");
    const std::string status = Read("/proc/self/status", 1 << 20);
    EXPECT_EQ(status.substr(0, 11), "read: Name:") << status;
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
