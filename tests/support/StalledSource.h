#pragma once
// A source that never delivers: a FIFO with no writer, with one that writes
// nothing, or with one that sends some bytes and then stalls with its end
// open; and a guard that tells a call that returns from one that hangs.
//
// A job may open its source more than once (the export: once for the frame
// size, again for its frames).  Each opening is served by a FIFO of its own:
// the next one is renamed into the path's place as soon as an opening has
// come and before it gets a byte, so an opening never takes what was meant
// for another, however the threads happen to run.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"

namespace stalled {

// A call that has not returned within waits::kPromptMs is taken for a hang:
// the test fails, and the rescue sets the call free so the test can end.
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
        CloseStalled();
        for (const std::string& spare : spares)
            ::unlink(spare.c_str());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    // Serves the openings of the path in turn: the first gets openings[0],
    // the next openings[1], and so on.  Each but the last then sees the end
    // of its stream; the last one's writer keeps its end open (the stall).
    // An opening beyond these finds no writer.
    void Serve(std::vector<std::string> openings)
    {
        if (openings.empty())
            return;
        for (size_t k = 1; k <= openings.size(); ++k) {
            spares.push_back(path.substr(0, path.rfind('/') + 1) + ".opening" + std::to_string(k + 1));
            EXPECT_EQ(::mkfifo(spares.back().c_str(), 0600), 0);
        }
        finished = false;
        writer = std::thread([this, openings] {
            for (size_t k = 0; k < openings.size() && !closing; ++k) {
                const int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // once this opening has come
                if (out < 0 || closing) {
                    if (out >= 0)
                        ::close(out);
                    break;
                }
                // The next opening finds a FIFO of its own, put in place
                // before this one has a byte to act on.
                if (::rename(spares[k].c_str(), path.c_str()) != 0)
                    ADD_FAILURE() << "the FIFO for opening " << k + 2 << " could not take the source's place";
                opened = static_cast<int>(k) + 1;
                const std::string& bytes = openings[k];
                size_t at = 0;
                while (at < bytes.size()) {
                    const ssize_t n = ::write(out, bytes.data() + at, bytes.size() - at);
                    if (n <= 0)
                        break;  // the reader has gone
                    at += static_cast<size_t>(n);
                }
                if (k + 1 == openings.size()) {
                    std::lock_guard<std::mutex> lock(fdMutex);
                    fd = out;  // the stall: the rescue may close it
                    written = at == bytes.size();
                } else {
                    ::close(out);
                }
            }
            finished = true;
        });
    }
    // One opening, which gets `bytes` and then waits for more.
    void Write(std::string bytes) { Serve({std::move(bytes)}); }

    // How many openings have come to a writer.
    int Opened() const { return opened; }
    // Whether the reader now waits for what does not come: the last served
    // opening has taken all its bytes out of its FIFO, or (nothing served)
    // this process holds the FIFO open for reading.
    bool Waited()
    {
        if (spares.empty())
            return HasReader();
        std::lock_guard<std::mutex> lock(fdMutex);
        int unread = -1;
        return written && fd >= 0 && ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
    }

    // Frees a reader blocked on the FIFO: a writer that comes and goes at
    // once, and the stalled writer's end closed.
    void Rescue()
    {
        const int out = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (out >= 0)
            ::close(out);
        CloseStalled();
    }

    const std::string path;

private:
    // Whether a descriptor of this process reads the FIFO at the path.
    bool HasReader() const
    {
        struct stat fifo {};
        DIR* fds = ::stat(path.c_str(), &fifo) == 0 ? ::opendir("/proc/self/fd") : nullptr;
        if (!fds)
            return false;
        bool found = false;
        while (const dirent* entry = found ? nullptr : ::readdir(fds)) {
            const std::string fd = entry->d_name;
            struct stat target {};
            if (::stat(("/proc/self/fd/" + fd).c_str(), &target) != 0 || target.st_dev != fifo.st_dev ||
                target.st_ino != fifo.st_ino)
                continue;
            std::ifstream info("/proc/self/fdinfo/" + fd);  // "flags:" and the open flags in octal
            std::string word;
            while (info >> word && word != "flags:") {
            }
            unsigned flags = 0;
            found = info >> std::oct >> flags && (flags & O_ACCMODE) == O_RDONLY;
        }
        ::closedir(fds);
        return found;
    }
    void CloseStalled()
    {
        std::lock_guard<std::mutex> lock(fdMutex);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    std::vector<std::string> spares;  // the FIFOs of the openings after the first
    std::thread writer;
    std::atomic<bool> finished{true};
    std::atomic<bool> closing{false};
    std::atomic<int> opened{0};
    std::mutex fdMutex;
    int fd = -1;           // the last opening's writing end, kept open
    bool written = false;  // all of the last opening's bytes are in the FIFO
};

}  // namespace stalled
