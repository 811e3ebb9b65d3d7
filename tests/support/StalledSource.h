#pragma once
// A source that never delivers: a FIFO with no writer, with one that writes
// nothing, or with one that sends some bytes and then stalls with its end
// open; and a guard that tells a call that returns from one that hangs.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"

namespace stalled {

// A call that has not returned within waits::kPromptMs is taken for a hang;
// it is then set free by the rescue so the test can end and report it.
using waits::ReturnsByItself;
using waits::ReturnsHere;

inline std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A FIFO in a scratch folder of its own, and its writer.
class Fifo {
public:
    explicit Fifo(const std::string& name, const std::string& fileName = "source.mkv")
        : path(testmedia::ScratchDir(name) + "/" + fileName)
    {
        // A writer whose reader has gone gets an error, not the end of the process.
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    ~Fifo()
    {
        closing = true;
        // A writer still waiting for a reader is let through and ends.
        while (!finished) {
            const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            QThread::msleep(10);
            if (reader >= 0)
                ::close(reader);
        }
        if (writer.joinable())
            writer.join();
        if (fd >= 0)
            ::close(fd);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    // Opens the writing end (once a reader comes), writes `bytes` and keeps
    // the end open.  With passes > 1 the bytes are sent again to each next
    // reader, once the one before has closed its end.
    void Write(std::string bytes, int passes = 1)
    {
        finished = false;
        writer = std::thread([this, bytes, passes] {
            for (int pass = 1; pass <= passes && !closing; ++pass) {
                const int out = ::open(path.c_str(), O_WRONLY);
                size_t at = 0;
                while (out >= 0 && at < bytes.size()) {
                    const ssize_t n = ::write(out, bytes.data() + at, bytes.size() - at);
                    if (n <= 0)
                        break;
                    at += static_cast<size_t>(n);
                }
                if (pass == passes) {
                    fd = out;  // written: the rescue may close it
                    break;
                }
                // The reader takes what it wants and closes; then the next one.
                pollfd gone{out, 0, 0};
                while (out >= 0 && !closing && ::poll(&gone, 1, 10) == 0) {
                }
                if (out >= 0)
                    ::close(out);
            }
            finished = true;
        });
    }
    // Frees a reader blocked on the FIFO: a writer that comes and goes at
    // once, and the stalled writer's end closed.
    void Rescue()
    {
        const int out = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (out >= 0)
            ::close(out);
        const int stalled = fd.exchange(-1);
        if (stalled >= 0)
            ::close(stalled);
    }

    const std::string path;

private:
    std::thread writer;
    std::atomic<bool> finished{true};
    std::atomic<bool> closing{false};
    std::atomic<int> fd{-1};
};

}  // namespace stalled
