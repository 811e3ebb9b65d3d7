// The stand-ins the stalled-source tests rely on: a FIFO that serves each
// opening of its path what is meant for that opening, and waits whose
// rescue still fails the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tests/support/StalledSource.h"
#include "tests/support/Waits.h"

namespace {

// Up to `size` bytes from a reader opened without blocking, as a job's
// reader takes them (only once there is data or the writer has gone: before
// a writer has come, a read would report the end): what has come once `size`
// have, or the end has come, or the wait runs out.
std::string Take(int fd, size_t size, bool* ended = nullptr)
{
    std::string taken;
    char buffer[4096];
    bool end = false;
    EXPECT_TRUE(waits::Until([&] {
        while (taken.size() < size) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 0) != 1)
                return false;
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - taken.size()));
            if (n <= 0) {
                end = n == 0;
                return end;
            }
            taken.append(buffer, static_cast<size_t>(n));
        }
        return true;
    })) << "the FIFO did not deliver";
    if (ended)
        *ended = end;
    return taken;
}

// The second opening follows the first one's close at once, while the first
// one has left bytes unread: it gets its own bytes, not the first one's rest.
TEST(StalledFifo, ServesEachOpeningItsOwnBytes)
{
    stalled::Fifo fifo("fifo_openings");
    fifo.Serve({"first opening: of which the reader takes a part", "second opening"});
    const int first = ::open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(first, 0);
    EXPECT_EQ(Take(first, 6), "first ");
    ::close(first);
    const int second = ::open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(second, 0);
    EXPECT_EQ(Take(second, 14), "second opening");
    EXPECT_TRUE(waits::Until([&] { return fifo.Waited(); })) << "the reader took it all";
    EXPECT_EQ(fifo.Opened(), 2);
    // The last one stalls until the rescue ends its stream.
    char byte = 0;
    EXPECT_EQ(::read(second, &byte, 1), -1);
    fifo.Rescue();
    bool ended = false;
    EXPECT_EQ(Take(second, 1, &ended), "");
    EXPECT_TRUE(ended);
    ::close(second);
}

// Without a writer, the FIFO is waited on once a reader has opened it.
TEST(StalledFifo, WithoutAWriterIsWaitedOnOnceOpened)
{
    stalled::Fifo fifo("fifo_no_writer");
    EXPECT_FALSE(fifo.Waited());
    const int reader = ::open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(fifo.Waited());
    ::close(reader);
    EXPECT_FALSE(fifo.Waited());
}

using Guard = bool (*)(const std::function<void()>&, const std::function<void()>&, int);

struct GuardCase {
    const char* name;
    Guard guard;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class Rescue : public ::testing::TestWithParam<GuardCase> {};

// A call that only the rescue frees fails the test, though it then ends.
TEST_P(Rescue, FailsTheTest)
{
    std::atomic<bool> freed{false};
    bool returned = true;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        returned = GetParam().guard(
            [&] {
                while (!freed)
                    QThread::msleep(1);
            },
            [&] { freed = true; }, 1);
    }
    EXPECT_FALSE(returned);
    EXPECT_TRUE(freed);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("rescued"), std::string::npos);
}

// A call that returns by itself is no failure.
TEST_P(Rescue, IsNotNeededByACallThatReturns)
{
    std::atomic<bool> rescued{false};
    EXPECT_TRUE(GetParam().guard([] {}, [&] { rescued = true; }, waits::kPromptMs));
    EXPECT_FALSE(rescued);
}

INSTANTIATE_TEST_SUITE_P(Waits, Rescue,
                         ::testing::Values(GuardCase{"on_a_thread_of_its_own", &waits::ReturnsByItself},
                                           GuardCase{"on_the_calling_thread", &waits::ReturnsHere}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
