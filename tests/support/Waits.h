#pragma once
// How long a test waits, and waiting so that a test that gives up still ends
// what it started; a wait that runs out fails its test all the same.  The
// bounds only tell a hang from slowness: a busy machine (load 80 on 8 cores)
// or a sanitizer makes everything many times slower, and a test never fails
// for that.  Speed is measured in bench/, not here.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

namespace waits {

// Something that follows at once (a stop, a thread ending after its flag is
// cleared, a pop-up showing, a program starting or ending).  A window's
// whole start takes up to about 22 s on a core shared with 39 busy loops.
constexpr int kPromptMs = 120000;
// A whole job on a test clip (an analysis, an export).
constexpr int kJobMs = 600000;

// Polls done() every few milliseconds until it holds or ms have passed;
// whether it held.
inline bool Until(const std::function<bool()>& done, int ms = kPromptMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// A call that had to be rescued fails the test that made it, whatever the
// test finds after it.
inline void RescueFails(int ms)
{
    ADD_FAILURE() << "a call did not return by itself within " << ms / 1000 << " s: rescued";
}

// Runs work on a thread of its own; true when it returned by itself within
// ms.  Otherwise the test fails and rescue() is called until the work
// returns: it is joined either way.
inline bool ReturnsByItself(const std::function<void()>& work, const std::function<void()>& rescue,
                            int ms = kPromptMs)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    const bool byItself = Until([&] { return done.load(); }, ms);
    while (!done) {
        rescue();
        QThread::msleep(50);
    }
    thread.join();
    if (!byItself)
        RescueFails(ms);
    return byItself;
}

// The same for work that must run on the calling thread (a click in a
// window): a guard thread calls rescue() until the work has returned.
inline bool ReturnsHere(const std::function<void()>& work, const std::function<void()>& rescue, int ms = kPromptMs)
{
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread guard([&] {
        Until([&] { return done.load(); }, ms);
        while (!done) {
            rescued = true;
            rescue();
            QThread::msleep(50);
        }
    });
    work();
    done = true;
    guard.join();
    if (rescued)
        RescueFails(ms);
    return !rescued;
}

}  // namespace waits
