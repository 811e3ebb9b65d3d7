/*
 * Tests FrameRing, a three-slot handoff between a producer and a consumer that is stopped through
 * a shared run flag. The fixture points ring.runFlag at its own flag and resets the ring before
 * each test. Put writes a frame through the acquire-then-commit pair that every producer here
 * uses. Each frame is filled with its own number, so Holds can tell a torn, stale or reordered
 * copy from the expected one. The tests cover blocking on empty and on full, release when the flag
 * is cleared, draining after the stop, buffer reuse across Reset, and a threaded stream.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/Waits.h"
#include "video/FrameRing.h"

namespace {

using namespace std::chrono_literals;

// A frame that carries its number in every pixel, so a torn or stale copy shows.
void Fill(cv::Mat& m, int n) { m.create(8, 16, CV_8UC3), m.setTo(cv::Scalar::all(n % 256)); }

// Checks the 8x16 size first, then takes the absolute difference from the expected value;
// reshape(1) turns the three channels into one so countNonZero, which needs a single channel, sees
// every byte. Example: n = 300 is expected as 300 % 256 = 44, the same value Fill writes.
bool Holds(const cv::Mat& m, int n)
{
    if (m.rows != 8 || m.cols != 16)
        return false;
    cv::Mat diff;
    cv::absdiff(m, cv::Scalar::all(n % 256), diff);
    return cv::countNonZero(diff.reshape(1)) == 0;
}

struct RingFixture : ::testing::Test {
    FrameRing ring;
    std::atomic<bool> flag{true};
    void SetUp() override
    {
        // The ring reads its stop condition through this pointer, and every test starts with the
        // flag set.
        ring.runFlag = &flag;
        ring.Reset();
    }
    void Put(int n)
    {
        // A write takes two steps: the slot is filled in place, and only CommitWrite hands it to
        // readers. ASSERT_NE leaves only Put, so the calling test keeps running after a failed
        // acquire.
        cv::Mat* slot = ring.AcquireWriteSlot();
        ASSERT_NE(slot, nullptr);
        Fill(*slot, n);
        ring.CommitWrite();
    }
};

TEST_F(RingFixture, EmptyRingEndsAtOnceWithTheFlagClearAndWaitsWhileItIsSet)
{
    // With the flag clear, both acquires return at once instead of blocking, and an empty ring
    // reads as finished.
    flag = false;
    EXPECT_EQ(ring.AcquireReadSlot(), nullptr);
    EXPECT_EQ(ring.AcquireWriteSlot(), nullptr) << "no slot once the flag is clear, even with room";

    flag = true;
    std::atomic<bool> got{false};
    std::thread consumer([&] {
        cv::Mat* m = ring.AcquireReadSlot();
        got = m != nullptr && Holds(*m, 7);
    });
    // The sleep only gives the consumer time to block; a false got here shows it is still waiting.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got);
    Put(7);
    consumer.join();
    EXPECT_TRUE(got);
}

TEST_F(RingFixture, FullRingBlocksTheProducerUntilTheConsumerTakesOne)
{
    // Three commits with no reads bring the write index round onto the read index, which is how a
    // full ring looks.
    for (int i = 0; i < 3; ++i)
        Put(i);
    EXPECT_EQ(ring.writeIndex, ring.readIndex) << "three frames fill the ring";
    std::atomic<bool> placed{false};
    std::thread producer([&] {
        cv::Mat* slot = ring.AcquireWriteSlot();
        if (slot) {
            Fill(*slot, 3);
            ring.CommitWrite();
            placed = true;
        }
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(placed);
    // Taking the oldest frame frees one slot, which lets the blocked producer place frame 3 so the
    // join can return.
    cv::Mat* first = ring.AcquireReadSlot();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Holds(*first, 0));
    producer.join();
    EXPECT_TRUE(placed);
    // Frames 1 and 2 were queued before the producer blocked and frame 3 after, so the reads come
    // out 1, 2, 3 in commit order.
    for (int i = 1; i < 4; ++i) {
        cv::Mat* m = ring.AcquireReadSlot();
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(Holds(*m, i)) << i;
    }
}

// A producer waiting for room gets no slot once the flag is cleared, though
// no frame was taken.  Should it wait on, a frame is taken so it can end.
TEST_F(RingFixture, ClearingTheFlagReleasesABlockedProducer)
{
    for (int i = 0; i < 3; ++i)
        Put(i);
    std::atomic<bool> returned{false};
    std::atomic<bool> gotNull{false};
    std::thread producer([&] {
        cv::Mat* slot = ring.AcquireWriteSlot();
        gotNull = slot == nullptr;
        returned = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned) << "a slot from a full ring";
    flag = false;
    // Until returns false if the producer has not returned in time; one frame is then read so the
    // producer can get a slot and join does not hang.
    const bool released = waits::Until([&] { return returned.load(); });
    if (!released)
        ring.AcquireReadSlot();
    producer.join();
    EXPECT_TRUE(released) << "the producer waited on for room after the flag was cleared";
    EXPECT_TRUE(gotNull);
}

TEST_F(RingFixture, QueuedFramesAreDrainedInOrderAfterTheFlagIsCleared)
{
    for (int i = 0; i < 3; ++i)
        Put(10 + i);
    // Clearing the flag stops new writes but not reads: committed frames still come out, and only
    // the empty ring returns null.
    flag = false;
    for (int i = 0; i < 3; ++i) {
        cv::Mat* m = ring.AcquireReadSlot();
        ASSERT_NE(m, nullptr) << i;
        EXPECT_TRUE(Holds(*m, 10 + i));
    }
    EXPECT_EQ(ring.AcquireReadSlot(), nullptr);
}

TEST_F(RingFixture, ResetStartsAtSlotZeroAndKeepsTheBuffers)
{
    Put(1);
    Put(2);
    // cv::Mat::create reallocates only when the size or type changes, and Fill always asks for
    // 8x16 CV_8UC3, so slot 0's pointer should survive Reset.
    const uchar* buffer = ring.frameSlots[0].image.data;
    ring.Reset();
    EXPECT_EQ(ring.writeIndex, 0);
    Put(5);
    EXPECT_EQ(ring.frameSlots[0].image.data, buffer) << "same size: the slot's buffer is reused";
    cv::Mat* m = ring.AcquireReadSlot();
    ASSERT_NE(m, nullptr);
    // After Reset the first read comes from slot 0, the slot the first write after Reset used.
    EXPECT_EQ(m, &ring.frameSlots[0].image);
    EXPECT_TRUE(Holds(*m, 5));
}

// Two real threads: every frame arrives once, in order, with its pixels, and
// a producer that clears the flag right after its last commit loses nothing.
TEST_F(RingFixture, StreamBetweenTwoThreadsLosesAndTearsNothing)
{
    // Each round restarts the ring with Reset and raises the flag again, so anything left over
    // from one round would show in the next.
    constexpr int kFrames = 300;
    for (int round = 0; round < 3; ++round) {
        ring.Reset();
        flag = true;
        std::thread producer([&] {
            for (int i = 0; i < kFrames; ++i) {
                cv::Mat* slot = ring.AcquireWriteSlot();
                if (!slot)
                    return;
                Fill(*slot, i);
                ring.CommitWrite();
            }
            // The flag is cleared right after the last commit, yet the reader keeps going until
            // the ring is empty, so count must still reach kFrames.
            flag = false;
        });
        std::vector<int> bad;
        int count = 0;
        // Each frame is checked while its slot is held, before the next acquire, so a slot reused
        // too early shows up as a wrong number in bad.
        while (cv::Mat* m = ring.AcquireReadSlot()) {
            if (!Holds(*m, count))
                bad.push_back(count);
            ++count;
        }
        producer.join();
        EXPECT_EQ(count, kFrames);
        // The message is streamed only when the expectation fails, so bad.front() is read only
        // when bad holds an entry.
        EXPECT_TRUE(bad.empty()) << "first bad frame " << bad.front();
    }
}

}  // namespace
