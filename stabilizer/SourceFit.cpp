#include "stabilizer/SourceFit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "log/LogQueue.h"
#include "stabilizer/JobPipeline.h"
#include "stabilizer/Stabilize.h"
#include "video/VideoPipeline.h"

namespace {

// Hashes bytes [from, to) of the open file into hash; false on a read error
// or a file that ends early.
bool HashRange(int fd, int64_t from, int64_t to, uint64_t& hash)
{
    char buffer[65536];
    while (from < to) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(to - from, sizeof buffer));
        const ssize_t got = ::pread(fd, buffer, want, from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        hash = Fnv1a64(buffer, static_cast<size_t>(got), hash);
        from += got;
    }
    return true;
}

}  // namespace

uint64_t Fnv1a64(const void* data, size_t size, uint64_t hash)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

ClipIdentity ReadClipIdentity(const char* path)
{
    ClipIdentity id;
    // A pipe is never opened here: an open without a writer would wait for
    // ever, and one with a writer would take the clip from the job that
    // reads it (a pipe delivers it once).  Not blocking, for a pipe put in
    // the file's place between the look and the open.
    struct stat named {};
    if (!path || ::stat(path, &named) != 0 || !S_ISREG(named.st_mode))
        return id;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return id;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const int64_t size = status.st_size;
        const int64_t headEnd = std::min(size, ClipIdentity::kEdgeBytes);
        const int64_t tailStart = std::max(headEnd, size - ClipIdentity::kEdgeBytes);
        uint64_t hash = Fnv1a64(nullptr, 0);
        if (HashRange(fd, 0, headEnd, hash) && HashRange(fd, tailStart, size, hash)) {
            id.bytes = size;
            id.hash = hash;
        }
    }
    ::close(fd);
    return id;
}

SourceFacts MeasureSource(const char* path, const std::function<bool()>& cancel)
{
    SourceFacts facts;
    struct stat status {};
    if (!path || ::stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return facts;
    facts.identity = ReadClipIdentity(path);
    VideoPipeline pipeline;
    pipeline.reader.cancel = cancel;
    pipeline.reader.logFailure = false;  // the job that reads the source reports it
    if (pipeline.OpenSource(path) == 0) {
        WaitForFrameSize(pipeline, facts.width, facts.height);
        facts.width = std::max(facts.width, 0);
        facts.height = std::max(facts.height, 0);
        if (pipeline.reader.opened) {
            facts.fps = pipeline.info.fps;
            facts.aspectNum = pipeline.info.aspectNum;
            facts.aspectDen = pipeline.info.aspectDen;
        }
    }
    StopReading(pipeline);
    return facts;
}

Fit DataFit(const Stabilize& data, const SourceFacts& source)
{
    if (data.DataIdentity.Known() && source.identity.Known() && data.DataIdentity != source.identity)
        return Fit::OtherClip;
    const bool sized = source.width > 0 && source.height > 0;
    if ((sized && (source.width != data.Width || source.height != data.Height)) ||
        (source.fps >= 0 && source.fps != data.Fps))
        return Fit::OtherFormat;
    return Fit::Fits;
}

void LogMisfit(Fit fit)
{
    if (fit == Fit::Fits)
        return;
    LogFromThread(3, "Out of date!");
    if (fit == Fit::OtherClip)
        LogFromThread(3, "Analysis made from another clip: analyse again");
}

bool CheckDataFit(const Stabilize& data, const SourceFacts& source)
{
    const Fit fit = DataFit(data, source);
    LogMisfit(fit);
    return fit == Fit::Fits;
}
