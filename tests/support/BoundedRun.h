#pragma once
// Reads that must end by themselves: the read runs in a forked child, so
// that one that waits on a pipe or reads a device without end fails its
// test within minutes and is killed, leaving this process as it was; and a
// test of a failed allocation runs where the allocator answers it with null
// under a sanitizer too.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <string>

namespace bounded {

// The open and read of one small local file, also where a window's start or
// a job waits on it: far beyond what it takes on a busy machine under a
// sanitizer (a window's start, up to about 22 s on a core shared with 39
// busy loops), short enough that a hang fails within minutes.
constexpr int kReadMs = 120000;

struct Outcome {
    bool ended = false;  // ended by itself within the bound
    int status = -1;     // its exit code, or minus the signal that ended it
    std::string text;    // what the body wrote back
};

// Runs `body` in a forked child; what it returns comes back as `text`.  A
// child still running after `ms` is killed (ended false).
inline Outcome InChild(const std::function<std::string()>& body, int ms = kReadMs)
{
    Outcome outcome;
    int channel[2];
    if (::pipe(channel) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string text = body();
        const bool sent = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 99);
    }
    ::close(channel[1]);
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    pid_t ended = 0;
    while (child > 0 && (ended = ::waitpid(child, &status, WNOHANG)) == 0 && timer.elapsed() < ms) {
        pollfd in{channel[0], POLLIN, 0};
        if (::poll(&in, 1, 10) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            if (got > 0)
                outcome.text.append(buffer, static_cast<size_t>(got));
        }
    }
    if (child > 0 && ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else if (ended == child) {
        outcome.ended = true;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    char buffer[4096];
    ssize_t got = 0;
    while (outcome.ended && (got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        outcome.text.append(buffer, static_cast<size_t>(got));
    ::close(channel[0]);
    return outcome;
}

// Whether the calling test is to run its body here.  Under AddressSanitizer
// or ThreadSanitizer an allocation that fails ends the process unless the
// allocator is told to answer null: the test then runs again, alone, in a
// program of its own told so, whose result is this test's, and false comes
// back here.
inline bool FailedAllocationsAnswerNull()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if defined(__SANITIZE_ADDRESS__)
    const char* const options = "ASAN_OPTIONS";
#else
    const char* const options = "TSAN_OPTIONS";
#endif
    const char* const marker = "KAVORET_ALLOCATOR_ANSWERS_NULL";
    if (std::getenv(marker))
        return true;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t child = ::fork();
    if (child == 0) {
        const char* before = std::getenv(options);
        const std::string value = std::string(before ? before : "") + " allocator_may_return_null=1";
        ::setenv(options, value.c_str(), 1);
        ::setenv(marker, "1", 1);
        ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    int status = 0;
    EXPECT_EQ(child > 0 ? ::waitpid(child, &status, 0) : -1, child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test in a program of its own failed";
    return false;
#else
    return true;
#endif
}

}  // namespace bounded
